#pragma once

// The playback engine as the window uses it, for the benchmarks: the shared
// harness's PlaybackManager driving a shown SoftwareViewer (offscreen, or on a
// virtual X display where the picture on the screen is timed), with sound
// going to a private sound server when one starts. GUI thread only.

#include "benchkit.h"
#include "playerprocess.h"
#include "screenwatch.h"

#include "appsettings.h"

#include "engineharness.h"
#include "frametime.h"
#include "mediasource.h"
#include "soundserver.h"
#include "tools.h"

#include <QApplication>

#include <memory>

namespace bench {

// The window's default cache (512 MB, 80 % of it behind the playhead).
constexpr int64_t defaultCacheBytes =
    int64_t(AppSettings::defaultCacheSize) * AppSettings::bytesPerCacheMB;
constexpr float defaultTrailingShare = AppSettings::defaultCacheTrailingPct;

// Call before QApplication: the benchmarks that time a picture until it is on
// the screen draw on a virtual X display, as the program does on a desktop.
inline bool useVirtualDisplay(VirtualDisplay& display)
{
    if (!display.start(QStringLiteral("1600x1000x24"))) {
        std::fprintf(stderr, "no virtual display: %s\n", qPrintable(display.errorString()));
        return false;
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Starts the private sound server before any PortAudio use; notes when there
// is none (the engine then plays without sound).
inline void startSound(PrivateSoundServer& server, Figures& figures)
{
    if (!server.start())
        figures.note(QStringLiteral("no private sound server (%1): played without sound")
                         .arg(server.errorString()));
}

// What each benchmark of pictures on the screen sets up, in this order: the
// virtual display (before the application), the application, the arguments,
// the figures, the private sound server and a watcher of the display's
// windows.
struct ScreenBench
{
    ScreenBench(int& argc, char** argv, const char* program, const QString& note)
    {
        if (!useVirtualDisplay(display)) {
            failure = 1;
            return;
        }
        app = std::make_unique<QApplication>(argc, argv);
        arguments = parseArguments(argc, argv, program);
        if (!arguments.ok) {
            failure = 2;
            return;
        }
        figures = std::make_unique<Figures>(arguments.results, QString::fromLatin1(program));
        startSound(sound, *figures);
        watcher = std::make_unique<WindowWatcher>(display.display());
        figures->note(note);
    }

    // In the order of their set-up, so that they go in the reverse one.
    VirtualDisplay display;
    std::unique_ptr<QApplication> app;
    Arguments arguments;
    std::unique_ptr<Figures> figures;
    PrivateSoundServer sound;
    std::unique_ptr<WindowWatcher> watcher;
    int failure = 0; // the exit code when something could not be set up
};

// The time at which frame f (1-based) is requested.
inline double timeOfFrame(int frame, double fps)
{
    return frameRequestTime(frame, 1.0 / fps);
}

// The shared engine harness at the window's size and cache, shown, waiting
// for the source to be released when it goes so that one clip's teardown is
// not timed as the next one's work.
struct EngineRig : EngineHarness
{
    EngineRig() : EngineHarness(QSize(1280, 720)) { showViewer(); }
    ~EngineRig() { unload(30000); }

    // True once the clip is ready to play.
    bool open(const QString& path, int64_t cacheBytes = bench::defaultCacheBytes,
              float trailing = bench::defaultTrailingShare)
    {
        return EngineHarness::open(path, cacheBytes, trailing, 60000) && ready();
    }

    qint64 pixmapKey() const { return viewer.pixmap().cacheKey(); }
    // The frame code on the screen where the viewer shows its picture (on a
    // virtual X display), -1 when none is readable.
    int screenFrame(WindowWatcher& watcher) const
    {
        if (viewer.pixmap().isNull())
            return -1;
        return watcher.readCode(xcb_window_t(viewer.winId()),
                                SoftwareViewer::fittedRect(viewer.pixmap().size(), viewer.size()));
    }
    // Milliseconds of `timer` until the screen shows frame `frame`; NaN when
    // it does not within `timeoutMs`. The first polls only look (a paint
    // flushed reaches the server at once); later ones let events run too.
    double untilOnScreen(WindowWatcher& watcher, int frame, const QElapsedTimer& timer,
                         int timeoutMs = 2000)
    {
        const qint64 begun = timer.elapsed();
        while (timer.elapsed() - begun < timeoutMs) {
            if (screenFrame(watcher) == frame)
                return timer.nsecsElapsed() / 1e6;
            if (timer.elapsed() - begun > 20)
                QCoreApplication::processEvents();
        }
        return NAN;
    }
    // Waits until the cache holds frame `frame` and every frame before it from
    // the start of the cached range.
    bool waitForCachedUpTo(int frame, double fps, int timeoutMs)
    {
        const double end = timeOfFrame(frame, fps);
        return waitFor([&] { return manager.cacheEndTime() > end; }, timeoutMs);
    }
};

} // namespace bench
