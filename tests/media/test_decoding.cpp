// Frame exactness of the video path on every generated clip: decoding from the
// start and after seeks, each cached picture shows the frame its time names,
// and the lookup for frame f returns the picture of frame f.

#include "enginerig.h"
#include "picturememory.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <fixtures.h>
#include <logger/failurelog.h>
#include <tools.h>

#include <cmath>
#include <sched.h>

namespace {

// Frame number of a picture time by the engine's frame arithmetic.
int frameOfTime(double time, double fps)
{
    return int(time * fps + 1.0 + 1e-6);
}

} // namespace

class TestDecoding : public QObject
{
    Q_OBJECT

private slots:
    void fromStart_data();
    void fromStart();
    void afterSeeks_data();
    void afterSeeks();
    void rowsArePaddedToFourBytes();
    void damagedPacketIsSkipped();
    void damagedRunIsReportedOnce();
    void truncatedFileDecodesWhatItHolds();
    void lateFramesAreNotConverted();
    void playingBehindTheClock_data();
    void playingBehindTheClock();
    void pictureSizeChangeKeepsTheOpeningSize();
    void automaticThreadsOnOneProcessor();
    void keyFrameOnlyStreamHoldsOnePictureWhateverItsThreads();
};

void TestDecoding::fromStart_data()
{
    QTest::addColumn<QString>("name");
    for (const Fixture& clip : videoFixtures())
        QTest::newRow(qPrintable(clip.name)) << clip.name;
}

void TestDecoding::fromStart()
{
    QFETCH(QString, name);
    const Fixture& clip = fixture(name);
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    QCOMPARE(rig.initResult, 0);
    QCOMPARE(rig.source->width, clip.width);
    QCOMPARE(rig.source->height, clip.height);
    QVERIFY(std::fabs(rig.source->frameRate - clip.fps) < 1e-6);

    QCOMPARE(rig.run(), AVERROR_EOF);
    VideoFrameCache& cache = rig.source->videoFrames;
    QCOMPARE(cache.frameCount(), clip.frames);
    QCOMPARE(cache.startTime(), 0.0);
    for (int f = 1; f <= clip.frames; ++f) {
        double pts = -1;
        const int shown = rig.numberAt(clip.timeOfFrame(f), &pts);
        if (shown != f || frameOfTime(pts, clip.fps) != f)
            QFAIL(qPrintable(QString("frame %1: picture of frame %2 at %3 s")
                                 .arg(f)
                                 .arg(shown)
                                 .arg(pts, 0, 'f', 6)));
    }
}

void TestDecoding::afterSeeks_data()
{
    fromStart_data();
}

void TestDecoding::afterSeeks()
{
    QFETCH(QString, name);
    const Fixture& clip = fixture(name);
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);

    // A fixed seed keeps failures reproducible; the picks include mid-GOP
    // frames of the long-GOP clips, the last frame and a back-and-forth order.
    QRandomGenerator random(uint(qHash(name)));
    QVector<int> targets{clip.frames, 2, clip.frames / 2 + 1};
    for (int i = 0; i < 5; ++i)
        targets << 1 + int(random.bounded(clip.frames));
    for (int target : targets) {
        const double time = clip.timeOfFrame(target);
        QVERIFY2(rig.seek(time) >= 0, qPrintable(QString("seek to frame %1").arg(target)));
        const int last = std::min(clip.frames, target + 3);
        rig.run(false, clip.timeOfFrame(last));

        VideoFrameCache& cache = rig.source->videoFrames;
        QVERIFY2(cache.frameCount() > 0,
                 qPrintable(QString("nothing after seek to %1").arg(target)));
        // The cache starts no later than the target and holds consecutive frames
        // from there, each at the time its number names.
        QVERIFY2(
            cache.startTime() <= time,
            qPrintable(
                QString("seek to frame %1 starts at %2 s").arg(target).arg(cache.startTime())));
        const int first = frameOfTime(cache.startTime(), clip.fps);
        for (int f = first; f <= last; ++f) {
            double pts = -1;
            const int shown = rig.numberAt(clip.timeOfFrame(f), &pts);
            if (shown != f || frameOfTime(pts, clip.fps) != f)
                QFAIL(qPrintable(QString("seek to %1, frame %2: picture of frame %3 at %4 s")
                                     .arg(target)
                                     .arg(f)
                                     .arg(shown)
                                     .arg(pts, 0, 'f', 6)));
        }
    }
}

void TestDecoding::rowsArePaddedToFourBytes()
{
    const Fixture& clip = fixture("odd_width.mp4");
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    rig.run(false, clip.timeOfFrame(3));
    VideoFrameCache::Locker lock(rig.source->videoFrames);
    DecodedVideoFrame* frame = rig.source->videoFrames.frameAt(0.0001);
    QVERIFY(frame);
    QCOMPARE(frame->width, 1366);
    QCOMPARE(frame->bytesPerLine(), 1366 * 3 + 2);
    QCOMPARE(frame->bytes, (1366 * 3 + 2) * 768);
    QCOMPARE(EngineRig::numberOf(*frame), 1);
    QCOMPARE(rig.video->frameBytes(), frame->bytes);
}

namespace {

// Decodes the whole clip with the contents of video packets `first` to `last`
// (from 1) destroyed; returns the decode calls that failed (-1 when a packet
// could not be damaged or queued again) and counts the video packets.
int decodeDamaged(EngineRig& rig, int first, int last, int& videoPackets)
{
    MediaSource& source = *rig.source;
    videoPackets = 0;
    int decodeFailures = 0;
    bool done = false;
    while (!done) {
        if (rig.demuxer.readPackets(1) < 0)
            source.videoPackets.putEndOfStream();
        source.audioPackets.clear();
        AVPacket packet{};
        if (source.videoPackets.count() == 1 && source.videoPackets.get(packet) == 0) {
            if (!PacketQueue::isEndOfStream(packet) && ++videoPackets >= first &&
                videoPackets <= last) {
                if (av_packet_make_writable(&packet) != 0)
                    return -1;
                for (int i = 0; i < packet.size; ++i)
                    packet.data[i] = uint8_t(i * 37 + 11);
            }
            if (!source.videoPackets.put(packet))
                return -1;
        }
        while (source.videoPackets.count() > 0) {
            const int result = rig.video->decode();
            decodeFailures += result == -1;
            done = done || result == VideoDecoder::EndOfStream;
        }
    }
    return decodeFailures;
}

} // namespace

// A packet whose contents are destroyed in the middle of a good clip costs at
// most the pictures that depend on it; the decoder goes on to the end.
void TestDecoding::damagedPacketIsSkipped()
{
    const Fixture& clip = fixture("mjpeg_30.avi"); // intra-only: one packet, one picture
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    MediaSource& source = *rig.source;

    int videoPackets = 0;
    const int decodeFailures = decodeDamaged(rig, 40, 40, videoPackets);
    QCOMPARE(videoPackets, clip.frames);
    QVERIFY(decodeFailures >= 0 && decodeFailures <= 1);
    // Every other picture is there, in its place; the damaged one at most is missing.
    const int cached = source.videoFrames.frameCount();
    QVERIFY(cached >= clip.frames - 1);
    for (int f : {39, 41, clip.frames})
        QCOMPARE(rig.numberAt(clip.timeOfFrame(f)), f);
}

// A run of damaged packets is one failure for the log: one line with the
// file and the library's reason, not one per packet.
void TestDecoding::damagedRunIsReportedOnce()
{
    const Fixture& clip = fixture("mjpeg_30.avi");
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    QSignalSpy failures(&FailureLog::instance(), &FailureLog::reported);
    int videoPackets = 0;
    const int decodeFailures = decodeDamaged(rig, 10, 30, videoPackets);
    QCOMPARE(videoPackets, clip.frames);
    QVERIFY2(decodeFailures > 1, qPrintable(QString::number(decodeFailures)));
    QCOMPARE(failures.count(), 1);
    const QString line = failures.at(0).at(0).toString();
    const QString start = "decode video of \"" + clip.path + "\": ";
    QVERIFY2(line.startsWith(start) && line.size() > start.size(), qPrintable(line));
}

void TestDecoding::truncatedFileDecodesWhatItHolds()
{
    const Fixture& clip = fixture("truncated.mkv");
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    rig.run();
    const int cached = rig.source->videoFrames.frameCount();
    QVERIFY(cached > 0);
    QVERIFY(cached < clip.frames);
    for (int f = 1; f <= cached; ++f)
        QCOMPARE(rig.numberAt(clip.timeOfFrame(f)), f);
}

// With the clock well past the start, the pictures more than three frames
// behind it are decoded but not converted into the cache.
void TestDecoding::lateFramesAreNotConverted()
{
    const Fixture& clip = fixture("h264_24.mp4");
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    rig.source->resetClock(clip.timeOfFrame(101)); // paused: the clock stays there
    rig.run(false, clip.timeOfFrame(110));
    const double start = rig.source->videoFrames.startTime();
    QVERIFY(start > clip.timeOfFrame(96));
    QVERIFY(start <= clip.timeOfFrame(101));
    QCOMPARE(rig.numberAt(clip.timeOfFrame(101)), 101);
}

void TestDecoding::playingBehindTheClock_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("keyFramesOnly");
    QTest::newRow("ProRes") << "prores_24.mov" << true;
    QTest::newRow("MJPEG") << "mjpeg_30.avi" << true;
    QTest::newRow("h264") << "h264_24.mp4" << false;
}

// Playing while the decoder lags far behind the clock (here the clock stands
// 20 frames ahead of it): a stream of key frames only passes over the
// pictures it could not have ready in time, and the cached range starts again
// after that gap; another stream decodes every picture and caches it, late
// or not. Either way every frame inside the cached range is the right one: a
// gap inside it would show an earlier frame for a frame the cache lacks.
void TestDecoding::playingBehindTheClock()
{
    QFETCH(QString, name);
    QFETCH(bool, keyFramesOnly);
    const Fixture& clip = fixture(name);
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    // A few pictures first, so the decoder knows how long one takes.
    rig.run(false, clip.timeOfFrame(4));
    rig.source->playing = true;
    rig.source->resetClock(clip.timeOfFrame(40)); // the clock stays there
    rig.run(false, clip.timeOfFrame(60));
    rig.source->playing = false;

    const double start = rig.source->videoFrames.startTime();
    const double end = rig.source->videoFrames.endTime();
    QVERIFY(end > clip.timeOfFrame(60));
    if (keyFramesOnly) {
        QVERIFY2(start >= clip.timeOfFrame(40), qPrintable(QString::number(start)));
    } else {
        QVERIFY2(start < clip.timeOfFrame(5), qPrintable(QString::number(start)));
    }
    for (int f = frameOfTime(start, clip.fps); clip.timeOfFrame(f) < end; ++f)
        QCOMPARE(rig.numberAt(clip.timeOfFrame(f)), f);
}

// An MPEG program stream may change its picture size at any sequence header
// (two streams joined end to end, or a damaged header): the codec then
// reports the new size, but each cached frame keeps the size its buffer was
// made for, the second part scaled into it. Converting at the new, larger
// size wrote past the end of the frame.
void TestDecoding::pictureSizeChangeKeepsTheOpeningSize()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QDir dir = QDir::temp();
    auto part = [&](const QString& size, const QString& name) {
        return makeClip({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=0.4",
                         "-c:v", "mpeg2video", "-an", "-f", "mpeg", dir.filePath(name)});
    };
    QVERIFY(part("160x120", "small.mpg"));
    QVERIFY(part("640x480", "large.mpg"));
    QFile small(dir.filePath("small.mpg")), large(dir.filePath("large.mpg"));
    QFile joined(dir.filePath("joined.mpg"));
    QVERIFY(small.open(QFile::ReadOnly) && large.open(QFile::ReadOnly) &&
            joined.open(QFile::WriteOnly));
    joined.write(small.readAll() + large.readAll());
    joined.close();

    EngineRig rig(joined.fileName());
    QCOMPARE(rig.openResult, 0);
    QCOMPARE(rig.initResult, 0);
    rig.run();
    VideoFrameCache& cache = rig.source->videoFrames;
    QVERIFY(cache.frameCount() > 10); // pictures of both parts
    VideoFrameCache::Locker lock(cache);
    for (double time = 0.0001; time < 0.8; time += 0.04) {
        const DecodedVideoFrame* frame = cache.frameAt(time);
        QVERIFY(frame);
        QCOMPARE(frame->width, 160);
        QCOMPARE(frame->height, 120);
        QCOMPARE(frame->bytes, 160 * 3 * 120);
    }
}

// With one processor free the automatic thread counts come to one. The
// pictures must be the same; the address sanitizer's leak check at exit sees
// what the scaler's single-thread path would keep.
void TestDecoding::automaticThreadsOnOneProcessor()
{
    cpu_set_t all;
    QCOMPARE(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof(one), &one), 0);
    struct Restore
    {
        cpu_set_t mask;
        ~Restore() { sched_setaffinity(0, sizeof(mask), &mask); }
    } restore{all};

    const Fixture& clip = fixture("h264_24.mkv");
    for (int open = 0; open < 3; ++open) {
        EngineRig rig(clip.path);
        QCOMPARE(rig.openResult, 0);
        QCOMPARE(rig.initResult, 0);
        rig.run(false, clip.timeOfFrame(12));
        for (int f = 1; f <= 12; ++f)
            QCOMPARE(rig.numberAt(clip.timeOfFrame(f)), f);
    }
}

// A stream of key frames only decodes each picture on all its threads: the
// decoder's pictures stay those of a single-threaded decode, where one frame
// thread each would hold a full picture (at 4K over 30 MB apiece). The
// pictures themselves are checked by the frame-truth cases above, which run on
// automatic threads.
void TestDecoding::keyFrameOnlyStreamHoldsOnePictureWhateverItsThreads()
{
    const Fixture& clip = fixture("prores_24.mov");
    auto peakOf = [&](int threads) {
        EngineRig rig(clip.path, 2, {}, 0, threads);
        if (rig.openResult != 0 || rig.initResult != 0)
            return int64_t(-1);
        rig.run();
        if (rig.numberAt(clip.timeOfFrame(clip.frames)) != clip.frames)
            return int64_t(-1);
        return rig.source->videoPictureMemory->peakBytes();
    };
    const int64_t one = peakOf(1);
    const int64_t four = peakOf(4);
    QVERIFY(one > 0);
    QVERIFY(four > 0);
    QVERIFY2(
        four <= one,
        qPrintable(QStringLiteral("%1 bytes with four threads, %2 with one").arg(four).arg(one)));
}

QTEST_GUILESS_MAIN(TestDecoding)
#include "test_decoding.moc"
