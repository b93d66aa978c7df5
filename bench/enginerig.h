#pragma once

// The playback engine as the window uses it, for the benchmarks: a
// PlaybackManager driving a shown SoftwareViewer (offscreen), with sound going
// to a private sound server when one starts. GUI thread only.

#include "benchkit.h"

#include "appsettings.h"

#include "framecode.h"
#include "mediasource.h"
#include "playbackmanager.h"
#include "softwareviewer.h"
#include "soundserver.h"
#include "tools.h"

#include <QApplication>

namespace bench {

// The window's default cache (512 MB, 80 % of it behind the playhead).
constexpr int64_t defaultCacheBytes =
    int64_t(AppSettings::defaultCacheSize) * AppSettings::bytesPerCacheMB;
constexpr float defaultTrailingShare = AppSettings::defaultCacheTrailingPct;

// Starts the private sound server before any PortAudio use; notes when there
// is none (the engine then plays without sound).
inline void startSound(PrivateSoundServer& server, Figures& figures)
{
    if (!server.start())
        figures.note(QStringLiteral("no private sound server (%1): played without sound")
                         .arg(server.errorString()));
}

// The time at which frame f (1-based) is requested.
inline double timeOfFrame(int frame, double fps)
{
    return (frame - 1) / fps + 0.0001;
}

struct EngineRig
{
    SoftwareViewer viewer;
    PlaybackManager manager;

    EngineRig()
    {
        viewer.resize(1280, 720);
        viewer.show();
        manager.setViewer(&viewer);
    }
    ~EngineRig()
    {
        manager.stop();
        waitFor([this] { return manager.status() == PlaybackManager::NoMedia; }, 30000);
        manager.setViewer(nullptr);
    }

    bool open(const QString& path, int64_t cacheBytes = defaultCacheBytes,
              float trailing = defaultTrailingShare)
    {
        if (!manager.setMedia(path, cacheBytes, trailing))
            return false;
        return waitFor([this] { return manager.status() == PlaybackManager::ReadyMedia; }, 60000);
    }

    qint64 pixmapKey() const { return viewer.pixmap().cacheKey(); }
    // The frame number drawn in the shown picture, -1 when none is readable.
    int shownFrame() const
    {
        return viewer.pixmap().isNull() ? -1 : readFrameNumber(viewer.pixmap().toImage());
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
