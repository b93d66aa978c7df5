#include "audioframebuffer.h"

#include "enginelock.h"

#include <algorithm>
#include <cstring>

DecodedAudioFrame::DecodedAudioFrame(int size, int sampleFrames, double pts)
    : samples(new int16_t[size > 0 ? size : 0]()), size(size > 0 ? size : 0),
      sampleFrames(sampleFrames), pts(pts)
{
}

DecodedAudioFrame::~DecodedAudioFrame()
{
    delete[] samples;
}

AudioFrameBuffer::AudioFrameBuffer() = default;

AudioFrameBuffer::~AudioFrameBuffer()
{
    clear();
}

bool AudioFrameBuffer::push(DecodedAudioFrame* frame, int sampleRate, double trimTime)
{
    if (blockedFlag.load()) {
        delete frame;
        return true;
    }
    // The output callback takes the lock for every buffer it fills: the oldest
    // frame is freed after it is let go, so that the callback never waits on
    // the heap.
    DecodedAudioFrame* oldest = nullptr;
    EngineLock lock(&mutex);
    if (!frames.empty() && trimTime > first + 1.0) {
        oldest = frames.front();
        frames.pop_front();
        samplesTotal -= oldest->size;
        if (oldest == currentFrame) {
            // The reader abandons the rest of it and locates its position again.
            currentFrame = nullptr;
            currentSamples = nullptr;
        }
        currentIndex = std::max(currentIndex - 1, -1);
    }
    frames.push_back(frame);
    frameTotal = int(frames.size());
    samplesTotal += frame->size;
    first = frames.front()->pts;
    end = sampleRate > 0 ? double(frame->sampleFrames) / sampleRate + frame->pts : frame->pts;
    lock.unlock();
    delete oldest;
    return true;
}

// Chooses the frame to read next for the sample frame at `time`; false (with
// nothing chosen) when the buffer holds no further frame.
bool AudioFrameBuffer::takeNextFrame(double time, int sampleRate)
{
    if (frames.empty())
        return false;
    ++currentIndex;
    if (currentIndex >= frameTotal) {
        // The index stays advanced: after an underrun of k reads the next k
        // frames to arrive are passed over, which keeps sound in step with the clock.
        return false;
    }
    const double t = double(written) / sampleRate + time;
    while (currentIndex + 1 < frameTotal && !(frames[size_t(currentIndex + 1)]->pts > t))
        ++currentIndex;
    currentFrame = frames[size_t(currentIndex)];
    currentSamples = currentFrame->samples;
    currentPts = currentFrame->pts;
    remaining = currentFrame->sampleFrames;

    const double diff = t - currentPts;
    if (diff < 0.01) {
        syncSum = 0.0;
        syncCount = 0;
    } else {
        if (syncCount <= 0) {
            syncSum = diff + syncSum * 0.01;
            ++syncCount;
        } else {
            syncSum = diff;
            syncCount = 1;
        }
        // A skip longer than the frame uses the frame up; clamped first, since a
        // lag of hours would not fit an int.
        if (syncSum > 0.01)
            remaining -= int(std::min(syncSum * sampleRate, double(remaining)));
    }
    return true;
}

int AudioFrameBuffer::read(int16_t* out, int frameCount, int channels, int sampleRate, double time,
                           double volume)
{
    if (frameCount <= 0 || channels <= 0)
        return 0;
    EngineLock lock(&mutex);
    written = 0;
    if (sampleRate <= 0) {
        std::memset(out, 0, sizeof(int16_t) * size_t(frameCount) * size_t(channels));
        return frameCount;
    }
    while (written < frameCount) {
        if (remaining <= 0 || currentIndex < 0 || !currentFrame) {
            if (currentIndex < 0 || !currentFrame)
                remaining = 0;
            if (!takeNextFrame(time, sampleRate)) {
                std::memset(out + size_t(written) * size_t(channels), 0,
                            sizeof(int16_t) * size_t(frameCount - written) * size_t(channels));
                written = frameCount;
                break;
            }
            continue;
        }
        // The frame holds outputChannels values per sample frame; a caller with
        // another channel count gets as many as fit, the rest silent.
        const int frameChannels =
            currentFrame->sampleFrames > 0 ? currentFrame->size / currentFrame->sampleFrames : 0;
        int16_t* target = out + size_t(written) * size_t(channels);
        const int16_t* source =
            currentSamples + size_t(currentFrame->sampleFrames - remaining) * size_t(frameChannels);
        const int n = std::min(remaining, frameCount - written);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                double value = c < frameChannels ? source[c] * volume : 0.0;
                value = std::min(32767.0, std::max(-32768.0, value));
                target[c] = int16_t(value);
            }
            target += channels;
            source += frameChannels;
        }
        written += n;
        remaining -= n;
    }
    return frameCount;
}

void AudioFrameBuffer::resetRead()
{
    EngineLock lock(&mutex);
    remaining = 0;
    currentIndex = -1;
}

void AudioFrameBuffer::clear()
{
    EngineLock lock(&mutex);
    for (DecodedAudioFrame* frame : frames)
        delete frame;
    frames.clear();
    frameTotal = 0;
    samplesTotal = 0;
    first = 0.0;
    end = 0.0;
    currentFrame = nullptr;
    currentIndex = -1;
    currentSamples = nullptr;
    currentPts = 0.0;
    remaining = 0;
    written = 0;
    syncCount = 0;
    syncSum = 0.0;
}

int AudioFrameBuffer::count() const
{
    EngineLock lock(&mutex);
    return frameTotal;
}

int AudioFrameBuffer::totalSamples() const
{
    EngineLock lock(&mutex);
    return samplesTotal;
}

double AudioFrameBuffer::firstTime() const
{
    EngineLock lock(&mutex);
    return first;
}

double AudioFrameBuffer::endTime() const
{
    EngineLock lock(&mutex);
    return end;
}
