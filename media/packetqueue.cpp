#include "packetqueue.h"

#include "enginelock.h"

#include <QThread>
#include <algorithm>
#include <cmath>

PacketQueue::PacketQueue()
{
    m_endOfStreamMarker.size = endOfStreamSize;
    m_flushMarker.size = flushSize;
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
    EngineLock lock(&m_mutex);
    const bool byteFull = m_limitBytes > 0 && m_queuedBytes >= m_limitBytes && !m_packets.empty();
    if (byteFull || !m_freeSlots.tryAcquire(1)) {
        // Waiting outside the lock: a consumer must be able to take a packet
        // (and so free the place) meanwhile.
        lock.unlock();
        QThread::msleep(1);
        return false;
    }
    m_queuedBytes += std::max(packet.size, 0);
    m_packets.emplace_back();
    av_packet_move_ref(&m_packets.back(), &packet);
    // av_packet_move_ref resets the source to a blank packet; markers are
    // recognised by size, which move_ref copied over.
    m_usedSlots.release(1);
    return true;
}

int PacketQueue::get(AVPacket& packet)
{
    EngineLock lock(&m_mutex);
    if (m_packets.empty()) {
        lock.unlock();
        QThread::msleep(1);
        return -1;
    }
    m_usedSlots.acquire(1);
    av_packet_unref(&packet);
    av_packet_move_ref(&packet, &m_packets.front());
    m_packets.pop_front();
    m_queuedBytes -= std::max(packet.size, 0);
    m_freeSlots.release(1);
    return 0;
}

void PacketQueue::clear()
{
    EngineLock lock(&m_mutex);
    for (AVPacket& packet : m_packets)
        av_packet_unref(&packet);
    m_packets.clear();
    m_queuedBytes = 0;
    const int used = m_usedSlots.available();
    m_freeSlots.release(used);
    m_usedSlots.acquire(used);
}

bool PacketQueue::putEndOfStream()
{
    AVPacket marker = m_endOfStreamMarker;
    return putEntry(marker);
}

bool PacketQueue::flush()
{
    clear();
    AVPacket marker = m_flushMarker;
    return putEntry(marker);
}

int PacketQueue::count() const
{
    EngineLock lock(&m_mutex);
    return int(m_packets.size());
}

int PacketQueue::freeCount() const
{
    EngineLock lock(&m_mutex);
    return m_freeSlots.available();
}

int64_t PacketQueue::bytes() const
{
    EngineLock lock(&m_mutex);
    return m_queuedBytes;
}

void PacketQueue::setByteLimit(int64_t limit)
{
    EngineLock lock(&m_mutex);
    m_limitBytes = std::max<int64_t>(limit, 0);
}

int64_t PacketQueue::byteLimit() const
{
    EngineLock lock(&m_mutex);
    return m_limitBytes;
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
