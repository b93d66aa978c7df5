// Stepping inside the cache: single-frame steps forward, then back, over
// frames the cache already holds, from the request (PlaybackManager::seek
// without forcing) to the pixmap delivered to the viewer, and to the picture
// being on the screen: the viewer (1280 x 720) is a window on a virtual X
// display, and the step counts as painted when the pixels read back from the
// X server carry the frame's code. Median and p99 beside the target.
// Between two steps the event loop runs once, as it does between two key
// presses; that is when the engine prepares the picture in the step's
// direction. Jumps inside the cache to frames nothing prepared show the cost
// of a step without that.
//   bench_step <fixturesdir> <resultsdir>

#include "enginerig.h"

namespace {

constexpr int Steps = 60;

// The cache that holds the steps with room to spare: 4K frames are four
// times the size.
int64_t cacheFor(const bench::Clip& clip)
{
    return clip.name.contains(QLatin1String("4k")) ? 2048000000 : bench::defaultCacheBytes;
}

double targetMs(const bench::Clip& clip)
{
    return clip.name.contains(QLatin1String("4k")) ? 16.0 : 8.0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::ScreenBench bench(
        argc, argv, "bench_step",
        QStringLiteral("steps inside the cache, ms; the reference is the target, so a "
                       "ratio under 1 meets it"));
    if (bench.failure != 0)
        return bench.failure;
    bench::Figures& figures = *bench.figures;
    bench::WindowWatcher& watcher = *bench.watcher;

    int status = 0;
    for (const bench::Clip& clip : bench::clips(bench.arguments.fixtures)) {
        bench::EngineRig rig;
        if (!rig.open(clip.path, cacheFor(clip)) ||
            !rig.waitForCachedUpTo(Steps + 1, clip.fps, 120000)) {
            figures.note(clip.name + QStringLiteral(": the engine did not load and cache it"));
            status = 1;
            continue;
        }
        std::vector<double> forward, backward, painted, jumps, jumpsPainted;
        waitFor([] { return false; }, 200); // the first picture's paint done
        int wrong = 0;
        auto step = [&](int frame, std::vector<double>& delivered, std::vector<double>& shown) {
            const qint64 key = rig.pixmapKey();
            QElapsedTimer timer;
            timer.start();
            rig.manager.seek(false, bench::timeOfFrame(frame, clip.fps), 0.0);
            // Shown at once inside the cache; otherwise wait for it.
            if (rig.pixmapKey() == key)
                waitFor([&] { return rig.pixmapKey() != key; }, 10000);
            delivered.push_back(timer.nsecsElapsed() / 1e6);
            rig.viewer.repaint();
            shown.push_back(rig.untilOnScreen(watcher, frame, timer));
            if (!std::isfinite(shown.back()) || rig.shownFrame() != frame) {
                shown.back() = NAN;
                ++wrong;
            }
            // Between two key presses the event loop runs.
            QCoreApplication::processEvents();
        };
        for (int frame = 2; frame <= Steps + 1; ++frame)
            step(frame, forward, painted);
        for (int frame = Steps; frame >= 1; --frame)
            step(frame, backward, painted);
        // 17 frames apart: never the picture shown before, nor next to it.
        for (int i = 1; i <= Steps / 2; ++i)
            step(1 + (i * 17) % Steps, jumps, jumpsPainted);
        if (wrong > 0) {
            figures.note(
                QStringLiteral("%1: %2 step(s) showed another frame").arg(clip.name).arg(wrong));
            status = 1;
        }
        const double target = targetMs(clip);
        const QString budget = QStringLiteral("target %1 ms").arg(target);
        figures.add(QStringLiteral("step forward to pixmap, median"), clip.name, "ms",
                    bench::median(forward), budget, target);
        figures.add(QStringLiteral("step backward to pixmap, median"), clip.name, "ms",
                    bench::median(backward), budget, target);
        figures.add(QStringLiteral("jump in the cache to pixmap, median"), clip.name, "ms",
                    bench::median(jumps), budget, target);
        figures.add(QStringLiteral("step to on screen, median"), clip.name, "ms",
                    bench::median(painted), budget, target);
        figures.add(QStringLiteral("step to on screen, p99"), clip.name, "ms",
                    bench::percentile(painted, 0.99), budget, target, "target <= 1.0");
        figures.add(QStringLiteral("jump in the cache to on screen, median"), clip.name, "ms",
                    bench::median(jumpsPainted), budget, target, "target <= 1.0");
        figures.add(QStringLiteral("jump in the cache to on screen, p99"), clip.name, "ms",
                    bench::percentile(jumpsPainted, 0.99), budget, target);
    }
    return figures.exitStatus(status);
}
