/*
 * Drives a playback manager and viewer for a test: an operation such as open or showViewer makes
 * its request, then waits through waitFor until the status or window shows the result. Reports
 * reach the log only once recordReports has connected the signals, so it has to run before the
 * operation to be observed. entries then picks one kind of report out of that log.
 */
#include "engineharness.h"

#include "framecode.h"
#include "waiting.h"

#include <QMetaEnum>
#include <QWindow>

EngineHarness::EngineHarness(QSize viewerSize)
{
    viewer.resize(viewerSize);
    manager.setViewer(&viewer);
}

bool EngineHarness::open(const QString& path, int64_t cacheBytes, float trailingShare,
                         int timeoutMs)
{
    // A refusal stops what was playing: settled once that is released.
    if (!manager.setMedia(path, cacheBytes, trailingShare))
        return waitFor([this] { return manager.status() == PlaybackManager::NoMedia; }, timeoutMs);
    return waitFor([this] { return settled(); }, timeoutMs);
}

bool EngineHarness::unload(int timeoutMs)
{
    manager.stop();
    return waitFor([this] { return manager.status() == PlaybackManager::NoMedia; }, timeoutMs);
}

bool EngineHarness::settled() const
{
    const auto s = manager.status();
    return s == PlaybackManager::ReadyMedia || s == PlaybackManager::InvalidMedia ||
           s == PlaybackManager::NoMedia;
}

bool EngineHarness::showViewer(int timeoutMs)
{
    viewer.show();
    // The native window, and so windowHandle(), can be null until the widget is shown, hence the
    // check before isExposed().
    return waitFor([this] { return viewer.windowHandle() && viewer.windowHandle()->isExposed(); },
                   timeoutMs);
}

int EngineHarness::shownFrame() const
{
    return viewer.pixmap().isNull() ? -1 : readFrameNumber(viewer.pixmap().toImage());
}

void EngineHarness::recordReports()
{
    // Each call adds new connections, so calling this twice would log every report twice.
    QObject::connect(&manager, &PlaybackManager::statusChanged, [this](PlaybackManager::Status s) {
        log << QStringLiteral("status:%1")
                   .arg(QMetaEnum::fromType<PlaybackManager::Status>().valueToKey(s));
    });
    QObject::connect(&manager, &PlaybackManager::stateChanged, [this](PlaybackManager::State s) {
        log << QStringLiteral("state:%1")
                   .arg(QMetaEnum::fromType<PlaybackManager::State>().valueToKey(s));
    });
    // Fixed notation with six decimals keeps the text predictable: 1.5 is logged as
    // "time:1.500000".
    QObject::connect(&manager, &PlaybackManager::playbackTimeChanged,
                     [this](double t) { log << QStringLiteral("time:%1").arg(t, 0, 'f', 6); });
    QObject::connect(&manager, &PlaybackManager::error,
                     [this](PlaybackManager::Error, const QString& message) {
                         errors << message;
                         log << QStringLiteral("error:%1").arg(message);
                     });
}

QStringList EngineHarness::entries(const QString& prefix) const
{
    QStringList out;
    // Log order is kept: with the prefix "status:", the entry "status:ReadyMedia" yields
    // "ReadyMedia". An empty prefix returns the whole log.
    for (const QString& entry : log)
        if (entry.startsWith(prefix))
            out << entry.mid(prefix.size());
    return out;
}
