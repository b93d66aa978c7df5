#pragma once

// Helpers for tests that drive a real Player window in this process (offscreen):
// the window is built as at start-up, opens generated clips through the real
// engine, and the frame on the viewer is read back from its block code.

#include "appsettings.h"
#include "consolewindow.h"
#include "fixtures.h"
#include "framecode.h"
#include "playbackmanager.h"
#include "player.h"
#include "questionanswerer.h"
#include "rangetimelinewidget.h"
#include "softwareviewer.h"
#include "timelinewidget.h"
#include "tools.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace playertest {

// Generous bounds for the engine's asynchronous work.
constexpr int loadTimeoutMs = 20000;
constexpr int seekTimeoutMs = 10000;

// A settings file for this test process, written before a window loads it:
// a free TCP port (parallel tests and a player of the user's must not meet)
// plus the given lines.
inline void writeSettings(const QStringList& lines = {})
{
    QVERIFY(writeSettingsFile(lines));
}

inline QString consoleText(Player& player)
{
    ConsoleWindow* console = player.consoleWindow();
    if (!console)
        return {};
    if (auto* edit = console->findChild<QPlainTextEdit*>())
        return edit->toPlainText();
    if (auto* edit = console->findChild<QTextEdit*>())
        return edit->toPlainText();
    return {};
}

// The frame number drawn in the picture the viewer holds; -1 when none.
inline int shownFrame(Player& player)
{
    const QPixmap& pixmap = player.viewer()->pixmap();
    if (pixmap.isNull())
        return -1;
    return readFrameNumber(pixmap.toImage());
}

inline bool isReady(Player& player)
{
    PlaybackManager* manager = player.playbackManager();
    return manager->status() == PlaybackManager::ReadyMedia &&
           manager->state() != PlaybackManager::StoppedState;
}

inline PlaybackManager::State state(Player& player)
{
    return player.playbackManager()->state();
}

// Builds a window the way start-up does (settings from the file above).
inline std::unique_ptr<Player> makePlayer(const QString& file = {}, int start = -1, int end = -1)
{
    auto player = std::make_unique<Player>(file, start, end);
    player->show();
    return player;
}

// Settings the tests rely on, set after the window has loaded the file.
inline void quietSettings()
{
    AppSettings::autoplay = false;
    AppSettings::loop = false;
    AppSettings::loopOnStep = false;
    AppSettings::loopOnScrub = false;
    AppSettings::audioScrub = false;
    AppSettings::continuePlayingAfterSeek = true;
    AppSettings::resizeToFit = false;
    AppSettings::endlessMouseScrub = false;
}

} // namespace playertest

// Waits until the window has the media ready and shows the given frame.
#define PLAYER_WAIT_READY(player)                                                                  \
    TAVELLA_WAIT_FOR(playertest::isReady(player), playertest::loadTimeoutMs)

#define PLAYER_WAIT_SHOWN(player, frame)                                                           \
    do {                                                                                           \
        TAVELLA_WAIT_FOR(playertest::isReady(player) && playertest::shownFrame(player) == (frame), \
                         playertest::seekTimeoutMs);                                               \
        QCOMPARE((player).currentFrame(), (frame));                                                \
    } while (0)
