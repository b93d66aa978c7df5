/*
 * Covers the start-up steps around the application object: an environment default before it
 * exists, then its style, palette and sheet, and the positional words read as file and range.
 * prepareWindowSystem has to run first, as the platform plugin reads the variable while the
 * application is being constructed. The steps share no state of their own.
 */
#include "startup.h"

#include "launcharguments.h"
#include "menustyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QStyleFactory>

CommandLine parseCommandLine(const QStringList& arguments, const OpenOptions& options)
{
    const LaunchArguments launch = readLaunchArguments(arguments.mid(1), QDir::currentPath());
    return CommandLine{launch.fileName, launch.rangeStart, launch.rangeEnd, options};
}

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor text(208, 208, 208);
    const QColor highlight(42, 130, 218);
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& colour) {
        // QPalette::All gives the active, inactive and disabled groups one colour, so the palette
        // does not dim disabled text.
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
    app.setStyle(new MenuStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    app.setPalette(darkPalette());

    QFile sheet(QStringLiteral(":/stylesheets/fusiondark.qss"));
    if (sheet.open(QFile::ReadOnly | QFile::Text)) {
        const QByteArray bytes = sheet.readAll();
        // The sheet ends at its first NUL byte, if there is one: with a NUL at index 3, three
        // bytes are used.
        const int nul = bytes.indexOf('\0');
        app.setStyleSheet(QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul)));
        sheet.close();
    }
}

void prepareWindowSystem()
{
    // A variable that is set but empty counts as set and is left alone.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}
