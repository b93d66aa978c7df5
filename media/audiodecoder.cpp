#include "audiodecoder.h"

#include "mediasource.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

AudioDecoder::AudioDecoder(MediaSource* mediaSource)
    : m_mediaSource(mediaSource), m_frame(av_frame_alloc()),
      m_codecContext(mediaSource->audioCodecContext.get())
{
    if (!m_codecContext)
        return;
    const int outputChannels = std::max(1, mediaSource->outputChannels.load());
    m_inputChannels = m_codecContext->ch_layout.nb_channels;
    m_inputFormat = m_codecContext->sample_fmt;

    AVChannelLayout inLayout{};
    if (m_codecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, m_codecContext->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &m_codecContext->ch_layout);
    // The frames hold exactly outputChannels channels: a stream with more is
    // mixed down, one with fewer spread over the device's channels.
    AVChannelLayout outLayout{};
    if (inLayout.nb_channels == outputChannels)
        av_channel_layout_copy(&outLayout, &inLayout);
    else
        av_channel_layout_default(&outLayout, outputChannels);

    SwrContext* raw = nullptr;
    const int rate = m_codecContext->sample_rate;
    if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                            m_codecContext->sample_fmt, rate, 0, nullptr) >= 0) {
        m_resampler.reset(raw);
        m_resamplerIsReady = swr_init(raw) >= 0;
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
}

AudioDecoder::~AudioDecoder()
{
    av_packet_unref(&m_packet);
}

int AudioDecoder::decode()
{
    MediaSource* source = m_mediaSource;
    if (!m_codecContext || !m_frame)
        return -1;
    if (m_packetSent) {
        // Further frames of the packet sent last.
        const int samples = decodeFrame();
        if (samples >= 0)
            return samples;
        m_packetSent = false;
    }
    for (;;) {
        av_packet_unref(&m_packet);
        if (source->audioPackets.get(m_packet) < 0)
            return 0;
        if (PacketQueue::isEndOfStream(m_packet)) {
            m_packet = AVPacket{};
            if (!(m_codecContext->codec->capabilities & AV_CODEC_CAP_DELAY) || m_drained)
                continue;
            // The codec holds delayed frames: drain them.
            m_drained = true;
            if (avcodec_send_packet(m_codecContext, nullptr) < 0)
                return 0;
            m_packetSent = true;
            return std::max(0, decodeFrame());
        }
        if (PacketQueue::isFlush(m_packet)) {
            m_packet = AVPacket{};
            source->audioFrames.setBlocked(false);
            m_audioClock = 0.0;
            avcodec_flush_buffers(m_codecContext);
            m_drained = false;
            m_packetSent = false;
            return 0;
        }
        if (m_drained) {
            avcodec_flush_buffers(m_codecContext);
            m_drained = false;
        }
        if (m_packet.pts != AV_NOPTS_VALUE && source->audioStream)
            m_audioClock = double(m_packet.pts) * av_q2d(source->audioStream->time_base) -
                           source->audioTimeOrigin;
        const int sent = avcodec_send_packet(m_codecContext, &m_packet);
        av_packet_unref(&m_packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            // A damaged packet is given up, and reported once: a damaged
            // stream fails packet after packet.
            if (!m_failureReported)
                FailureLog::report(QStringLiteral("decode audio of"), source->filename,
                                   ffmpeg::errorText(sent));
            m_failureReported = true;
            return -1;
        }
        m_packetSent = true;
        const int samples = decodeFrame();
        if (samples < 0)
            m_packetSent = false;
        return samples;
    }
}

// Takes one decoded frame from the codec, converts and pushes it. The sample
// count, or -1 when the codec has none ready.
int AudioDecoder::decodeFrame()
{
    if (avcodec_receive_frame(m_codecContext, m_frame.get()) < 0)
        return -1;
    MediaSource* source = m_mediaSource;
    if (m_frame->best_effort_timestamp != AV_NOPTS_VALUE && source->audioStream)
        m_audioClock =
            double(m_frame->best_effort_timestamp) * av_q2d(source->audioStream->time_base) -
            source->audioTimeOrigin;
    const int samples = m_frame->nb_samples;
    if (m_frame->ch_layout.nb_channels != m_inputChannels || m_frame->format != m_inputFormat) {
        // Converting it with the set-up of the stream would read outside the
        // frame's planes: a damaged stream that changed its layout is dropped
        // frame by frame, like a packet that does not decode.
        av_frame_unref(m_frame.get());
        return samples;
    }
    convertAndPush(samples);
    if (m_codecContext->sample_rate > 0)
        m_audioClock += double(samples) / m_codecContext->sample_rate;
    av_frame_unref(m_frame.get());
    return samples;
}

void AudioDecoder::convertAndPush(int sampleCount)
{
    MediaSource* source = m_mediaSource;
    const int outputChannels = std::max(1, source->outputChannels.load());
    auto* decoded = new DecodedAudioFrame(sampleCount * outputChannels, sampleCount, m_audioClock);
    if (m_resamplerIsReady) {
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(decoded->samples)};
        swr_convert(m_resampler.get(), out, sampleCount,
                    const_cast<const uint8_t**>(m_frame->extended_data), sampleCount);
    } else {
        convertByHand(m_frame.get(), source->channels, source->planar != 0, source->bytesPerSample,
                      outputChannels, decoded->samples);
    }
    // Sound is kept as far back as the video cache reaches, for the slices of
    // backward steps. With no frames cached (audio-only media, or video that
    // cannot be decoded) nothing would ever be given up, and a long file would
    // pile up in memory: a second behind the playhead is kept then.
    const double trimTime = source->videoFrames.frameCount() > 0
                                ? source->videoFrames.startTime() - source->codecDelay
                                : source->clockTime(false);
    source->audioFrames.push(decoded, source->sampleRate, trimTime);
}

void AudioDecoder::convertByHand(const AVFrame* frame, int channels, bool planar,
                                 int bytesPerSample, int outputChannels, int16_t* out)
{
    if (bytesPerSample != 1 && bytesPerSample != 2 && bytesPerSample != 4)
        return;
    const int samples = frame->nb_samples;
    const int kept = std::min(channels, outputChannels);
    for (int s = 0; s < samples; ++s) {
        for (int c = 0; c < kept; ++c) {
            const uint8_t* plane = planar ? frame->extended_data[c] : frame->extended_data[0];
            const int index = planar ? s : s * channels + c;
            int16_t value = 0;
            if (bytesPerSample == 1) {
                value = int16_t((plane[index] << 8) ^ 0x8000);
            } else if (bytesPerSample == 2) {
                std::memcpy(&value, plane + index * 2, 2);
            } else {
                float sample;
                std::memcpy(&sample, plane + index * 4, 4);
                const float scaled = std::min(32767.0f, std::max(-32768.0f, sample * 32767.0f));
                value = int16_t(scaled);
            }
            out[s * outputChannels + c] = value;
        }
    }
}
