#pragma once

#include "framecode.h"
#include "playbackmanager.h"
#include "softwareviewer.h"

#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

// A playback manager with a viewer and a log of everything it announces, in
// the order it was announced: "status:ReadyMedia", "state:PausedState",
// "time:1.2345", "error:<message>".
struct Engine
{
    // Declared first: the manager still reports while it is destroyed.
    QStringList log;
    QStringList errors;
    SoftwareViewer viewer;
    PlaybackManager manager;

    static constexpr int64_t CacheBytes = 256000000;

    Engine()
    {
        viewer.resize(320, 240);
        manager.setViewer(&viewer);
        QObject::connect(
            &manager, &PlaybackManager::statusChanged, [this](PlaybackManager::Status s) {
                log << QStringLiteral("status:%1")
                           .arg(QMetaEnum::fromType<PlaybackManager::Status>().valueToKey(s));
            });
        QObject::connect(
            &manager, &PlaybackManager::stateChanged, [this](PlaybackManager::State s) {
                log << QStringLiteral("state:%1")
                           .arg(QMetaEnum::fromType<PlaybackManager::State>().valueToKey(s));
            });
        QObject::connect(&manager, &PlaybackManager::playbackTimeChanged,
                         [this](double t) { log << QStringLiteral("time:%1").arg(t, 0, 'f', 6); });
        QObject::connect(&manager, &PlaybackManager::error,
                         [this](PlaybackManager::Error, const QString& message) {
                             errors << message;
                             log << QStringLiteral("error:%1").arg(message);
                         });
    }

    // The entries of the log that start with the prefix, prefix removed.
    QStringList entries(const QString& prefix) const
    {
        QStringList out;
        for (const QString& entry : log)
            if (entry.startsWith(prefix))
                out << entry.mid(prefix.size());
        return out;
    }

    bool settled() const
    {
        const auto s = manager.status();
        return s == PlaybackManager::ReadyMedia || s == PlaybackManager::InvalidMedia ||
               s == PlaybackManager::NoMedia;
    }

    // Opens a clip and waits until it is ready (or refused).
    bool open(const QString& path)
    {
        if (!manager.setMedia(path, CacheBytes, 0.7f))
            return false;
        return QTest::qWaitFor(
            [this] { return manager.status() != PlaybackManager::LoadingMedia && settled(); },
            10000);
    }

    bool unload()
    {
        manager.stop();
        return QTest::qWaitFor([this] { return manager.status() == PlaybackManager::NoMedia; },
                               10000);
    }

    int shownFrame() const { return readFrameNumber(viewer.pixmap().toImage()); }
};
