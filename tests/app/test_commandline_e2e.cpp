// The real program's command line: the answers that need no display, the
// exit code of a bad command line, and a file whose name looks like an option,
// opened after "--" and handed over to a running player.

#include "commandline.h"
#include "fixtures.h"
#include "playerprocess.h"
#include "tools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestCommandLineEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void fileNamedLikeAnOptionAfterDashes();
};

void TestCommandLineEndToEnd::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // a line the error output must hold

    QTest::newRow("help") << QStringList{"--help"} << 0 << usageText() << "";
    QTest::newRow("short help with a file")
        << QStringList{"clip.mov", "-h"} << 0 << usageText() << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << versionText() + '\n' << "";
    QTest::newRow("unknown option") << QStringList{"--bogus", "clip.mov"} << 2 << ""
                                    << "tavella: unknown option '--bogus'";
    QTest::newRow("file named like an option, without --")
        << QStringList{"--help.mov"} << 2 << ""
        << "tavella: unknown option '--help.mov'";
}

void TestCommandLineEndToEnd::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The X platform with no display to connect to: any attempt at a window
    // makes the program abort instead of answering.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(PlayerProcess::programPath(), arguments);
    QVERIFY(program.waitForFinished(20000));
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), code);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardOutput()), out);
    if (err.isEmpty()) {
        QCOMPARE(stdErr, QString());
    } else {
        QVERIFY2(stdErr.startsWith(err + QStringLiteral("\n\n") + usageText()), qPrintable(stdErr));
    }
}

void TestCommandLineEndToEnd::fileNamedLikeAnOptionAfterDashes()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    VirtualDisplay display;
    QVERIFY2(display.start(), qPrintable(display.errorString()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = fixturePath(QStringLiteral("h264_24.mp4"));
    QVERIFY(QFile::copy(clip, dir.filePath(QStringLiteral("--help.mov"))));
    QVERIFY(QFile::copy(clip, dir.filePath(QStringLiteral("--version.mov"))));

    PlayerProcess player(display);
    player.setSettingsLines({QStringLiteral("[console]"), QStringLiteral("displayConsoleOnType=0"),
                             QStringLiteral("[playback]"), QStringLiteral("autoplay=false")});
    player.process().setWorkingDirectory(dir.path());
    QVERIFY2(
        player.start({QStringLiteral("--"), QStringLiteral("--help.mov"), QStringLiteral("5")}),
        qPrintable(player.errorString()));
    QVERIFY2(player.waitForTitle(QStringLiteral("--help.mov -- Frame 5")),
             qPrintable(player.windowTitle()));

    // The running player gets the arguments, not the "--" before them.
    QCOMPARE(
        player.launchAnother({QStringLiteral("--"), dir.filePath(QStringLiteral("--version.mov")),
                              QStringLiteral("7")}),
        0);
    QVERIFY2(player.waitForTitle(QStringLiteral("--version.mov -- Frame 7")),
             qPrintable(player.windowTitle()));
    QCOMPARE(player.close(), 0);
}

QTEST_GUILESS_MAIN(TestCommandLineEndToEnd)
#include "test_commandline_e2e.moc"
