#include "applicationicon.h"
#include "commandline.h"
#include "launcharguments.h"
#include "player.h"
#include "quitsignals.h"
#include "singleapplication.h"
#include "startup.h"

#include "appsettings.h"
#include "remoteclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The options that need no window are answered before the application
    // object exists, so that they work without a display.
    const CommandLineOptions options = CommandLineOptions::parse(argumentList(argc, argv));
    {
        QTextStream out(stdout);
        QTextStream err(stderr);
        if (const std::optional<int> code = answerWithoutWindow(options, out, err))
            return *code;
        // A client of the running player, at the port of the settings.
        if (options.isSet(QStringLiteral("send")) || options.isSet(QStringLiteral("status"))) {
            int qtArgc = 1;
            QCoreApplication client(qtArgc, argv);
            AppSettings::load();
            const auto port = quint16(AppSettings::tcpPort);
            if (options.isSet(QStringLiteral("status")))
                return printRemoteStatus(port, out, err);
            return sendRemoteLines(port, options.positional().mid(1), out, err);
        }
    }

    prepareWindowSystem();
    // Qt sees only the program path: the command line is read here, and a file
    // name given after "--" must not be taken for one of Qt's own options.
    int qtArgc = 1;
    SingleApplication app(qtArgc, argv, QStringLiteral("tavellaUniqueKey"));
    applyDarkLook(app);
    app.setWindowIcon(applicationIcon());
    // Desktops match the window to its menu entry by this name (and by the
    // window class, the program's name, which the entry names too).
    app.setDesktopFileName(QStringLiteral(TAVELLA_APP_ID));
    const CommandLine commandLine = parseCommandLine(options.positional(), options.openOptions());

    // The window loads the settings and starts opening the file before the
    // hand-over decision; a process that hands over discards all of it.
    auto* player = new Player(commandLine.fileName, commandLine.rangeStart, commandLine.rangeEnd,
                              nullptr, Qt::WindowFlags(), commandLine.options);

    if (!AppSettings::openMediaInNewPlayers && app.isRunning()) {
        // A refused hand-over (the running player did not take the message, or
        // the message does not fit the channel) keeps this window, which has
        // already opened the file itself.
        // Paths are made absolute here: the running player has a working
        // folder of its own.
        if (app.sendMessage(
                handOverArguments(options.positional(), QDir::currentPath(), commandLine.options),
                false)) {
            delete player;
            return 0;
        }
    }

    QObject::connect(&app, &SingleApplication::messageAvailable, player,
                     &Player::receiveMessageFromOtherInstance);
    // Told to stop (logout, Ctrl+C, kill): close as the close button does.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, player, &Player::closeUnattended);
    player->show();
    const int result = app.exec();
    delete player;
    return result;
}
