// Playback at 1x for 20 s (or to a second before the end of a shorter clip), with sound: the frames delivered to the viewer
// against the frames due over the played span, the frames skipped among them,
// and the measured rates (frames delivered per second of wall time, and the
// playback clock's seconds per second of wall time) beside the nominal rate.
// Playback starts as a reviewer would: after opening, once a second of
// frames is cached (or the cache is full).
//   bench_play <fixturesdir> <resultsdir>
// BENCH_TRACE=1 prints the clock and the cached range every half second.

#include "enginerig.h"

#include <set>

namespace {

constexpr int PlayMs = 20000;

} // namespace

int main(int argc, char** argv)
{
    useOffscreenDisplay();
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_play");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_play"));
    PrivateSoundServer sound;
    bench::startSound(sound, figures);
    figures.note(QStringLiteral("1x playback from frame 1 for 20 s (shorter clips: to 1 s before "
                                "their end), window's default cache; skipped: frames due that "
                                "were never shown"));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        bench::EngineRig rig;
        if (!rig.open(clip.path)) {
            figures.note(clip.name + QStringLiteral(": the engine did not load it"));
            status = 1;
            continue;
        }
        const int ahead = std::min(int(clip.fps), rig.manager.currentSource()->videoFrames.capacity() - 1);
        rig.waitForCachedUpTo(ahead, clip.fps, 30000);

        // Each new pixmap is a delivery of the frame the clock is on.
        std::set<int> delivered;
        int deliveries = 0;
        qint64 key = rig.pixmapKey();
        QElapsedTimer wall;
        // The frame is the one for the time the tick showed, found as the
        // cache finds it: a frame counts from a millisecond before its time.
        QObject::connect(&rig.manager, &PlaybackManager::playbackTimeChanged, [&](double time) {
            if (rig.pixmapKey() == key)
                return;
            key = rig.pixmapKey();
            ++deliveries;
            delivered.insert(int((time + VideoFrameCache::lookupTolerance) * clip.fps + 1.0));
        });
        const double startTime = rig.manager.currentTime();
        // The frame on screen when play starts counts as shown.
        delivered.insert(int(startTime * clip.fps + 1.0));
        wall.start();
        QTimer trace;
        QObject::connect(&trace, &QTimer::timeout, [&] {
            std::printf("  %.2f s: clock %.3f, cached %.3f to %.3f (%d frames), %d delivered\n",
                        wall.elapsed() / 1000.0, rig.manager.currentTime(),
                        rig.manager.cacheStartTime(), rig.manager.cacheEndTime(),
                        rig.manager.videoCacheFrameCount(), deliveries);
        });
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            trace.start(500);
        const int playMs = std::min(PlayMs, int((clip.frames / clip.fps - 1.0) * 1000));
        rig.manager.play();
        waitFor([&] { return wall.elapsed() >= playMs; }, playMs + 1000);
        const double wallSeconds = wall.nsecsElapsed() / 1e9;
        const double played = rig.manager.currentTime() - startTime;
        rig.manager.pause();
        QObject::disconnect(&rig.manager, &PlaybackManager::playbackTimeChanged, nullptr, nullptr);

        const int due = int(played * clip.fps) + 1;
        int skipped = 0;
        QStringList missing;
        for (int f = 1; f <= due; ++f) {
            if (delivered.count(f))
                continue;
            ++skipped;
            if (missing.size() < 10)
                missing << QString::number(f);
        }
        if (skipped > 0)
            figures.note(clip.name + QStringLiteral(": never shown: frame ") + missing.join(", "));
        if (delivered.empty())
            status = 1;
        figures.add(QStringLiteral("1x playback, frames delivered"), clip.name, "frames",
                    deliveries, QStringLiteral("frames due"), due, "target 1.0");
        figures.add(QStringLiteral("1x playback, frames skipped"), clip.name, "frames", skipped,
                    QStringLiteral("frames due"), due, "target 0");
        figures.note(QStringLiteral("%1: played %2 s of media in %3 s")
                         .arg(clip.name)
                         .arg(played, 0, 'f', 3)
                         .arg(wallSeconds, 0, 'f', 3));
        const double rate = deliveries / wallSeconds;
        figures.add(QStringLiteral("1x playback, delivered rate"), clip.name, "fps", rate,
                    QStringLiteral("nominal fps"), clip.fps, "target 0.995-1.005");
        figures.add(QStringLiteral("1x playback, clock rate"), clip.name, "s/s", played / wallSeconds,
                    QStringLiteral("real time"), 1.0, "target 0.995-1.005");
    }
    return status;
}
