// Uncached exact seek: from the seek request (PlaybackManager::seek with a
// forced seek, so the reader seeks and the cache starts over) to the requested
// frame on the viewer, checked by reading the frame number drawn in the
// picture. Beside it, in the same process and with the same decoder and
// scaler threads (as many as the cores allowed), the plain libav way with the
// file open before timing: seek to the key frame before, decode to the frame,
// convert it to RGB24 (plainseek.h). And what
//   ffmpeg -ss T -i CLIP -frames:v 1 -f null -
// spends beyond its own start-up (the same command for the first frame).
// Five frames per clip, in the middle and late parts of groups of pictures;
// the median with min and max.
//   bench_seek <fixturesdir> <resultsdir>

#include "enginerig.h"
#include "plainseek.h"

namespace {

std::vector<int> framesToSeek(const bench::Clip& clip)
{
    std::vector<int> frames;
    for (double share : {0.2, 0.36, 0.52, 0.68, 0.82})
        frames.push_back(std::max(2, int(clip.frames * share)));
    return frames;
}

// ffmpeg's -ss keeps the first frame at or after T: the frame's own time,
// rounded down to the microsecond.
QString ffmpegTime(int frame, double fps)
{
    return QString::number(std::floor((frame - 1) / fps * 1e6) / 1e6, 'f', 6);
}

double ffmpegMs(const bench::Clip& clip, int frame)
{
    return 1000.0 * bench::timeTool(QStringLiteral("ffmpeg"),
                                    {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss",
                                     ffmpegTime(frame, clip.fps), "-i", clip.path, "-frames:v", "1",
                                     "-f", "null", "-"});
}

// Milliseconds from the request to the frame on the viewer; NaN when another
// frame stayed there.
double engineSeekMs(bench::EngineRig& rig, const bench::Clip& clip, int frame,
                    bench::Figures& figures)
{
    qint64 key = rig.pixmapKey();
    QElapsedTimer timer;
    timer.start();
    rig.manager.seek(true, bench::timeOfFrame(frame, clip.fps), 0.0);
    double shownMs = NAN;
    int wrong = 0;
    int last = -1;
    waitFor(
        [&] {
            if (rig.pixmapKey() == key)
                return false;
            const double ms = timer.nsecsElapsed() / 1e6;
            key = rig.pixmapKey();
            last = rig.shownFrame();
            if (last != frame) {
                ++wrong;
                return false;
            }
            shownMs = ms;
            return true;
        },
        60000);
    if (!std::isfinite(shownMs))
        figures.note(QStringLiteral("%1: seek to frame %2 showed frame %3 instead")
                         .arg(clip.name)
                         .arg(frame)
                         .arg(last));
    else if (wrong > 0)
        figures.note(QStringLiteral("%1: seek to frame %2 showed %3 other picture(s) first")
                         .arg(clip.name)
                         .arg(frame)
                         .arg(wrong));
    // The cache fills on behind the frame: settle before the next seek, so
    // that each starts from the same quiet state as the baseline's.
    waitFor([] { return false; }, 300);
    return shownMs;
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenDisplay();
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_seek");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_seek"));
    PrivateSoundServer sound;
    bench::startSound(sound, figures);
    figures.note(QStringLiteral("uncached exact seek, ms; the ratio is tavella's time over the "
                                "reference's"));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        bench::EngineRig rig;
        bench::PlainSeeker plain;
        if (!rig.open(clip.path) || !plain.open(clip.path, 0)) {
            figures.note(clip.name + QStringLiteral(": did not load"));
            status = 1;
            continue;
        }
        const double startupMs = ffmpegMs(clip, 1);
        std::vector<double> ours, baseline, ffmpegBeyondStartup;
        for (int frame : framesToSeek(clip)) {
            ours.push_back(engineSeekMs(rig, clip, frame, figures));
            int shown = -1;
            const double plainMs = plain.seek(frame, clip.fps, shown);
            if (shown != frame) {
                figures.note(QStringLiteral("%1: the baseline reached frame %2 for %3")
                                 .arg(clip.name)
                                 .arg(shown)
                                 .arg(frame));
                baseline.push_back(NAN);
            } else {
                baseline.push_back(plainMs);
            }
            ffmpegBeyondStartup.push_back(ffmpegMs(clip, frame) - startupMs);
            figures.note(QStringLiteral("%1 frame %2: tavella %3 ms, in-process libav %4 ms, "
                                        "ffmpeg -ss beyond start-up %5 ms")
                             .arg(clip.name)
                             .arg(frame)
                             .arg(ours.back(), 0, 'f', 1)
                             .arg(baseline.back(), 0, 'f', 1)
                             .arg(ffmpegBeyondStartup.back(), 0, 'f', 1));
        }
        const bool longGop = clip.name.endsWith(QLatin1String(".mp4"));
        figures.add(QStringLiteral("uncached exact seek"), clip.name, QStringLiteral("ms"), ours,
                    QStringLiteral("in-process libav seek"), baseline,
                    longGop ? QStringLiteral("target <= 0.6") : QStringLiteral("target <= 1.0"));
        figures.add(QStringLiteral("uncached exact seek"), clip.name, QStringLiteral("ms"), ours,
                    QStringLiteral("ffmpeg -ss beyond start-up"), ffmpegBeyondStartup,
                    longGop ? QStringLiteral("target <= 0.6") : QString());
    }
    return figures.exitStatus(status);
}
