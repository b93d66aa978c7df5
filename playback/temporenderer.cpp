#include "temporenderer.h"

#include "audioframebuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Beyond this (wall seconds) the sound is out of step with the clock by more
// than a turn of the callback can explain: start afresh at the clock.
constexpr double restartLag = 0.15;
// A smoothed lag beyond this (wall seconds) moves the read position, by at
// most `correctionStep` at a time: a jump heard is a jump in the timing.
constexpr double correctedLag = 0.003;
constexpr double correctionStep = 0.002;
// Renders averaged before a correction.
constexpr int lagWindow = 16;

} // namespace

TempoRenderer::TempoRenderer() = default;

TempoRenderer::~TempoRenderer()
{
    freeGraph();
    av_frame_free(&m_frame);
}

void TempoRenderer::configure(int sampleRate, int channels)
{
    freeGraph();
    m_sampleRate = sampleRate;
    m_channels = std::max(1, channels);
    m_running = false;
    // Room for the output of a few large device buffers, so that the callback
    // rarely grows it.
    m_pending.assign(size_t(m_channels) * 65536, 0);
    m_pendingFrames = 0;
    m_chunk.assign(size_t(m_channels) * chunkFrames, 0);
    if (!m_frame)
        m_frame = av_frame_alloc();
}

// The rate atempo is told. It picks its window from the rate alone (about
// 1/24 s); told half the rate, it works in windows of about 21 ms of real
// sound instead of 43, which places a sound's start twice as closely at
// once (a burst of a clip lands within a few milliseconds of its time at
// 0.5x and 2x) and is still long enough for voices. Nothing else of the
// filter depends on the rate.
int TempoRenderer::filterRate() const
{
    return m_sampleRate / 2;
}

void TempoRenderer::freeGraph()
{
    avfilter_graph_free(&m_graph);
    m_graphIn = nullptr;
    m_graphOut = nullptr;
}

bool TempoRenderer::buildGraph(double speed)
{
    freeGraph();
    if (speed == 1.0)
        return true; // reversed only: nothing to stretch
    m_graph = avfilter_graph_alloc();
    if (!m_graph)
        return false;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, m_channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    char args[256];
    std::snprintf(args, sizeof args,
                  "sample_rate=%d:sample_fmt=s16:channel_layout=%s:time_base=1/%d", filterRate(),
                  layoutName, filterRate());
    if (avfilter_graph_create_filter(&m_graphIn, avfilter_get_by_name("abuffer"), "in", args,
                                     nullptr, m_graph) < 0 ||
        avfilter_graph_create_filter(&m_graphOut, avfilter_get_by_name("abuffersink"), "out",
                                     nullptr, nullptr, m_graph) < 0) {
        freeGraph();
        return false;
    }
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
    av_opt_set_int_list(m_graphOut, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                        AV_OPT_SEARCH_CHILDREN);

    // atempo takes 0.5 ... 100; below 0.5 two of them share the factor.
    const int stages = speed < 0.5 ? 2 : 1;
    const double factor = stages == 2 ? std::sqrt(speed) : speed;
    // Each atempo's output starts half its window into what it was fed (its
    // window: the power of two at or above a 24th of the rate it is told,
    // 1024 sample frames at 48 kHz); the second one's half window is of the
    // first one's output, `factor` sound frames each.
    int window = 1;
    while (window < filterRate() / 24)
        window *= 2;
    m_filterLead = window / 2.0 / m_sampleRate * (stages == 2 ? 1.0 + factor : 1.0);
    AVFilterContext* previous = m_graphIn;
    for (int i = 0; i < stages; ++i) {
        AVFilterContext* stage = nullptr;
        char tempo[32];
        std::snprintf(tempo, sizeof tempo, "tempo=%.9f", factor);
        char name[16];
        std::snprintf(name, sizeof name, "tempo%d", i);
        if (avfilter_graph_create_filter(&stage, avfilter_get_by_name("atempo"), name, tempo,
                                         nullptr, m_graph) < 0 ||
            avfilter_link(previous, 0, stage, 0) < 0) {
            freeGraph();
            return false;
        }
        previous = stage;
    }
    if (avfilter_link(previous, 0, m_graphOut, 0) < 0 ||
        avfilter_graph_config(m_graph, nullptr) < 0) {
        freeGraph();
        return false;
    }
    return true;
}

void TempoRenderer::start(double clock, double speed, int direction)
{
    m_speed = speed;
    m_direction = direction < 0 ? -1 : 1;
    m_filterLead = 0.0;
    m_fedFrames = 0;
    m_playedFrames = 0;
    m_pendingFrames = 0;
    m_smoothedLag = 0.0;
    m_lagSamples = 0;
    // atempo keeps what it was fed and cannot be emptied: a fresh start is a
    // fresh graph. Its lead is made up by reading from that much earlier.
    m_running = buildGraph(speed);
    m_readTime = clock - m_direction * m_filterLead;
}

double TempoRenderer::outputTime() const
{
    // What was fed and not yet handed out (inside the filter or pending here)
    // is sound before the read position, in input sample frames.
    const double queued = double(m_fedFrames) - double(m_playedFrames) * m_speed;
    return m_readTime - m_direction * (queued / m_sampleRate - m_filterLead);
}

double TempoRenderer::lag(double clock) const
{
    if (!m_running || m_sampleRate <= 0)
        return 0.0;
    return (clock - outputTime()) * m_direction;
}

void TempoRenderer::appendOutput(const int16_t* samples, int frames)
{
    const size_t needed = size_t(m_pendingFrames + frames) * size_t(m_channels);
    if (m_pending.size() < needed)
        m_pending.resize(needed);
    std::memcpy(m_pending.data() + size_t(m_pendingFrames) * size_t(m_channels), samples,
                sizeof(int16_t) * size_t(frames) * size_t(m_channels));
    m_pendingFrames += frames;
}

void TempoRenderer::feedChunk(const AudioFrameBuffer& sound)
{
    const double chunkSeconds = double(chunkFrames) / m_sampleRate;
    int16_t* chunk = m_chunk.data();
    if (m_direction > 0) {
        sound.copyAt(m_readTime, chunk, chunkFrames, m_channels, m_sampleRate);
        m_readTime += chunkSeconds;
    } else {
        // The chunk before the read position, last sample first.
        sound.copyAt(m_readTime - chunkSeconds, chunk, chunkFrames, m_channels, m_sampleRate);
        for (int a = 0, b = chunkFrames - 1; a < b; ++a, --b)
            std::swap_ranges(chunk + a * m_channels, chunk + (a + 1) * m_channels,
                             chunk + b * m_channels);
        m_readTime -= chunkSeconds;
    }
    m_fedFrames += chunkFrames;

    if (!m_graph) {
        appendOutput(chunk, chunkFrames);
        return;
    }
    AVFrame* in = av_frame_alloc();
    if (!in)
        return;
    in->format = AV_SAMPLE_FMT_S16;
    in->sample_rate = filterRate();
    av_channel_layout_default(&in->ch_layout, m_channels);
    in->nb_samples = chunkFrames;
    in->pts = m_fedFrames - chunkFrames;
    if (av_frame_get_buffer(in, 0) == 0) {
        std::memcpy(in->data[0], chunk, sizeof(int16_t) * size_t(chunkFrames) * size_t(m_channels));
        // The graph takes the frame's reference; one it refuses stops the
        // sound until the next fresh start.
        if (av_buffersrc_add_frame(m_graphIn, in) < 0)
            m_running = false;
    }
    av_frame_free(&in);
    while (av_buffersink_get_frame(m_graphOut, m_frame) >= 0) {
        appendOutput(reinterpret_cast<const int16_t*>(m_frame->data[0]), m_frame->nb_samples);
        av_frame_unref(m_frame);
    }
}

void TempoRenderer::render(const AudioFrameBuffer& sound, double clock, double speed, int direction,
                           double volume, int16_t* out, int frameCount)
{
    std::memset(out, 0, sizeof(int16_t) * size_t(std::max(0, frameCount)) * size_t(m_channels));
    if (frameCount <= 0 || m_sampleRate <= 0 || !m_frame)
        return;
    direction = direction < 0 ? -1 : 1;
    if (!m_running || speed != m_speed || direction != m_direction) {
        start(clock, speed, direction);
    } else {
        const double wallLag = lag(clock) / m_speed;
        if (std::abs(wallLag) > restartLag) {
            start(clock, speed, direction);
        } else {
            // The device and the clock run at slightly different rates, and
            // the callback's turns come unevenly: the average lag is taken up
            // by moving the read position, which the filter blends over.
            m_smoothedLag += wallLag;
            if (++m_lagSamples >= lagWindow) {
                const double average = m_smoothedLag / m_lagSamples;
                if (std::abs(average) > correctedLag)
                    m_readTime += m_direction * m_speed *
                                  std::max(-correctionStep, std::min(correctionStep, average));
                m_smoothedLag = 0.0;
                m_lagSamples = 0;
            }
        }
    }
    if (!m_running)
        return;

    // Enough chunks for this buffer; a filter that gives nothing back is
    // not fed for ever.
    for (int fed = 0; m_pendingFrames < frameCount && fed < 256; ++fed)
        feedChunk(sound);

    const int n = std::min(frameCount, m_pendingFrames);
    const int16_t* from = m_pending.data();
    for (int i = 0; i < n * m_channels; ++i) {
        const double value = from[i] * volume;
        out[i] = int16_t(std::min(32767.0, std::max(-32768.0, value)));
    }
    m_pendingFrames -= n;
    std::memmove(m_pending.data(), m_pending.data() + size_t(n) * size_t(m_channels),
                 sizeof(int16_t) * size_t(m_pendingFrames) * size_t(m_channels));
    m_playedFrames += frameCount;
}
