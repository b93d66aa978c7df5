// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"

class MediaSource;

// Decodes the source's audio packets into its AudioFrameBuffer as interleaved
// signed 16-bit samples at the stream's sample rate with the source's
// `outputChannels`. Lives on the audio thread, which alone calls it; it borrows
// the source and the source's audio codec context. Construct it after
// `outputChannels` is set.
class AudioDecoder
{
public:
    explicit AudioDecoder(MediaSource* mediaSource);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // The sample-frame count of the frame decoded (0 or more); 0 when the queue
    // was empty or a marker was handled; -1 when the packet yielded no frame.
    int decode();

    // False when the resampler could not start and samples are converted by hand.
    bool resamplerReady() const { return m_resamplerIsReady; }

    // The conversion used without a resampler, from `m_frame` in stream order:
    // 1-byte unsigned, 2-byte signed and 4-byte float samples; channels at or
    // above `outputChannels` are dropped; other sample sizes leave `out`
    // untouched (silence). `out` holds frame->nb_samples x outputChannels values.
    static void convertByHand(const AVFrame* frame, int channels, bool planar, int bytesPerSample,
                              int outputChannels, int16_t* out);

private:
    int decodeFrame();
    void convertAndPush(int sampleCount);

    MediaSource* m_mediaSource;
    AVPacket m_packet{};
    ffmpeg::FramePtr m_frame;
    AVCodecContext* m_codecContext; // not owned: the source's audio codec context
    ffmpeg::ResamplerPtr m_resampler;
    bool m_resamplerIsReady = false;
    double m_audioClock = 0.0; // seconds: time of the next decoded frame
    bool m_packetSent = false; // the current packet went to the codec; frames are being taken
    bool m_drained = false;
    bool m_failureReported = false; // a packet failed to decode and was reported
    // The sample layout the resampler and the hand conversion were set up for;
    // a frame of another layout (a damaged stream) is not converted.
    int m_inputChannels = 0;
    int m_inputFormat = -1; // AVSampleFormat
};
