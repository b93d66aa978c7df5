// Cache fill: frames decoded and converted to RGB into the video frame cache
// per second, through the engine's own MediaDemuxer, VideoDecoder and
// VideoFrameCache, beside
//   ffmpeg -threads N -i CLIP -an -frames:v F -pix_fmt rgb24 -sws_flags bilinear -f null -
// for the same first F frames and N = 1, 2 and automatic. Both include opening
// the file. Our side runs the reader and the decoder in turn on one thread
// (the playback engine gives each its own), so it is the cautious figure.
//   bench_fill <fixturesdir> <resultsdir>
// Median of the runs (at least five, BENCH_RUNS for more) with min and max.

#include "enginefill.h"

namespace {

// How many frames of each clip are timed: enough for a few seconds with one
// thread, so the whole matrix stays within a couple of minutes.
int framesFor(const bench::Clip& clip)
{
    if (clip.name.contains(QLatin1String("4k")))
        return std::min(clip.frames, 96);
    return std::min(clip.frames, 240);
}

double ffmpegFill(const bench::Clip& clip, int frames, int threads)
{
    return bench::timeTool(QStringLiteral("ffmpeg"), {"-hide_banner",
                                                      "-loglevel",
                                                      "error",
                                                      "-nostdin",
                                                      "-threads",
                                                      bench::threadsArgument(threads),
                                                      "-filter_threads",
                                                      bench::threadsArgument(threads),
                                                      "-i",
                                                      clip.path,
                                                      "-an",
                                                      "-frames:v",
                                                      QString::number(frames),
                                                      "-pix_fmt",
                                                      "rgb24",
                                                      "-sws_flags",
                                                      "bilinear",
                                                      "-f",
                                                      "null",
                                                      "-"});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_fill");
    if (!arguments.ok)
        return 2;
    const int runs = bench::runs();
    bench::Figures figures(arguments.results, QStringLiteral("bench_fill"));
    figures.note(QStringLiteral("cache fill: opening plus F frames decoded and converted to RGB, "
                                "frames per second; ratio over 1 is faster than ffmpeg"));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        const int frames = framesFor(clip);
        for (int threads : {1, 2, 0}) {
            std::vector<double> ours, theirs;
            for (int run = 0; run < runs; ++run) {
                ours.push_back(bench::engineFill(clip, frames, threads));
                theirs.push_back(ffmpegFill(clip, frames, threads));
            }
            std::vector<double> oursFps, theirsFps;
            for (double seconds : ours)
                oursFps.push_back(frames / seconds);
            for (double seconds : theirs)
                theirsFps.push_back(frames / seconds);
            const QString label = bench::threadsLabel(threads);
            figures.add(
                QStringLiteral("cache fill, %1 thread(s), %2 frames").arg(label).arg(frames),
                clip.name, QStringLiteral("fps"), oursFps,
                QStringLiteral("ffmpeg -threads %1").arg(bench::threadsArgument(threads)),
                theirsFps,
                threads == 1   ? QStringLiteral("target >= 1.0")
                : threads == 0 ? QStringLiteral("target >= 0.9")
                               : QString());
        }
    }
    return figures.exitStatus(status);
}
