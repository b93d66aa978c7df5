#include "audioframebuffer.h"

#include "enginelock.h"

#include <algorithm>
#include <cmath>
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
    if (m_blockedFlag.load()) {
        delete frame;
        return true;
    }
    // The output callback takes the lock for every buffer it fills: the oldest
    // frame is freed after it is let go, so that the callback never waits on
    // the heap.
    DecodedAudioFrame* oldest = nullptr;
    EngineLock lock(&m_mutex);
    if (!m_frames.empty() && trimTime > m_first + 1.0) {
        oldest = m_frames.front();
        m_frames.pop_front();
        m_samplesTotal -= oldest->size;
        if (oldest == m_currentFrame) {
            // The reader abandons the rest of it and locates its position again.
            m_currentFrame = nullptr;
            m_currentSamples = nullptr;
        }
        m_currentIndex = std::max(m_currentIndex - 1, -1);
    }
    m_frames.push_back(frame);
    m_frameTotal = int(m_frames.size());
    m_samplesTotal += frame->size;
    m_first = m_frames.front()->pts;
    m_end = sampleRate > 0 ? double(frame->sampleFrames) / sampleRate + frame->pts : frame->pts;
    lock.unlock();
    delete oldest;
    return true;
}

// Chooses the frame to read next for the sample frame at `time`; false (with
// nothing chosen) when the buffer holds no further frame.
bool AudioFrameBuffer::takeNextFrame(double time, int sampleRate)
{
    if (m_frames.empty())
        return false;
    ++m_currentIndex;
    if (m_currentIndex >= m_frameTotal) {
        // The index stays advanced: after an underrun of k reads the next k
        // frames to arrive are passed over, which keeps sound in step with the clock.
        return false;
    }
    const double t = double(m_written) / sampleRate + time;
    while (m_currentIndex + 1 < m_frameTotal && !(m_frames[size_t(m_currentIndex + 1)]->pts > t))
        ++m_currentIndex;
    m_currentFrame = m_frames[size_t(m_currentIndex)];
    m_currentSamples = m_currentFrame->samples;
    m_currentPts = m_currentFrame->pts;
    m_remaining = m_currentFrame->sampleFrames;

    const double diff = t - m_currentPts;
    // With waitForLateFrames, a frame that starts later than the time read (a
    // sound file whose time 0 comes after frame 1) is preceded by silence until
    // its time, rather than played early.
    m_silenceFrames =
        m_waitLate.load() && diff < -0.01 ? int(std::min(-diff, 3600.0) * sampleRate) : 0;
    if (diff < 0.01) {
        m_syncSum = 0.0;
        m_syncCount = 0;
    } else {
        if (m_syncCount <= 0) {
            m_syncSum = diff + m_syncSum * 0.01;
            ++m_syncCount;
        } else {
            m_syncSum = diff;
            m_syncCount = 1;
        }
        // A skip longer than the frame uses the frame up; clamped first, since a
        // lag of hours would not fit an int.
        if (m_syncSum > 0.01)
            m_remaining -= int(std::min(m_syncSum * sampleRate, double(m_remaining)));
    }
    return true;
}

int AudioFrameBuffer::read(int16_t* out, int frameCount, int channels, int sampleRate, double time,
                           double volume)
{
    if (frameCount <= 0 || channels <= 0)
        return 0;
    EngineLock lock(&m_mutex);
    m_written = 0;
    if (sampleRate <= 0) {
        std::memset(out, 0, sizeof(int16_t) * size_t(frameCount) * size_t(channels));
        return frameCount;
    }
    while (m_written < frameCount) {
        if (m_remaining <= 0 || m_currentIndex < 0 || !m_currentFrame) {
            if (m_currentIndex < 0 || !m_currentFrame)
                m_remaining = 0;
            if (!takeNextFrame(time, sampleRate)) {
                std::memset(out + size_t(m_written) * size_t(channels), 0,
                            sizeof(int16_t) * size_t(frameCount - m_written) * size_t(channels));
                m_written = frameCount;
                break;
            }
            continue;
        }
        if (m_silenceFrames > 0) {
            const int n = std::min(m_silenceFrames, frameCount - m_written);
            std::memset(out + size_t(m_written) * size_t(channels), 0,
                        sizeof(int16_t) * size_t(n) * size_t(channels));
            m_written += n;
            m_silenceFrames -= n;
            continue;
        }
        // The frame holds outputChannels values per sample frame; a caller with
        // another channel count gets as many as fit, the rest silent.
        const int frameChannels = m_currentFrame->sampleFrames > 0
                                      ? m_currentFrame->size / m_currentFrame->sampleFrames
                                      : 0;
        int16_t* target = out + size_t(m_written) * size_t(channels);
        const int16_t* source =
            m_currentSamples +
            size_t(m_currentFrame->sampleFrames - m_remaining) * size_t(frameChannels);
        const int n = std::min(m_remaining, frameCount - m_written);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                double value = c < frameChannels ? source[c] * volume : 0.0;
                value = std::min(32767.0, std::max(-32768.0, value));
                target[c] = int16_t(value);
            }
            target += channels;
            source += frameChannels;
        }
        m_written += n;
        m_remaining -= n;
    }
    return frameCount;
}

void AudioFrameBuffer::copyAt(double time, int16_t* out, int frameCount, int channels,
                              int sampleRate) const
{
    if (frameCount <= 0 || channels <= 0)
        return;
    std::memset(out, 0, sizeof(int16_t) * size_t(frameCount) * size_t(channels));
    if (sampleRate <= 0)
        return;
    EngineLock lock(&m_mutex);
    // The frames lie in time order; start at the last one that begins at or
    // before `time` (half a sample frame of slack for rounded times).
    const double slack = 0.5 / sampleRate;
    auto it =
        std::upper_bound(m_frames.begin(), m_frames.end(), time + slack,
                         [](double t, const DecodedAudioFrame* frame) { return t < frame->pts; });
    if (it != m_frames.begin())
        --it;
    int done = 0;
    for (; it != m_frames.end() && done < frameCount; ++it) {
        const DecodedAudioFrame* frame = *it;
        const double at = time + double(done) / sampleRate;
        // Sample frames of `out` before this frame begins stay silent.
        long long offset = std::llround((at - frame->pts) * sampleRate);
        if (offset < 0) {
            done += int(std::min<long long>(-offset, frameCount - done));
            offset = 0;
        }
        if (offset >= frame->sampleFrames || done >= frameCount)
            continue;
        const int frameChannels = frame->size / std::max(1, frame->sampleFrames);
        const int n = int(std::min<long long>(frame->sampleFrames - offset, frameCount - done));
        const int16_t* source = frame->samples + size_t(offset) * size_t(frameChannels);
        int16_t* target = out + size_t(done) * size_t(channels);
        const int kept = std::min(channels, frameChannels);
        for (int i = 0; i < n; ++i) {
            std::memcpy(target, source, sizeof(int16_t) * size_t(kept));
            target += channels;
            source += frameChannels;
        }
        done += n;
    }
}

void AudioFrameBuffer::resetRead()
{
    EngineLock lock(&m_mutex);
    m_remaining = 0;
    m_currentIndex = -1;
    m_silenceFrames = 0;
}

void AudioFrameBuffer::clear()
{
    EngineLock lock(&m_mutex);
    for (DecodedAudioFrame* frame : m_frames)
        delete frame;
    m_frames.clear();
    m_frameTotal = 0;
    m_samplesTotal = 0;
    m_first = 0.0;
    m_end = 0.0;
    m_currentFrame = nullptr;
    m_currentIndex = -1;
    m_currentSamples = nullptr;
    m_currentPts = 0.0;
    m_remaining = 0;
    m_silenceFrames = 0;
    m_written = 0;
    m_syncCount = 0;
    m_syncSum = 0.0;
}

int AudioFrameBuffer::count() const
{
    EngineLock lock(&m_mutex);
    return m_frameTotal;
}

int AudioFrameBuffer::totalSamples() const
{
    EngineLock lock(&m_mutex);
    return m_samplesTotal;
}

double AudioFrameBuffer::firstTime() const
{
    EngineLock lock(&m_mutex);
    return m_first;
}

double AudioFrameBuffer::endTime() const
{
    EngineLock lock(&m_mutex);
    return m_end;
}
