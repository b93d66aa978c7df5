// The real program on a virtual display: start-up with a clip or a bookmark
// file, the hand-over of a second launch, and the endless scrub on the picture,
// whose cursor wrap needs a real pointer. The frame shown is read from the
// picture's block code.

#include "bookmarkstore.h"
#include "fixtures.h"
#include "framecode.h"
#include "playerprocess.h"
#include "tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <utility>

#include <memory>

namespace {

// Without a sound device the console reports it; kept from popping up, it
// does not cover the window that is grabbed (there is no window manager).
// The picture's code is read from the whole window, so the window shows only
// the picture: timelines, menu bar and controls are hidden (their shortcuts
// still work).
const QStringList quietSettings = {"[console]",
                                   "displayConsoleOnType=0",
                                   "[main]",
                                   "showTimeline=false",
                                   "showRangeTimeline=false",
                                   "showMenuBar=false",
                                   "showBottomToolbar=false",
                                   "[playback]",
                                   "autoplay=false",
                                   "loop=false",
                                   "loopOnScrub=false",
                                   "[audio]",
                                   "audioScrub=false",
                                   "[preferences]",
                                   "continuePlayingAfterSeek=false",
                                   "resizeToFit=false"};

} // namespace

class TestPlayerEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startsWithAClip();
    void secondLaunchHandsOverFileAndRange();
    void secondLaunchWithoutArgumentsOnlyRaises();
    void startsWithABookmarkFile();
    void launchAfterACrashKeepsItsWindow();
    void closeCommandKeepsTheProcess();
    void endlessScrubWrapsTheCursor_data();
    void endlessScrubWrapsTheCursor();
    void zoomedViewsShowTheTitledFrame();

private:
    QString xdotool(const QStringList& args);
    void pressKeys(PlayerProcess& player, const QString& keys);
    QRect windowGeometry(PlayerProcess& player);
    QPoint pointerPosition();

    VirtualDisplay m_display;
    QString m_lastSeen;
};

void TestPlayerEndToEnd::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    TAVELLA_REQUIRE_TOOL("import", "imagemagick");
    QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
}

#define VERIFY_FRAME(player, clip, frame)                                                          \
    QVERIFY2((player).waitForFrame(clip, frame, 20000, &m_lastSeen), qPrintable(m_lastSeen))

QString TestPlayerEndToEnd::xdotool(const QStringList& args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.display());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(10000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Real key events (XTEST) to the focused window. Events sent to the window
// instead (XSendEvent) are delivered a second time when a shortcut has hidden
// the window and it is shown again, which no keyboard does.
void TestPlayerEndToEnd::pressKeys(PlayerProcess& player, const QString& keys)
{
    const QString id = QString::number(player.waitForWindow());
    xdotool({"windowfocus", "--sync", id, "key", keys});
}

QRect TestPlayerEndToEnd::windowGeometry(PlayerProcess& player)
{
    const QString out =
        xdotool({"getwindowgeometry", "--shell", QString::number(player.waitForWindow())});
    QRect rect;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QStringList pair = line.split(QLatin1Char('='));
        if (pair.size() != 2)
            continue;
        const int value = pair.at(1).toInt();
        if (pair.at(0) == QLatin1String("X"))
            rect.moveLeft(value);
        else if (pair.at(0) == QLatin1String("Y"))
            rect.moveTop(value);
        else if (pair.at(0) == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (pair.at(0) == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

QPoint TestPlayerEndToEnd::pointerPosition()
{
    const QString out = xdotool({"getmouselocation", "--shell"});
    QPoint point;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            point.setX(line.mid(2).toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            point.setY(line.mid(2).toInt());
    }
    return point;
}

void TestPlayerEndToEnd::startsWithAClip()
{
    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({fixturePath("h264_24.mp4")}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, "h264_24.mp4", 1);
    // Single steps on screen, on and back and turning round: the pictures the
    // player prepares between key presses and the one it keeps from before.
    for (const auto& [key, frame] :
         {std::pair{"Right", 2}, {"Right", 3}, {"Left", 2}, {"Left", 1}, {"Right", 2}}) {
        pressKeys(player, QString::fromLatin1(key));
        VERIFY_FRAME(player, "h264_24.mp4", frame);
    }
    QCOMPARE(player.close(), 0);
}

void TestPlayerEndToEnd::secondLaunchHandsOverFileAndRange()
{
    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({fixturePath("h264_24.mp4")}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, "h264_24.mp4", 1);

    const Fixture& other = fixture("mpeg4_25.avi");
    QCOMPARE(player.launchAnother({other.path, "20", "30"}), 0);
    VERIFY_FRAME(player, other.name, 20);
    pressKeys(player, "ctrl+Right");
    VERIFY_FRAME(player, other.name, 30);
    QCOMPARE(player.close(), 0);
}

void TestPlayerEndToEnd::secondLaunchWithoutArgumentsOnlyRaises()
{
    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({fixturePath("h264_24.mp4"), "12"}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, "h264_24.mp4", 12);

    QCOMPARE(player.launchAnother({}), 0);
    // Give the owner several polls of the channel to act on the message.
    QThread::msleep(1000);
    VERIFY_FRAME(player, "h264_24.mp4", 12);
    QCOMPARE(player.windowTitle(), QStringLiteral("h264_24.mp4 -- Frame 12"));
    QCOMPARE(player.close(), 0);
}

void TestPlayerEndToEnd::startsWithABookmarkFile()
{
    const Fixture& clip = fixture("vp9_24.webm");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BookmarkStore store;
    store.setMediaPath(clip.path);
    store.addRangeBookmark(40, 60, QStringLiteral("shot"));
    store.setCurrentRangeBookmark(40, 60);
    const QString file = dir.filePath(QStringLiteral("review.bmk"));
    QVERIFY(store.save(file));

    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({file}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, clip.name, 40);
    pressKeys(player, "ctrl+Right");
    VERIFY_FRAME(player, clip.name, 60);
    QCOMPARE(player.close(), 0);
}

// The owner of the single-instance channel died without cleaning up: the next
// launch must not hand its file to nobody and exit.
void TestPlayerEndToEnd::launchAfterACrashKeepsItsWindow()
{
    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({fixturePath("h264_24.mp4")}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, "h264_24.mp4", 1);
    player.process().kill();
    QVERIFY(player.process().waitForFinished(10000));

    // Same HOME and TMPDIR, so the same channel.
    QVERIFY2(player.start({fixturePath("mpeg4_25.avi"), "15"}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, "mpeg4_25.avi", 15);
    QCOMPARE(player.process().state(), QProcess::Running);
    QCOMPARE(player.close(), 0);
}

// "Close" unloads and hides the window; the process stays for the next request.
void TestPlayerEndToEnd::closeCommandKeepsTheProcess()
{
    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({fixturePath("h264_24.mp4")}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, "h264_24.mp4", 1);
    pressKeys(player, "ctrl+w");
    QTRY_VERIFY_WITH_TIMEOUT(
        xdotool({"search", "--onlyvisible", "--pid", QString::number(player.process().processId())})
            .isEmpty(),
        10000);
    QCOMPARE(player.process().state(), QProcess::Running);

    QCOMPARE(player.launchAnother({fixturePath("vp8_30.webm"), "9"}), 0);
    VERIFY_FRAME(player, "vp8_30.webm", 9);
    QCOMPARE(player.close(), 0);
}

// A drag on the picture that reaches a screen edge continues from the other
// edge: the frame count goes on as if the screen had no edge.
void TestPlayerEndToEnd::endlessScrubWrapsTheCursor_data()
{
    QTest::addColumn<bool>("leftward");
    QTest::addColumn<int>("from");
    QTest::newRow("left edge") << true << 200;
    QTest::newRow("right edge") << false << 20;
}
void TestPlayerEndToEnd::endlessScrubWrapsTheCursor()
{
    QFETCH(bool, leftward);
    QFETCH(int, from);
    const Fixture& clip = fixture("h264_24.mp4");
    PlayerProcess player(m_display);
    QStringList settings = quietSettings;
    settings << "endlessMouseScrub=true";
    player.setSettingsLines(settings);
    QVERIFY2(player.start({clip.path, QString::number(from), "240"}),
             qPrintable(player.errorString()));
    VERIFY_FRAME(player, clip.name, from);

    const int screenWidth = 1600; // VirtualDisplay's default geometry
    const QRect window = windowGeometry(player);
    QVERIFY(window.isValid());
    // A point on the picture, on a multiple of 10 pixels from the edge so that
    // the travel to the edge is whole frames.
    const int pressX = (window.center().x() / 10) * 10;
    const int y = window.top() + window.height() / 3;
    // Both ends of the drag stay inside the clip.
    QVERIFY(leftward ? from - pressX / 10 - 5 >= 1
                     : from + (screenWidth - 1 - pressX) / 10 + 5 <= clip.frames);
    xdotool({"mousemove", "--sync", QString::number(pressX), QString::number(y)});
    xdotool({"mousedown", "1"});
    QThread::msleep(200);

    int expected = from;
    if (leftward) {
        // To x = 0: pressX / 10 frames back; the cursor reappears at W - 2.
        xdotool({"mousemove", "0", QString::number(y)});
        expected -= pressX / 10;
        VERIFY_FRAME(player, clip.name, expected);
        QTRY_COMPARE_WITH_TIMEOUT(pointerPosition().x(), screenWidth - 2, 5000);
        xdotool({"mousemove_relative", "--", "-50", "0"});
        expected -= 5;
    } else {
        // To x = W - 1: the cursor reappears at 1.
        const int travel = screenWidth - 1 - pressX;
        xdotool({"mousemove", QString::number(screenWidth - 1), QString::number(y)});
        expected += travel / 10;
        VERIFY_FRAME(player, clip.name, expected);
        QTRY_COMPARE_WITH_TIMEOUT(pointerPosition().x(), 1, 5000);
        // The remainder of the travel was dropped at the last frame step; from
        // the wrapped point on, whole steps count again.
        xdotool({"mousemove_relative", "--", "50", "0"});
        expected += 5;
    }
    VERIFY_FRAME(player, clip.name, expected);
    xdotool({"mouseup", "1"});
    QCOMPARE(player.close(), 0);
}

namespace {

// The width of the lit (not near black) part of a grab's middle row: the
// picture's width on screen when it lies inside the window.
int litWidth(const QImage& grab)
{
    const QImage rgb = grab.convertToFormat(QImage::Format_RGB32);
    const int y = rgb.height() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < rgb.width(); ++x) {
        if (qGray(rgb.pixel(x, y)) > 72) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    return left < 0 ? 0 : right - left + 1;
}

} // namespace

// Zoomed by the real wheel over the picture and panned with the middle
// button, the picture is still the frame the title names, at every step, a
// jump and a stop after playing.
void TestPlayerEndToEnd::zoomedViewsShowTheTitledFrame()
{
    const Fixture& clip = fixture("h264_24.mp4");
    PlayerProcess player(m_display);
    player.setSettingsLines(quietSettings);
    QVERIFY2(player.start({clip.path}), qPrintable(player.errorString()));
    VERIFY_FRAME(player, clip.name, 1);
    QVERIFY(player.sendLines({"frame 40"}));
    VERIFY_FRAME(player, clip.name, 40);
    const QRect window = windowGeometry(player);
    QVERIFY(window.isValid());
    const int width = clip.width;

    // 1:1, then two wheel notches up about the middle: 1.5x, 2x.
    pressKeys(player, "shift+z");
    QTRY_COMPARE_WITH_TIMEOUT(litWidth(player.grabWindow()), width, 10000);
    xdotool({"mousemove", "--sync", QString::number(window.center().x()),
             QString::number(window.center().y())});
    xdotool({"click", "4"});
    xdotool({"click", "4"});
    QTRY_COMPARE_WITH_TIMEOUT(litWidth(player.grabWindow()), 2 * width, 10000);
    VERIFY_FRAME(player, clip.name, 40);

    // A middle drag moves the picture without a scrub.
    xdotool({"mousedown", "2"});
    xdotool({"mousemove_relative", "--sync", "--", "-60", "20"});
    xdotool({"mouseup", "2"});
    VERIFY_FRAME(player, clip.name, 40);

    for (const auto& [key, frame] : {std::pair{"Right", 41}, {"Right", 42}, {"Left", 41}}) {
        pressKeys(player, QString::fromLatin1(key));
        VERIFY_FRAME(player, clip.name, frame);
    }
    QVERIFY(player.sendLines({"frame 150"}));
    VERIFY_FRAME(player, clip.name, 150);
    QCOMPARE(litWidth(player.grabWindow()), 2 * width);

    // Played for a while and stopped: the title's frame is on the picture.
    pressKeys(player, "l");
    QThread::msleep(700);
    pressKeys(player, "k");
    QThread::msleep(300);
    const QRegularExpression framed(QStringLiteral("Frame (\\d+)$"));
    const QRegularExpressionMatch match = framed.match(player.windowTitle());
    QVERIFY2(match.hasMatch(), qPrintable(player.windowTitle()));
    const int stopped = match.captured(1).toInt();
    QVERIFY2(stopped > 150, qPrintable(player.windowTitle()));
    VERIFY_FRAME(player, clip.name, stopped);

    // Fitted (2.25x in the 960 x 540 window), then three notches down: 2x,
    // 1.5x, 1:1, drawn smoothly again.
    pressKeys(player, "z");
    QTRY_VERIFY_WITH_TIMEOUT(litWidth(player.grabWindow()) > 2 * width, 10000);
    for (int i = 0; i < 3; ++i)
        xdotool({"click", "5"});
    QTRY_COMPARE_WITH_TIMEOUT(litWidth(player.grabWindow()), width, 10000);
    pressKeys(player, "Right");
    VERIFY_FRAME(player, clip.name, stopped + 1);
    QCOMPARE(player.close(), 0);
}

QTEST_MAIN(TestPlayerEndToEnd)
#include "test_player_e2e.moc"
