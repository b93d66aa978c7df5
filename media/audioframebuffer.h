// Where this fits: docs/architecture.md
#pragma once

#include <QMutex>
#include <atomic>
#include <cstdint>
#include <deque>

// One decoded audio frame as interleaved signed 16-bit samples, at the
// stream's sample rate with the output device's channel count. Owned by the
// AudioFrameBuffer.
class DecodedAudioFrame
{
public:
    // Allocates `size` int16 values (sample frames x channels), cleared.
    // `pts` in seconds: time of the first sample frame.
    DecodedAudioFrame(int size, int sampleFrames, double pts);
    ~DecodedAudioFrame();
    DecodedAudioFrame(const DecodedAudioFrame&) = delete;
    DecodedAudioFrame& operator=(const DecodedAudioFrame&) = delete;

    int16_t* samples = nullptr; // owned
    int size = 0;               // int16 values in `samples`
    int sampleFrames = 0;
    double pts = 0.0; // seconds
};

// The decoded audio that belongs to the cached video, plus one second before it.
//
// Threads: the audio thread pushes, and clears it on an unload; the audio
// device callback reads and resets the read position; the reader thread clears
// it and sets `blocked` on a seek; the GUI thread reads totalSamples() for
// statistics. Everything is under
// `m_mutex` except `blocked`, which is atomic. read() allocates nothing and only
// waits for `m_mutex`, which pushes hold briefly.
//
// The read position moves on continuously from one read to the next inside a
// frame; the time is consulted only when a new frame is needed, to jump forward
// or to skip the lagging start of a frame (drift correction).
class AudioFrameBuffer
{
public:
    AudioFrameBuffer();
    ~AudioFrameBuffer();
    AudioFrameBuffer(const AudioFrameBuffer&) = delete;
    AudioFrameBuffer& operator=(const AudioFrameBuffer&) = delete;

    // Takes ownership of `frame` (deleted at once while blocked). Removes the
    // oldest frame when `trimTime` (seconds) lies more than one second after it.
    // sampleRate in Hz. Always true.
    bool push(DecodedAudioFrame* frame, int sampleRate, double trimTime);
    // Writes `frameCount` sample frames of `channels` interleaved values into
    // `out` for playback time `time` (seconds, of the first sample frame),
    // scaled by `volume` and clipped to 16 bits; silence where there is no audio.
    // Returns `frameCount`.
    int read(int16_t* out, int frameCount, int channels, int sampleRate, double time,
             double volume);
    // Copies the `frameCount` sample frames that start at `time` (seconds)
    // into `out`, `channels` interleaved values each, unscaled; silence where
    // the buffer holds no sound. Sample-exact and independent of read()'s
    // position, for a caller that keeps its own (the sound played at other
    // speeds and backward). Allocates nothing.
    void copyAt(double time, int16_t* out, int frameCount, int channels, int sampleRate) const;
    // The next read locates its position from its time again.
    void resetRead();
    // Deletes every frame; `blocked` keeps its value.
    void clear();

    int count() const;
    int totalSamples() const; // int16 values, not bytes
    double firstTime() const;
    double endTime() const;

    // Whether a frame that starts later than the time read waits for its time,
    // with silence before it, instead of playing at once (off by default: a
    // movie's sound plays from its first frame). For a sound file placed at an
    // offset from the pictures; set before the first read.
    void setWaitForLateFrames(bool on) { m_waitLate.store(on); }

    bool blocked() const { return m_blockedFlag.load(); }
    void setBlocked(bool on) { m_blockedFlag.store(on); }

private:
    bool takeNextFrame(double time, int sampleRate);

    mutable QMutex m_mutex;
    std::deque<DecodedAudioFrame*> m_frames; // oldest first, owned
    int m_frameTotal = 0;                    // `count`
    int m_samplesTotal = 0;                  // `totalSamples`
    double m_first = 0.0;                    // `firstTime`
    double m_end = 0.0;                      // `endTime`
    DecodedAudioFrame* m_currentFrame = nullptr;
    int m_currentIndex = -1;
    const int16_t* m_currentSamples = nullptr;
    double m_currentPts = 0.0;
    int m_remaining = 0;
    int m_silenceFrames = 0; // to play before m_currentFrame, which starts after the time read
    int m_written = 0;
    int m_syncCount = 0;
    double m_syncSum = 0.0;
    std::atomic<bool> m_blockedFlag{false};
    std::atomic<bool> m_waitLate{false};
};
