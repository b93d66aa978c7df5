// Playback at 1x for 20 s, with sound: the frames delivered to the viewer
// against the frames due over the played span, the frames skipped among them,
// and the measured rates (frames delivered per second of wall time, and the
// playback clock's seconds per second of wall time) beside the nominal rate.
// Playback starts as a reviewer would: after opening, once a second of
// frames is cached (or the cache is full).
//   bench_play <fixturesdir> <resultsdir>

#include "enginerig.h"

#include <set>

namespace {

constexpr int PlayMs = 20000;

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDisplay();
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_play");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_play"));
    PrivateSoundServer sound;
    bench::startSound(sound, figures);
    figures.note(QStringLiteral("1x playback for 20 s from frame 1, window's default cache"));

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
        double firstAt = NAN, lastAt = NAN;
        QObject::connect(&rig.manager, &PlaybackManager::playbackTimeChanged, [&](double) {
            if (rig.pixmapKey() == key)
                return;
            key = rig.pixmapKey();
            const double now = wall.nsecsElapsed() / 1e9;
            if (!std::isfinite(firstAt))
                firstAt = now;
            lastAt = now;
            ++deliveries;
            delivered.insert(int(rig.manager.currentTime() * clip.fps + 1.0));
        });
        const double startTime = rig.manager.currentTime();
        wall.start();
        rig.manager.play();
        bench::waitFor([&] { return wall.elapsed() >= PlayMs; }, PlayMs + 1000);
        const double wallSeconds = wall.nsecsElapsed() / 1e9;
        const double played = rig.manager.currentTime() - startTime;
        rig.manager.pause();
        QObject::disconnect(&rig.manager, &PlaybackManager::playbackTimeChanged, nullptr, nullptr);

        const int due = int(played * clip.fps) + 1;
        int skipped = 0;
        if (!delivered.empty())
            for (int f = 1; f <= *delivered.rbegin(); ++f)
                skipped += delivered.count(f) ? 0 : 1;
        if (delivered.empty())
            status = 1;
        figures.add(QStringLiteral("1x playback, frames delivered"), clip.name, "frames",
                    deliveries, QStringLiteral("frames due"), due, "target 1.0");
        figures.add(QStringLiteral("1x playback, frames skipped"), clip.name, "frames", skipped,
                    QStringLiteral("frames due"), due, "target 0");
        const double rate = deliveries > 1 ? (deliveries - 1) / (lastAt - firstAt) : NAN;
        figures.add(QStringLiteral("1x playback, delivered rate"), clip.name, "fps", rate,
                    QStringLiteral("nominal fps"), clip.fps, "target 0.995-1.005");
        figures.add(QStringLiteral("1x playback, clock rate"), clip.name, "s/s", played / wallSeconds,
                    QStringLiteral("real time"), 1.0, "target 0.995-1.005");
    }
    return status;
}
