#pragma once

#include <QString>
#include <QtTest>

// Empty when the program is on PATH, else a message that names the Debian
// package to install. Tests that need a tool fail with it, never pass silently.
QString missingTool(const QString& program, const QString& package);

#define TAVELLA_REQUIRE_TOOL(program, package)                                                     \
    do {                                                                                           \
        const QString missing_ = missingTool(QStringLiteral(program), QStringLiteral(package));    \
        if (!missing_.isEmpty())                                                                   \
            QFAIL(qPrintable(missing_));                                                           \
    } while (0)

// Waits, running the event loop, until the condition holds or the time is up.
// Use for generous bounds on asynchronous results, never to measure speed.
#define TAVELLA_WAIT_FOR(condition, timeoutMs) QTRY_VERIFY_WITH_TIMEOUT(condition, timeoutMs)

// Runs ffmpeg (quiet, overwriting its output) with these arguments, for clips
// a test derives itself; true when it finished with success.
bool makeClip(const QStringList& arguments);

// A free TCP port on the loopback address at the moment of the call.
quint16 freeTcpPort();

// The settings file in this process's own home (tests/run_isolated.sh gives
// every test process a HOME of its own).
QString settingsFilePath();
// Writes that file afresh: "[preferences]" with tcpPort=`port` (a free port
// when 0, so that parallel tests and a player of the user's never meet), then
// `lines`. False when it cannot be written.
bool writeSettingsFile(const QStringList& lines = {}, quint16 port = 0);

// Call before the application object: windows are drawn offscreen unless the
// environment names a platform.
void useOffscreenDisplay();
