#include "packetqueue.h"

#include "enginelock.h"

#include <QThread>
#include <algorithm>
#include <cmath>

PacketQueue::PacketQueue()
{
    endOfStreamMarker.size = endOfStreamSize;
    flushMarker.size = flushSize;
}

PacketQueue::~PacketQueue()
{
    clear();
}

bool PacketQueue::put(AVPacket& packet)
{
    if (!packet.data && (packet.size == endOfStreamSize || packet.size == flushSize))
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
    const bool byteFull = limitBytes > 0 && queuedBytes >= limitBytes && !packets.empty();
    if (byteFull || !freeSlots.tryAcquire(1)) {
        // Waiting outside the lock: a consumer must be able to take a packet
        // (and so free the place) meanwhile.
        lock.unlock();
        QThread::msleep(1);
        return false;
    }
    queuedBytes += std::max(packet.size, 0);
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
    queuedBytes -= std::max(packet.size, 0);
    freeSlots.release(1);
    return 0;
}

void PacketQueue::clear()
{
    EngineLock lock(&mutex);
    for (AVPacket& packet : packets)
        av_packet_unref(&packet);
    packets.clear();
    queuedBytes = 0;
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

int64_t PacketQueue::bytes() const
{
    EngineLock lock(&mutex);
    return queuedBytes;
}

void PacketQueue::setByteLimit(int64_t limit)
{
    EngineLock lock(&mutex);
    limitBytes = std::max<int64_t>(limit, 0);
}

int64_t PacketQueue::byteLimit() const
{
    EngineLock lock(&mutex);
    return limitBytes;
}

int64_t PacketQueue::byteLimitFor(int64_t bitRate, double frameRate, int threads)
{
    if (bitRate <= 0)
        return 0;
    const double perSecond = double(bitRate) / 8.0;
    // A frame-threaded decoder takes a picture per thread before the first
    // comes out; the second on top is the look-ahead that keeps it fed while
    // the reader waits for the disk. A stream of hundreds of Mbit/s (4K
    // intra frames) gets less than a second: the disk gives it far faster.
    const double perPicture = frameRate > 0 ? perSecond / frameRate : 0.0;
    const double lookAhead = std::min(perSecond, double(maximumLookAhead));
    const double limit = lookAhead + perPicture * std::max(threads, 1);
    return std::max<int64_t>(minimumByteLimit, int64_t(std::ceil(limit)));
}
