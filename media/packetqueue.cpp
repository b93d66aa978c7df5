#include "packetqueue.h"

#include "enginelock.h"

#include <QThread>

PacketQueue::PacketQueue()
{
    endOfStreamMarker.size = EndOfStreamSize;
    flushMarker.size = FlushSize;
}

PacketQueue::~PacketQueue()
{
    clear();
}

bool PacketQueue::put(AVPacket& packet)
{
    if (!packet.data && (packet.size == EndOfStreamSize || packet.size == FlushSize))
        return putEntry(packet);
    if (av_packet_make_refcounted(&packet) < 0) {
        av_packet_unref(&packet);
        return true;
    }
    return putEntry(packet);
}

bool PacketQueue::putEntry(AVPacket& packet)
{
    EngineLock lock(&mutex);
    if (!freeSlots.tryAcquire(1)) {
        // Waiting outside the lock: a consumer must be able to take a packet
        // (and so free the place) meanwhile.
        lock.unlock();
        QThread::msleep(1);
        return false;
    }
    packets.emplace_back();
    av_packet_move_ref(&packets.back(), &packet);
    // av_packet_move_ref resets the source to a blank packet; markers are
    // recognised by size, which move_ref copied over.
    usedSlots.release(1);
    return true;
}

int PacketQueue::get(AVPacket& packet)
{
    EngineLock lock(&mutex);
    if (packets.empty()) {
        lock.unlock();
        QThread::msleep(1);
        return -1;
    }
    usedSlots.acquire(1);
    av_packet_unref(&packet);
    av_packet_move_ref(&packet, &packets.front());
    packets.pop_front();
    freeSlots.release(1);
    return 0;
}

void PacketQueue::clear()
{
    EngineLock lock(&mutex);
    for (AVPacket& packet : packets)
        av_packet_unref(&packet);
    packets.clear();
    const int used = usedSlots.available();
    freeSlots.release(used);
    usedSlots.acquire(used);
}

bool PacketQueue::putEndOfStream()
{
    AVPacket marker = endOfStreamMarker;
    return putEntry(marker);
}

bool PacketQueue::flush()
{
    clear();
    AVPacket marker = flushMarker;
    return putEntry(marker);
}

int PacketQueue::count() const
{
    EngineLock lock(&mutex);
    return int(packets.size());
}

int PacketQueue::freeCount() const
{
    EngineLock lock(&mutex);
    return freeSlots.available();
}
