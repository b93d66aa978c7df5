// Where this fits: docs/architecture.md
#pragma once

#include <QMutex>
#include <QSemaphore>
#include <cstdint>
#include <list>

extern "C" {
#include <libavcodec/packet.h>
}

// A bounded queue of compressed packets from the reader thread to one decoding
// thread (one producer, one consumer; the reader also clears and flushes).
//
// Protocol:
// - The reader puts packets in file order. After the last packet of the file it
//   puts the end-of-stream marker (putEndOfStream). On a seek it calls flush():
//   every queued packet is dropped and the flush marker becomes the only entry,
//   so the decoder knows that whatever it takes after the marker belongs to the
//   new position.
// - Markers carry no data and are recognised by their size alone
//   (endOfStreamSize, flushSize); they need no freeing.
// - A queued packet owns its data (it is made reference-counted on put). A
//   packet taken out with get() belongs to the caller, who releases it with
//   av_packet_unref.
// - Nobody blocks for long: put() on a full queue and get() on an empty one
//   give up at once, after a 1 ms sleep outside the lock, so both loops can
//   poll the source's seek and abort flags between attempts.
//
// Full: the queue holds `capacity` entries, or its byte limit (when one is
// set) in packet data, whichever comes first. The byte limit keeps large
// packets (intra-frame 4K pictures of several MB each) from filling hundreds of
// MB; the count keeps its meaning for small packets. An empty queue always
// takes a packet, however large, so nothing can wait forever for room.
//
// Every operation runs under `m_mutex`; `m_freeSlots` + `m_usedSlots` = capacity
// outside the lock.
class PacketQueue
{
public:
    static constexpr int capacity = 200;
    static constexpr int endOfStreamSize = -9;
    static constexpr int flushSize = -99;

    PacketQueue();
    ~PacketQueue(); // frees whatever is still queued
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Takes the packet's contents (the argument is left empty) when it is
    // queued, and returns true; also true when the packet cannot be made to own
    // its data (it is dropped and released). False, after a 1 ms sleep, when
    // the queue is full; the argument is then unchanged and stays the caller's.
    bool put(AVPacket& packet);
    // 0 with the oldest entry moved into `packet` (whatever it held before is
    // released: pass a blank or spent packet); -1 after a 1 ms sleep when the
    // queue is empty, leaving `packet` untouched.
    int get(AVPacket& packet);
    // Frees every queued packet; `capacity` places free again.
    void clear();
    bool putEndOfStream();
    // clear(), then put of the flush marker.
    bool flush();

    int count() const;     // entries queued (markers included)
    int freeCount() const; // places free
    // Bytes of packet data queued (markers count 0).
    int64_t bytes() const;
    // 0 (the default) for no byte limit. Set by the reader when it opens the
    // stream, before any packet is put; a lower limit than the bytes queued
    // only refuses the next puts.
    void setByteLimit(int64_t limit);
    int64_t byteLimit() const;
    // The byte limit for a stream of `bitRate` bits per second at `frameRate`
    // pictures per second (0 for sound) decoded by `threads` threads: a
    // second of the stream (at most maximumLookAhead) plus a picture for every
    // decoding thread, never below minimumByteLimit. 0 (no limit) when the bit
    // rate is unknown.
    static int64_t byteLimitFor(int64_t bitRate, double frameRate, int threads);
    static constexpr int64_t minimumByteLimit = 4 * 1024 * 1024;
    static constexpr int64_t maximumLookAhead = 32 * 1024 * 1024;

    static bool isEndOfStream(const AVPacket& packet)
    {
        return !packet.data && packet.size == endOfStreamSize;
    }
    static bool isFlush(const AVPacket& packet) { return !packet.data && packet.size == flushSize; }

private:
    bool putEntry(AVPacket& packet);

    mutable QMutex m_mutex;
    std::list<AVPacket> m_packets; // oldest first
    QSemaphore m_freeSlots{capacity};
    QSemaphore m_usedSlots{0};
    int64_t m_queuedBytes = 0; // `bytes`
    int64_t m_limitBytes = 0;  // `byteLimit`, 0 for none
    AVPacket m_endOfStreamMarker{};
    AVPacket m_flushMarker{};
};
