// Playing backward on the real engine: from the cache and beyond it, where
// the frames before the oldest cached one are decoded a key-frame interval
// at a time. The clip is 1080p so that the smallest cache holds only 40 of
// its 120 frames, and it has a single key frame, so every backward fill
// decodes from the first frame: the hardest case for the fill.
#include "enginetestutil.h"
#include "fixtures.h"
#include "mediasource.h"
#include "tools.h"

#include <QDir>

using PM = PlaybackManager;

namespace {

constexpr int Frames = 120;

// What was painted while playing: the frame the engine names for each new
// picture and the frame its pixels carry.
struct Painted
{
    QVector<int> named;
    QStringList wrong;
    int mostCached = 0;
};

void watchPaint(Engine& e, Painted& painted)
{
    QObject::connect(&e.manager, &PM::playbackTimeChanged, [&e, &painted](double) {
        const int named = e.manager.shownFrame();
        if (named < 0 || (!painted.named.isEmpty() && painted.named.back() == named))
            return;
        const int carried = e.shownFrame();
        if (carried != named)
            painted.wrong << QString("%1 named, %2 shown").arg(named).arg(carried);
        painted.named << named;
        painted.mostCached = std::max(painted.mostCached, e.manager.videoCacheFrameCount());
    });
}

} // namespace

class TestReversePlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void backwardBeyondTheCache();
    void forwardAgainAfterTheCacheWasRefilledBackward();
    void directionWithoutMediaIsKept();

private:
    bool openAtEnd(Engine& e);
    QString clip;
};

void TestReversePlay::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const Fixture& f = fixture("h264_24.mp4");
    clip = QDir::temp().filePath("reverse_1080p.mp4");
    QVERIFY(makeClip({"-i", f.path, "-frames:v", QString::number(Frames), "-vf",
                      "scale=1920:1080:flags=neighbor", "-c:v", "libx264", "-preset", "ultrafast",
                      "-g", "250", "-an", clip}));
}

// Opens the clip with the smallest cache, 80 % of it kept behind the
// playhead, and shows its last frame (sought through the reader).
bool TestReversePlay::openAtEnd(Engine& e)
{
    if (!e.manager.setMedia(clip, 0, 0.8f) ||
        !QTest::qWaitFor([&] { return e.manager.status() == PM::ReadyMedia; }, 10000))
        return false;
    e.manager.seek(false, (Frames - 1) / 24.0 + 0.0001, 0.0);
    return QTest::qWaitFor(
        [&] { return e.manager.status() == PM::ReadyMedia && e.shownFrame() == Frames; }, 20000);
}

void TestReversePlay::backwardBeyondTheCache()
{
    Engine e;
    QVERIFY(openAtEnd(e));
    MediaSource* source = e.manager.currentSource();
    const int capacity = source->videoFrames.capacity();
    QVERIFY2(capacity < Frames / 2, qPrintable(QString("%1 frames fit").arg(capacity)));
    const int firstCached = int(e.manager.cacheStartTime() * 24.0 + 1.001);
    QVERIFY2(firstCached > Frames - capacity,
             qPrintable(QString("the cache starts at %1").arg(firstCached)));

    Painted painted;
    watchPaint(e, painted);
    QSignalSpy directions(&e.manager, &PM::directionChanged);
    e.manager.setDirection(-1);
    QCOMPARE(directions.count(), 1);
    QCOMPARE(e.manager.direction(), -1);
    e.manager.play();
    // Played backward to the start of the clip, which ends it as its end does.
    QVERIFY(QTest::qWaitFor([&] { return e.manager.state() == PM::PausedState; },
                            4000 + 10 * Frames * 1000 / 24));
    QVERIFY(e.entries("status:").contains("EndOfMedia"));
    QCOMPARE(e.shownFrame(), 1);
    QCOMPARE(e.manager.shownFrame(), 1);

    QVERIFY2(painted.wrong.isEmpty(), qPrintable(painted.wrong.join(", ")));
    // Every picture goes back in time; each is the frame it is named.
    for (int i = 1; i < painted.named.size(); ++i)
        QVERIFY2(
            painted.named[i] < painted.named[i - 1],
            qPrintable(QString("%1 after %2").arg(painted.named[i]).arg(painted.named[i - 1])));
    // The frames before the cached ones came from the backward fill, and
    // no more of them were held than fit.
    int beforeCache = 0;
    for (int n : painted.named)
        beforeCache += n < firstCached ? 1 : 0;
    // (Only the cached frames would be shown without it. How many of the
    // others are shown in time depends on how fast the machine decodes, under
    // a sanitizer a tenth of its speed: the rate is the benchmark's to tell.)
    QVERIFY2(beforeCache > 0, qPrintable(QString("%1 of the %2 frames before the cache shown")
                                             .arg(beforeCache)
                                             .arg(firstCached - 1)));
    QVERIFY2(painted.mostCached <= capacity,
             qPrintable(QString("%1 frames held, %2 fit").arg(painted.mostCached).arg(capacity)));
}

// After a backward fill gave up the newest frames, the decoder's next
// pictures no longer follow the cache: turning forward refills it from the
// playhead through the reader, and forward play shows the right frames.
void TestReversePlay::forwardAgainAfterTheCacheWasRefilledBackward()
{
    Engine e;
    QVERIFY(openAtEnd(e));
    MediaSource* source = e.manager.currentSource();
    e.manager.setDirection(-1);
    e.manager.setSpeed(2.0);
    e.manager.play();
    QVERIFY(QTest::qWaitFor([&] { return e.manager.shownFrame() <= 40; }, 60000));
    e.manager.pause();
    QVERIFY(source->videoFrames.tailDetached());
    const int from = e.manager.shownFrame();

    QSignalSpy readerSeeks(&e.manager, &PM::seekRequested);
    e.manager.setDirection(1);
    QCOMPARE(readerSeeks.count(), 1);
    QVERIFY(QTest::qWaitFor([&] { return e.manager.status() == PM::ReadyMedia; }, 10000));
    QVERIFY(!source->videoFrames.tailDetached());
    QCOMPARE(e.shownFrame(), from);

    Painted painted;
    watchPaint(e, painted);
    e.manager.setSpeed(1.0);
    e.manager.play();
    QVERIFY(QTest::qWaitFor([&] { return e.manager.shownFrame() >= from + 30; }, 60000));
    e.manager.pause();
    QVERIFY2(painted.wrong.isEmpty(), qPrintable(painted.wrong.join(", ")));
    QStringList order;
    for (int n : painted.named)
        order << QString::number(n);
    for (int i = 1; i < painted.named.size(); ++i)
        QVERIFY2(painted.named[i] > painted.named[i - 1], qPrintable(order.join(' ')));
}

void TestReversePlay::directionWithoutMediaIsKept()
{
    Engine e;
    e.manager.setDirection(-5);
    QCOMPARE(e.manager.direction(), -1);
    QVERIFY(e.open(fixturePath("h264_24.mp4")));
    QCOMPARE(e.manager.currentSource()->direction.load(), -1);
    QVERIFY(e.manager.currentSource()->videoFrames.backward());
    // Backward from the first frame the media ends at once.
    e.manager.play();
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.state() == PM::PausedState, 5000);
    QVERIFY(e.entries("status:").contains("EndOfMedia"));
    QCOMPARE(e.shownFrame(), 1);
}

QTEST_MAIN(TestReversePlay)
#include "test_reverseplay.moc"
