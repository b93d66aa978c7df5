// Cache-fill rate over a whole clip: frames decoded and converted to RGB24
// into the video frame cache per second, with one decoding thread (and a
// single-threaded converter), beside the rate of
//   ffmpeg -threads 1 -filter_threads 1 -i CLIP -an -pix_fmt rgb24 -sws_flags bilinear -f null -
// on the same clip: the same decoder threads, the same pixel format and
// scaler, from opening the file to its last picture. Median of the runs (at
// least five, BENCH_RUNS for more) with their min and max.
//   bench_media_fill <fixturesdir> <resultsdir>

#include "benchkit.h"

#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"

namespace {

// Seconds to open the clip and decode all of it into the cache (which evicts
// as it fills), with the reader and the decoder in turn on one thread, audio
// packets dropped; NaN when the engine did not decode `frames` pictures.
double fillCache(const bench::Clip& clip, int frames)
{
    QElapsedTimer timer;
    timer.start();
    MediaSource source(clip.path);
    source.videoThreads = 1;
    MediaDemuxer demuxer(&source);
    if (demuxer.open() < 0 || source.videoStreamIndex < 0)
        return NAN;
    VideoDecoder decoder(&source);
    if (decoder.init() < 0)
        return NAN;
    source.videoFrames.setLimits(0, decoder.frameBytes(), 0.0f);
    bool endOfFile = false;
    bool done = false;
    while (!done) {
        if (!endOfFile && demuxer.readPackets(20) < 0) {
            endOfFile = true;
            source.videoPackets.putEndOfStream();
        }
        source.audioPackets.clear();
        while (source.videoPackets.count() > 0 && !done)
            done = decoder.decode() == VideoDecoder::EndOfStream;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double wantedEnd = (frames - 0.5) / source.frameRate;
    demuxer.close();
    return source.videoFrames.endTime() >= wantedEnd ? seconds : NAN;
}

double ffmpegSeconds(const bench::Clip& clip)
{
    return bench::timeTool(QStringLiteral("ffmpeg"),
                           {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1",
                            "-filter_threads", "1", "-i", clip.path, "-an", "-pix_fmt", "rgb24",
                            "-sws_flags", "bilinear", "-f", "null", "-"},
                           600000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_media_fill");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_media_fill"));
    figures.note(QStringLiteral("whole-clip cache fill with one decoding thread, frames per "
                                "second; ratio over 1 is faster than ffmpeg"));
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        if (clip.name != QLatin1String("bench_1080p.mp4") &&
            clip.name != QLatin1String("bench_4k.mp4"))
            continue;
        std::vector<double> ours, theirs;
        for (int run = 0; run < bench::runs(); ++run) {
            ours.push_back(clip.frames / fillCache(clip, clip.frames));
            theirs.push_back(clip.frames / ffmpegSeconds(clip));
        }
        figures.add(QStringLiteral("whole-clip cache fill, 1 thread"), clip.name,
                    QStringLiteral("fps"), ours, QStringLiteral("ffmpeg -threads 1"), theirs,
                    QStringLiteral("target >= 0.9"));
    }
    return figures.exitStatus(0);
}
