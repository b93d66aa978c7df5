// What the window tells the remote-control server: the status a peer asks
// for, and the notices for peers that follow the player.

#include "player.h"

#include "consolewindow.h"
#include "tcpserver.h"
#include "videoframecache.h"

#include <algorithm>

namespace {

RemoteStatus::State remoteState(PlaybackManager::State state)
{
    switch (state) {
    case PlaybackManager::PlayingState:
        return RemoteStatus::State::Playing;
    case PlaybackManager::PausedState:
        return RemoteStatus::State::Paused;
    case PlaybackManager::StoppedState:
        break;
    }
    return RemoteStatus::State::Stopped;
}

} // namespace

RemoteStatus Player::remoteStatus() const
{
    RemoteStatus status;
    const PlaybackManager::State state = m_playbackManager->state();
    // Stopped means nothing loaded, or media on its way out.
    if (state == PlaybackManager::StoppedState || m_frameRate <= 0.0)
        return status;
    status.frame = shownPictureFrame(m_playbackManager->currentTime());
    status.frameCount = lastFrame();
    status.fps = m_frameRate;
    status.state = remoteState(state);
    status.speed = m_playbackManager->speed();
    status.rangeStart = rangeStart();
    status.rangeEnd = rangeEnd();
    status.path = m_playbackManager->filename();
    return status;
}

int Player::shownPictureFrame(double time) const
{
    const int picture = m_playbackManager->shownFrame();
    if (picture > 0)
        return picture;
    // No picture yet: the frame the cache will find for the time.
    return std::clamp(frameForTime(time + VideoFrameCache::lookupTolerance), 1,
                      std::max(1, lastFrame()));
}

void Player::connectRemoteObservers()
{
    m_tcpServer->setStatusSource([this] { return remoteStatus(); });
    connect(m_tcpServer, &TcpServer::warning, this, [this](const QString& message) {
        if (m_console)
            m_console->warning(message);
    });
    connect(m_playbackManager, &PlaybackManager::stateChanged, m_tcpServer,
            [this](PlaybackManager::State state) { m_tcpServer->notifyState(remoteState(state)); });
}

void Player::reportOpenFailure(const QString& message)
{
    if (m_console)
        m_console->error(message);
    if (m_tcpServer)
        m_tcpServer->notifyError(message);
}
