// A small launch of the program's start-up hand-over, for the channel tests.
//
//     singleapp_helper <key> <argument>...
//
// Prints one line per event on stdout:
//     role owner | role sender      after construction
//     sent 1 | sent 0               result of the hand-over (senders only)
//     open <a|b|c>                  the process keeps its own command line
//     message <a|b|c>               a message arrived (owners)
// A process that keeps its command line runs until its stdin closes.
#include "singleapplication.h"

#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    SingleApplication app(argc, argv, key);

    QStringList commandLine{QStringLiteral("tavella")};
    for (int i = 2; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);

    say(app.isRunning() ? QStringLiteral("role sender") : QStringLiteral("role owner"));
    if (app.isRunning()) {
        const bool sent = app.sendMessage(commandLine);
        say(sent ? QStringLiteral("sent 1") : QStringLiteral("sent 0"));
        if (sent)
            return 0;
    }
    say(QStringLiteral("open ") + commandLine.mid(1).join(QLatin1Char('|')));

    QObject::connect(&app, &SingleApplication::messageAvailable, [](const QStringList& msg) {
        say(QStringLiteral("message ") + msg.join(QLatin1Char('|')));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app, &input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    return app.exec();
}
