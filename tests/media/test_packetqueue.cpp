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
    flushMarker.size = PacketQueue::FlushSize;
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

QTEST_APPLESS_MAIN(TestPacketQueue)
#include "test_packetqueue.moc"
