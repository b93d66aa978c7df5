/*
 * Shows log lines and decides whether a new one brings the window forward. The four public slots
 * pass their text, three of them with a prefix, and a level to append(), which adds the line and
 * then lets comeForward() compare that level with the chooser's. The chooser's item data is the
 * only store of the show level. Closing and showing are linked by the saved geometry, which
 * closeEvent() writes and showEvent() reads.
 */
#include "consolewindow.h"

#include "applicationicon.h"
#include "consolehighlighter.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The numbers serve both as severity order and as item data of the chooser, so they must rise from
// errors to output: at show level 2 a warning (2) passes and an info line (3) does not. 0 stays
// free for "Disabled".
constexpr int errorLevel = 1;
constexpr int warningLevel = 2;
constexpr int infoLevel = 3;
constexpr int outputLevel = 4;

} // namespace

ConsoleWindow::ConsoleWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window)
{
    setWindowTitle(QStringLiteral("Console"));
    setWindowIcon(applicationIcon());
    setMinimumWidth(300);

    m_textArea = new QPlainTextEdit(this);
    m_textArea->setObjectName(QStringLiteral("textArea"));
    m_textArea->setReadOnly(true);
    // The document is the highlighter's parent and deletes it, so no pointer is kept.
    new ConsoleHighlighter(m_textArea->document());

    auto* levelLabel = new QLabel(tr("Show on"), this);
    m_levelChooser = new QComboBox(this);
    m_levelChooser->setObjectName(QStringLiteral("levelChooser"));
    m_levelChooser->addItem(tr("Errors Only"), errorLevel);
    m_levelChooser->addItem(tr("Errors and Warnings"), warningLevel);
    m_levelChooser->addItem(tr("Errors, Warnings and Info"), infoLevel);
    m_levelChooser->addItem(tr("Any Output"), outputLevel);
    m_levelChooser->addItem(tr("Disabled"), 0);
    m_levelChooser->setCurrentIndex(0);

    m_clearButton = new QPushButton(tr("Clear Display"), this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setMinimumSize(60, 24);
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setMinimumSize(60, 24);
    m_closeButton->setAutoDefault(true);
    m_closeButton->setDefault(true);

    auto* levelRow = new QHBoxLayout;
    levelRow->addStretch();
    levelRow->addWidget(levelLabel);
    levelRow->addWidget(m_levelChooser);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_clearButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(levelRow);
    layout->addWidget(m_textArea);
    layout->addLayout(buttonRow);

    connect(m_clearButton, &QPushButton::clicked, m_textArea, &QPlainTextEdit::clear);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    m_closeButton->setFocus();
}

int ConsoleWindow::displayOnType() const
{
    return m_levelChooser->currentIndex() < 0 ? 0 : m_levelChooser->currentData().toInt();
}

void ConsoleWindow::setDisplayOnType(int level)
{
    if (level > outputLevel)
        return;
    // findData() turns the level into an index: 0 is found at index 4, the last item, and a level
    // without an item gives -1, which clears the selection.
    m_levelChooser->setCurrentIndex(m_levelChooser->findData(level));
}

void ConsoleWindow::error(QString text)
{
    append(tr("ERROR: ") + text, errorLevel);
}

void ConsoleWindow::warning(QString text)
{
    append(tr("WARNING: ") + text, warningLevel);
}

void ConsoleWindow::info(QString text)
{
    append(tr("INFO: ") + text, infoLevel);
}

void ConsoleWindow::output(QString text)
{
    append(text, outputLevel);
}

void ConsoleWindow::append(const QString& line, int level)
{
    m_textArea->appendPlainText(line);
    comeForward(level);
}

void ConsoleWindow::comeForward(int level)
{
    const int showLevel = displayOnType();
    if (showLevel == 0 || level > showLevel)
        return;
    if (isHidden()) {
        show();
    } else {
        // Only the minimised flag is removed, so a maximised window comes back maximised.
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        activateWindow();
        raise();
    }
}

void ConsoleWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    event->accept(); // nothing else reaches a window behind the console
}

void ConsoleWindow::closeEvent(QCloseEvent* event)
{
    m_closedGeometry = saveGeometry();
    QWidget::closeEvent(event);
}

void ConsoleWindow::showEvent(QShowEvent* event)
{
    // Empty until the first close, so the first show keeps the size and place the window already
    // has.
    if (!m_closedGeometry.isEmpty())
        restoreGeometry(m_closedGeometry);
    QWidget::showEvent(event);
}
