#pragma once

// The engine's cache fill on its own: the reader and the video decoder in
// turn on one thread, audio packets dropped, into a cache that evicts as it
// fills. The rate a clip decodes and converts at on the cores allowed.

#include "benchkit.h"

#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"

namespace bench {

// Seconds to open the clip and fill `frames` pictures into the cache (the
// cache evicts its oldest frames as it fills), NaN on failure.
inline double engineFill(const bench::Clip& clip, int frames, int threads)
{
    QElapsedTimer timer;
    timer.start();
    MediaSource source(clip.path);
    source.videoThreads = threads;
    MediaDemuxer demuxer(&source);
    if (demuxer.open() < 0 || source.videoStreamIndex < 0)
        return NAN;
    VideoDecoder decoder(&source);
    if (decoder.init() < 0)
        return NAN;
    source.videoFrames.setLimits(0, decoder.frameBytes(), 0.0f);
    // The last frame wanted ends the cached range at frames / fps.
    const double wantedEnd = (frames - 0.5) / source.frameRate;
    bool endOfFile = false;
    bool done = false;
    while (!done) {
        if (!endOfFile && demuxer.readPackets(20) < 0) {
            endOfFile = true;
            source.videoPackets.putEndOfStream();
        }
        source.audioPackets.clear();
        while (source.videoPackets.count() > 0 && !done) {
            const int result = decoder.decode();
            done = result == VideoDecoder::EndOfStream || source.videoFrames.endTime() >= wantedEnd;
            // Follow the fill as a display would: the newest frame is the
            // current one, so a full cache gives up the frames behind it
            // instead of holding out for a playhead that never moves.
            const double newest = source.videoFrames.endTime();
            VideoFrameCache::Locker lookup(source.videoFrames);
            source.videoFrames.frameAt(newest);
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (source.videoFrames.endTime() < wantedEnd) {
        std::printf("  %s: the engine ended at %.3f s, before frame %d\n", qPrintable(clip.name),
                    source.videoFrames.endTime(), frames);
        return NAN;
    }
    demuxer.close();
    return seconds;
}

} // namespace bench
