#include "videoframecache.h"

#include "enginelock.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {
std::atomic<uint64_t> lastSerial{0};
}

DecodedVideoFrame::DecodedVideoFrame(const uint8_t* pixels, int bytes, int width, int height,
                                     double pts)
    : data(new uint8_t[bytes > 0 ? bytes : 0]()), bytes(bytes > 0 ? bytes : 0), width(width),
      height(height), pts(pts)
{
    if (pixels && this->bytes > 0)
        std::memcpy(data, pixels, size_t(this->bytes));
}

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
    delete spare;
    for (DecodedVideoFrame* frame : frames)
        delete frame;
    for (auto& list : retired)
        for (DecodedVideoFrame* frame : list)
            delete frame;
}

static_assert(VideoFrameCache::initialCapacity ==
                      VideoFrameCache::smallestBudget / (800 * 600 * 3) &&
                  VideoFrameCache::initialTrailing == VideoFrameCache::initialCapacity * 7 / 10,
              "the initial limits are those setLimits gives the smallest budget");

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
    if (frameCapacity > 1000000)
        frameCapacity = 1000000;
    capacityFrames = int(frameCapacity);
    trailingFrames = int(float(capacityFrames) * trailingPct);
    if (capacityFrames - trailingFrames < 2)
        trailingFrames = capacityFrames - 2;
    clearLocked();
}

void VideoFrameCache::clear()
{
    EngineLock lock(&mutex);
    clearLocked();
}

void VideoFrameCache::clearLocked()
{
    if (!frames.empty()) {
        retired.push_back(std::move(frames));
        frames.clear();
    }
    const int used = usedSlots.available();
    usedSlots.acquire(used);
    const int free = freeSlots.available();
    if (free < capacityFrames)
        freeSlots.release(capacityFrames - free);
    else if (free > capacityFrames)
        freeSlots.acquire(free - capacityFrames);
    currentFrame = nullptr;
    currentIdx = -1;
    bytesTotal = 0;
    start = 0.0;
    end = 0.0;
    unbrokenFrom = -1.0;
    gapTime = -1.0;
    gapPending = false;
}

void VideoFrameCache::disposeRetired(int limit)
{
    int deleted = 0;
    while (deleted < limit && !retired.empty()) {
        auto& oldest = retired.front();
        if (oldest.empty()) {
            retired.pop_front();
            break;
        }
        dispose(oldest.front());
        oldest.pop_front();
        ++deleted;
    }
}

bool VideoFrameCache::push(DecodedVideoFrame* frame, double frameDuration, double playhead)
{
    EngineLock lock(&mutex);
    if (flushingFlag.load()) {
        dispose(frame);
        return true;
    }
    disposeRetired(2);

    const int held = int(frames.size());
    // With nothing current, the oldest frame is given up only when the next
    // one is not after the playhead: the playhead's frame stays.
    const bool oldestBeforePlayhead =
        playhead < 0.0 || held < 2 ||
        (*std::next(frames.begin()))->pts <= playhead + lookupTolerance;
    if (held > 0 && ((currentIdx < 0 && held >= capacityFrames && oldestBeforePlayhead) ||
                     currentIdx > trailingFrames)) {
        usedSlots.acquire(1);
        DecodedVideoFrame* oldest = frames.front();
        frames.pop_front();
        bytesTotal -= oldest->bytes;
        freeSlots.release(1);
        if (oldest == currentFrame)
            currentFrame = nullptr;
        dispose(oldest);
        --currentIdx;
        if (currentIdx < -1)
            currentIdx = -1;
    }

    if (!freeSlots.tryAcquire(1)) {
        // Waiting outside the lock, so that the display can look frames up
        // (and move the playhead, which frees places) meanwhile.
        lock.unlock();
        QThread::msleep(1);
        return false;
    }
    frame->serial = ++lastSerial;
    frames.push_back(frame);
    bytesTotal += frame->bytes;
    // Pictures the decoder had in hand when it passed over the gap's come
    // before it: the unbroken run starts with the first one after it.
    if (gapPending && frame->pts > gapTime) {
        unbrokenFrom = frame->pts;
        gapPending = false;
    }
    start = std::max(frames.front()->pts, unbrokenFrom);
    end = frame->pts + frameDuration;
    usedSlots.release(1);
    return true;
}

DecodedVideoFrame* VideoFrameCache::frameAt(double time)
{
    if (frames.empty()) {
        currentFrame = nullptr;
        currentIdx = -1;
        return nullptr;
    }
    const double limit = time + lookupTolerance;
    int index = 0;
    auto it = frames.begin();
    DecodedVideoFrame* chosen = *it;
    for (++it; it != frames.end(); ++it) {
        if ((*it)->pts > limit)
            break;
        chosen = *it;
        ++index;
    }
    currentFrame = chosen;
    currentIdx = index;
    return chosen;
}

bool VideoFrameCache::holdsFrame(int64_t index, double frameRate) const
{
    EngineLock lock(&mutex);
    for (const DecodedVideoFrame* frame : frames) {
        const int64_t n = int64_t(std::floor((frame->pts + lookupTolerance) * frameRate));
        if (n == index)
            return true;
        if (n > index)
            return false;
    }
    return false;
}

const DecodedVideoFrame* VideoFrameCache::neighbourOf(uint64_t serial, int direction) const
{
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        if ((*it)->serial != serial)
            continue;
        if (direction > 0)
            return ++it == frames.end() ? nullptr : *it;
        return it == frames.begin() ? nullptr : *--it;
    }
    return nullptr;
}

void VideoFrameCache::dispose(DecodedVideoFrame* frame)
{
    if (!spare)
        spare = frame;
    else
        delete frame;
}

DecodedVideoFrame* VideoFrameCache::takeFrame(int bytes, int width, int height, double pts)
{
    DecodedVideoFrame* frame = nullptr;
    {
        EngineLock lock(&mutex);
        std::swap(frame, spare);
    }
    if (frame && frame->bytes == bytes) {
        frame->width = width;
        frame->height = height;
        frame->pts = pts;
        return frame;
    }
    delete frame;
    return new DecodedVideoFrame(bytes, width, height, pts);
}

void VideoFrameCache::setEndTime(double time)
{
    EngineLock lock(&mutex);
    if (!frames.empty()) {
        start = std::max(frames.front()->pts, unbrokenFrom);
        end = time;
    }
}

void VideoFrameCache::markGap(double time)
{
    EngineLock lock(&mutex);
    gapTime = std::max(gapTime, time);
    gapPending = true;
}

int VideoFrameCache::frameCount() const
{
    return usedSlots.available();
}

int64_t VideoFrameCache::totalBytes() const
{
    EngineLock lock(&mutex);
    return bytesTotal;
}

double VideoFrameCache::startTime() const
{
    EngineLock lock(&mutex);
    return start;
}

double VideoFrameCache::endTime() const
{
    EngineLock lock(&mutex);
    return end;
}

int VideoFrameCache::capacity() const
{
    EngineLock lock(&mutex);
    return capacityFrames;
}

int VideoFrameCache::trailing() const
{
    EngineLock lock(&mutex);
    return trailingFrames;
}

int VideoFrameCache::currentIndex() const
{
    EngineLock lock(&mutex);
    return currentIdx;
}

int VideoFrameCache::retiredCount() const
{
    EngineLock lock(&mutex);
    int total = 0;
    for (const auto& list : retired)
        total += int(list.size());
    return total;
}

int64_t VideoFrameCache::retainedBytes() const
{
    EngineLock lock(&mutex);
    int64_t total = spare ? spare->bytes : 0;
    for (const auto& list : retired)
        for (const DecodedVideoFrame* frame : list)
            total += frame->bytes;
    return total;
}
