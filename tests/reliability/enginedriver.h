#pragma once

#include "playbackmanager.h"
#include "softwareviewer.h"
#include "waiting.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// Drives a real PlaybackManager with a viewer, the way the window does, and
// waits for its reports with generous bounds.
class EngineDriver
{
public:
    EngineDriver()
    {
        viewer.resize(320, 240);
        engine.setViewer(&viewer);
    }
    ~EngineDriver() { engine.setViewer(nullptr); }

    static constexpr int64_t cacheBytes = 64 * 1000 * 1000;

    // Waits until the engine settles after setMedia: ready, or back to no
    // media / invalid after refusing the file. False if it never settles.
    bool open(const QString& path, int timeoutMs = 20000)
    {
        if (!engine.setMedia(path, cacheBytes, 0.5f)) {
            return waitFor([this] { return engine.status() == PlaybackManager::NoMedia; },
                           timeoutMs);
        }
        return waitFor(
            [this] {
                const auto s = engine.status();
                return s == PlaybackManager::ReadyMedia || s == PlaybackManager::InvalidMedia ||
                       s == PlaybackManager::NoMedia;
            },
            timeoutMs);
    }

    bool unload(int timeoutMs = 20000)
    {
        engine.stop();
        return waitFor([this] { return engine.status() == PlaybackManager::NoMedia; }, timeoutMs);
    }

    bool ready() const { return engine.status() == PlaybackManager::ReadyMedia; }

    SoftwareViewer viewer;
    PlaybackManager engine;
};

// Process resources that must come back after every unload.
struct ProcessResources
{
    long residentKb = 0;
    int openFiles = 0;
    int threads = 0;

    static ProcessResources now();
};
