// Where this fits: docs/architecture.md
#pragma once

#include <QMutex>
#include <QSemaphore>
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
//   (EndOfStreamSize, FlushSize); they need no freeing.
// - A queued packet owns its data (it is made reference-counted on put). A
//   packet taken out with get() belongs to the caller, who releases it with
//   av_packet_unref.
// - Nobody blocks for long: put() on a full queue gives up after about 2 ms and
//   get() on an empty queue after about 1 ms, so both loops can poll the
//   source's seek and abort flags between attempts.
//
// Every operation runs under `mutex`; `freeSlots` + `usedSlots` = capacity
// outside the lock.
class PacketQueue
{
public:
    static constexpr int capacity = 200;
    static constexpr int EndOfStreamSize = -9;
    static constexpr int FlushSize = -99;

    PacketQueue();
    ~PacketQueue(); // frees whatever is still queued
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Takes the packet's contents (the argument is left empty) when it is
    // queued, and returns true; also true when the packet cannot be made to own
    // its data (it is dropped and released). False when no place became free in
    // about 1 ms (after a further 1 ms sleep); the argument is then unchanged
    // and stays the caller's.
    bool put(AVPacket& packet);
    // 0 with the oldest entry moved into `packet` (whatever it held before is
    // released: pass a blank or spent packet); -1 after a 1 ms sleep when the
    // queue is empty, leaving `packet` untouched.
    int get(AVPacket& packet);
    // Frees every queued packet; 200 places free again.
    void clear();
    bool putEndOfStream();
    // clear(), then put of the flush marker.
    bool flush();

    int count() const;     // entries queued (markers included)
    int freeCount() const; // places free

    static bool isEndOfStream(const AVPacket& packet)
    {
        return !packet.data && packet.size == EndOfStreamSize;
    }
    static bool isFlush(const AVPacket& packet) { return !packet.data && packet.size == FlushSize; }

private:
    bool putEntry(AVPacket& packet);

    mutable QMutex mutex;
    std::list<AVPacket> packets; // oldest first
    QSemaphore freeSlots{capacity};
    QSemaphore usedSlots{0};
    AVPacket endOfStreamMarker{};
    AVPacket flushMarker{};
};
