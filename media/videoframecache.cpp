/*
 * Keeps decoded pictures in time order between the decoding side, which adds them at the end with
 * push() or at the front with planBackwardFill() and prependRun(), and the display, which picks
 * one with frameAt(). The index of the picked frame decides what push() may give up. Two
 * semaphores count used and free places and change together with the list under `mutex`. Frames
 * given up one by one go through dispose(), which holds back one buffer for takeFrame() to reuse;
 * a clear moves the whole list to the retired ones, which later pushes empty bit by bit.
 */
#include "videoframecache.h"

#include "enginelock.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {
// Shared by all caches, so a serial from one never matches a frame of another. It is incremented
// before use: 0 is never given to a stored frame.
std::atomic<uint64_t> lastSerial{0};
}

// Copies `pixels`, or leaves the buffer zeroed when it is null. A negative size becomes an empty
// buffer.
DecodedVideoFrame::DecodedVideoFrame(const uint8_t* pixels, int bytes, int width, int height,
                                     double pts)
    : data(new uint8_t[bytes > 0 ? bytes : 0]()), bytes(bytes > 0 ? bytes : 0), width(width),
      height(height), pts(pts)
{
    if (pixels && this->bytes > 0)
        std::memcpy(data, pixels, size_t(this->bytes));
}

// The buffer is left uninitialised to save clearing it: the caller must write all of it.
DecodedVideoFrame::DecodedVideoFrame(int bytes, int width, int height, double pts)
    : data(new uint8_t[bytes > 0 ? bytes : 0]), bytes(bytes > 0 ? bytes : 0), width(width),
      height(height), pts(pts)
{
}

DecodedVideoFrame::~DecodedVideoFrame()
{
    delete[] data;
}

VideoFrameCache::VideoFrameCache() = default;

VideoFrameCache::~VideoFrameCache()
{
    // No lock is taken, so no other thread may still be using the cache. `m_currentFrame` points
    // into `m_frames` and is not deleted on its own.
    delete m_spare;
    for (DecodedVideoFrame* frame : m_frames)
        delete frame;
    for (auto& list : m_retired)
        for (DecodedVideoFrame* frame : list)
            delete frame;
}

static_assert(VideoFrameCache::initialCapacity ==
                      VideoFrameCache::smallestBudget / (800 * 600 * 3) &&
                  VideoFrameCache::initialTrailing == VideoFrameCache::initialCapacity * 7 / 10,
              "the initial limits are those setLimits gives the smallest budget");

// A budget of 99,000,000 bytes and 1920x1080 RGB frames of 6,220,800 bytes give 15 places.
void VideoFrameCache::setLimits(int64_t cacheSize, int frameBytes, float trailingPct)
{
    EngineLock lock(&mutex);
    const int64_t budget =
        cacheSize < smallCacheBytes ? smallestBudget : int64_t(double(cacheSize) * 0.99);
    // A degenerate frame size would divide by zero; keep the room of the
    // smallest useful cache instead.
    int64_t frameCapacity = frameBytes > 0 ? budget / frameBytes : 2;
    // A picture larger than the whole budget still gets its place: with none,
    // the decoder would wait for room forever and the media never load.
    if (frameCapacity < 1)
        frameCapacity = 1;
    // Keeps the count well inside an int for the cast below.
    if (frameCapacity > 1000000)
        frameCapacity = 1000000;
    m_capacityFrames = int(frameCapacity);
    m_trailingFrames = int(float(m_capacityFrames) * trailingPct);
    // Leaves two places beyond the trailing share. With a capacity of 1 the trailing limit becomes
    // -1, so push() gives up even a current frame at index 0; otherwise the single place would
    // never come free.
    if (m_capacityFrames - m_trailingFrames < 2)
        m_trailingFrames = m_capacityFrames - 2;
    // Emptying the cache is also what brings the free count to the new capacity.
    clearLocked();
}

void VideoFrameCache::clear()
{
    EngineLock lock(&mutex);
    clearLocked();
}

// The caller holds `mutex`. The frames are set aside rather than deleted here, which keeps the
// time under the lock short however many there are.
void VideoFrameCache::clearLocked()
{
    if (!m_frames.empty()) {
        m_retired.push_back(std::move(m_frames));
        m_frames.clear();
    }
    const int used = m_usedSlots.available();
    m_usedSlots.acquire(used);
    const int free = m_freeSlots.available();
    if (free < m_capacityFrames)
        m_freeSlots.release(m_capacityFrames - free);
    else if (free > m_capacityFrames)
        m_freeSlots.acquire(free - m_capacityFrames);
    m_currentFrame = nullptr;
    m_currentIdx = -1;
    m_bytesTotal = 0;
    m_start = 0.0;
    m_end = 0.0;
    // Negative means no gap: `m_start` is then simply the time of the oldest frame.
    m_unbrokenFrom = -1.0;
    m_gapTime = -1.0;
    m_gapPending = false;
    m_detachedTail = false;
}

void VideoFrameCache::disposeRetired(int limit)
{
    int deleted = 0;
    while (deleted < limit && !m_retired.empty()) {
        auto& oldest = m_retired.front();
        if (oldest.empty()) {
            m_retired.pop_front();
            break;
        }
        dispose(oldest.front());
        oldest.pop_front();
        ++deleted;
    }
}

// True means the frame is no longer the caller's, even when a flush made the cache discard it.
// False leaves it with the caller, who tries again; the sleep of a millisecond paces those tries.
bool VideoFrameCache::push(DecodedVideoFrame* frame, double frameDuration, double playhead)
{
    EngineLock lock(&mutex);
    if (m_flushingFlag.load()) {
        dispose(frame);
        return true;
    }
    disposeRetired(2);
    // After a backward fill gave up the newest frames, the decoder's next
    // picture would follow a hole: it waits for the seek that clears the cache.
    if (m_detachedTail) {
        lock.unlock();
        QThread::msleep(1);
        return false;
    }

    const int held = int(m_frames.size());
    if (m_backwardFlag.load() && m_currentIdx >= 0) {
        // The m_frames before the playhead are the ones played next: none is
        // given up here, and the newest m_end takes at most its share. (With
        // nothing current, after a seek, the frame sought is kept as below.)
        const int after = held - 1 - m_currentIdx;
        // With 10 places and a trailing limit of 7, at most 3 frames are held after the playhead.
        if (after >= m_capacityFrames - m_trailingFrames || !m_freeSlots.tryAcquire(1)) {
            lock.unlock();
            QThread::msleep(1);
            return false;
        }
        storeNewest(frame, frameDuration);
        return true;
    }
    // With nothing current, the oldest frame is given up only when the next
    // one is not after the playhead: the playhead's frame stays.
    const bool oldestBeforePlayhead =
        playhead < 0.0 || held < 2 ||
        (*std::next(m_frames.begin()))->pts <= playhead + lookupTolerance;
    // With a trailing limit of 7, a current index of 8 gives up one frame and the index drops to
    // 7, still naming the same frame.
    if (held > 0 && ((m_currentIdx < 0 && held >= m_capacityFrames && oldestBeforePlayhead) ||
                     m_currentIdx > m_trailingFrames)) {
        m_usedSlots.acquire(1);
        DecodedVideoFrame* oldest = m_frames.front();
        m_frames.pop_front();
        m_bytesTotal -= oldest->bytes;
        m_freeSlots.release(1);
        if (oldest == m_currentFrame)
            m_currentFrame = nullptr;
        dispose(oldest);
        --m_currentIdx;
        if (m_currentIdx < -1)
            m_currentIdx = -1;
    }

    if (!m_freeSlots.tryAcquire(1)) {
        // Waiting outside the lock, so that the display can look frames up
        // (and move the playhead, which frees places) meanwhile.
        lock.unlock();
        QThread::msleep(1);
        return false;
    }
    storeNewest(frame, frameDuration);
    return true;
}

// The caller holds `mutex` and has already acquired a free place. With a gap pending at 2.00, a
// frame at 1.96 changes nothing, while one at 2.08 moves the start of the range to 2.08, although
// older frames stay in the list.
void VideoFrameCache::storeNewest(DecodedVideoFrame* frame, double frameDuration)
{
    frame->serial = ++lastSerial;
    m_frames.push_back(frame);
    m_bytesTotal += frame->bytes;
    // Pictures the decoder had in hand when it passed over the gap's come
    // before it: the unbroken run starts with the first one after it.
    if (m_gapPending && frame->pts > m_gapTime) {
        m_unbrokenFrom = frame->pts;
        m_gapPending = false;
    }
    m_start = std::max(m_frames.front()->pts, m_unbrokenFrom);
    m_end = frame->pts + frameDuration;
    m_usedSlots.release(1);
}

// Returns how many places are free for frames earlier than `before`, or 0 when no fill is wanted:
// not playing backward, nothing current, or the oldest frame already at time 0.
int VideoFrameCache::planBackwardFill(double* before)
{
    EngineLock lock(&mutex);
    if (!m_backwardFlag.load() || m_currentIdx < 0 || m_frames.empty() || m_flushingFlag.load())
        return 0;
    const double oldest = m_frames.front()->pts;
    if (oldest <= lookupTolerance)
        return 0;
    // Newest m_frames beyond the share kept after the playhead make room.
    const int keepAfter = m_capacityFrames - m_trailingFrames;
    // With 10 places, a trailing limit of 7 and the playhead at index 4 of 10 frames, 5 lie after
    // it and the newest 2 are given up.
    while (int(m_frames.size()) - 1 - m_currentIdx > keepAfter) {
        DecodedVideoFrame* newest = m_frames.back();
        if (newest == m_currentFrame)
            break;
        m_usedSlots.acquire(1);
        m_frames.pop_back();
        m_bytesTotal -= newest->bytes;
        m_freeSlots.release(1);
        dispose(newest);
        m_detachedTail = true;
    }
    if (m_frames.size() > 1 && m_detachedTail) {
        // The newest frame kept ends the range as the one after it began.
        const DecodedVideoFrame* last = m_frames.back();
        const double step = last->pts - (*std::prev(m_frames.end(), 2))->pts;
        m_end = last->pts + std::max(step, 0.0);
    }
    *before = oldest;
    return m_freeSlots.available();
}

// Takes over every frame in `run`, which must be in time order, oldest first, and returns how many
// were stored.
int VideoFrameCache::prependRun(std::vector<DecodedVideoFrame*>& run, double before)
{
    EngineLock lock(&mutex);
    // The lock was released since the plan was made: if the front has changed, by a clear or a
    // push, the run would no longer join on to it.
    const bool fits = !m_flushingFlag.load() && !m_frames.empty() &&
                      std::fabs(m_frames.front()->pts - before) <= lookupTolerance;
    int keep = fits ? std::min<int>(int(run.size()), m_freeSlots.available()) : 0;
    if (keep > 0 && !m_freeSlots.tryAcquire(keep))
        keep = 0;
    const int dropped = int(run.size()) - keep;
    // The surplus comes off the old end, so that the rest still adjoins the cached front: of 5
    // frames with 3 places free, the first 2 go.
    for (int i = 0; i < dropped; ++i)
        dispose(run[size_t(i)]);
    for (int i = int(run.size()) - 1; i >= dropped; --i) {
        DecodedVideoFrame* frame = run[size_t(i)];
        // Frames put in front get higher serials than later pictures already cached, so serials
        // identify frames but do not order them.
        frame->serial = ++lastSerial;
        m_frames.push_front(frame);
        m_bytesTotal += frame->bytes;
    }
    run.clear();
    if (keep > 0) {
        // The current frame has moved back by as many places as were filled before it.
        if (m_currentIdx >= 0)
            m_currentIdx += keep;
        m_start = std::max(m_frames.front()->pts, m_unbrokenFrom);
        m_usedSlots.release(keep);
    }
    return keep;
}

bool VideoFrameCache::tailDetached() const
{
    EngineLock lock(&mutex);
    return m_detachedTail;
}

// Takes no lock: the caller must hold `mutex`, also while using the result, since a push may
// dispose of it. With frames at 0, 0.04 and 0.08, time 0.05 picks index 1; a time before them all
// picks the oldest.
DecodedVideoFrame* VideoFrameCache::frameAt(double time)
{
    if (m_frames.empty()) {
        m_currentFrame = nullptr;
        m_currentIdx = -1;
        return nullptr;
    }
    const double limit = time + lookupTolerance;
    int index = 0;
    auto it = m_frames.begin();
    DecodedVideoFrame* chosen = *it;
    for (++it; it != m_frames.end(); ++it) {
        if ((*it)->pts > limit)
            break;
        chosen = *it;
        ++index;
    }
    m_currentFrame = chosen;
    m_currentIdx = index;
    return chosen;
}

bool VideoFrameCache::holdsFrame(int64_t index, double frameRate) const
{
    EngineLock lock(&mutex);
    for (const DecodedVideoFrame* frame : m_frames) {
        // Frame numbers count from 0. The tolerance keeps a product such as 2.9999999, from 0.12 s
        // at 25 frames a second, from being floored to 2.
        const int64_t n = int64_t(std::floor((frame->pts + lookupTolerance) * frameRate));
        if (n == index)
            return true;
        if (n > index)
            return false;
    }
    return false;
}

// Needs `mutex` held, as frameAt() does. Null means either no neighbour on that side or a serial
// no longer cached.
const DecodedVideoFrame* VideoFrameCache::neighbourOf(uint64_t serial, int direction) const
{
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        if ((*it)->serial != serial)
            continue;
        if (direction > 0)
            return ++it == m_frames.end() ? nullptr : *it;
        return it == m_frames.begin() ? nullptr : *--it;
    }
    return nullptr;
}

// Called with `mutex` held, which guards `m_spare`.
void VideoFrameCache::dispose(DecodedVideoFrame* frame)
{
    if (!m_spare)
        m_spare = frame;
    else
        delete frame;
}

DecodedVideoFrame* VideoFrameCache::takeFrame(int bytes, int width, int height, double pts)
{
    DecodedVideoFrame* frame = nullptr;
    {
        EngineLock lock(&mutex);
        // Taking the spare out under the lock makes it this thread's own; freeing and allocating
        // then happen outside the lock.
        std::swap(frame, m_spare);
    }
    if (frame && frame->bytes == bytes) {
        frame->width = width;
        frame->height = height;
        frame->pts = pts;
        // A reused frame still holds its old pixels, and its serial changes only once it is
        // stored.
        return frame;
    }
    delete frame;
    return new DecodedVideoFrame(bytes, width, height, pts);
}

void VideoFrameCache::setEndTime(double time)
{
    EngineLock lock(&mutex);
    // An empty cache has no range to end. A frame stored later sets the end anew.
    if (!m_frames.empty()) {
        m_start = std::max(m_frames.front()->pts, m_unbrokenFrom);
        m_end = time;
    }
}

void VideoFrameCache::markGap(double time)
{
    EngineLock lock(&mutex);
    // When several pictures in a row are passed over, the latest one counts.
    m_gapTime = std::max(m_gapTime, time);
    m_gapPending = true;
}

int VideoFrameCache::frameCount() const
{
    return m_usedSlots.available();
}

int64_t VideoFrameCache::totalBytes() const
{
    EngineLock lock(&mutex);
    return m_bytesTotal;
}

double VideoFrameCache::startTime() const
{
    EngineLock lock(&mutex);
    return m_start;
}

double VideoFrameCache::endTime() const
{
    EngineLock lock(&mutex);
    return m_end;
}

int VideoFrameCache::capacity() const
{
    EngineLock lock(&mutex);
    return m_capacityFrames;
}

int VideoFrameCache::trailing() const
{
    EngineLock lock(&mutex);
    return m_trailingFrames;
}

int VideoFrameCache::currentIndex() const
{
    EngineLock lock(&mutex);
    return m_currentIdx;
}

int VideoFrameCache::retiredCount() const
{
    EngineLock lock(&mutex);
    int total = 0;
    for (const auto& list : m_retired)
        total += int(list.size());
    return total;
}

// Memory held besides the cached frames that totalBytes() counts: the spare and the retired lists.
int64_t VideoFrameCache::retainedBytes() const
{
    EngineLock lock(&mutex);
    int64_t total = m_spare ? m_spare->bytes : 0;
    for (const auto& list : m_retired)
        for (const DecodedVideoFrame* frame : list)
            total += frame->bytes;
    return total;
}
