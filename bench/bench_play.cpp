// Playback at 1x for 20 s (or to a second before the end of a shorter clip),
// with sound, on a window of a virtual X display: the frames shown against
// the frames due over the played span, the frames skipped among them, and the
// measured rates beside the nominal rate. A frame counts as shown only when
// the picture read back from the X server carries its code (each new picture
// is painted at once and read back, which costs well under a millisecond).
// Beside the rate shown, the rate the engine decodes and converts the clip at
// on the same cores (its cache fill on one thread, automatic decoder threads):
// where that is below the nominal rate the player cannot show every frame,
// but it must show what it decodes in time.
// Playback starts as a reviewer would: after opening, once a second of
// frames is cached (or the cache is full).
//   bench_play <fixturesdir> <resultsdir>
// BENCH_TRACE=1 prints the clock and the cached range every half second;
// BENCH_LOAD=1 plays under one busy loop per core.

#include "enginefill.h"
#include "enginerig.h"

#include <set>

namespace {

constexpr int PlayMs = 20000;

} // namespace

int main(int argc, char** argv)
{
    bench::ScreenBench bench(
        argc, argv, "bench_play",
        QStringLiteral("1x playback from frame 1 for 20 s (shorter clips: to 1 s before "
                       "their end), window's default cache; skipped: frames due that "
                       "were never shown"));
    if (bench.failure != 0)
        return bench.failure;
    bench::Figures& figures = *bench.figures;
    bench::WindowWatcher& watcher = *bench.watcher;

    int status = 0;
    for (const bench::Clip& clip : bench::clips(bench.arguments.fixtures)) {
        const int fillFrames = std::min(clip.frames, int(clip.fps * 4));
        std::vector<double> decodeRates;
        for (int run = 0; run < 3; ++run)
            decodeRates.push_back(fillFrames / bench::engineFill(clip, fillFrames, 0));
        const double decodeRate = bench::median(decodeRates);
        bench::BusyLoad load(bench::underLoad());
        bench::EngineRig rig;
        if (!rig.open(clip.path)) {
            figures.note(clip.name + QStringLiteral(": the engine did not load it"));
            status = 1;
            continue;
        }
        const int ahead =
            std::min(int(clip.fps), rig.manager.currentSource()->videoFrames.capacity() - 1);
        rig.waitForCachedUpTo(ahead, clip.fps, 30000);

        // Each new pixmap is a delivery of the frame the clock is on; it is
        // shown once the screen carries its code.
        std::set<int> delivered;
        std::set<int> onScreen;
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
            const int frame = int((time + VideoFrameCache::lookupTolerance) * clip.fps + 1.0);
            delivered.insert(frame);
            rig.viewer.repaint();
            if (rig.screenFrame(watcher) == frame)
                onScreen.insert(frame);
        });
        const double startTime = rig.manager.currentTime();
        // The frame on screen when play starts counts as shown.
        delivered.insert(int(startTime * clip.fps + 1.0));
        onScreen.insert(rig.screenFrame(watcher));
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
            if (onScreen.count(f))
                continue;
            ++skipped;
            if (missing.size() < 10)
                missing << QString::number(f);
        }
        if (skipped > 0)
            figures.note(clip.name + QStringLiteral(": never on the screen: frame ") +
                         missing.join(", "));
        if (delivered.empty())
            status = 1;
        const int shown = due - skipped;
        figures.note(QStringLiteral("%1: played %2 s of media in %3 s, %4 pictures delivered, "
                                    "%5 on the screen; the engine decodes it at %6 fps here%7")
                         .arg(clip.name)
                         .arg(played, 0, 'f', 3)
                         .arg(wallSeconds, 0, 'f', 3)
                         .arg(deliveries)
                         .arg(shown)
                         .arg(decodeRate, 0, 'f', 1)
                         .arg(load.active() ? QStringLiteral(", under load") : QString()));
        figures.add(QStringLiteral("1x playback, frames on screen"), clip.name, "frames", shown,
                    QStringLiteral("frames due"), due,
                    decodeRate >= clip.fps ? QStringLiteral("target 1.0") : QString());
        figures.add(QStringLiteral("1x playback, frames skipped"), clip.name, "frames", skipped,
                    QStringLiteral("frames due"), due,
                    decodeRate >= clip.fps ? QStringLiteral("target 0") : QString());
        figures.add(QStringLiteral("1x playback, rate on screen"), clip.name, "fps",
                    shown / wallSeconds, QStringLiteral("engine decode rate, max nominal"),
                    std::min(decodeRate, clip.fps), QStringLiteral("target >= 0.9"));
        figures.add(QStringLiteral("1x playback, clock rate"), clip.name, "s/s",
                    played / wallSeconds, QStringLiteral("real time"), 1.0, "target 0.995-1.005");
    }
    return figures.exitStatus(status);
}
