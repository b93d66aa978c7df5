// Cache-fill rate over a whole clip: frames decoded and converted to RGB24
// into the video frame cache per second, with one decoding thread (and a
// single-threaded converter), beside the rate of
//   ffmpeg -threads 1 -filter_threads 1 -i CLIP -an -pix_fmt rgb24 -sws_flags bilinear -f null -
// on the same clip: the same decoder threads, the same pixel format and
// scaler, from opening the file to its last picture. Median of the runs (at
// least five, BENCH_RUNS for more) with their min and max.
//   bench_media_fill <fixturesdir> <resultsdir>

#include "benchkit.h"
#include "enginefill.h"

namespace {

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
            ours.push_back(clip.frames / bench::engineFill(clip, clip.frames, 1));
            theirs.push_back(clip.frames / ffmpegSeconds(clip));
        }
        figures.add(QStringLiteral("whole-clip cache fill, 1 thread"), clip.name,
                    QStringLiteral("fps"), ours, QStringLiteral("ffmpeg -threads 1"), theirs,
                    QStringLiteral("target >= 0.9"));
    }
    return figures.exitStatus(0);
}
