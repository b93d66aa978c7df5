// Where this fits: docs/architecture.md
#pragma once

#include <QByteArray>
#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

// The user-visible log: a top-level window with a read-only text area to which
// the main window writes errors, warnings, information and plain output.
//
// The "Show on" chooser holds the show level: 1 errors only, 2 errors and
// warnings, 3 errors, warnings and info, 4 any output, 0 disabled. A line of
// level m (error 1, warning 2, info 3, output 4) brings the window forward when
// the show level s is not 0 and m <= s: shown if hidden, else raised and
// activated. Lines are always appended.
//
// Closing only hides the window; it reopens at the geometry it was closed with.
// Escape closes it; other keys are swallowed. Owned by the main window; GUI
// thread only.
class ConsoleWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ConsoleWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // The current item's level, 0 when no item is current.
    int displayOnType() const;
    // Selects the item of that level. Levels above 4 are ignored; a negative one
    // leaves no item current, which behaves as "Disabled".
    void setDisplayOnType(int level);

public slots:
    void error(QString text);   // "ERROR: " + text, level 1
    void warning(QString text); // "WARNING: " + text, level 2
    void info(QString text);    // "INFO: " + text, level 3
    void output(QString text);  // the text as it is, level 4

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void append(const QString& line, int level);
    void comeForward(int level);

    QPlainTextEdit* m_textArea;
    QComboBox* m_levelChooser;
    QPushButton* m_clearButton;
    QPushButton* m_closeButton;
    QByteArray m_closedGeometry; // saveGeometry() form, empty until first closed
};
