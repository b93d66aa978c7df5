#include "player.h"
#include "singleapplication.h"
#include "startup.h"

#include "appsettings.h"

int main(int argc, char* argv[])
{
    prepareWindowSystem();
    SingleApplication app(argc, argv, QStringLiteral("tavellaUniqueKey"));
    applyDarkLook(app);
    const CommandLine commandLine = parseCommandLine(app.arguments());

    // The window loads the settings and starts opening the file before the
    // hand-over decision; a process that hands over discards all of it.
    auto* player = new Player(commandLine.fileName, commandLine.rangeStart, commandLine.rangeEnd);

    if (!AppSettings::openMediaInNewPlayers && app.isRunning()) {
        // A refused hand-over (the running player did not take the message, or
        // the message does not fit the channel) keeps this window, which has
        // already opened the file itself.
        if (app.sendMessage(app.arguments(), false)) {
            delete player;
            return 0;
        }
    }

    QObject::connect(&app, &SingleApplication::messageAvailable, player,
                     &Player::receiveMessageFromOtherInstance);
    player->show();
    const int result = app.exec();
    delete player;
    return result;
}
