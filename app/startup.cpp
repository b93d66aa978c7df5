#include "startup.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QStyleFactory>

namespace {

int parseFrameArgument(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : -1;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    if (arguments.size() >= 2) {
        line.fileName = arguments.at(1);
    }
    if (arguments.size() >= 3) {
        line.rangeStart = parseFrameArgument(arguments.at(2));
    }
    if (arguments.size() >= 4) {
        line.rangeEnd = parseFrameArgument(arguments.at(3));
    }
    if (!line.fileName.isEmpty() && !QFileInfo::exists(line.fileName)) {
        QStringList rest = arguments;
        rest.removeFirst();
        line.fileName = rest.join(QLatin1Char(' '));
    }
    return line;
}

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor text(208, 208, 208);
    const QColor highlight(42, 130, 218);
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setBrush(QPalette::All, role, QBrush(colour, Qt::SolidPattern));
    };
    set(QPalette::Window, window);
    set(QPalette::WindowText, text);
    set(QPalette::Base, QColor(25, 25, 25));
    set(QPalette::AlternateBase, window);
    set(QPalette::ToolTipBase, text);
    set(QPalette::ToolTipText, text);
    set(QPalette::Text, text);
    set(QPalette::Button, window);
    set(QPalette::ButtonText, text);
    set(QPalette::BrightText, QColor(255, 0, 0));
    set(QPalette::Link, highlight);
    set(QPalette::Highlight, highlight);
    set(QPalette::HighlightedText, QColor(0, 0, 0));
    return palette;
}

void applyDarkLook(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(darkPalette());

    QFile sheet(QStringLiteral(":/stylesheets/fusiondark.qss"));
    if (sheet.open(QFile::ReadOnly | QFile::Text)) {
        const QByteArray bytes = sheet.readAll();
        const int nul = bytes.indexOf('\0');
        app.setStyleSheet(QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul)));
        sheet.close();
    }
}

void prepareWindowSystem()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}
