// The bounded packet queue between the reader and a decoder: capacity, order
// with the in-band markers, flushing, and the non-blocking empty and full cases.

#include "packetqueue.h"

#include <QElapsedTimer>
#include <QTest>
#include <cstring>

namespace {

// A packet with `size` bytes of its own data, the first byte = tag.
AVPacket makePacket(uint8_t tag, int size = 16)
{
    AVPacket packet{};
    av_new_packet(&packet, size);
    packet.data[0] = tag;
    packet.pts = tag;
    return packet;
}

} // namespace

class TestPacketQueue : public QObject
{
    Q_OBJECT

private slots:
    void fullQueueRefusesThe201stPut();
    void packetsAndMarkersKeepTheirOrder();
    void flushLeavesOnlyTheFlushMarker();
    void getOnEmptyQueueLeavesArgumentUntouched();
    void putTakesPacketsWithoutOwnData();
    void clearFreesEverything();
    void byteLimitFillsBeforeTheCount_data();
    void byteLimitFillsBeforeTheCount();
    void byteLimitFreesWithGetsAndFlush();
    void byteLimitFromTheBitRate_data();
    void byteLimitFromTheBitRate();
};

void TestPacketQueue::fullQueueRefusesThe201stPut()
{
    PacketQueue queue;
    for (int i = 0; i < PacketQueue::capacity; ++i) {
        AVPacket packet = makePacket(uint8_t(i));
        QVERIFY(queue.put(packet));
        QVERIFY(!packet.data); // the queue took the contents
    }
    QCOMPARE(queue.freeCount(), 0);

    AVPacket extra = makePacket(77);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!queue.put(extra));
    QVERIFY(timer.elapsed() < 1000); // gives up instead of waiting for a consumer
    QVERIFY(extra.data);             // still the caller's
    QCOMPARE(extra.data[0], uint8_t(77));
    QCOMPARE(queue.count(), PacketQueue::capacity);
    QVERIFY(!queue.putEndOfStream()); // a marker needs a place like any packet

    // One get makes room for exactly one more.
    AVPacket taken{};
    QCOMPARE(queue.get(taken), 0);
    QCOMPARE(taken.data[0], uint8_t(0));
    av_packet_unref(&taken);
    QVERIFY(queue.put(extra));
    QCOMPARE(queue.freeCount(), 0);
}

void TestPacketQueue::packetsAndMarkersKeepTheirOrder()
{
    PacketQueue queue;
    AVPacket a = makePacket(1);
    AVPacket b = makePacket(2);
    QVERIFY(queue.put(a));
    QVERIFY(queue.putEndOfStream());
    QVERIFY(queue.put(b));
    AVPacket flushMarker{};
    flushMarker.size = PacketQueue::flushSize;
    QVERIFY(queue.put(flushMarker));

    AVPacket out{};
    QCOMPARE(queue.get(out), 0);
    QCOMPARE(out.data[0], uint8_t(1));
    QCOMPARE(out.pts, int64_t(1));
    QCOMPARE(queue.get(out), 0);
    QVERIFY(PacketQueue::isEndOfStream(out));
    QCOMPARE(out.size, -9);
    QCOMPARE(queue.get(out), 0);
    QCOMPARE(out.data[0], uint8_t(2));
    QCOMPARE(queue.get(out), 0);
    QVERIFY(PacketQueue::isFlush(out));
    QCOMPARE(out.size, -99);
    QCOMPARE(queue.get(out), -1);
    QCOMPARE(queue.freeCount(), PacketQueue::capacity);
    av_packet_unref(&out);
}

void TestPacketQueue::flushLeavesOnlyTheFlushMarker()
{
    PacketQueue queue;
    for (int i = 0; i < PacketQueue::capacity; ++i) {
        AVPacket packet = makePacket(uint8_t(i));
        QVERIFY(queue.put(packet));
    }
    QVERIFY(queue.flush());
    QCOMPARE(queue.count(), 1);
    QCOMPARE(queue.freeCount(), PacketQueue::capacity - 1);
    AVPacket out{};
    QCOMPARE(queue.get(out), 0);
    QVERIFY(PacketQueue::isFlush(out));
    QCOMPARE(queue.get(out), -1);
}

void TestPacketQueue::getOnEmptyQueueLeavesArgumentUntouched()
{
    PacketQueue queue;
    AVPacket packet = makePacket(9);
    uint8_t* data = packet.data;
    const int size = packet.size;
    QCOMPARE(queue.get(packet), -1);
    QCOMPARE(packet.data, data);
    QCOMPARE(packet.size, size);
    QCOMPARE(packet.pts, int64_t(9));
    av_packet_unref(&packet);
}

// A packet that points at data it does not own (as some demuxers hand out) is
// copied on put, so it stays valid after the source buffer is gone.
void TestPacketQueue::putTakesPacketsWithoutOwnData()
{
    PacketQueue queue;
    {
        uint8_t borrowed[32];
        std::memset(borrowed, 0x5a, sizeof borrowed);
        AVPacket packet{};
        packet.data = borrowed;
        packet.size = int(sizeof borrowed);
        QVERIFY(queue.put(packet));
        std::memset(borrowed, 0, sizeof borrowed);
    }
    AVPacket out{};
    QCOMPARE(queue.get(out), 0);
    QVERIFY(out.buf);
    QCOMPARE(out.size, 32);
    QCOMPARE(out.data[31], uint8_t(0x5a));
    av_packet_unref(&out);
}

// Run under the address sanitizer, this shows that cleared and destroyed
// queues free the packets they hold.
void TestPacketQueue::clearFreesEverything()
{
    PacketQueue queue;
    for (int i = 0; i < 50; ++i) {
        AVPacket packet = makePacket(uint8_t(i), 4096);
        QVERIFY(queue.put(packet));
    }
    queue.clear();
    QCOMPARE(queue.count(), 0);
    QCOMPARE(queue.freeCount(), PacketQueue::capacity);
    for (int i = 0; i < 20; ++i) {
        AVPacket packet = makePacket(uint8_t(i), 4096);
        QVERIFY(queue.put(packet));
    }
    // The destructor frees these.
}

void TestPacketQueue::byteLimitFillsBeforeTheCount_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("packetBytes");
    QTest::addColumn<int>("accepted");
    QTest::newRow("no limit: the count alone") << qint64(0) << 100000 << PacketQueue::capacity;
    QTest::newRow("large packets: the bytes") << qint64(1000000) << 100000 << 10;
    QTest::newRow("the packet that crosses the limit is taken") << qint64(950000) << 100000 << 10;
    QTest::newRow("small packets: the count") << qint64(1000000) << 1000 << PacketQueue::capacity;
    QTest::newRow("one packet larger than the limit") << qint64(1000) << 5000 << 1;
}

void TestPacketQueue::byteLimitFillsBeforeTheCount()
{
    QFETCH(qint64, limit);
    QFETCH(int, packetBytes);
    QFETCH(int, accepted);
    PacketQueue queue;
    queue.setByteLimit(limit);
    int taken = 0;
    for (;;) {
        AVPacket packet = makePacket(uint8_t(taken), packetBytes);
        if (!queue.put(packet)) {
            av_packet_unref(&packet);
            break;
        }
        ++taken;
    }
    QCOMPARE(taken, accepted);
    QCOMPARE(queue.count(), accepted);
    QCOMPARE(queue.bytes(), qint64(accepted) * packetBytes);
    QVERIFY(!queue.putEndOfStream()); // full for markers too
}

void TestPacketQueue::byteLimitFreesWithGetsAndFlush()
{
    PacketQueue queue;
    queue.setByteLimit(300000);
    for (int i = 0; i < 3; ++i) {
        AVPacket packet = makePacket(uint8_t(i), 100000);
        QVERIFY(queue.put(packet));
    }
    AVPacket extra = makePacket(9, 100000);
    QVERIFY(!queue.put(extra));
    QVERIFY(queue.freeCount() > 0); // refused for its bytes, not for a place

    AVPacket out{};
    QCOMPARE(queue.get(out), 0);
    QCOMPARE(queue.bytes(), qint64(200000));
    QVERIFY(queue.put(extra)); // the bytes taken out make room
    QVERIFY(!queue.put(out));

    // After a seek's flush the marker holds no bytes and packets flow again.
    QVERIFY(queue.flush());
    QCOMPARE(queue.bytes(), qint64(0));
    QVERIFY(queue.put(out));
    QCOMPARE(queue.get(out), 0);
    QVERIFY(PacketQueue::isFlush(out));
    QCOMPARE(queue.get(out), 0);
    QCOMPARE(out.size, 100000);
    QCOMPARE(queue.bytes(), qint64(0));
    av_packet_unref(&out);
}

void TestPacketQueue::byteLimitFromTheBitRate_data()
{
    QTest::addColumn<qint64>("bitRate");
    QTest::addColumn<double>("frameRate");
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("limit");
    const qint64 floor = PacketQueue::minimumByteLimit;
    QTest::newRow("unknown rate: no limit") << qint64(0) << 24.0 << 2 << qint64(0);
    QTest::newRow("1080p h264 dailies: the floor") << qint64(20000000) << 24.0 << 3 << floor;
    QTest::newRow("PCM sound: the floor") << qint64(1536000) << 0.0 << 1 << floor;
    // 100 Mbit/s: a second of it, 12.5 MB, and three 0.5 MB pictures.
    QTest::newRow("100 Mbit/s, 3 threads") << qint64(100000000) << 25.0 << 3 << qint64(14000000);
    // 4K ProRes 422 HQ: 87.5 MB a second, of which 32 MiB are kept, and one
    // 3.6 MB picture per thread.
    QTest::newRow("4K intra, 3 threads") << qint64(700000000) << 24.0 << 3 << qint64(44491932);
    QTest::newRow("4K intra, 17 threads") << qint64(700000000) << 24.0 << 17 << qint64(95533599);
}

void TestPacketQueue::byteLimitFromTheBitRate()
{
    QFETCH(qint64, bitRate);
    QFETCH(double, frameRate);
    QFETCH(int, threads);
    QFETCH(qint64, limit);
    QCOMPARE(PacketQueue::byteLimitFor(bitRate, frameRate, threads), limit);
}

QTEST_APPLESS_MAIN(TestPacketQueue)
#include "test_packetqueue.moc"
