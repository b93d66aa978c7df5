// Playing backward at 1x on a window of a virtual X display, the window's
// default cache (512 MB): from the last frame of each h264 bench clip for up
// to 20 s, where every frame before the cached ones is decoded a key-frame
// interval at a time; and over frames the cache already holds. A frame counts
// as shown only when the picture read back from the X server carries its
// code. Beside it, mpv --play-dir=backward on the same clip for the same
// span, with its dropped-frame count.
//   bench_reverse <fixturesdir> <resultsdir>

#include "enginerig.h"

#include <QFile>
#include <QTemporaryDir>
#include <set>

namespace {

constexpr int PlayMs = 20000;

struct Pass
{
    int due = 0;     // frames due after the first second
    int skipped = 0; // of those, never on the screen
    QString missing; // the first few of them
    double wallSeconds = 0.0;
};

// Plays backward from the frame shown down to `lowest` (or for PlayMs) and
// counts the frames due after the first `graceSeconds` that the screen never
// carried.
Pass playBackward(bench::EngineRig& rig, bench::WindowWatcher& watcher, double fps, int lowest,
                  double graceSeconds)
{
    std::set<int> onScreen;
    qint64 key = rig.pixmapKey();
    QObject::connect(&rig.manager, &PlaybackManager::playbackTimeChanged, [&](double) {
        if (rig.pixmapKey() == key)
            return;
        key = rig.pixmapKey();
        rig.viewer.repaint();
        const int frame = rig.manager.shownFrame();
        if (rig.screenFrame(watcher) == frame)
            onScreen.insert(frame);
    });
    const int first = rig.manager.shownFrame();
    // The frame on screen when play starts counts as shown.
    if (rig.screenFrame(watcher) == first)
        onScreen.insert(first);
    QElapsedTimer wall;
    wall.start();
    rig.manager.setDirection(-1);
    rig.manager.play();
    const int playMs = std::min(PlayMs, int((first - lowest) / fps * 1000));
    waitFor([&] { return wall.elapsed() >= playMs; }, playMs + 1000);
    const int reached = int(rig.manager.currentTime() * fps + 1.0);
    Pass pass;
    pass.wallSeconds = wall.nsecsElapsed() / 1e9;
    rig.manager.pause();
    rig.manager.setDirection(1);
    QObject::disconnect(&rig.manager, &PlaybackManager::playbackTimeChanged, nullptr, nullptr);
    const int from = first - int(graceSeconds * fps);
    QStringList missing;
    for (int f = from; f >= std::max(reached, lowest); --f) {
        ++pass.due;
        if (onScreen.count(f))
            continue;
        ++pass.skipped;
        if (missing.size() < 10)
            missing << QString::number(f);
    }
    pass.missing = missing.join(", ");
    return pass;
}

// mpv playing the same span backward; returns its dropped frames (-1 when it
// could not be run) and the frames it decoded late and dropped in `decoderDrops`.
int mpvDropped(const bench::Clip& clip, const QString& display, double from, double to,
               int* decoderDrops)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("drops.lua");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write("mp.add_hook('on_unload', 50, function()\n"
               "  print('DROPPED ' .. mp.get_property_number('frame-drop-count', -1) .. ' ' ..\n"
               "        mp.get_property_number('decoder-frame-drop-count', -1))\n"
               "end)\n");
    file.close();
    QProcess mpv;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    mpv.setProcessEnvironment(environment);
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--play-dir=backward", "--vo=x11", "--ao=null", "--geometry=1280x720",
               QStringLiteral("--start=%1").arg(from, 0, 'f', 3),
               QStringLiteral("--end=%1").arg(to, 0, 'f', 3), "--script=" + script, clip.path});
    if (!mpv.waitForFinished(PlayMs * 4)) {
        mpv.kill();
        mpv.waitForFinished();
        return -1;
    }
    const QString out = QString::fromLocal8Bit(mpv.readAll());
    const int at = out.lastIndexOf(QStringLiteral("DROPPED "));
    if (at < 0)
        return -1;
    const QStringList parts = out.mid(at + 8).section(QLatin1Char('\n'), 0, 0).split(' ');
    if (decoderDrops)
        *decoderDrops = parts.size() > 1 ? parts[1].toInt() : -1;
    return parts.value(0).toInt();
}

} // namespace

int main(int argc, char** argv)
{
    bench::ScreenBench bench(
        argc, argv, "bench_reverse",
        QStringLiteral("1x backward from the last frame for 20 s (window's default "
                       "cache); skipped: frames due after the first second that were "
                       "never on the screen"));
    if (bench.failure != 0)
        return bench.failure;
    bench::Figures& figures = *bench.figures;
    bench::WindowWatcher& watcher = *bench.watcher;

    int status = 0;
    for (const bench::Clip& clip : bench::clips(bench.arguments.fixtures)) {
        if (!clip.name.contains(QStringLiteral("1080p")) && !clip.name.contains("4k"))
            continue;
        {
            bench::EngineRig rig;
            if (!rig.open(clip.path)) {
                figures.note(clip.name + QStringLiteral(": the engine did not load it"));
                status = 1;
                continue;
            }
            rig.manager.seek(false, bench::timeOfFrame(clip.frames, clip.fps), 0.0);
            waitFor([&] { return rig.ready() && rig.manager.shownFrame() == clip.frames; }, 60000);
            const Pass beyond = playBackward(rig, watcher, clip.fps, 1, 1.0);
            if (beyond.skipped > 0)
                figures.note(clip.name + QStringLiteral(": backward, never on the screen: ") +
                             beyond.missing);
            const double seconds = std::min(PlayMs / 1000.0, (clip.frames - 1) / clip.fps);
            int decoderDrops = -1;
            const double end = (clip.frames - 1) / clip.fps;
            const int mpvDrops =
                mpvDropped(clip, bench.display.display(), end, end - seconds, &decoderDrops);
            figures.add(QStringLiteral("1x backward beyond the cache, frames skipped"), clip.name,
                        "%", 100.0 * beyond.skipped / std::max(1, beyond.due),
                        QStringLiteral("mpv --play-dir=backward dropped, %"),
                        mpvDrops < 0 ? -1.0 : 100.0 * mpvDrops / std::max(1, beyond.due),
                        QStringLiteral("target <= 1 %"));
            figures.note(QStringLiteral("%1: backward %2 frames due, %3 skipped in %4 s; mpv "
                                        "dropped %5 (decoder %6)")
                             .arg(clip.name)
                             .arg(beyond.due)
                             .arg(beyond.skipped)
                             .arg(beyond.wallSeconds, 0, 'f', 2)
                             .arg(mpvDrops)
                             .arg(decoderDrops));
        }
        {
            // From the cache: the frames from the first one on, once cached.
            bench::EngineRig rig;
            if (!rig.open(clip.path))
                continue;
            const int capacity = rig.manager.currentSource()->videoFrames.capacity();
            const int top = std::min(clip.frames, capacity - 1);
            rig.waitForCachedUpTo(top, clip.fps, 60000);
            rig.manager.seek(false, bench::timeOfFrame(top, clip.fps), 0.0);
            waitFor([&] { return rig.ready() && rig.manager.shownFrame() == top; }, 20000);
            const Pass cached = playBackward(rig, watcher, clip.fps, 1, 0.0);
            if (cached.skipped > 0)
                figures.note(clip.name + QStringLiteral(": from the cache, never on the screen: ") +
                             cached.missing);
            figures.add(QStringLiteral("1x backward from the cache, frames skipped"), clip.name,
                        "frames", cached.skipped, QStringLiteral("frames due"), cached.due,
                        QStringLiteral("target 0"));
        }
    }
    return figures.exitStatus(status);
}
