// Launch to first picture of the real tavella program on a virtual display:
// from starting the process with a clip on its command line to
// - the main window showing (any title: the program is up, the media loads),
// - the window title reading "<file> -- Frame 1" (the player has shown frame 1), and
// - frame 1 being on the screen: the window's pixels, read back from the X
//   server, carry frame 1's code,
// beside the same start and stop points of
//   mpv --no-config --vo=x11 --pause CLIP
// on the same display (its window shown, frame 1 on the screen). The two
// launch in turn, five times each at least (BENCH_RUNS), every tavella launch
// with a fresh home directory; sound goes to a private sound server for both.
// BENCH_LOAD=1 runs everything under one busy loop per core.
//   bench_launch <fixturesdir> <resultsdir>

#include "benchkit.h"
#include "screenwatch.h"

#include "framecode.h"
#include "playerprocess.h"
#include "soundserver.h"

#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QThread>

namespace {

struct Launch
{
    double windowMs = NAN;
    double titleMs = NAN;
    double paintedMs = NAN;
    double grabMs = NAN; // one grab of the window and reading its frame code
};

// True when a row of the window shows the clips' mid-grey surround (noisy,
// about 128 on every channel), which a black viewer and the dark window
// frame never do.
bool showsPicture(const QImage& row)
{
    int grey = 0;
    for (int x = 0; x < row.width(); ++x) {
        const QRgb pixel = row.pixel(x, 0);
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        if (r > 90 && r < 170 && std::abs(r - g) < 20 && std::abs(r - b) < 20)
            ++grey;
    }
    return row.width() > 0 && grey * 20 > row.width(); // more than 5 % of the row
}

// Watches a launch from `timer`'s start: the first window, the one titled
// `title`, and frame 1 on the screen inside it.
Launch watchLaunch(bench::WindowWatcher& watcher, const QByteArray& title,
                   const QElapsedTimer& timer)
{
    Launch launch;
    xcb_window_t window = 0;
    while (timer.elapsed() < 20000) {
        if (!std::isfinite(launch.windowMs) && watcher.findTitled(QByteArray()))
            launch.windowMs = timer.nsecsElapsed() / 1e6;
        if (!window) {
            window = watcher.findTitled(title);
            if (window)
                launch.titleMs = timer.nsecsElapsed() / 1e6;
        }
        if (window) {
            // Reading the frame code off a whole grab takes a tenth of a
            // second or more, far too coarse to time the paint with. The row
            // through the middle of the window (all picture: the timelines
            // and controls are above and below) is read instead until it
            // shows the clip's grey surround, which the black viewer never
            // has; then one whole grab confirms that the frame is frame 1.
            const double at = timer.nsecsElapsed() / 1e6;
            if (showsPicture(watcher.grab(window, watcher.windowHeight(window) / 2, 1))) {
                launch.grabMs = timer.nsecsElapsed() / 1e6 - at;
                if (readFrameNumber(watcher.grab(window)) == 1)
                    launch.paintedMs = at;
                break;
            }
        }
        // Polling takes the X server's time and ours, on the cores the
        // program is starting on; every 2 ms keeps that small and the
        // figures within 2 ms.
        QThread::usleep(2000);
    }
    return launch;
}

void endProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished();
}

Launch launchTavella(const VirtualDisplay& display, bench::WindowWatcher& watcher,
                     const bench::Clip& clip)
{
    PlayerProcess player(display);
    const QByteArray title = (clip.name + QStringLiteral(" -- Frame 1")).toUtf8();
    QElapsedTimer timer;
    timer.start();
    if (!player.start({clip.path}))
        return Launch();
    const Launch launch = watchLaunch(watcher, title, timer);
    endProcess(player.process());
    return launch;
}

Launch launchMpv(const VirtualDisplay& display, bench::WindowWatcher& watcher,
                 const bench::Clip& clip)
{
    QProcess mpv;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    mpv.setProcessEnvironment(environment);
    mpv.setStandardOutputFile(QProcess::nullDevice());
    mpv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QByteArray title = "mpv-launch-bench";
    QElapsedTimer timer;
    timer.start();
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--really-quiet", "--vo=x11", "--pause", "--osd-level=0", "--no-osc",
               "--title=" + QString::fromLatin1(title), clip.path});
    if (!mpv.waitForStarted(10000)) {
        bench::reportToolFailure(QStringLiteral("mpv"), {clip.path},
                                 QStringLiteral("did not start"));
        return Launch();
    }
    const Launch launch = watchLaunch(watcher, title, timer);
    if (!std::isfinite(launch.paintedMs))
        bench::reportToolFailure(QStringLiteral("mpv --vo=x11 --pause"), {clip.path},
                                 QStringLiteral("frame 1 never on the screen"));
    endProcess(mpv);
    return launch;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_launch");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_launch"));
    PrivateSoundServer sound;
    if (!sound.start())
        figures.note(QStringLiteral("no private sound server: both run without sound"));
    VirtualDisplay display;
    // The player sizes its window to the picture (with its controls below):
    // the screen holds a 4K window whole.
    if (!display.start(QStringLiteral("4096x2400x24"))) {
        figures.note(QStringLiteral("no virtual display: ") + display.errorString());
        return 1;
    }
    bench::WindowWatcher watcher(display.display());
    if (!watcher.ok()) {
        figures.note(QStringLiteral("cannot watch the virtual display"));
        return 1;
    }
    bench::BusyLoad load(bench::underLoad());
    const QString loaded = load.active() ? QStringLiteral(", under load") : QString();
    figures.note(QStringLiteral("launch to first picture, ms%1").arg(loaded));

    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        if (clip.name != QLatin1String("bench_1080p.mp4") &&
            clip.name != QLatin1String("bench_prores_4k.mov"))
            continue;
        std::vector<double> windows, titles, painted, grabs, mpvWindows, mpvPainted;
        for (int i = 0; i < bench::runs(); ++i) {
            const Launch launch = launchTavella(display, watcher, clip);
            windows.push_back(launch.windowMs);
            titles.push_back(launch.titleMs);
            painted.push_back(launch.paintedMs);
            grabs.push_back(launch.grabMs);
            const Launch peer = launchMpv(display, watcher, clip);
            mpvWindows.push_back(peer.windowMs);
            mpvPainted.push_back(peer.paintedMs);
        }
        const QString mpv = QStringLiteral("mpv --vo=x11 --pause");
        figures.add(QStringLiteral("launch to window shown") + loaded, clip.name, "ms", windows,
                    mpv, mpvWindows);
        figures.add(QStringLiteral("launch to title \"Frame 1\"") + loaded, clip.name, "ms", titles,
                    mpv + QStringLiteral(" on screen"), mpvPainted);
        figures.add(QStringLiteral("launch to frame 1 on screen") + loaded, clip.name, "ms",
                    painted, mpv + QStringLiteral(" on screen"), mpvPainted,
                    QStringLiteral("target <= 0.8"));
        figures.note(QStringLiteral("%1: reading the window's middle row takes %2 ms (the "
                                    "on-screen figure errs late by up to that and the 2 ms poll)")
                         .arg(clip.name)
                         .arg(bench::median(grabs), 0, 'f', 1));
    }
    return figures.exitStatus(status);
}
