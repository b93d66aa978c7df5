// Where this fits: docs/architecture.md
#pragma once

#include <cstdint>
#include <vector>

class AudioFrameBuffer;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

// The sound of playback at another speed than 1x, or backward: the decoded
// samples at the clock, reversed while playing backward, stretched in time by
// libavfilter's atempo so that their pitch stays (a 1 kHz tone stays 1 kHz at
// 0.5x and at 2x).
//
// It keeps its own read position in the sound and follows the clock: it
// works out which sound time the device is playing from what it fed the
// filter and what it handed out, and re-aligns when that drifts from the
// clock (a little drift is taken up by moving its read position; a jump, a
// seek or a change of speed or direction starts afresh).
//
// Threads: render() and reset() run in the audio device callback only;
// configure() and the destructor on the audio thread while no stream runs.
// The filter graph allocates as it works (it is rebuilt on every fresh
// start), which the callback accepts for this mode: the 1x forward path
// allocates nothing.
class TempoRenderer
{
public:
    // The speeds it plays; outside them playback stays silent.
    static constexpr double slowest = 0.25;
    static constexpr double fastest = 4.0;
    static bool supports(double speed) { return speed >= slowest && speed <= fastest; }

    TempoRenderer();
    ~TempoRenderer();
    TempoRenderer(const TempoRenderer&) = delete;
    TempoRenderer& operator=(const TempoRenderer&) = delete;

    // The sample format: `channels` interleaved int16 values per sample frame
    // at `sampleRate` Hz. Forgets any state.
    void configure(int sampleRate, int channels);

    // Writes `frameCount` sample frames into `out` for playback at `speed`
    // (slowest ... fastest) in `direction` (1 forward, -1 backward) with the
    // clock at `clock` seconds, scaled by `volume` and clipped to 16 bits.
    void render(const AudioFrameBuffer& sound, double clock, double speed, int direction,
                double volume, int16_t* out, int frameCount);

    // The next render starts afresh at its clock (a seek, a pause).
    void reset() { m_running = false; }

    // Sound seconds by which the output differs from the clock now (positive:
    // behind it, in the direction of play); 0 before the first render.
    double lag(double clock) const;

private:
    // Chunk of sound fed to the filter at a time, in sample frames.
    static constexpr int chunkFrames = 1024;

    void start(double clock, double speed, int direction);
    bool buildGraph(double speed);
    void freeGraph();
    int filterRate() const;
    // Feeds one chunk from the read position; appends what comes out.
    void feedChunk(const AudioFrameBuffer& sound);
    void appendOutput(const int16_t* samples, int frames);
    double outputTime() const;

    int m_sampleRate = 0;
    int m_channels = 0;
    bool m_running = false;
    double m_speed = 1.0;
    int m_direction = 1;
    // The sound time of the next sample frame to feed (backward: the end of
    // the next chunk); counts since the start.
    double m_readTime = 0.0;
    // Sound seconds by which the filter's output runs ahead of what it was fed.
    double m_filterLead = 0.0;
    int64_t m_fedFrames = 0;
    int64_t m_playedFrames = 0;
    // Smoothed lag, in wall seconds, over the last renders.
    double m_smoothedLag = 0.0;
    int m_lagSamples = 0;

    // Output waiting to be played, interleaved; capacity kept between renders.
    std::vector<int16_t> m_pending;
    int m_pendingFrames = 0;
    std::vector<int16_t> m_chunk;

    AVFilterGraph* m_graph = nullptr;      // owned; null at 1x (no stretch)
    AVFilterContext* m_graphIn = nullptr;  // the graph's abuffer
    AVFilterContext* m_graphOut = nullptr; // the graph's abuffersink
    AVFrame* m_frame = nullptr;            // owned, reused for output
};
