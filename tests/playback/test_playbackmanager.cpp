// The playback engine on the generated clips, without a sound server: every
// clip with audio reports "No audio devices found" and plays silently.
#include "enginetestutil.h"
#include "fixtures.h"
#include "frametime.h"
#include "mediasource.h"
#include "tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using PM = PlaybackManager;

namespace {
// A 1080p copy of the first 120 frames of h264_24.mp4, without sound: the
// smallest cache holds 40 of its pictures, so the decoder keeps only a few
// frames ahead of the clock. Empty when ffmpeg fails.
QString largeFramesClip()
{
    const QString clip = QDir::temp().filePath("large_frames.mp4");
    if (QFile::exists(clip))
        return clip;
    if (!makeClip({"-i", fixturePath("h264_24.mp4"), "-frames:v", "120", "-vf",
                   "scale=1920:1080:flags=neighbor", "-c:v", "libx264", "-preset", "ultrafast",
                   "-g", "250", "-an", clip}))
        return QString();
    return clip;
}
} // namespace

class TestPlaybackManager : public QObject
{
    Q_OBJECT

private slots:
    void loadSequences_data();
    void loadSequences();
    void refusedNames_data();
    void refusedNames();
    void suffixIgnoresCase();
    void goodFileOpensAfterRefusedOne_data();
    void goodFileOpensAfterRefusedOne();
    void secondFileWhilePlaying();
    void fileAskedForWhileLoading();
    void seekInsideCache();
    void seekOutsideCache();
    void seeksCoalesce();
    void seekRequestsSlice();
    void seekShowsRequestedFrame_data();
    void seekShowsRequestedFrame();
    void playToEnd();
    void playEndHoldsTheEndFrame();
    void clockFollowsSpeedAndPause();
    void seekFromAReadyHandlerStaysShown();
    void readerSeekFromAReadyHandler();
    void playIgnoredWhenNotReady();
    void flipThenRotate();
    void memoryIsCountedWhereItIsKept();
    void largePicturesLoadAndPlay();
    void rotationChangedWhileTheFrameIsDecoded();
    void settersWithoutMedia();
    void newCacheLimitsRefillAroundPlayhead();
    void newCacheLimitsRightAfterTheLoad();
    void cacheBytesBeyondTwoGigabytes();
    void stepsBackOverFramesDroppedWhileBehind();
    void pauseWhileTheDecoderIsAFrameShort();
    void stopInEveryPhase_data();
    void stopInEveryPhase();
    void destroyWhileBusy_data();
    void destroyWhileBusy();
};

void TestPlaybackManager::loadSequences_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("errors");
    const QStringList ready = {"LoadingMedia", "LoadedMedia", "ReadyMedia"};
    QTest::newRow("video and audio")
        << "h264_24.mp4" << ready << QStringList{"No audio devices found"};
    QTest::newRow("video only") << "video_only.mp4" << ready << QStringList();
    QTest::newRow("audio only, no device")
        << "audio_only.mp4" << QStringList{"LoadingMedia", "InvalidMedia"}
        << QStringList{"No audio devices found", "No audio/video streams found."};
}

void TestPlaybackManager::loadSequences()
{
    QFETCH(QString, clip);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, errors);
    Engine e;
    QVERIFY(e.open(fixturePath(clip)));
    QCOMPARE(e.entries("status:"), statuses);
    QCOMPARE(e.errors, errors);
    if (statuses.last() == "ReadyMedia") {
        QCOMPARE(e.entries("state:"), QStringList{"PausedState"});
        QCOMPARE(e.shownFrame(), 1);
        QVERIFY(e.manager.currentTime() < 0.001);
        const Fixture& f = fixture(clip);
        QCOMPARE(e.manager.frameRate(), f.fps);
        QCOMPARE(e.manager.videoWidth(), f.width);
        QCOMPARE(int(e.manager.duration() * e.manager.frameRate() + 1.0), f.frames);
        QCOMPARE(e.manager.filename(), fixturePath(clip));
        // Ready with the first picture, which is shown at once; the cache
        // fills on behind it.
        QVERIFY(e.manager.videoCacheFrameCount() >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.videoCacheFrameCount() >= 10, 10000);
    } else {
        QCOMPARE(e.entries("state:"), QStringList());
    }
    QVERIFY(e.unload());
    QCOMPARE(e.manager.state(), PM::StoppedState);
    QVERIFY(e.viewer.pixmap().isNull());
}

void TestPlaybackManager::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "nothing.mp4" << false << "Invalid filename: %1";
    QTest::newRow("directory") << "folder.mp4" << false << "Invalid filename: %1";
    QTest::newRow("gif") << "clip.gif" << true << "Unsupported format: gif";
    QTest::newRow("no suffix") << "clip" << true << "Unsupported format: ";
}

// Refused names give their message and stop what was playing.
void TestPlaybackManager::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (create)
        QVERIFY(QFile::copy(fixturePath("video_only.mp4"), path));
    if (name == "folder.mp4")
        QVERIFY(QDir(dir.path()).mkdir(name));

    Engine e;
    QVERIFY(e.open(fixturePath("video_only.mp4")));
    e.manager.play();
    QCOMPARE(e.manager.state(), PM::PlayingState);
    QSignalSpy errors(&e.manager, &PM::error);
    QVERIFY(!e.manager.setMedia(path, Engine::defaultCacheBytes, 0.7f));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<PM::Error>(), PM::ResourceError);
    QCOMPARE(errors.at(0).at(1).toString(), message.contains("%1") ? message.arg(path) : message);
    QCOMPARE(e.manager.state(), PM::StoppedState);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::NoMedia, 10000);
}

void TestPlaybackManager::suffixIgnoresCase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.MOV");
    QVERIFY(QFile::copy(fixturePath("h264_23976.mov"), path));
    Engine e;
    QVERIFY(e.open(path));
    QCOMPARE(e.manager.status(), PM::ReadyMedia);
    QCOMPARE(e.shownFrame(), 1);
}

void TestPlaybackManager::goodFileOpensAfterRefusedOne_data()
{
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("text") << "text.mp4"
                          << "Failed to open media. Invalid file.";
    QTest::newRow("empty") << "empty.mp4"
                           << "Failed to open media. Invalid file.";
    QTest::newRow("truncated mp4") << "truncated.mp4"
                                   << "Failed to open media. Invalid file.";
    QTest::newRow("invalid media") << "audio_only.mp4"
                                   << "No audio/video streams found.";
}

// After an open failure and after invalid media the source is released, and
// the next file loads; also when it is asked for before the release is done.
void TestPlaybackManager::goodFileOpensAfterRefusedOne()
{
    QFETCH(QString, bad);
    QFETCH(QString, message);
    Engine e;
    QVERIFY(e.manager.setMedia(fixturePath(bad), Engine::defaultCacheBytes, 0.7f));
    QTRY_VERIFY_WITH_TIMEOUT(e.errors.contains(message), 10000);
    QVERIFY(e.manager.setMedia(fixturePath("video_only.mp4"), Engine::defaultCacheBytes, 0.7f));
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
    QCOMPARE(e.manager.filename(), fixturePath("video_only.mp4"));
    QCOMPARE(e.shownFrame(), 1);
    if (bad != "audio_only.mp4")
        QVERIFY(e.entries("status:").contains("NoMedia"));

    // Once released, the refused file alone brings the engine back to NoMedia.
    QVERIFY(e.unload());
    QVERIFY(e.manager.setMedia(fixturePath(bad), Engine::defaultCacheBytes, 0.7f));
    QTRY_VERIFY_WITH_TIMEOUT(e.errors.count(message) == 2, 10000);
    if (bad != "audio_only.mp4")
        QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::NoMedia, 10000);
}

void TestPlaybackManager::secondFileWhilePlaying()
{
    Engine e;
    QVERIFY(e.open(fixturePath("h264_24.mp4")));
    e.manager.play();
    QTest::qWait(200);
    e.log.clear();
    QVERIFY(e.manager.setMedia(fixturePath("mpeg4_25.avi"), Engine::defaultCacheBytes, 0.7f));
    QCOMPARE(e.manager.state(), PM::StoppedState);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.filename(), fixturePath("mpeg4_25.avi"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
    const QStringList statuses = e.entries("status:");
    QCOMPARE(statuses.mid(0, 3), (QStringList{"UnloadingMedia", "NoMedia", "LoadingMedia"}));
    QCOMPARE(e.manager.frameRate(), 25.0);
    QCOMPARE(e.shownFrame(), 1);
}

// The last file asked for while one loads is the one that ends up loaded.
void TestPlaybackManager::fileAskedForWhileLoading()
{
    Engine e;
    QVERIFY(e.manager.setMedia(fixturePath("h264_24.mp4"), Engine::defaultCacheBytes, 0.7f));
    QVERIFY(e.manager.setMedia(fixturePath("vp8_30.webm"), Engine::defaultCacheBytes, 0.7f));
    QVERIFY(e.manager.setMedia(fixturePath("mpeg4_25.avi"), Engine::defaultCacheBytes, 0.7f));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.filename() == fixturePath("mpeg4_25.avi") &&
                                 e.manager.status() == PM::ReadyMedia,
                             10000);
    QCOMPARE(e.shownFrame(), 1);
    QCOMPARE(e.entries("status:").count("LoadingMedia"), 2);
}

void TestPlaybackManager::seekInsideCache()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.cacheEndTime() > f.timeOfFrame(20), 10000);
    QSignalSpy seeks(&e.manager, &PM::seekRequested);
    for (int frame : {12, 13, 5, 20}) {
        e.manager.seek(false, f.timeOfFrame(frame), 0.0);
        QCOMPARE(e.shownFrame(), frame); // at once, no decoding involved
        QCOMPARE(e.manager.status(), PM::ReadyMedia);
    }
    // Steps painted on the screen, with the event loop idle between them as
    // between key presses, when the picture in the step's direction is
    // prepared: on, back, and turning round.
    e.viewer.show();
    for (int frame : {6, 7, 8, 9, 8, 7, 6, 7, 8}) {
        e.manager.seek(false, f.timeOfFrame(frame), 0.0);
        QCOMPARE(e.shownFrame(), frame);
        e.viewer.repaint();
        QTest::qWait(2);
    }
    QCOMPARE(seeks.count(), 0);
}

// The reader reports the seek done once it has read on from the new place,
// before the decoder has got to the frame (200 frames from the keyframe
// here): the media is ready only once that frame is on the screen, forward
// and back.
void TestPlaybackManager::seekOutsideCache()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    QStringList shownWhenReady;
    QObject listener;
    QObject::connect(&e.manager, &PM::statusChanged, &listener, [&](PM::Status status) {
        if (status == PM::ReadyMedia)
            shownWhenReady << QString::number(e.shownFrame());
    });
    e.manager.play();
    QCOMPARE(e.manager.state(), PM::PlayingState);
    e.log.clear();
    QSignalSpy seeks(&e.manager, &PM::seekRequested);
    for (int frame : {200, 120}) {
        shownWhenReady.clear();
        // Forced through the reader: the whole clip may be cached by now.
        e.manager.seek(true, f.timeOfFrame(frame), 0.0);
        QCOMPARE(e.manager.state(), PM::PausedState);
        QCOMPARE(e.manager.status(), PM::SeekingMedia);
        QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
        QCOMPARE(shownWhenReady.value(0), QString::number(frame));
        QCOMPARE(e.shownFrame(), frame);
    }
    QCOMPARE(seeks.count(), 2);
    QCOMPARE(e.entries("status:").mid(0, 2), (QStringList{"SeekingMedia", "ReadyMedia"}));
    QCOMPARE(e.entries("state:"), QStringList{"PausedState"});
}

// A seek asked for before the reader took the previous one waits in
// pendingSeekTime; a third replaces the second.
void TestPlaybackManager::seeksCoalesce()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    QSignalSpy seeks(&e.manager, &PM::seekRequested);
    // Forced through the reader: the whole clip may be cached by now.
    e.manager.seek(true, f.timeOfFrame(150), 0.0);
    e.manager.seek(true, f.timeOfFrame(180), 0.0);
    e.manager.seek(true, f.timeOfFrame(220), 0.0);
    QCOMPARE(seeks.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(e.shownFrame(), 220, 10000);
    QCOMPARE(seeks.count(), 2);
    QCOMPARE(e.manager.status(), PM::ReadyMedia);

    // A frame of the cached range asked for behind a forced seek: the reader
    // drops that range when it takes the forced seek and sets the clock to
    // it, so this seek waits its turn too, and the last one asked for is shown.
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.cacheEndTime() > f.timeOfFrame(230), 10000);
    e.manager.seek(true, f.timeOfFrame(200), 0.0);
    e.manager.seek(false, f.timeOfFrame(225), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == 225, 10000);
    QTest::qWait(200);
    QCOMPARE(e.shownFrame(), 225);
    QCOMPARE(int(e.manager.currentTime() * f.fps + 1.0), 225);
}

// A seek asks the audio callback for one slice of the given length, forward
// or reversed with the direction of the seek (no device plays it here).
void TestPlaybackManager::seekRequestsSlice()
{
    Engine e;
    const Fixture& f = fixture("mpeg4_25.avi");
    QVERIFY(e.open(f.path));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.cacheEndTime() > f.timeOfFrame(30), 10000);
    MediaSource* source = e.manager.currentSource();
    e.manager.seek(false, f.timeOfFrame(20), f.frameDuration());
    QVERIFY(source->sliceRequested);
    QCOMPARE(source->sliceSamples.load(), 1920);
    QVERIFY(source->sliceForward);
    e.manager.seek(false, f.timeOfFrame(19), f.frameDuration());
    QVERIFY(!source->sliceForward);
    QCOMPARE(e.shownFrame(), 19);
    // A slice longer than the slice buffer is cut to it (two channels).
    e.manager.seek(false, f.timeOfFrame(25), 5.0);
    QCOMPARE(source->sliceSamples.load(), 50000);
    e.manager.seek(false, f.timeOfFrame(26), 0.0);
    QCOMPARE(source->sliceSamples.load(), 0);
}

void TestPlaybackManager::seekShowsRequestedFrame_data()
{
    QTest::addColumn<QString>("clip");
    for (const Fixture& f : videoFixtures())
        QTest::newRow(qPrintable(f.name)) << f.name;
}

// Forward and backward, through the reader (forced) and from the cache,
// across the GOPs of the long-GOP clips: the picture on the viewer is the
// frame asked for. The clip has as many frames as pictures, even where its
// container's duration runs longer, so its last frame is a picture of its own.
void TestPlaybackManager::seekShowsRequestedFrame()
{
    QFETCH(QString, clip);
    const Fixture& f = fixture(clip);
    Engine e;
    QVERIFY(e.open(f.path));
    const int n = f.frames;
    QCOMPARE(int(e.manager.duration() * e.manager.frameRate() + 1.0), n);
    QVector<int> targets = {n, 1, n / 2, n / 2 + 1, n / 2 - 1, n - 1, n / 4, 2, (3 * n) / 4, n / 2};
    for (int& t : targets)
        t = qBound(1, t, n);
    for (bool force : {true, false}) {
        for (int target : targets) {
            e.manager.seek(force, f.timeOfFrame(target), 0.0);
            QTRY_VERIFY2_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia &&
                                          e.shownFrame() == target,
                                      qPrintable(QString("%1 seek to frame %2 shows %3")
                                                     .arg(force ? "forced" : "cached")
                                                     .arg(target)
                                                     .arg(e.shownFrame())),
                                      10000);
        }
    }
}

void TestPlaybackManager::playToEnd()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    e.manager.seek(false, f.timeOfFrame(f.frames - 12), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(
        e.manager.status() == PM::ReadyMedia && e.shownFrame() == f.frames - 12, 10000);
    e.log.clear();
    e.manager.play();
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.state(), PM::PausedState, 10000);
    QCOMPARE(e.shownFrame(), f.frames);

    const int end = e.log.indexOf("status:EndOfMedia");
    QVERIFY(end > 0);
    QCOMPARE(e.log.mid(end, 3),
             (QStringList{"status:EndOfMedia", "state:PausedState", "status:ReadyMedia"}));
    const double duration = e.manager.duration();
    QCOMPARE(duration, 240 / 24.0 - 0.0001);
    QCOMPARE(e.log.size(), end + 5);
    QVERIFY(e.log.at(end + 3).startsWith("time:"));
    QVERIFY(e.log.at(end + 4).startsWith("time:"));
    // The clamped time, plus the microseconds the clock reset takes.
    QVERIFY(std::abs(e.log.at(end + 3).mid(5).toDouble() - (duration - 0.0001)) < 0.0005);
    QVERIFY(e.log.at(end + 4).mid(5).toDouble() >= duration);
    QVERIFY(e.manager.currentTime() < duration);
}

void TestPlaybackManager::playEndHoldsTheEndFrame()
{
    // Until the window wraps or stops, a tick that reads the clock in the last
    // moment of the end frame (where the next picture is within the cache's
    // lookup tolerance) or already past it still shows the end frame.
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    const int end = 60;
    e.manager.seek(false, f.timeOfFrame(end - 5), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == end - 5,
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.cacheEndTime() > f.timeOfFrame(end + 4), 10000);
    const double endTime = end * f.frameDuration();
    e.manager.setPlayEndTime(endTime);
    e.manager.play();
    for (const double time : {endTime - 0.0005, endTime + 0.01, endTime + 2 * f.frameDuration()}) {
        e.manager.currentSource()->resetClock(time);
        QMetaObject::invokeMethod(&e.manager, "updatePlaybackTime", Qt::DirectConnection);
        QCOMPARE(e.manager.state(), PM::PlayingState);
        QCOMPARE(e.shownFrame(), end);
        QCOMPARE(e.manager.shownFrame(), end);
    }
}

void TestPlaybackManager::clockFollowsSpeedAndPause()
{
    Engine e;
    QVERIFY(e.open(fixturePath("h264_24.mp4")));
    e.manager.setSpeed(2.0);
    QCOMPARE(e.manager.speed(), 2.0);
    QElapsedTimer wall;
    e.manager.play();
    wall.start();
    QTest::qWait(1000);
    const double clock = e.manager.currentTime();
    const double elapsed = wall.elapsed() / 1000.0;
    QVERIFY2(clock > 1.6 * elapsed && clock < 2.4 * elapsed,
             qPrintable(QString("clock %1 s after %2 s").arg(clock).arg(elapsed)));

    e.manager.pause();
    const double paused = e.manager.currentTime();
    QTest::qWait(300);
    QCOMPARE(e.manager.currentTime(), paused);
    // The pause ends with a clock update at the time it stopped (logged to
    // the microsecond); the picture is that time's frame as the cache finds
    // it: a frame counts from a millisecond before its time.
    const double lastUpdate = e.entries("time:").last().toDouble();
    QVERIFY(std::abs(lastUpdate - paused) <= 0.000001);
    QCOMPARE(e.shownFrame(), int((paused + VideoFrameCache::lookupTolerance) * 24 + 1.0));
}

// The window applies a pending range from its handler of the first
// ReadyMedia, which the clock update emits before it shows a frame: the frame
// of that nested seek must stay on screen, not be replaced by the one for the
// time the outer update had read.
void TestPlaybackManager::seekFromAReadyHandlerStaysShown()
{
    Engine e;
    bool armed = true;
    QObject::connect(&e.manager, &PM::statusChanged, [&](PM::Status status) {
        if (status == PM::ReadyMedia && armed) {
            armed = false;
            // The load is ready with the first picture; on a busy machine
            // frame 5 may not be decoded yet, and its seek would go through
            // the reader instead of the cache this case is about. The decoder
            // fills on without the GUI thread, so the handler waits for it.
            MediaSource* source = e.manager.currentSource();
            QElapsedTimer waited;
            waited.start();
            while (!source->videoFrames.holdsFrame(4, 24.0) && waited.elapsed() < 10000)
                QThread::msleep(1);
            e.manager.seek(false, frameRequestTime(5, 1 / 24.0), 0.0); // cached
        }
    });
    QSignalSpy readerSeeks(&e.manager, &PM::seekRequested);
    QVERIFY(e.open(fixturePath("h264_24.mp4")));
    QVERIFY(!armed);
    QCOMPARE(readerSeeks.count(), 0);
    // Plus the microseconds the clock reset takes.
    QVERIFY(std::abs(e.manager.currentTime() - frameRequestTime(5, 1 / 24.0)) < 0.001);
    QCOMPARE(e.shownFrame(), 5);
}

// The same handler seeking beyond the cached frames, through the reader:
// the load must not then report the media ready while that seek runs (the
// window would act on the first frame's picture), and the seek ends with its
// own frame on screen.
void TestPlaybackManager::readerSeekFromAReadyHandler()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QStringList statuses;
    bool armed = true;
    // Gone before the engine, which still reports while it is destroyed.
    QObject listener;
    QObject::connect(&e.manager, &PM::statusChanged, &listener, [&](PM::Status status) {
        // Each status with the frame under the clock when it is reported.
        statuses << QStringLiteral("%1 %2")
                        .arg(QMetaEnum::fromType<PM::Status>().valueToKey(status))
                        .arg(int(e.manager.currentTime() * f.fps + 1.0));
        if (status == PM::ReadyMedia && armed) {
            armed = false;
            e.manager.seek(true, f.timeOfFrame(230), 0.0);
        }
    });
    QVERIFY(e.manager.setMedia(f.path, Engine::defaultCacheBytes, 0.7f));
    QTRY_VERIFY_WITH_TIMEOUT(!armed, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == 230, 10000);
    const int loaded = statuses.indexOf("LoadedMedia 1");
    QVERIFY2(loaded >= 0, qPrintable(statuses.join(", ")));
    QCOMPARE(statuses.mid(loaded),
             (QStringList{"LoadedMedia 1", "ReadyMedia 1", "SeekingMedia 1", "ReadyMedia 230"}));
}

void TestPlaybackManager::playIgnoredWhenNotReady()
{
    Engine e;
    QSignalSpy states(&e.manager, &PM::stateChanged);
    QVERIFY(e.manager.setMedia(fixturePath("h264_24.mp4"), Engine::defaultCacheBytes, 0.7f));
    QCOMPARE(e.manager.status(), PM::LoadingMedia);
    e.manager.play();
    QCOMPARE(e.manager.state(), PM::StoppedState);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
    states.clear();

    // Forced through the reader: by now the cache may already hold 8 s.
    e.manager.seek(true, 8.0, 0.0);
    QCOMPARE(e.manager.status(), PM::SeekingMedia);
    e.manager.play();
    QCOMPARE(e.manager.state(), PM::PausedState);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
    QCOMPARE(states.count(), 0);

    e.manager.play();
    e.manager.play();
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).value<PM::State>(), PM::PlayingState);
}

// Mirroring is applied before rotation, to the delivered pixmap.
void TestPlaybackManager::flipThenRotate()
{
    Engine e;
    QVERIFY(e.open(fixturePath("odd_width.mp4")));
    const QImage plain = e.viewer.pixmap().toImage();
    QCOMPARE(plain.size(), QSize(1366, 768));

    e.manager.setFlip(true, false);
    QCOMPARE(e.viewer.pixmap().toImage(), plain.mirrored(true, false));
    QCOMPARE(readFrameNumber(e.viewer.pixmap().toImage().mirrored(true, false)), 1);

    e.manager.setRotation(-450);
    QCOMPARE(e.manager.rotation(), -90);
    const QImage shown = e.viewer.pixmap().toImage();
    const QImage expected = plain.mirrored(true, false).transformed(QTransform().rotate(-90));
    QCOMPARE(shown.size(), QSize(768, 1366));
    QCOMPARE(shown, expected);
    QVERIFY(shown != plain.transformed(QTransform().rotate(-90)).mirrored(true, false));

    e.manager.setRotation(720);
    QCOMPARE(e.manager.rotation(), 0);
    e.manager.setFlip(false, true);
    QCOMPARE(e.viewer.pixmap().toImage(), plain.mirrored(false, true));
    e.manager.setFlip(false, false);
    QCOMPARE(e.viewer.pixmap().toImage(), plain);
}

// The memory figures against what the engine holds, on a clip the cache takes
// whole: the frames cached, the decoder's pictures (counted as the decoder
// hands them out), the two display images at most, then the viewer's own
// picture while flipped; nothing once unloaded.
void TestPlaybackManager::memoryIsCountedWhereItIsKept()
{
    Engine e;
    QVERIFY(e.open(fixturePath("odd_width.mp4")));
    const Fixture& clip = fixture("odd_width.mp4");
    const int64_t frameBytes = int64_t((clip.width * 3 + 3) / 4 * 4) * clip.height;
    const int64_t imageBytes = int64_t(clip.width) * clip.height * 4;
    const int64_t pictureBytes = int64_t(clip.width) * clip.height * 3 / 2; // yuv420p
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.videoCacheFrameCount() == clip.frames, 10000);
    for (int frame : {2, 3, 4, 3})
        e.manager.seek(false, clip.timeOfFrame(frame), 0.0);
    QTest::qWait(100); // the next step prepared while idle

    EngineMemory m = e.manager.memoryUsage();
    QCOMPARE(m.cacheSetting, Engine::defaultCacheBytes);
    QCOMPARE(m.cachedFrames, clip.frames);
    QCOMPARE(m.cacheHeld, clip.frames * frameBytes);
    QCOMPARE(m.cacheLimit, int64_t(m.cacheCapacity) * clip.width * clip.height * 3);
    QVERIFY2(m.decoders >= 2 * pictureBytes && m.decoders <= 40 * pictureBytes,
             qPrintable(QString::number(m.decoders)));
    QVERIFY2(m.display >= imageBytes && m.display <= 2 * imageBytes,
             qPrintable(QString::number(m.display)));
    QVERIFY(m.audio >= MediaSource::sliceBufferBytes);
    QVERIFY(m.packetQueues >= 0);
    QCOMPARE(m.beyondCache(), m.cacheRetained + m.decoders + m.display + m.packetQueues + m.audio);

    // Flipped, the picture on screen is made apart and the kept images go.
    e.manager.setFlip(true, false);
    m = e.manager.memoryUsage();
    QCOMPARE(m.display, imageBytes);

    QVERIFY(e.unload());
    m = e.manager.memoryUsage();
    QCOMPARE(m.beyondCache() + m.cacheHeld + m.cacheSetting, int64_t(0));
}

// Pictures so large that the video queue is full in bytes before the reader
// has read what it reads before the decoders start: the clip still loads, and
// every frame comes (the last one shown after a step there).
void TestPlaybackManager::largePicturesLoadAndPlay()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    QTemporaryDir dir;
    const QString path = dir.filePath("raw.avi");
    QVERIFY(makeClip({"-i", fixturePath("h264_24.mp4"), "-frames:v", "60", "-c:v", "rawvideo",
                      "-pix_fmt", "bgr24", "-c:a", "pcm_s16le", path}));
    Engine e;
    QVERIFY(e.open(path));
    QCOMPARE(e.manager.status(), PM::ReadyMedia);
    QCOMPARE(e.shownFrame(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.videoCacheFrameCount() == 60, 10000);
    e.manager.seek(false, frameRequestTime(60, 1 / 24.0), 0.0);
    QCOMPARE(e.shownFrame(), 60);
}

// Turned back upright while the frame on screen is decoded anew (a forced
// seek to it, the clip's only keyframe far behind): the frame, when it comes,
// is drawn upright, although it has the number of the rotated one shown.
void TestPlaybackManager::rotationChangedWhileTheFrameIsDecoded()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.cacheEndTime() > f.timeOfFrame(200), 10000);
    e.manager.seek(false, f.timeOfFrame(200), 0.0);
    QCOMPARE(e.shownFrame(), 200);
    e.manager.setRotation(90);
    QCOMPARE(e.viewer.pixmap().height(), 320);

    e.manager.seek(true, f.timeOfFrame(200), 0.0);
    // Once the reader has dropped the cached frames, and before frame 200 is
    // decoded again (the decoder starts at frame 1): watched without a pause,
    // as that takes only some tens of milliseconds.
    QElapsedTimer wait;
    wait.start();
    while (e.manager.videoCacheFrameCount() != 0 && wait.elapsed() < 10000)
        QCoreApplication::processEvents();
    QCOMPARE(e.manager.videoCacheFrameCount(), 0);
    e.manager.setRotation(0);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == 200, 10000);
    QCOMPARE(e.viewer.pixmap().size(), QSize(320, 240));
}

void TestPlaybackManager::settersWithoutMedia()
{
    Engine e;
    e.manager.setSpeed(2.0);
    QCOMPARE(e.manager.speed(), 1.0);
    QCOMPARE(e.manager.setVolume(-5), 0);
    QCOMPARE(e.manager.setVolume(150), 150);
    QCOMPARE(e.manager.duration(), 0.0);
    QCOMPARE(e.manager.videoWidth(), -1);
    e.manager.seek(false, 1.0, 0.04); // nothing to seek: no effect, no error
    e.manager.play();
    e.manager.pause();
    QCOMPARE(e.manager.state(), PM::StoppedState);
    QCOMPARE(e.errors, QStringList());

    // A new source gets the stored volume, and starts at speed 1.
    QVERIFY(e.open(fixturePath("video_only.mp4")));
    QCOMPARE(e.manager.currentSource()->volume.load(), 1.5);
    QCOMPARE(e.manager.speed(), 1.0);
    e.manager.setVolume(50);
    QCOMPARE(e.manager.currentSource()->volume.load(), 0.5);
}

// New limits empty the cache; the reader refills it around the current frame,
// which stays on the viewer.
void TestPlaybackManager::newCacheLimitsRefillAroundPlayhead()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mkv");
    QVERIFY(e.open(f.path));
    e.manager.seek(false, f.timeOfFrame(60), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == 60, 10000);
    QSignalSpy seeks(&e.manager, &PM::seekRequested);
    e.manager.setCacheLimits(300000000, 0.5f);
    QCOMPARE(seeks.count(), 1);
    QCOMPARE(e.manager.status(), PM::SeekingMedia);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia &&
                                 e.manager.cacheStartTime() <= f.timeOfFrame(60) &&
                                 e.manager.cacheEndTime() > f.timeOfFrame(61),
                             10000);
    QCOMPARE(e.shownFrame(), 60);
    QCOMPARE(int(e.manager.currentTime() * f.fps + 1.0), 60);
}

// New limits before any step or play: the cache is empty at time 0, and what
// plays next must be on the screen, not the first frame left there; paused,
// the picture is the frame of the clock.
void TestPlaybackManager::newCacheLimitsRightAfterTheLoad()
{
    Engine e;
    const Fixture& f = fixture("h264_24.mp4");
    QVERIFY(e.open(f.path));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.videoCacheFrameCount() == f.frames, 10000);
    e.manager.setCacheLimits(300000000, 0.5f);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == 1, 10000);
    e.manager.play();
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() > 0.5, 10000);
    e.manager.pause();
    const int current = int(e.manager.currentTime() * f.fps + 1.0);
    QVERIFY(current > 1);
    QTRY_VERIFY2_WITH_TIMEOUT(
        e.shownFrame() == current,
        qPrintable(QString("frame %1 shown at %2").arg(e.shownFrame()).arg(current)), 5000);
}

// Preferences allow a 4096 MB cache, which 1080p frames fill past the 32-bit
// limit. The frames added here are never touched, so they take address space,
// not memory.
void TestPlaybackManager::cacheBytesBeyondTwoGigabytes()
{
    Engine e;
    QVERIFY(e.open(fixturePath("video_only.mp4")));
    VideoFrameCache& cache = e.manager.currentSource()->videoFrames;
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.videoCacheFrameCount() == 100, 10000);
    const int64_t before = e.manager.videoCacheBytes();
    constexpr int frameBytes = 100000000;
    for (int i = 0; i < 25; ++i) {
        auto* frame = new DecodedVideoFrame(frameBytes, 320, 240, 100.0 + i);
        QVERIFY(QTest::qWaitFor([&] { return cache.push(frame, 1.0); }, 5000));
    }
    QCOMPARE(e.manager.videoCacheBytes(), before + int64_t(25) * frameBytes);
    QCOMPARE(e.manager.videoCacheBytes(), cache.totalBytes());
}

// While the decoder is held up during playback, the clock runs on. Playing,
// the pictures it then decodes behind the clock are kept, so the range is
// whole; were any missing from it, stepping back must still show every frame
// asked for, going through the reader for the missing ones; the frames the
// cache holds are still stepped to from the cache.
void TestPlaybackManager::stepsBackOverFramesDroppedWhileBehind()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const Fixture& f = fixture("h264_24.mp4");
    const QString clip = largeFramesClip();
    QVERIFY(!clip.isEmpty());

    Engine e;
    QVERIFY(e.manager.setMedia(clip, 0, 0.8f));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia, 10000);
    MediaSource* source = e.manager.currentSource();
    e.manager.seek(false, f.timeOfFrame(34), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.shownFrame() == 34, 10000);
    e.manager.play();
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= f.timeOfFrame(40), 10000);
    {
        // The decoder waits for the cache's lock while the clock runs on (as
        // the display's ticks would move it).
        VideoFrameCache::Locker lock(source->videoFrames);
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 1500) {
            source->clockTime(true);
            QThread::msleep(5);
        }
    }
    QTest::qWait(400);
    e.manager.pause();
    const int from = int(e.manager.currentTime() * f.fps + 1.0);
    const int first = int(e.manager.cacheStartTime() * f.fps + 1.001);
    int missing = 0;
    for (int n = first; n <= from; ++n)
        missing += source->videoFrames.holdsFrame(n - 1, f.fps) ? 0 : 1;
    QVERIFY2(first < from - missing,
             qPrintable(
                 QString("frames %1 to %2 cached, %3 missing").arg(first).arg(from).arg(missing)));

    QSignalSpy readerSeeks(&e.manager, &PM::seekRequested);
    QStringList wrong;
    for (int n = from - 1; n >= first; --n) {
        const bool cached = source->videoFrames.holdsFrame(n - 1, f.fps);
        const int seeksBefore = readerSeeks.count();
        e.manager.seek(false, f.timeOfFrame(n), 0.0);
        if (cached && readerSeeks.count() != seeksBefore)
            wrong << QString("%1 was cached, yet sought through the reader").arg(n);
        if (!QTest::qWaitFor(
                [&] { return e.manager.status() == PM::ReadyMedia && e.shownFrame() == n; }, 10000))
            wrong << QString("%1 showed %2 (%3, cache %4-%5, %6 frames)")
                         .arg(n)
                         .arg(e.shownFrame())
                         .arg(e.log.mid(e.log.size() - 6).join(" "))
                         .arg(e.manager.cacheStartTime())
                         .arg(e.manager.cacheEndTime())
                         .arg(e.manager.videoCacheFrameCount());
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
}

// With every cached frame but one kept behind the playhead, the decoder
// delivers each frame just before the clock gets to it. Paused right after
// the clock passed the last cached frame (the decoder held up meanwhile),
// the frame the clock stopped in comes once decoded, and the last time
// announced (the window's title) names it too.
void TestPlaybackManager::pauseWhileTheDecoderIsAFrameShort()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QString clip = largeFramesClip();
    QVERIFY(!clip.isEmpty());
    Engine e;
    QVERIFY(e.manager.setMedia(clip, 0, 1.0f));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia, 10000);
    MediaSource* source = e.manager.currentSource();
    const double fps = e.manager.frameRate();
    const int capacity = source->videoFrames.capacity();
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.videoCacheFrameCount(), capacity, 10000);
    // Stepped to the last frame cached, the decoder gives up the oldest for
    // the next one and stays one frame ahead; slowly played, it keeps so.
    e.manager.seek(false, e.manager.cacheEndTime() - 0.5 / fps, 0.0);
    // Slow enough for the decoder to keep one frame ahead under a sanitizer.
    e.manager.setSpeed(0.1);
    e.manager.play();
    int shown = 0;
    // A state of moments: looked at once each time.
    QVERIFY(QTest::qWaitFor(
        [&] {
            shown = e.shownFrame();
            return shown > capacity && int(e.manager.currentTime() * fps + 1.0) == shown &&
                   source->videoFrames.holdsFrame(shown, fps) &&
                   !source->videoFrames.holdsFrame(shown + 1, fps);
        },
        30000));
    {
        VideoFrameCache::Locker lock(source->videoFrames);
        // Into the frame after the last one cached: `shown` + 2, from 1.
        source->resetClock((shown + 1 + 0.2) / fps);
    }
    e.manager.pause();
    const int stopped = shown + 2;
    QCOMPARE(int(e.manager.currentTime() * fps + 1.0), stopped);
    QTRY_VERIFY2_WITH_TIMEOUT(
        e.shownFrame() == stopped,
        qPrintable(QString("frame %1 shown, stopped in %2").arg(e.shownFrame()).arg(stopped)),
        10000);
    QCOMPARE(int(e.entries("time:").last().toDouble() * fps + 1.0), stopped);
    QTest::qWait(100);
    QCOMPARE(e.shownFrame(), stopped);
}

void TestPlaybackManager::stopInEveryPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("loading") << "loading";
    QTest::newRow("seeking") << "seeking";
    QTest::newRow("playing") << "playing";
}

// Stopping in any phase releases the source and leaves every worker able to
// take the next one.
void TestPlaybackManager::stopInEveryPhase()
{
    QFETCH(QString, phase);
    Engine e;
    QVERIFY(e.manager.setMedia(fixturePath("h264_24.mp4"), Engine::defaultCacheBytes, 0.7f));
    if (phase != "loading") {
        QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
        if (phase == "seeking") {
            e.manager.seek(true, 7.0, 0.0);
            QCOMPARE(e.manager.status(), PM::SeekingMedia);
        } else {
            e.manager.play();
            QTest::qWait(100);
        }
    }
    e.manager.stop();
    QCOMPARE(e.manager.state(), PM::StoppedState);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::NoMedia, 10000);
    QVERIFY(e.manager.currentSource() == nullptr);
    QVERIFY(e.viewer.pixmap().isNull());

    QVERIFY(e.open(fixturePath("mpeg4_25.avi")));
    QCOMPARE(e.manager.status(), PM::ReadyMedia);
    QCOMPARE(e.shownFrame(), 1);
}

void TestPlaybackManager::destroyWhileBusy_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("while loading") << 5;
    QTest::newRow("loaded") << -1;
}

void TestPlaybackManager::destroyWhileBusy()
{
    QFETCH(int, waitMs);
    auto e = std::make_unique<Engine>();
    QVERIFY(e->manager.setMedia(fixturePath("h264_24.mp4"), Engine::defaultCacheBytes, 0.7f));
    if (waitMs > 0)
        QTest::qWait(waitMs);
    if (waitMs < 0) {
        QTRY_COMPARE_WITH_TIMEOUT(e->manager.status(), PM::ReadyMedia, 10000);
        e->manager.play();
        e->manager.seek(true, 5.0, 0.04);
    }
    e.reset(); // must neither hang nor crash; the sanitizer runs check what it frees
}

QTEST_MAIN(TestPlaybackManager)
#include "test_playbackmanager.moc"
