// The player window's core on real clips, offscreen: opening, the seek
// operation, stepping, the range commands, playing with loop, the measured
// rate and the deferred close.

#include "playertestkit.h"

#include "playbackcontrolwidget.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <climits>
#include <functional>

using namespace playertest;

namespace {

// Frames the viewer paints, in order, each once per change. Read at the paint
// itself, so a frame that is on screen only until the next tick counts too.
class ShownFrames : public QObject
{
public:
    // The filter stays on the viewer for this object's lifetime; Qt drops it when the object is
    // destroyed. The player is held by reference, so it must outlive the recorder: the tests
    // declare the recorder after the player.
    explicit ShownFrames(Player& player) : m_player(player)
    {
        player.viewer()->installEventFilter(this);
    }
    // Runs before the viewer handles the event and passes it on through the base class, so
    // recording does not hold back a paint.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 key = m_player.viewer()->pixmap().cacheKey();
            // The cache key changes with the pixmap's contents, so repeated paints of one picture,
            // such as after an expose, skip the lookup of its frame number.
            if (key != m_lastKey) {
                m_lastKey = key;
                const int frame = shownFrame(m_player);
                // Drops numbers that are not positive and a repeat of the last entry. A frame that
                // comes back later is added again: a loop over 50 to 60 gives 50 ... 60 50 ...,
                // which the loop test relies on.
                if (frame > 0 && (frames.isEmpty() || frames.last() != frame))
                    frames.append(frame);
            }
        }
        return QObject::eventFilter(watched, event);
    }
    // Index of the first shown frame in [low, high] after position `from`, or -1.
    int indexIn(int low, int high, int from = 0) const
    {
        for (int i = from; i < frames.size(); ++i) {
            if (frames.at(i) >= low && frames.at(i) <= high)
                return i;
        }
        return -1;
    }
    // Gives -1 when nothing was painted, so a check for an upper bound holds on an empty list;
    // whether anything was painted has to be tested separately.
    int maximum() const
    {
        return frames.isEmpty() ? -1 : *std::max_element(frames.begin(), frames.end());
    }

    QVector<int> frames;

private:
    Player& m_player;
    // A null pixmap has cache key 0 too, so paints before the first picture count as no change.
    qint64 m_lastKey = 0;
};

// Swallows the paint events of the widget it filters.
class PaintBlocker : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true ends delivery, so the widget's own paint handler does not run; other
        // events go through as usual.
        return event->type() == QEvent::Paint || QObject::eventFilter(watched, event);
    }
};

// Turns a frame list into text for failure messages: {58, 59, 60} becomes "58 59 60".
QString describe(const QVector<int>& frames)
{
    QStringList parts;
    for (int f : frames)
        parts << QString::number(f);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Each test, and each data row, builds its own Player, so playback state does not carry over. The
// AppSettings values are shared by the whole process, so a test that depends on one sets it
// itself.
class TestCore : public QObject
{
    Q_OBJECT

private:
    // Returns without waiting for the load; callers wait for the ready state or for a shown frame
    // before they touch the clip. A start or end of -1 means not given.
    std::unique_ptr<Player> openClip(const QString& name = QStringLiteral("h264_24.mp4"),
                                     int start = -1, int end = -1)
    {
        auto player = makePlayer();
        quietSettings();
        player->open(fixturePath(name), start, end);
        return player;
    }

    // Starts playback from `from` and waits until a few frames have played.
    bool playFrom(Player& player, int from)
    {
        // The picture at `from` has to be up before play(); otherwise a playhead still standing
        // further on could pass for progress. From 100, success means the playhead has reached 103
        // while playing.
        player.setCurrentFrame(from);
        if (!QTest::qWaitFor([&] { return isReady(player) && shownFrame(player) == from; },
                             seekTimeoutMs))
            return false;
        player.play();
        // False on a timeout, so callers wrap the call in QVERIFY. The range must leave room for
        // three more frames after `from`.
        return QTest::qWaitFor(
            [&] {
                return state(player) == PlaybackManager::PlayingState &&
                       player.currentFrame() >= from + 3;
            },
            seekTimeoutMs);
    }

private slots:
    // Qt Test calls this once, before the first test function.
    void initTestCase() { writeSettings(); }

    void missingFileKeepsLoadedMediaPlaying()
    {
        auto player = openClip();
        PLAYER_WAIT_READY(*player);
        QVERIFY(playFrom(*player, 1));
        const QString mediaPath = player->bookmarks().mediaPath();

        player->open(QStringLiteral("no_such_clip.mp4"));

        // The name was given relative, but the message is expected to carry the absolute path,
        // resolved against the current directory.
        const QString expected = QStringLiteral("File not found: ") +
                                 QDir::current().absoluteFilePath("no_such_clip.mp4");
        QVERIFY2(consoleText(*player).contains(expected), qPrintable(consoleText(*player)));
        QCOMPARE(player->bookmarks().mediaPath(), mediaPath);
        // Taken after the failed open, so three more frames prove that playback goes on and not
        // merely that it had been running.
        const int before = player->currentFrame();
        TAVELLA_WAIT_FOR(player->currentFrame() >= before + 3, seekTimeoutMs);
        QCOMPARE(state(*player), PlaybackManager::PlayingState);
    }

    // Only the lower-case ".bmk" suffix makes a start-up name a bookmark file.
    void startupNameSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("bmk") << "review.bmk"
                             << "Bookmarks file not found: ";
        QTest::newRow("BMK") << "review.BMK"
                             << "File not found: ";
        QTest::newRow("mp4") << "review.mp4"
                             << "File not found: ";
    }
    void startupNameSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // The path is expected not to exist: the not-found message tells which kind of file the
        // name was taken for.
        const QString path = QDir::temp().absoluteFilePath(name);
        auto player = makePlayer(path);
        // Read without a wait, so the message has to be in the console by the time makePlayer
        // returns.
        const QString text = consoleText(*player);
        QVERIFY2(text.contains(message + path), qPrintable(text));
        // The search is case-sensitive, so "File not found: " does not match inside "Bookmarks
        // file not found: ". This check also rules out a bookmarks message alongside the expected
        // one.
        if (!message.startsWith(QLatin1String("Bookmarks")))
            QVERIFY(!text.contains(QLatin1String("Bookmarks")));
    }

    void rangeArguments_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedEnd");
        QTest::newRow("none") << -1 << -1 << 1 << 240;
        // With a start and no end, the range is that single frame. A start of 500 is first brought
        // down to 240, and the end follows it there.
        QTest::newRow("start alone") << 10 << -1 << 10 << 10;
        QTest::newRow("start beyond the clip") << 500 << -1 << 240 << 240;
        QTest::newRow("both") << 20 << 30 << 20 << 30;
        // The start wins over an end that lies before it: 30 and 20 give 30 to 30, with no swap.
        QTest::newRow("end before start") << 30 << 20 << 30 << 30;
        QTest::newRow("end beyond the clip") << 5 << 1000 << 5 << 240;
        QTest::newRow("start 0") << 0 << 50 << 1 << 50;
        QTest::newRow("end alone") << -1 << 50 << 1 << 50;
    }
    void rangeArguments()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedEnd);
        // Hands the file and range to makePlayer instead of calling open(), so this covers the
        // arguments given at construction.
        auto player = makePlayer(fixturePath("h264_24.mp4"), start, end);
        quietSettings();
        // The range depends on the clip's length, so it is checked once the loaded clip shows its
        // first frame.
        PLAYER_WAIT_SHOWN(*player, expectedStart);
        QCOMPARE(player->rangeStart(), expectedStart);
        QCOMPARE(player->rangeEnd(), expectedEnd);
        QCOMPARE(player->rangeTimeline()->rangeStart(), expectedStart);
        QCOMPARE(player->rangeTimeline()->rangeEnd(), expectedEnd);
        QCOMPARE(player->windowTitle(),
                 QStringLiteral("h264_24.mp4 -- Frame %1").arg(expectedStart));
    }

    void autoplay_data()
    {
        QTest::addColumn<bool>("autoplay");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void autoplay()
    {
        QFETCH(bool, autoplay);
        auto player = makePlayer();
        quietSettings();
        // Set between quietSettings and open(), which is why this test does not use openClip: the
        // value has to be in place before the load starts.
        AppSettings::autoplay = autoplay;
        player->open(fixturePath("h264_24.mp4"), 20, 200);
        PLAYER_WAIT_READY(*player);
        // Starting at 20, a playhead above 22 means at least three frames of progress. When off
        // there is no event to wait for, so a fixed 600 ms, about 14 frames at 24 a second, gives
        // unwanted playback time to show.
        if (autoplay) {
            TAVELLA_WAIT_FOR(state(*player) == PlaybackManager::PlayingState &&
                                 player->currentFrame() > 22,
                             seekTimeoutMs);
        } else {
            QTest::qWait(600);
            QCOMPARE(state(*player), PlaybackManager::PausedState);
            QCOMPARE(player->currentFrame(), 20);
        }
    }

    void resizeToFitOnLoad()
    {
        auto player = makePlayer();
        quietSettings();
        AppSettings::resizeToFit = true;
        player->open(fixturePath("odd_width.mp4"));
        PLAYER_WAIT_READY(*player);
        // 1366 x 768 does not fit the 800 x 600 test screen: the picture gets
        // all the room the screen leaves, at its own aspect ratio.
        const QRect available = player->screen()->availableGeometry();
        // The aspect ratio is compared by cross-multiplying in whole numbers, with one pixel of
        // height as tolerance. At width 700, heights 393 (off by 762) and 394 (off by 604) pass,
        // while 392 (off by 2128) fails.
        TAVELLA_WAIT_FOR(
            available.contains(player->frameGeometry()) &&
                qAbs(player->viewer()->width() * 768 - player->viewer()->height() * 1366) <= 1366 &&
                player->frameGeometry().height() == available.height(),
            seekTimeoutMs);
    }

    void seekClampsAndIgnoresTheShownFrame()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        // Moves away from frame 1 first, so that the clamp of 0 to frame 1 is a visible change.
        player->setCurrentFrame(100);
        PLAYER_WAIT_SHOWN(*player, 100);
        player->setCurrentFrame(0);
        PLAYER_WAIT_SHOWN(*player, 1);
        player->setCurrentFrame(100000);
        PLAYER_WAIT_SHOWN(*player, 240);
        QCOMPARE(player->timeline()->currentFrame(), 240);
        // Offsets from the range start, as remote peers send them, clamp too,
        // however large (the sum once wrapped round to the other end).
        player->setFrameRange(10, 240);
        // The range starts at 10, yet the expected frames are 1 and 240: relative seeks clamp to
        // the clip, not to the range. 10 + INT_MAX does not fit in an int, so the sum needs more
        // than plain int arithmetic.
        player->setCurrentFrameRelative(INT_MIN);
        PLAYER_WAIT_SHOWN(*player, 1);
        player->setCurrentFrameRelative(INT_MAX);
        PLAYER_WAIT_SHOWN(*player, 240);
        player->resetFrameRange();
        // The picture can show before the reader's seek has reported its end;
        // let that seek finish before listening.
        TAVELLA_WAIT_FOR(player->playbackManager()->status() == PlaybackManager::ReadyMedia,
                         seekTimeoutMs);
        QTest::qWait(300);

        // The spies are created after the player has settled, so they record nothing of the
        // earlier seeks.
        QSignalSpy times(player->playbackManager(), &PlaybackManager::playbackTimeChanged);
        QSignalSpy statuses(player->playbackManager(), &PlaybackManager::statusChanged);
        player->setCurrentFrame(240);
        // 241 clamps to 240, the frame already shown, so both calls must end without a seek or a
        // signal.
        player->setCurrentFrame(241);
        QTest::qWait(300);
        QCOMPARE(times.count(), 0);
        QCOMPARE(statuses.count(), 0);

        // clearCache reloads the same frame from the file.
        player->setCurrentFrame(240, false, true);
        // The spy was empty up to here, so its first entry belongs to this reload: SeekingMedia,
        // followed by at least one more change when the seek ends.
        TAVELLA_WAIT_FOR(statuses.count() >= 2, seekTimeoutMs);
        QCOMPARE(statuses.first().first().value<PlaybackManager::Status>(),
                 PlaybackManager::SeekingMedia);
        PLAYER_WAIT_SHOWN(*player, 240);
    }

    void stepping_data()
    {
        QTest::addColumn<bool>("loopOnStep");
        QTest::addColumn<int>("rangeStart");
        QTest::addColumn<int>("rangeEnd");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("expected");
        // Without loopOnStep the range does not confine steps: from 20 in a range of 10 to 20 the
        // next frame is 21.
        QTest::newRow("forward past range end") << false << 10 << 20 << 20 << true << 21;
        QTest::newRow("forward loops at range end") << true << 10 << 20 << 20 << true << 10;
        QTest::newRow("forward inside range") << true << 10 << 20 << 15 << true << 16;
        // From 5 a plain step would give 6; with loopOnStep a frame before the range goes straight
        // to its start, 10.
        QTest::newRow("forward before range loops in") << true << 10 << 20 << 5 << true << 10;
        QTest::newRow("backward past range start") << false << 10 << 20 << 10 << false << 9;
        QTest::newRow("backward loops at range start") << true << 10 << 20 << 10 << false << 20;
        // At the ends of the clip a step stays where it is: 240 does not become 241, nor 1 become
        // 0.
        QTest::newRow("forward at last frame") << false << 1 << 240 << 240 << true << 240;
        QTest::newRow("backward at first frame") << false << 1 << 240 << 1 << false << 1;
    }
    void stepping()
    {
        QFETCH(bool, loopOnStep);
        QFETCH(int, rangeStart);
        QFETCH(int, rangeEnd);
        QFETCH(int, from);
        QFETCH(bool, forward);
        QFETCH(int, expected);
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        AppSettings::loopOnStep = loopOnStep;
        player->setFrameRange(rangeStart, rangeEnd);
        player->setCurrentFrame(from);
        PLAYER_WAIT_SHOWN(*player, from);
        if (forward)
            player->stepForward();
        else
            player->stepBackward();
        PLAYER_WAIT_SHOWN(*player, expected);
        // A step that leaves the range must not widen or move it.
        QCOMPARE(player->rangeStart(), rangeStart);
        QCOMPARE(player->rangeEnd(), rangeEnd);
    }

    // Seeking to an end stops playback; seeking to a start keeps it.
    void seekCommandsWhilePlaying_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("rangeStart");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("keepsPlaying");
        QTest::newRow("seekEnd") << "seekEnd" << 50 << 240 << false;
        QTest::newRow("seekRangeEnd") << "seekRangeEnd" << 50 << 200 << false;
        QTest::newRow("seekStart") << "seekStart" << 1 << 1 << true;
        // Frame 1 outside the range: playback does not go on there.
        QTest::newRow("seekStart before the range") << "seekStart" << 50 << 1 << false;
        QTest::newRow("seekRangeStart") << "seekRangeStart" << 50 << 50 << true;
        // A target of -1 means no fixed frame, because the step starts from wherever playback has
        // got to.
        QTest::newRow("stepForward") << "stepForward" << 50 << -1 << false;
    }
    void seekCommandsWhilePlaying()
    {
        QFETCH(QString, command);
        QFETCH(int, rangeStart);
        QFETCH(int, target);
        QFETCH(bool, keepsPlaying);
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        player->setFrameRange(rangeStart, 200);
        QVERIFY(playFrom(*player, 100));

        // Calls the command by name, which works for slots and invokable methods; an unknown name
        // returns false and fails the check. The temporary from toLatin1() lives until the call
        // has finished.
        QVERIFY(QMetaObject::invokeMethod(player.get(), command.toLatin1().constData()));

        if (keepsPlaying) {
            // The upper bound proves the jump: for target 50 the playhead must lie in 53 to 89,
            // which playback going on from 100 cannot satisfy.
            TAVELLA_WAIT_FOR(state(*player) == PlaybackManager::PlayingState &&
                                 player->currentFrame() >= target + 3 &&
                                 player->currentFrame() < target + 40,
                             seekTimeoutMs);
        } else {
            TAVELLA_WAIT_FOR(isReady(*player), seekTimeoutMs);
            // Playback that wrongly resumed after the seek would have moved on by several frames
            // within this half second.
            QTest::qWait(500);
            QCOMPARE(state(*player), PlaybackManager::PausedState);
            const int shown = shownFrame(*player);
            if (target > 0)
                QCOMPARE(shown, target);
            // Holds for the step row as well: whatever frame was reached, the playhead and the
            // picture must agree.
            QCOMPARE(player->currentFrame(), shown);
        }
    }

    void rangeCommandsClamp()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        // 70 is the frame the two "to current" steps below take over, and the one the playhead
        // must still be on at the end.
        player->setCurrentFrame(70);
        PLAYER_WAIT_SHOWN(*player, 70);

        struct Step
        {
            const char* what;
            std::function<void()> command;
            int start, end;
        };
        // The steps run in order on one player, each starting from the range the last one left.
        // With 50 to 100 set, an end of 20 stops at the start, giving 50 to 50; a start of 150
        // then pulls the end along to 150. Reordering them changes the expected values.
        const QVector<Step> steps = {
            {"range", [&] { player->setFrameRange(50, 100); }, 50, 100},
            {"end before start", [&] { player->setRangeEnd(20); }, 50, 50},
            {"start past end drags the end", [&] { player->setRangeStart(150); }, 150, 150},
            {"end beyond clip", [&] { player->setRangeEnd(1000); }, 150, 240},
            {"start below 1", [&] { player->setRangeStart(-4); }, 1, 240},
            {"start to current", [&] { player->setStartRangeToCurrent(); }, 70, 240},
            {"end to current", [&] { player->setEndRangeToCurrent(); }, 70, 70},
            {"reset", [&] { player->resetFrameRange(); }, 1, 240},
        };
        for (const Step& step : steps) {
            step.command();
            QVERIFY2(player->rangeStart() == step.start && player->rangeEnd() == step.end,
                     step.what);
            QCOMPARE(player->rangeTimeline()->rangeStart(), step.start);
            QCOMPARE(player->rangeTimeline()->rangeEnd(), step.end);
        }
        // No range command moves the playhead.
        QCOMPARE(player->currentFrame(), 70);
    }

    void loopAtRangeEnd_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("loop on") << true;
        QTest::newRow("loop off") << false;
    }
    void loopAtRangeEnd()
    {
        QFETCH(bool, loop);
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        AppSettings::loop = loop;
        player->setFrameRange(50, 60);
        // Installed before playback begins: the range is 11 frames, under half a second at 24 a
        // second, so a later start could miss the first pass.
        ShownFrames shown(*player);
        QVERIFY(playFrom(*player, 50));

        // The second search begins at the entry for frame 60, so the 50 to 53 painted on the first
        // pass do not count. It runs only once 60 has been found, so -1 is not passed as a
        // position. Accepting up to 53 allows for skipped frames at the restart.
        if (loop) {
            // The end frame is shown, then playback goes on from the range start.
            TAVELLA_WAIT_FOR(shown.indexIn(60, 60) >= 0 &&
                                 shown.indexIn(50, 53, shown.indexIn(60, 60)) >= 0,
                             seekTimeoutMs);
            QCOMPARE(state(*player), PlaybackManager::PlayingState);
        } else {
            TAVELLA_WAIT_FOR(state(*player) == PlaybackManager::PausedState, seekTimeoutMs);
            // Leaves time for a late tick to paint something past the end; the picture, the
            // playhead and the last recorded paint must all still be 60.
            QTest::qWait(300);
            QCOMPARE(shownFrame(*player), 60);
            QCOMPARE(player->currentFrame(), 60);
            QCOMPARE(shown.frames.last(), 60);
        }
        // Catches a frame beyond the range even if it was on screen for a single paint.
        QVERIFY2(shown.maximum() <= 60, qPrintable(describe(shown.frames)));
    }

    void rangeStartMovedBehindPlayhead()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        QVERIFY(playFrom(*player, 100));
        // Recording starts with playback already past 100, so the list holds what was painted
        // around the jump.
        ShownFrames shown(*player);
        player->setRangeStart(150);
        TAVELLA_WAIT_FOR(state(*player) == PlaybackManager::PlayingState &&
                             player->currentFrame() >= 153,
                         seekTimeoutMs);
        // Straight from where it was to the new range start.
        const int jump = shown.indexIn(150, 240);
        QVERIFY(jump >= 0);
        // A painted frame from 120 to 149 would mean that playback ran through the gap or that the
        // jump stopped on the way.
        for (int i = 0; i < jump; ++i)
            QVERIFY2(shown.frames.at(i) < 120, qPrintable(describe(shown.frames)));
    }

    void lastFrameWhilePlaying_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("loop on restarts") << true;
        QTest::newRow("loop off pauses") << false;
    }
    void lastFrameWhilePlaying()
    {
        QFETCH(bool, loop);
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        AppSettings::loop = loop;
        QVERIFY(playFrom(*player, 100));
        // Jumps to the clip's last frame, which is also the range end here, while the clock is
        // running.
        player->setCurrentFrame(240);
        if (loop) {
            // The window of 3 to 59 leaves out both the old position, past 100, and frame 240, so
            // it can be met only after a restart near frame 1.
            TAVELLA_WAIT_FOR(state(*player) == PlaybackManager::PlayingState &&
                                 player->currentFrame() >= 3 && player->currentFrame() < 60,
                             seekTimeoutMs);
        } else {
            TAVELLA_WAIT_FOR(isReady(*player) && shownFrame(*player) == 240, seekTimeoutMs);
            QTest::qWait(400);
            QCOMPARE(state(*player), PlaybackManager::PausedState);
        }
    }

    void measuredRate()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        AppSettings::loop = true; // the ten-second clip plays on for every measurement
        // Pairs of elapsed milliseconds and rate. An entry is added when the rate differs from the
        // last one, so two equal measurements in a row leave one entry.
        QVector<QPair<qint64, double>> changes;
        QElapsedTimer clock;
        clock.start();
        connect(player->playbackManager(), &PlaybackManager::playbackTimeChanged, player.get(),
                [&] {
                    // Leaves out updates outside playback, so the 0 of the paused state does not
                    // enter the list.
                    if (state(*player) != PlaybackManager::PlayingState)
                        return;
                    const double rate = player->timeline()->actualFrameRate();
                    if (changes.isEmpty() || changes.last().second != rate)
                        changes.append({clock.elapsed(), rate});
                });
        player->play();
        // The nominal rate when playback starts, then one measurement a second.
        // On a busy machine playback may start late (the cache fills first),
        // so the wait is for the measurements, not for a time; the clip plays
        // ten seconds.
        TAVELLA_WAIT_FOR(changes.size() >= 3, 8000);
        QCOMPARE(state(*player), PlaybackManager::PlayingState);
        QCOMPARE(changes.first().second, 24.0);
        // Starts at 2 because the first measurement may follow the nominal rate after any delay.
        // 900 ms allows for timer jitter within the one-second interval.
        for (int i = 2; i < changes.size(); ++i) {
            QVERIFY2(changes.at(i).first - changes.at(i - 1).first >= 900,
                     "the measured rate changed twice within a second");
        }
        // Entry 0 is the nominal rate, checked exactly above; measured values may differ from 24
        // by up to 6.
        for (int i = 1; i < changes.size(); ++i)
            QVERIFY(changes.at(i).second > 18.0 && changes.at(i).second < 30.0);

        // The rate is of pictures painted, not of frames the clock passed: a
        // viewer that paints nothing (as a display far behind would show
        // one picture a second) has the rate fall to 0 while the clock plays on.
        PaintBlocker blocker;
        player->viewer()->installEventFilter(&blocker);
        // The size is noted so that the 0 waited for is a new entry made while painting is
        // blocked. A first lower value, from a second only partly blocked, may come before it.
        const int blockedFrom = changes.size();
        TAVELLA_WAIT_FOR(changes.size() > blockedFrom && changes.last().second == 0.0, 4000);
        QCOMPARE(state(*player), PlaybackManager::PlayingState);
        player->viewer()->removeEventFilter(&blocker);
        // Asks for a paint at once, since those swallowed meanwhile are not repeated.
        player->viewer()->update();
        TAVELLA_WAIT_FOR(changes.last().second > 18.0, 4000);

        player->pause();
        TAVELLA_WAIT_FOR(state(*player) == PlaybackManager::PausedState, seekTimeoutMs);
        // A paused timeline reports 0, not the last measured rate.
        QCOMPARE(player->timeline()->actualFrameRate(), 0.0);
    }

    // What a second launch hands over: file, range start, range end.
    void handOver_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedEnd");
        const QString clip = fixturePath("mpeg4_25.avi");
        QTest::newRow("file and range") << QStringList{clip, "20", "30"} << 20 << 30;
        // Text that is not a number counts as no start, so the range begins at 1, while the end of
        // 30 still applies.
        QTest::newRow("start not a number") << QStringList{clip, "abc", "30"} << 1 << 30;
        QTest::newRow("file alone") << QStringList{clip} << 1 << 100;
    }
    void handOver()
    {
        QFETCH(QStringList, args);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedEnd);
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        // Hidden first, so that the visibility check proves the message itself brought the window
        // back, and did so before returning.
        player->hide();
        player->receiveMessageFromOtherInstance(args);
        QVERIFY(player->isVisible());
        // The filename is part of the condition because the old clip is ready and shows frame 1,
        // which would satisfy the rows that expect 1 before the new clip has loaded.
        TAVELLA_WAIT_FOR(player->playbackManager()->filename() == args.first() &&
                             isReady(*player) && shownFrame(*player) == expectedStart,
                         loadTimeoutMs);
        QCOMPARE(player->rangeStart(), expectedStart);
        QCOMPARE(player->rangeEnd(), expectedEnd);
    }

    void handOverWithoutFileOnlyShows()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        // Away from frame 1, so a reload of the same clip would show up as a changed playhead.
        player->setCurrentFrame(50);
        PLAYER_WAIT_SHOWN(*player, 50);
        player->hide();
        player->receiveMessageFromOtherInstance({"noargs"});
        QVERIFY(player->isVisible());
        player->receiveMessageFromOtherInstance({});
        // Gives an unwanted load time to begin before the file and the frame are compared.
        QTest::qWait(300);
        QCOMPARE(player->playbackManager()->filename(), fixturePath("h264_24.mp4"));
        QCOMPARE(player->currentFrame(), 50);
    }

    void stopUnloadsAndHides()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        AppSettings::showTimeline = true;
        player->setTimelineVisible(true);
        QVERIFY(player->timeline()->isVisible());
        // The window hides within the call, but the media unloads later, so the status is waited
        // for while the visibility is checked at once.
        player->stop();
        QVERIFY(!player->isVisible());
        TAVELLA_WAIT_FOR(player->playbackManager()->status() == PlaybackManager::NoMedia,
                         loadTimeoutMs);
        QCOMPARE(state(*player), PlaybackManager::StoppedState);
        QCOMPARE(player->windowTitle(), QStringLiteral("Tavella"));
        // With the window hidden, isVisible() is false for every child; isHidden() tells that the
        // timelines themselves were hidden.
        QVERIFY(player->timeline()->isHidden());
        QVERIFY(player->rangeTimeline()->isHidden());
        QVERIFY(!player->controls()->isEnabled());

        // The next open shows the window again.
        player->open(fixturePath("vp8_30.webm"));
        QVERIFY(player->isVisible());
        PLAYER_WAIT_SHOWN(*player, 1);
        QVERIFY(player->controls()->isEnabled());
        // Asks whether the timeline is shown relative to the player: the showTimeline setting must
        // survive stop() and take effect on the next open.
        QVERIFY(player->timeline()->isVisibleTo(player.get()));
    }

    // Settings reach the file about a second after a change, without a
    // close; a write that fails is said in the console with its reason.
    void settingsAreWrittenSoonAfterAChange()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        const QString settingsFile = AppSettings::settingsFilePath();
        player->setLoopEnabled(true);
        TAVELLA_WAIT_FOR(
            QSettings(settingsFile, QSettings::IniFormat).value("playback/loop").toBool(), 10000);

        // A directory under the file's name makes the write fail with a known reason, "Is a
        // directory".
        QVERIFY(QFile::remove(settingsFile));
        QVERIFY(QDir().mkdir(settingsFile));
        player->setLoopEnabled(false);
        TAVELLA_WAIT_FOR(consoleText(*player).contains("Settings not saved to " + settingsFile +
                                                       ": Is a directory"),
                         10000);
        QVERIFY(QDir().rmdir(settingsFile));
        // No setting has changed since the failed write, so the file can appear only if the save
        // is tried again. The isFile check is needed because a missing value also reads as false.
        TAVELLA_WAIT_FOR(
            QFileInfo(settingsFile).isFile() &&
                !QSettings(settingsFile, QSettings::IniFormat).value("playback/loop").toBool(),
            10000);
    }

    void closeDuringPlaybackUnloadsFirst()
    {
        auto player = openClip();
        PLAYER_WAIT_SHOWN(*player, 1);
        // A value to look for in the settings file after the close.
        player->consoleWindow()->setDisplayOnType(3);
        QVERIFY(playFrom(*player, 1));

        QSignalSpy statuses(player->playbackManager(), &PlaybackManager::statusChanged);
        const QString settingsFile = AppSettings::settingsFilePath();
        // close() returns false when the close event is not accepted: the window first asks for
        // the unload and closes once that is done.
        QVERIFY(!player->close());
        // Still open until the media has unloaded.
        QVERIFY(player->isVisible());

        TAVELLA_WAIT_FOR(!player->isVisible(), loadTimeoutMs);
        QCOMPARE(player->playbackManager()->status(), PlaybackManager::NoMedia);
        QVERIFY(!statuses.isEmpty());
        QCOMPARE(statuses.last().first().value<PlaybackManager::Status>(),
                 PlaybackManager::NoMedia);
        // The console window is gone by now, so its geometry and display level must have been
        // stored before it was released.
        QVERIFY(player->consoleWindow() == nullptr);

        QSettings saved(settingsFile, QSettings::IniFormat);
        QVERIFY(!saved.value("main/windowGeometry").toByteArray().isEmpty());
        QVERIFY(!saved.value("console/consoleGeometry").toByteArray().isEmpty());
        QCOMPARE(saved.value("console/displayConsoleOnType").toInt(), 3);
        writeSettings(); // the next test starts from the plain file again
    }

    // What the media holds in memory is written to the console at load and
    // again once the cache holds the whole clip, each figure in MB.
    void memoryFiguresGoToTheConsole()
    {
        auto player = openClip();
        PLAYER_WAIT_READY(*player);
        // Captures: 1 the moment, 2 the frames the cache has room for, 3 the frames it holds, 4
        // the total beside the cache, 5 the decoder's pictures. The wording and the order of the
        // figures must match the console line exactly.
        const QRegularExpression line(
            QStringLiteral("INFO: Memory (at load|with the cache filled): cache 512\\.0 MB \\(room "
                           "for (\\d+) frames, [\\d.]+ MB\\), holding [\\d.]+ MB in (\\d+) frames; "
                           "beside it ([\\d.]+) MB: decoder pictures ([\\d.]+), display images "
                           "[\\d.]+, packet queues [\\d.]+, audio [\\d.]+, frames being freed "
                           "[\\d.]+ MB"));
        TAVELLA_WAIT_FOR(consoleText(*player).count(QStringLiteral("INFO: Memory")) == 2,
                         loadTimeoutMs);
        QRegularExpressionMatchIterator lines = line.globalMatch(consoleText(*player));
        QStringList whens;
        while (lines.hasNext()) {
            const QRegularExpressionMatch m = lines.next();
            whens << m.captured(1);
            QVERIFY(m.captured(5).toDouble() > 0.0); // the decoder's pictures are counted
            // The decoder's pictures are one part of the total beside the cache, so the total
            // cannot be smaller.
            QVERIFY(m.captured(4).toDouble() >= m.captured(5).toDouble());
            if (m.captured(1) == QLatin1String("with the cache filled"))
                QCOMPARE(m.captured(3).toInt(), 240);
        }
        // Checks the order as well as the count: the load figure comes first, and a line the
        // pattern does not match would be missing here.
        QCOMPARE(whens, (QStringList{"at load", "with the cache filled"}));
        QTest::qWait(1200); // two more statistics updates: no third line
        QCOMPARE(consoleText(*player).count(QStringLiteral("INFO: Memory")), 2);
    }
};

QTEST_MAIN(TestCore)
#include "test_core.moc"
