// Cache fill: frames decoded and converted to RGB into the video frame cache
// per second, through the engine's own MediaDemuxer, VideoDecoder and
// VideoFrameCache, beside
//   ffmpeg -threads N -i CLIP -an -frames:v F -pix_fmt rgb24 -sws_flags bilinear -f null -
// for the same first F frames and N = 1, 2 and automatic. Both include opening
// the file. Our side runs the reader and the decoder in turn on one thread
// (the playback engine gives each its own), so it is the cautious figure.
//   bench_fill <fixturesdir> <resultsdir>
// BENCH_RUNS=n repeats every measurement n times (median; default 1).

#include "benchkit.h"

#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"

namespace {

bool engineThreadsChosen = false;

// The engine's decoder thread count, where the source lets a caller choose it
// (0: automatic); false where the engine has a fixed count.
template <typename Source>
auto chooseThreads(Source& source, int threads, int) -> decltype(source.videoThreads = threads, bool())
{
    source.videoThreads = threads;
    return true;
}
template <typename Source> bool chooseThreads(Source&, int, long)
{
    return false;
}

// How many frames of each clip are timed: enough for a few seconds with one
// thread, so the whole matrix stays within a couple of minutes.
int framesFor(const bench::Clip& clip)
{
    if (clip.name.contains(QLatin1String("4k")))
        return std::min(clip.frames, 96);
    return std::min(clip.frames, 240);
}

// Seconds to open the clip and fill `frames` pictures into the cache (the
// cache evicts its oldest frames as it fills), NaN on failure.
double engineFill(const bench::Clip& clip, int frames, int threads)
{
    QElapsedTimer timer;
    timer.start();
    MediaSource source(clip.path);
    engineThreadsChosen = chooseThreads(source, threads, 0);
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
            done = result == VideoDecoder::EndOfStream ||
                   source.videoFrames.endTime() >= wantedEnd;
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

double ffmpegFill(const bench::Clip& clip, int frames, int threads)
{
    return bench::timeTool(QStringLiteral("ffmpeg"),
                           {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads",
                            bench::threadsArgument(threads), "-i", clip.path, "-an", "-frames:v",
                            QString::number(frames), "-pix_fmt", "rgb24", "-sws_flags",
                            "bilinear", "-f", "null", "-"});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_fill");
    if (!arguments.ok)
        return 2;
    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS"));
    bench::Figures figures(arguments.results, QStringLiteral("bench_fill"));
    figures.note(QStringLiteral("cache fill: opening plus F frames decoded and converted to RGB, "
                                "frames per second; ratio over 1 is faster than ffmpeg"));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        const int frames = framesFor(clip);
        for (int threads : {1, 2, 0}) {
            std::vector<double> ours, theirs;
            for (int run = 0; run < runs; ++run) {
                ours.push_back(engineFill(clip, frames, threads));
                theirs.push_back(ffmpegFill(clip, frames, threads));
            }
            const double oursFps = frames / bench::median(ours);
            const double theirsFps = frames / bench::median(theirs);
            if (!std::isfinite(oursFps))
                status = 1;
            const QString label = bench::threadsLabel(threads);
            figures.add(QStringLiteral("cache fill, %1 thread(s), %2 frames").arg(label).arg(frames),
                        clip.name, QStringLiteral("fps"), oursFps,
                        QStringLiteral("ffmpeg -threads %1").arg(bench::threadsArgument(threads)),
                        theirsFps,
                        threads == 1 ? QStringLiteral("target >= 1.0")
                                     : threads == 0 ? QStringLiteral("target >= 0.9") : QString());
        }
    }
    if (!engineThreadsChosen)
        figures.note(QStringLiteral("the engine has no decoder thread setting: every tavella "
                                    "figure uses its fixed count"));
    return status;
}
