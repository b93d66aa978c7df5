// Where this fits: docs/architecture.md
#pragma once

#include "enginelock.h"

#include <QMutex>
#include <QSemaphore>
#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

// One decoded picture as 24-bit RGB (red, green, blue), each row padded to a
// multiple of 4 bytes, so a QImage::Format_RGB888 can be laid over `data`
// without a copy. Immutable once built; owned by the VideoFrameCache.
class DecodedVideoFrame
{
public:
    // Copies `bytes` bytes of `pixels` (cleared first, so a null `pixels` gives
    // a black frame). `pts` in seconds, relative to the first frame of the media.
    DecodedVideoFrame(const uint8_t* pixels, int bytes, int width, int height, double pts);
    // Allocates `bytes` bytes left for the caller to fill (the decoder converts
    // straight into them, saving a copy of every picture).
    DecodedVideoFrame(int bytes, int width, int height, double pts);
    ~DecodedVideoFrame();
    DecodedVideoFrame(const DecodedVideoFrame&) = delete;
    DecodedVideoFrame& operator=(const DecodedVideoFrame&) = delete;

    // Bytes of one padded row.
    int bytesPerLine() const { return height > 0 ? bytes / height : 0; }

    uint8_t* data = nullptr; // owned
    int bytes = 0;
    int width = 0;
    int height = 0;
    double pts = 0.0; // seconds
    // Set when the cache stores the frame, unique in the process: it tells a
    // picture made from this frame apart from one made from the same memory
    // once it holds another picture (or belongs to another source).
    uint64_t serial = 0;
};

// The run of consecutive decoded frames around the playhead.
//
// Threads: the video thread pushes, sets the end time and clears it on an
// unload; the reader thread clears it and sets `flushing` on a seek; the GUI
// thread sets the limits (which clears it) and looks frames up with
// frameAt() while holding `mutex`, and keeps holding it while it converts the
// returned frame for display (so the frame cannot be evicted meanwhile).
// `flushing` is atomic and read outside the lock; everything else is under
// `mutex`. The accessors lock `mutex` themselves: do not call them while
// holding it.
//
// Policy: frames behind the current one (the last returned by frameAt) are
// given up only once more than `trailing` of them have accumulated; while
// nothing is current the cache may fill completely, and then gives up frames
// only from before the playhead's. A full cache refuses a push
// (after about 1 ms) and the decoder retries. clear() never deletes frames
// itself: the old frames are retired and each later push deletes at most two.
class VideoFrameCache
{
public:
    VideoFrameCache();
    ~VideoFrameCache(); // deletes every cached and retired frame
    VideoFrameCache(const VideoFrameCache&) = delete;
    VideoFrameCache& operator=(const VideoFrameCache&) = delete;

    // cacheSize and frameBytes in bytes; trailingPct a share from 0 to 1. Sets
    // the capacity (in frames) and the trailing frames, then clears the cache.
    void setLimits(int64_t cacheSize, int frameBytes, float trailingPct);
    void clear();
    // True when the frame was taken (stored, or deleted while flushing); false
    // when no place became free in about 1 ms: the caller keeps the frame and
    // retries. frameDuration in seconds. `playhead` (seconds, negative for
    // none) is the clock's time: while nothing is current, a full cache gives
    // up its oldest frame only when that frame lies before the one for the
    // playhead, so that the frame a seek asked for is still there when the
    // display comes to look it up.
    bool push(DecodedVideoFrame* frame, double frameDuration, double playhead = -1.0);
    // The last cached frame whose time is not after `time` (seconds), the
    // oldest for an earlier time, null when empty. Frames stored with a time up
    // to 1 ms late still count as not after `time`: containers that store
    // milliseconds round a third of the frame times up. Caller holds `mutex`.
    DecodedVideoFrame* frameAt(double time);
    // The cached frame next to the one with `serial`: the later one for a
    // positive `direction`, else the earlier one; null when there is none or
    // that frame is gone. Leaves the current frame as it is. Caller holds
    // `mutex`.
    const DecodedVideoFrame* neighbourOf(uint64_t serial, int direction) const;
    // Whether a cached frame is frame `index` (from 0) at `frameRate`, its
    // time rounded as frameAt() rounds it. The range from startTime() to
    // endTime() can have holes: pictures dropped while the decoder was
    // behind. Locks `mutex`.
    bool holdsFrame(int64_t index, double frameRate) const;
    // Marks the end of the stream: the cached range then ends at `time`.
    void setEndTime(double time);
    // The decoder passed over the picture at `time` (seconds; too late to be
    // shown in time): the cached range starts again with the first frame
    // pushed after it, so that a frame the gap lacks is never taken for
    // cached. The frames before it stay for display until given up as usual.
    void markGap(double time);
    // A frame for the decoder to convert its next picture into: the one kept
    // from the last frame given up when it has `bytes` bytes, else a new one.
    // Its pixels are stale (the caller overwrites them all). Reusing the
    // evicted frame spares a large allocation per picture and the page faults
    // of touching fresh memory, and keeps the heap from growing while the
    // cache churns.
    DecodedVideoFrame* takeFrame(int bytes, int width, int height, double pts);

    // Playing backward, the frames before the playhead are the ones to come:
    // the trailing share of the cache is kept on that side, pushes (which add
    // after the newest frame) give up no frame before the playhead and take
    // no more than the other share after it, and the video worker fills the
    // cache at its oldest end with prependRun(). Set by the GUI thread.
    void setBackward(bool on) { m_backwardFlag.store(on); }
    bool backward() const { return m_backwardFlag.load(); }
    // Room for frames before the oldest one while playing backward: gives up
    // the newest frames beyond the share kept after the playhead and returns
    // how many frames now fit, with the time (seconds) the run must end
    // before in `before`. 0 while nothing is current, at the start of the
    // media, or when no place is free.
    int planBackwardFill(double* before);
    // Puts a run of consecutive frames (oldest first, the last one just before
    // the oldest cached frame, whose time was `before`) in front of the cache,
    // as many of the newest of them as there are free places; takes every
    // frame of `run` (those that do not fit, or all of them when the cache no
    // longer starts at `before`, are deleted). Returns how many were stored.
    int prependRun(std::vector<DecodedVideoFrame*>& run, double before);
    // Newest frames were given up for a backward fill: what the decoder pushes
    // next no longer follows the newest frame kept, so pushes are refused
    // until the cache is cleared (a seek through the reader).
    bool tailDetached() const;

    int frameCount() const;
    int64_t totalBytes() const;
    double startTime() const;
    double endTime() const;
    int capacity() const;
    int trailing() const;
    int currentIndex() const;
    int retiredCount() const; // frames cleared but not yet deleted
    // Bytes of the frames cleared but not yet deleted and of the spare frame:
    // pictures held beside the cached ones.
    int64_t retainedBytes() const;

    bool flushing() const { return m_flushingFlag.load(); }
    void setFlushing(bool on) { m_flushingFlag.store(on); }

    // Guards the cache; held by the GUI thread around frameAt() and the display
    // conversion of its result. Lock it with a Locker (QMutexLocker works the
    // same but is invisible to thread-sanitizer builds).
    mutable QMutex mutex;
    struct Locker : EngineLock
    {
        explicit Locker(const VideoFrameCache& cache) : EngineLock(&cache.mutex) {}
    };

    // Tolerance of frameAt() for late-rounded frame times, seconds.
    static constexpr double lookupTolerance = 0.001;
    // setLimits gives every cache size below `smallCacheBytes` the budget of
    // `smallestBudget` bytes, and a larger one 99 % of its size.
    static constexpr int64_t smallCacheBytes = 256000000;
    static constexpr int64_t smallestBudget = 253440000;
    // The limits before the first setLimits: the smallest budget in 800 x 600
    // RGB frames, 70 % of them trailing.
    static constexpr int initialCapacity = 176;
    static constexpr int initialTrailing = 123;

private:
    void clearLocked();
    // Appends `frame` after the newest; the caller has taken its free place.
    void storeNewest(DecodedVideoFrame* frame, double frameDuration);
    void disposeRetired(int limit);
    // Deletes a frame given up, or keeps it as `m_spare` when there is none.
    void dispose(DecodedVideoFrame* frame);

    std::list<DecodedVideoFrame*> m_frames;             // oldest first, owned
    std::list<std::list<DecodedVideoFrame*>> m_retired; // owned, deleted by later pushes
    DecodedVideoFrame* m_spare = nullptr;               // owned, handed out by takeFrame
    QSemaphore m_freeSlots{initialCapacity};
    QSemaphore m_usedSlots{0};
    DecodedVideoFrame* m_currentFrame = nullptr;
    int m_currentIdx = -1;
    int64_t m_bytesTotal = 0;
    int m_capacityFrames = initialCapacity;
    int m_trailingFrames = initialTrailing;
    double m_start = 0.0;
    double m_end = 0.0;
    double m_unbrokenFrom = -1.0; // time of the first frame after the last gap
    double m_gapTime = -1.0;      // of the latest picture passed over
    bool m_gapPending = false;    // no frame pushed after that gap yet
    std::atomic<bool> m_flushingFlag{false};
    std::atomic<bool> m_backwardFlag{false};
    bool m_detachedTail = false; // see tailDetached()
};
