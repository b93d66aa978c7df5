// The video frame cache: the limits arithmetic, the eviction policy with and
// without a current frame, the lookup by time, deferred deletion after a clear,
// and frames pushed while flushing. Run under the address sanitizer, these
// also show that no frame leaks.

#include "frametime.h"
#include "videoframecache.h"

#include <QTest>
#include <cmath>

namespace {

constexpr double frameDuration = 1.0 / 24.0;

DecodedVideoFrame* makeFrame(int index)
{
    const uint8_t pixels[16] = {uint8_t(index)};
    return new DecodedVideoFrame(pixels, 16, 2, 2, index * frameDuration);
}

// A cache of `capacity` frames (tiny frames, trailing share `share`).
void limitFrames(VideoFrameCache& cache, int capacity, float share)
{
    cache.setLimits(256000000, 253440000 / capacity, share);
    QCOMPARE(cache.capacity(), capacity);
}

void fill(VideoFrameCache& cache, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        QVERIFY(cache.push(makeFrame(i), frameDuration));
}

int indexAt(VideoFrameCache& cache, double time)
{
    VideoFrameCache::Locker lock(cache);
    DecodedVideoFrame* frame = cache.frameAt(time);
    return frame ? frame->data[0] : -1;
}

int indexAtStart(const VideoFrameCache& cache)
{
    return int(std::lround(cache.startTime() / frameDuration));
}

} // namespace

class TestFrameCache : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void fillsCompletelyWhileNothingIsCurrent();
    void keepsTrailingFramesBehindTheCurrentOne();
    void frameAtPicksTheLastFrameNotAfterTheTime();
    void clearRetiresFramesForLaterPushes();
    void framesPushedWhileFlushingAreDiscarded();
    void endTimeFollowsPushesAndTheEndOfTheStream();
    void framesGivenUpAreReusedForTheNextPicture();
    void neighboursAreFoundBySerial();
    void backwardKeepsTheTrailingShareBeforeThePlayhead();
    void runsGoInFrontOfTheOldestFrameAsFarAsTheyFit();
};

void TestFrameCache::limits_data()
{
    QTest::addColumn<qint64>("cacheSize");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<float>("share");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("trailing");
    // Below 256 MB the budget is 253,440,000 bytes.
    QTest::newRow("100 MB of 1080p") << qint64(100000000) << 1920 * 1080 * 3 << 0.8f << 40 << 32;
    QTest::newRow("1 GB of 1080p") << qint64(1000000000) << 6220800 << 0.8f << 159 << 127;
    QTest::newRow("all trailing keeps two ahead")
        << qint64(1000000000) << 6220800 << 1.0f << 159 << 157;
    QTest::newRow("no trailing") << qint64(1000000000) << 6220800 << 0.0f << 159 << 0;
    QTest::newRow("one frame fits") << qint64(0) << 253440000 << 0.5f << 1 << -1;
    QTest::newRow("frame larger than the budget") << qint64(0) << 503808000 << 0.5f << 1 << -1;
    QTest::newRow("no frame size") << qint64(0) << 0 << 0.5f << 2 << 0;
}

void TestFrameCache::limits()
{
    QFETCH(qint64, cacheSize);
    QFETCH(int, frameBytes);
    QFETCH(float, share);
    QFETCH(int, capacity);
    QFETCH(int, trailing);
    VideoFrameCache cache;
    QCOMPARE(cache.capacity(), 176);
    QCOMPARE(cache.trailing(), 123);
    fill(cache, 0, 3);
    cache.setLimits(cacheSize, frameBytes, share);
    QCOMPARE(cache.capacity(), capacity);
    QCOMPARE(cache.trailing(), trailing);
    QCOMPARE(cache.frameCount(), 0); // setting the limits clears
    // With nothing current every push finds a place, the oldest making room.
    fill(cache, 0, capacity + 2);
    QCOMPARE(cache.frameCount(), capacity);
}

void TestFrameCache::fillsCompletelyWhileNothingIsCurrent()
{
    VideoFrameCache cache;
    limitFrames(cache, 10, 0.5f);
    fill(cache, 0, 10);
    QCOMPARE(cache.frameCount(), 10);
    // Full with nothing current: each push evicts the oldest.
    fill(cache, 10, 3);
    QCOMPARE(cache.frameCount(), 10);
    QCOMPARE(cache.startTime(), 3 * frameDuration);
    QCOMPARE(cache.totalBytes(), qint64(10 * 16));

    // With a playhead, frames before its frame go, its frame stays: the push
    // is refused until the display has taken that frame.
    const double playhead = frameRequestTime(6, frameDuration);
    for (int i = 13; i < 15; ++i)
        QVERIFY(cache.push(makeFrame(i), frameDuration, playhead));
    QCOMPARE(indexAtStart(cache), 5);
    DecodedVideoFrame* waiting = makeFrame(15);
    QVERIFY(!cache.push(waiting, frameDuration, playhead));
    QCOMPARE(indexAtStart(cache), 5);
    // Once the display has taken it, the trailing rule decides as ever.
    QCOMPARE(indexAt(cache, frameRequestTime(12, frameDuration)), 11);
    QVERIFY(cache.push(waiting, frameDuration, playhead));
    QCOMPARE(indexAtStart(cache), 6);
}

void TestFrameCache::keepsTrailingFramesBehindTheCurrentOne()
{
    VideoFrameCache cache;
    limitFrames(cache, 10, 0.5f); // 5 trailing
    fill(cache, 0, 10);

    // The playhead at index 5 (= trailing): a full cache refuses pushes.
    QCOMPARE(indexAt(cache, 5 * frameDuration), 5);
    QCOMPARE(cache.currentIndex(), 5);
    DecodedVideoFrame* refused = makeFrame(10);
    QVERIFY(!cache.push(refused, frameDuration));
    QCOMPARE(cache.frameCount(), 10);

    // Past the trailing share: each push evicts the oldest and stores one,
    // until the playhead is back at the trailing share.
    QCOMPARE(indexAt(cache, 7 * frameDuration), 7);
    QCOMPARE(cache.currentIndex(), 7);
    QVERIFY(cache.push(refused, frameDuration));
    QCOMPARE(cache.currentIndex(), 6);
    QCOMPARE(cache.startTime(), 1 * frameDuration);
    fill(cache, 11, 1);
    QCOMPARE(cache.currentIndex(), 5);
    DecodedVideoFrame* again = makeFrame(12);
    QVERIFY(!cache.push(again, frameDuration));
    delete again;
    QCOMPARE(cache.frameCount(), 10);
    QCOMPARE(cache.startTime(), 2 * frameDuration);
    QCOMPARE(indexAt(cache, 7 * frameDuration), 7); // the same frame, now at index 5
    QCOMPARE(cache.currentIndex(), 5);
}

void TestFrameCache::frameAtPicksTheLastFrameNotAfterTheTime()
{
    VideoFrameCache cache;
    QCOMPARE(indexAt(cache, 1.0), -1);
    QCOMPARE(cache.currentIndex(), -1);
    fill(cache, 4, 6);                                // frames 4..9
    QCOMPARE(indexAt(cache, 0.0), 4);                 // before the oldest
    QCOMPARE(indexAt(cache, 6 * frameDuration), 6);   // exactly at a frame
    QCOMPARE(indexAt(cache, 6.5 * frameDuration), 6); // between two
    QCOMPARE(indexAt(cache, 7 * frameDuration - 0.002), 6);
    QCOMPARE(indexAt(cache, frameRequestTime(8, frameDuration)), 7);
    // A frame stored up to a millisecond late still answers its request time.
    cache.clear();
    const uint8_t pixels[16] = {42};
    QVERIFY(cache.push(new DecodedVideoFrame(pixels, 16, 2, 2, 0.0), frameDuration));
    QVERIFY(cache.push(new DecodedVideoFrame(pixels, 16, 2, 2, 0.042), frameDuration));
    {
        VideoFrameCache::Locker lock(cache);
        QCOMPARE(cache.frameAt(frameRequestTime(2, frameDuration))->pts, 0.042);
    }
    QCOMPARE(indexAt(cache, 100.0), 42); // after the newest
    QCOMPARE(cache.currentIndex(), 1);
}

void TestFrameCache::clearRetiresFramesForLaterPushes()
{
    VideoFrameCache cache;
    limitFrames(cache, 10, 0.5f);
    fill(cache, 0, 7);
    QCOMPARE(indexAt(cache, 3 * frameDuration), 3);
    cache.clear();
    QCOMPARE(cache.frameCount(), 0);
    QCOMPARE(cache.totalBytes(), qint64(0));
    QCOMPARE(cache.startTime(), 0.0);
    QCOMPARE(cache.endTime(), 0.0);
    QCOMPARE(cache.currentIndex(), -1);
    QCOMPARE(cache.retiredCount(), 7);

    // The full capacity is free again, and each push deletes two retired frames.
    fill(cache, 100, 1);
    QCOMPARE(cache.retiredCount(), 5);
    fill(cache, 101, 3);
    QCOMPARE(cache.retiredCount(), 0);
    fill(cache, 104, 6);
    QCOMPARE(cache.frameCount(), 10);
    cache.clear();
    cache.clear(); // an empty clear retires nothing
    QCOMPARE(cache.retiredCount(), 10);
    // The destructor deletes what is still retired.
}

void TestFrameCache::framesPushedWhileFlushingAreDiscarded()
{
    VideoFrameCache cache;
    fill(cache, 0, 2);
    cache.setFlushing(true);
    QVERIFY(cache.push(makeFrame(2), frameDuration)); // taken and deleted
    QCOMPARE(cache.frameCount(), 2);
    cache.setFlushing(false);
    fill(cache, 3, 1);
    QCOMPARE(cache.frameCount(), 3);
}

void TestFrameCache::endTimeFollowsPushesAndTheEndOfTheStream()
{
    VideoFrameCache cache;
    cache.setEndTime(5.0);
    QCOMPARE(cache.endTime(), 0.0); // nothing cached: no range
    fill(cache, 10, 5);
    QCOMPARE(cache.startTime(), 10 * frameDuration);
    QCOMPARE(cache.endTime(), 15 * frameDuration);
    cache.setEndTime(5.0);
    QCOMPARE(cache.endTime(), 5.0);
}

void TestFrameCache::framesGivenUpAreReusedForTheNextPicture()
{
    VideoFrameCache cache;
    limitFrames(cache, 3, 0.0f);
    fill(cache, 0, 4); // the fourth push evicts frame 0
    DecodedVideoFrame* reused = cache.takeFrame(16, 2, 2, 4 * frameDuration);
    QCOMPARE(reused->data[0], uint8_t(0)); // frame 0's buffer, stale pixels and all
    QCOMPARE(reused->pts, 4 * frameDuration);
    reused->data[0] = 4;
    QVERIFY(cache.push(reused, frameDuration));
    QCOMPARE(indexAt(cache, 4 * frameDuration), 4);
    QCOMPARE(indexAt(cache, 2 * frameDuration), 2); // the cached frames are untouched
    QCOMPARE(indexAt(cache, 3 * frameDuration), 3);

    // Only a frame of the size asked for is reused; one is kept, the others
    // are deleted (the address sanitizer run shows none leaks).
    fill(cache, 5, 1);
    DecodedVideoFrame* other = cache.takeFrame(32, 4, 2, 0.0);
    QCOMPARE(other->bytes, 32);
    delete other;
    DecodedVideoFrame* fresh = cache.takeFrame(16, 2, 2, 0.0);
    QVERIFY(fresh->data != nullptr);
    delete fresh;
}

// The display prepares the frame next to the one shown, known by its serial:
// a reused buffer holds another picture under a new serial, and looking a
// neighbour up leaves the eviction policy's current frame alone.
void TestFrameCache::neighboursAreFoundBySerial()
{
    VideoFrameCache cache;
    limitFrames(cache, 3, 0.0f);
    fill(cache, 0, 3);
    QCOMPARE(indexAt(cache, 1 * frameDuration), 1);
    VideoFrameCache::Locker lock(cache);
    const DecodedVideoFrame* middle = cache.frameAt(1 * frameDuration);
    const uint64_t serial = middle->serial;
    QVERIFY(serial != 0);
    QCOMPARE(cache.neighbourOf(serial, 1)->data[0], uint8_t(2));
    QCOMPARE(cache.neighbourOf(serial, -1)->data[0], uint8_t(0));
    const uint64_t first = cache.neighbourOf(serial, -1)->serial;
    const uint64_t last = cache.neighbourOf(serial, 1)->serial;
    QVERIFY(first != serial && last != serial && first != last);
    QVERIFY(cache.neighbourOf(first, -1) == nullptr);
    QVERIFY(cache.neighbourOf(last, 1) == nullptr);
    lock.unlock();
    QCOMPARE(cache.currentIndex(), 1);

    // Frame 0 is evicted by the next push (trailing share 0, current frame 1)
    // and its buffer comes back for frame 4: its old serial names nothing.
    fill(cache, 3, 1);
    QCOMPARE(indexAt(cache, 3 * frameDuration), 3); // room for one more
    DecodedVideoFrame* reused = cache.takeFrame(16, 2, 2, 4 * frameDuration);
    reused->data[0] = 4;
    QVERIFY(cache.push(reused, frameDuration));
    VideoFrameCache::Locker again(cache);
    QVERIFY(reused->serial != first);
    QVERIFY(cache.neighbourOf(first, 1) == nullptr);
}

// Playing backward the frames before the playhead are the ones to come: the
// pushes at the newest end stop at the other share, and room for a backward
// fill is made by giving up the newest frames beyond it, never the current one.
void TestFrameCache::backwardKeepsTheTrailingShareBeforeThePlayhead()
{
    VideoFrameCache cache;
    limitFrames(cache, 10, 0.8f); // 8 trailing, 2 after the playhead backward
    fill(cache, 20, 7);
    QCOMPARE(indexAt(cache, 25 * frameDuration + 0.0001), 25);
    cache.setBackward(true);
    QVERIFY(cache.push(makeFrame(27), frameDuration)); // 26 and 27 after: the full share
    DecodedVideoFrame* refused = makeFrame(28);
    QVERIFY(!cache.push(refused, frameDuration));
    QCOMPARE(cache.frameCount(), 8);
    double before = -1.0;
    QCOMPARE(cache.planBackwardFill(&before), 2); // the free places
    QVERIFY(!cache.tailDetached());
    QCOMPARE(int(std::lround(before / frameDuration)), 20);

    QCOMPARE(indexAt(cache, 22 * frameDuration + 0.0001), 22);
    QCOMPARE(cache.planBackwardFill(&before), 5); // 25 to 27 given up, 23 and 24 kept
    QVERIFY(cache.tailDetached());
    QCOMPARE(int(std::lround(cache.endTime() / frameDuration)), 25);
    QCOMPARE(cache.currentIndex(), 2);
    // What the decoder pushes next (28) would not follow frame 24.
    QVERIFY(!cache.push(refused, frameDuration));
    cache.setBackward(false);
    QVERIFY(!cache.push(refused, frameDuration));
    delete refused;
    cache.clear();
    QVERIFY(!cache.tailDetached());
    QVERIFY(cache.push(makeFrame(0), frameDuration));
    // At the start of the media there is nothing before the oldest frame.
    cache.setBackward(true);
    QCOMPARE(indexAt(cache, 0.0001), 0);
    QCOMPARE(cache.planBackwardFill(&before), 0);
}

void TestFrameCache::runsGoInFrontOfTheOldestFrameAsFarAsTheyFit()
{
    VideoFrameCache cache;
    limitFrames(cache, 10, 0.8f);
    fill(cache, 20, 6);
    QCOMPARE(indexAt(cache, 21 * frameDuration + 0.0001), 21);
    const auto run = [](int from, int to) {
        std::vector<DecodedVideoFrame*> frames;
        for (int i = from; i <= to; ++i)
            frames.push_back(makeFrame(i));
        return frames;
    };
    // Six frames for four places: the newest four, 16 to 19, go in.
    std::vector<DecodedVideoFrame*> frames = run(14, 19);
    QCOMPARE(cache.prependRun(frames, 20 * frameDuration), 4);
    QVERIFY(frames.empty());
    QCOMPARE(cache.frameCount(), 10);
    QCOMPARE(indexAtStart(cache), 16);
    QCOMPARE(cache.currentIndex(), 5); // still frame 21
    QCOMPARE(indexAt(cache, 17 * frameDuration + 0.0001), 17);
    QCOMPARE(indexAt(cache, 19 * frameDuration + 0.0001), 19);
    // A run for a cache that has moved on (a seek cleared it) is dropped whole.
    cache.clear();
    fill(cache, 40, 2);
    frames = run(10, 15);
    QCOMPARE(cache.prependRun(frames, 16 * frameDuration), 0);
    QVERIFY(frames.empty());
    QCOMPARE(cache.frameCount(), 2);
    QCOMPARE(indexAtStart(cache), 40);
}

QTEST_APPLESS_MAIN(TestFrameCache)
#include "test_framecache.moc"
