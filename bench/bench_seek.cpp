// Uncached exact seek: from the seek request (PlaybackManager::seek with a
// forced seek, so the reader seeks and the cache starts over) to the requested
// frame on the viewer, checked by reading the frame number drawn in the
// picture, beside the whole run of
//   ffmpeg -threads N -ss T -i CLIP -frames:v 1 -f null -
// for the same frame and N = 1, 2 and automatic. Three frames per clip, each
// in the middle or the late part of a group of pictures.
//   bench_seek <fixturesdir> <resultsdir>

#include "enginerig.h"

namespace {

std::vector<int> framesToSeek(const bench::Clip& clip)
{
    return {int(clip.frames * 0.2), int(clip.frames * 0.52), int(clip.frames * 0.82)};
}

// ffmpeg's -ss keeps the first frame at or after T: the frame's own time,
// rounded down to the microsecond.
QString ffmpegTime(int frame, double fps)
{
    return QString::number(std::floor((frame - 1) / fps * 1e6) / 1e6, 'f', 6);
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
    figures.note(QStringLiteral("uncached exact seek, median over three mid-GOP frames, ms; "
                                "ratio under 1 is faster than ffmpeg"));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        bench::EngineRig rig;
        if (!rig.open(clip.path)) {
            figures.note(clip.name + QStringLiteral(": the engine did not load it"));
            status = 1;
            continue;
        }
        std::vector<double> ours;
        std::vector<std::vector<double>> theirs(3);
        const int threadCounts[3] = {1, 2, 0};
        for (int frame : framesToSeek(clip)) {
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
            if (!std::isfinite(shownMs)) {
                figures.note(QStringLiteral("%1: seek to frame %2 showed frame %3 instead")
                                 .arg(clip.name)
                                 .arg(frame)
                                 .arg(last));
                status = 1;
            } else if (wrong > 0) {
                figures.note(QStringLiteral("%1: seek to frame %2 showed %3 other picture(s) first")
                                 .arg(clip.name)
                                 .arg(frame)
                                 .arg(wrong));
            }
            ours.push_back(shownMs);
            QStringList line;
            line << QStringLiteral("%1 frame %2: tavella %3 ms")
                        .arg(clip.name)
                        .arg(frame)
                        .arg(shownMs, 0, 'f', 1);
            for (int i = 0; i < 3; ++i) {
                const double seconds = bench::timeTool(
                    QStringLiteral("ffmpeg"),
                    {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads",
                     bench::threadsArgument(threadCounts[i]), "-ss", ffmpegTime(frame, clip.fps),
                     "-i", clip.path, "-frames:v", "1", "-f", "null", "-"});
                theirs[i].push_back(seconds * 1000.0);
                line << QStringLiteral("ffmpeg -threads %1 %2 ms")
                            .arg(bench::threadsArgument(threadCounts[i]))
                            .arg(seconds * 1000.0, 0, 'f', 1);
            }
            figures.note(line.join(QStringLiteral(", ")));
        }
        for (int i = 0; i < 3; ++i)
            figures.add(QStringLiteral("uncached exact seek"), clip.name, QStringLiteral("ms"),
                        bench::median(ours),
                        QStringLiteral("ffmpeg -threads %1 -ss")
                            .arg(bench::threadsArgument(threadCounts[i])),
                        bench::median(theirs[i]), QStringLiteral("target <= 1.0"));
    }
    return status;
}
