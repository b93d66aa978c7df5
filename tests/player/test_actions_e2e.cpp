// The window's keys on the real program under a virtual X server, pressed with
// xdotool as a user would: the keys that only window shortcuts hold, keys that
// an action and a window shortcut share, and F5 bringing back a hidden menu bar.

#include "fixtures.h"
#include "playerprocess.h"
#include "tools.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QtTest>

class TestActionsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysDriveTheWindow();

private:
    static int titleFrame(PlayerProcess& player);
    void press(PlayerProcess& player, const QString& key);

    VirtualDisplay m_display;
};

void TestActionsEndToEnd::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
}

void TestActionsEndToEnd::press(PlayerProcess& player, const QString& key)
{
    const QString id = QString::number(player.waitForWindow());
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.display());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"),
               {"windowfocus", "--sync", id, "key", "--window", id, key});
    QVERIFY(tool.waitForFinished(10000));
}

// The frame number of the title "<file> -- Frame <n>", or -1.
int TestActionsEndToEnd::titleFrame(PlayerProcess& player)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(" -- Frame (\\d+)$")).match(player.windowTitle());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void TestActionsEndToEnd::keysDriveTheWindow()
{
    const Fixture& clip = fixture("h264_24.mp4");
    auto title = [&](int frame) {
        return QStringLiteral("%1 -- Frame %2").arg(clip.name).arg(frame);
    };

    PlayerProcess player(m_display);
    player.setSettingsLines({"[main]", "showMenuBar=false", "muted=false", "[playback]",
                             "autoplay=false", "loop=false", "[audio]", "audioScrub=false",
                             "[preferences]", "continuePlayingAfterSeek=false",
                             "resizeToFit=false"});
    QVERIFY2(player.start({clip.path}), qPrintable(player.errorString()));
    QVERIFY2(player.waitForTitle(title(1)), qPrintable(player.windowTitle()));

    // Stepping goes through the Right and Left window shortcuts; each press is
    // one frame, so neither key fires twice.
    press(player, "Right");
    QVERIFY2(player.waitForTitle(title(2)), qPrintable(player.windowTitle()));
    press(player, "Right");
    QVERIFY2(player.waitForTitle(title(3)), qPrintable(player.windowTitle()));
    press(player, "Left");
    QVERIFY2(player.waitForTitle(title(2)), qPrintable(player.windowTitle()));

    // End and Home are action keys.
    press(player, "End");
    QVERIFY2(player.waitForTitle(title(clip.frames)), qPrintable(player.windowTitle()));
    press(player, "Home");
    QVERIFY2(player.waitForTitle(title(1)), qPrintable(player.windowTitle()));

    // "I" (window only) moves the range start to frame 4; Ctrl+Left (an
    // action) then goes there.
    for (int i = 0; i < 3; ++i)
        press(player, "Right");
    QVERIFY2(player.waitForTitle(title(4)), qPrintable(player.windowTitle()));
    press(player, "i");
    press(player, "Home");
    QVERIFY2(player.waitForTitle(title(1)), qPrintable(player.windowTitle()));
    press(player, "ctrl+Left");
    QVERIFY2(player.waitForTitle(title(4)), qPrintable(player.windowTitle()));

    // "F", held by both an action and a window shortcut, bookmarks the frame;
    // Up (window only) finds it again.
    press(player, "f");
    press(player, "Home");
    QVERIFY2(player.waitForTitle(title(1)), qPrintable(player.windowTitle()));
    press(player, "Up");
    QVERIFY2(player.waitForTitle(title(4)), qPrintable(player.windowTitle()));

    // Space plays and pauses; "K" (window only) pauses too.
    press(player, "space");
    QDeadlineTimer deadline(20000);
    while (titleFrame(player) < 20 && !deadline.hasExpired())
        QThread::msleep(50);
    QVERIFY2(titleFrame(player) >= 20, qPrintable(player.windowTitle()));
    press(player, "k");
    QThread::msleep(300);
    const int pausedAt = titleFrame(player);
    QThread::msleep(500);
    QCOMPARE(titleFrame(player), pausedAt);
    QVERIFY(pausedAt < clip.frames);

    // M mutes; F5 brings back the hidden menu bar. Both are stored on close.
    // The frame bookmark goes first, or closing would ask about it.
    press(player, "m");
    press(player, "F5");
    press(player, "ctrl+shift+f");
    QThread::msleep(300);
    QCOMPARE(player.close(), 0);
    QSettings ini(player.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value("main/muted").toString(), QStringLiteral("true"));
    QCOMPARE(ini.value("main/showMenuBar").toString(), QStringLiteral("true"));
}

QTEST_MAIN(TestActionsEndToEnd)
#include "test_actions_e2e.moc"
