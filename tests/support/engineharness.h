#pragma once

#include "playbackmanager.h"
#include "softwareviewer.h"

#include <QSize>
#include <QString>
#include <QStringList>

// A real PlaybackManager driving a SoftwareViewer, paired as the window pairs
// them, for the engine's tests and benchmarks. GUI thread only. The viewer is
// drawn offscreen unless the process chose another platform. Destroying the
// harness destroys the manager in whatever it is doing, as closing the window
// does.
class EngineHarness
{
public:
    explicit EngineHarness(QSize viewerSize = QSize(320, 240));

    static constexpr int64_t defaultCacheBytes = 256000000;
    static constexpr float defaultTrailingShare = 0.7f;

    // Opens a clip with a cache of `cacheBytes`, `trailingShare` of it behind
    // the playhead, and waits until the engine settles: ready, invalid, or back
    // to no media after a refusal (setMedia refuses a missing file or an
    // unknown suffix at once). False when it does not settle within the time.
    bool open(const QString& path, int64_t cacheBytes = defaultCacheBytes,
              float trailingShare = defaultTrailingShare, int timeoutMs = 20000);
    // Stops and waits until the source is released; false when it is not in time.
    bool unload(int timeoutMs = 20000);
    bool settled() const;
    bool ready() const { return manager.status() == PlaybackManager::ReadyMedia; }

    // Shows the viewer and waits until its window is exposed; false when it
    // is not in time.
    bool showViewer(int timeoutMs = 10000);
    // The frame number drawn in the picture on the viewer, -1 when there is no
    // picture or its number cannot be read.
    int shownFrame() const;

    // From now on, logs everything the manager announces, in order:
    // "status:ReadyMedia", "state:PausedState", "time:1.234500",
    // "error:<message>" (the messages also in `errors`). Off by default: a
    // long run would keep a line for every tick.
    void recordReports();
    // The entries of the log that start with `prefix`, the prefix removed.
    QStringList entries(const QString& prefix) const;

    // Declared before the manager, which still reports while it is destroyed.
    QStringList log;
    QStringList errors;
    SoftwareViewer viewer;
    PlaybackManager manager;
};
