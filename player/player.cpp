#include "player.h"

#include "applicationicon.h"
#include "appsettings.h"
#include "consolewindow.h"
#include "frametime.h"
#include "launcharguments.h"
#include "logger/logger.h"
#include "playbackcontrolwidget.h"
#include "rangetimelinewidget.h"
#include "softwareviewer.h"
#include "soundfile.h"
#include "tcpserver.h"
#include "timelinewidget.h"
#include "videoframecache.h"
#include "volumewidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <logger/failurelog.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// The cache finds a frame up to its lookup tolerance before the frame's time,
// so played backward a frame is on screen from that much before its end: a
// backward pass starts there, or the frame after it would show first.
constexpr double backwardStartMargin = VideoFrameCache::lookupTolerance + frameRequestOffset;
} // namespace

Player::Player(QString filename, int rangeStart, int rangeEnd, QWidget* parent,
               Qt::WindowFlags flags, const OpenOptions& options)
    : QWidget(parent, flags)
{
    setWindowIcon(applicationIcon());
    updateWindowTitle(-1);

    m_playbackManager = new PlaybackManager(this);
    m_statsTimer = new QTimer(this);
    m_statsTimer->setInterval(500);
    m_sequenceNotesTimer = new QTimer(this);
    m_sequenceNotesTimer->setSingleShot(true);
    m_sequenceNotesTimer->setInterval(250);

    AppSettings::load();
    // A new launch always hands its file to a running player.
    AppSettings::openMediaInNewPlayers = false;

    createActions();
    createMenus();
    createWidgets();
    createLayout();
    connectSignals();
    createShortcuts();
    setControlToolTips();
    createTcpServer();
    showStartHint();

    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &Player::contextMenu);

    updateRecentFilesMenu();
    updateRecentBookmarksMenu();

    restoreGeometry(AppSettings::windowGeometry);
    if (m_menuBar) {
        if (AppSettings::showMenuBar) {
            m_menuBar->setMaximumHeight(1000);
            m_menuBar->setMinimumHeight(0);
        } else {
            m_menuBar->setFixedHeight(0);
        }
    }
    m_controls->setVisible(AppSettings::showBottomToolbar);
    m_volumeWidget->setVisible(AppSettings::showBottomToolbar);
    m_statusLine->setVisible(AppSettings::showBottomToolbar);
    updateMinimumWidth();
    placeWindow();

    m_playbackManager->setVolume(AppSettings::muted ? 0 : AppSettings::volume);
    m_playbackManager->setSoundAtAllSpeeds(AppSettings::soundAtAllSpeeds);
    m_playbackManager->setViewer(m_viewer);

    // Settings reach the file about a second after they change, so that a
    // crash or a kill loses little; the check is a cheap comparison.
    m_settingsTimer = new QTimer(this);
    m_settingsTimer->setInterval(1000);
    connect(m_settingsTimer, &QTimer::timeout, this, &Player::saveSettingsIfChanged);
    m_settingsTimer->start();

    if (!filename.isEmpty()) {
        if (filename.endsWith(QLatin1Char('.') + AppSettings::bookmarkExtension))
            openBookmarksFile(filename, rangeStart, rangeEnd);
        else
            open(filename, rangeStart, rangeEnd, options);
    }
}

Player::~Player()
{
    // The engine is a child and goes with the QWidget part of this window, after
    // the members here are gone; its last reports must not reach our slots.
    disconnect(m_playbackManager, nullptr, this, nullptr);
    // The console is a top-level window of its own; a window destroyed without
    // being closed (a launch that handed over) must not leave it behind.
    delete m_console;
    m_console = nullptr;
}

void Player::createWidgets()
{
    m_viewer = new SoftwareViewer(this);

    m_controls = new PlaybackControlWidget(this);
    m_controls->setEnabled(false);

    m_timeline = new TimelineWidget(this);
    m_timeline->setDisplayType(static_cast<DISPLAY_TYPE>(AppSettings::timelineDisplayType));
    m_timeline->setBookmarks(&m_bookmarks);
    m_timeline->setVisible(false);

    m_rangeTimeline = new RangeTimelineWidget(this);
    m_rangeTimeline->setDisplayType(
        static_cast<DISPLAY_TYPE>(AppSettings::rangeTimelineDisplayType));
    m_rangeTimeline->setBookmarks(&m_bookmarks);
    m_rangeTimeline->setVisible(false);

    m_volumeWidget = new VolumeWidget(this);
    m_volumeWidget->setFixedWidth(90);

    m_console = new ConsoleWindow(nullptr, Qt::Window);
    m_console->restoreGeometry(AppSettings::consoleGeometry);
    m_console->setDisplayOnType(AppSettings::displayConsoleOnType);
    // The reasons below the messages: which file, which operation, what the
    // library said.
    connect(&FailureLog::instance(), &FailureLog::reported, m_console, &ConsoleWindow::warning);
}

void Player::connectSignals()
{
    connect(m_statsTimer, &QTimer::timeout, this, &Player::updateStats);
    connect(m_sequenceNotesTimer, &QTimer::timeout, this, &Player::reportSequenceFiles);
    connect(m_playbackManager, &PlaybackManager::sequenceFilesNoted, this, [this] {
        if (!m_sequenceNotesTimer->isActive())
            m_sequenceNotesTimer->start();
    });

    connect(m_playbackManager, &PlaybackManager::playbackTimeChanged, this,
            &Player::setPlaybackTime);
    connect(m_playbackManager, &PlaybackManager::stateChanged, this, &Player::onStateChange);
    connect(m_playbackManager, &PlaybackManager::statusChanged, this, &Player::onStatusChange);
    connect(m_playbackManager, &PlaybackManager::error, this, &Player::onError);

    connect(m_viewer, &SoftwareViewer::zoomChanged, this, &Player::showZoom);
    // The Space that began a pan toggled play on its way in; a second toggle
    // leaves play as it was.
    connect(m_viewer, &SoftwareViewer::spacePanStarted, this, &Player::playForward);

    connect(m_controls, &PlaybackControlWidget::playForwardClicked, this, &Player::playForward);
    connect(m_controls, &PlaybackControlWidget::playBackwardClicked, this,
            &Player::togglePlayBackward);
    connect(m_playbackManager, &PlaybackManager::directionChanged, this,
            &Player::onDirectionChange);
    connect(m_controls, &PlaybackControlWidget::stepForwardClicked, this, &Player::stepForward);
    connect(m_controls, &PlaybackControlWidget::stepBackwardClicked, this, &Player::stepBackward);
    // The transport's outer buttons work on the playback range, not the clip.
    connect(m_controls, &PlaybackControlWidget::seekStartClicked, this, &Player::seekRangeStart);
    connect(m_controls, &PlaybackControlWidget::seekEndClicked, this, &Player::seekRangeEnd);

    const auto seekFromTimeline = [this](int frame, bool audioScrub) {
        setCurrentFrame(frame, audioScrub);
    };
    connect(m_timeline, &TimelineWidget::frameChangeRequest, this, seekFromTimeline);
    connect(m_timeline, &TimelineWidget::rangeChangeRequest, this, &Player::setFrameRange);
    connect(m_timeline, &TimelineWidget::positionChangeRequest, this, &Player::setTimelineAtTop);
    connect(m_rangeTimeline, &RangeTimelineWidget::frameChangeRequest, this, seekFromTimeline);
    connect(m_rangeTimeline, &RangeTimelineWidget::rangeChangeRequest, this,
            &Player::setFrameRange);
    connect(m_rangeTimeline, &RangeTimelineWidget::positionChangeRequest, this,
            &Player::setRangeTimelineAtTop);

    connect(m_volumeWidget, &VolumeWidget::volumeChanged, this, &Player::setVolume);
}

void Player::createTcpServer()
{
    m_tcpServer = new TcpServer(this);
    // Nobody at the window asked for these: unsaved bookmarks are kept, not asked about.
    connect(m_tcpServer, &TcpServer::fileChanged, this,
            [this](const QString& file, int start, int end, double frameRate) {
                const QScopedValueRollback<bool> unattended(m_unattended, true);
                OpenOptions options;
                options.frameRate = frameRate;
                open(file, start, end, options);
            });
    connect(m_tcpServer, &TcpServer::bookmarksFileChanged, this,
            [this](const QString& file, int start, int end) {
                const QScopedValueRollback<bool> unattended(m_unattended, true);
                openBookmarksFile(file, start, end);
            });
    connect(m_tcpServer, &TcpServer::frameChanged, this,
            [this](int frame) { remoteRequest(LoadRequest::Frame, frame); });
    connect(m_tcpServer, &TcpServer::frameChangedRelative, this,
            [this](int frame) { remoteRequest(LoadRequest::FrameRelative, frame); });
    connect(m_tcpServer, &TcpServer::rangeStartChanged, this,
            [this](int frame) { remoteRequest(LoadRequest::RangeStart, frame); });
    connect(m_tcpServer, &TcpServer::rangeEndChanged, this,
            [this](int frame) { remoteRequest(LoadRequest::RangeEnd, frame); });
    connect(m_tcpServer, &TcpServer::soundChanged, this,
            [this](const QString& file, int offset) { attachSound(file, offset); });
    connectRemoteObservers();
    // A port already taken leaves the window without remote control; nothing else changes.
    m_tcpServer->listen();
}

// ---------------------------------------------------------------------------
// Frame arithmetic

int Player::frameForTime(double time) const
{
    return static_cast<int>(std::trunc(time * m_frameRate + 1.0));
}

int Player::lastFrame() const
{
    return frameForTime(m_playbackManager->duration());
}

int Player::currentFrame() const
{
    return frameForTime(m_playbackManager->currentTime());
}

int Player::rangeStart() const
{
    return m_timeline->rangeStart();
}

int Player::rangeEnd() const
{
    return m_timeline->rangeEnd();
}

// ---------------------------------------------------------------------------
// Opening media

void Player::open(QString filename, int rangeStart, int rangeEnd)
{
    open(filename, rangeStart, rangeEnd, OpenOptions());
}

void Player::open(const QString& filename, int rangeStart, int rangeEnd, const OpenOptions& options)
{
    if (filename.isEmpty())
        return;
    show();

    const QFileInfo info(filename);
    const QString absolutePath = info.absoluteFilePath();
    if (!info.exists()) {
        reportOpenFailure(tr("File not found: %1").arg(absolutePath));
        return;
    }

    // With a clip under review, a file that cannot be played must not unload
    // it: the reviewer keeps the clip, its frame, range and bookmarks.
    if (m_playbackManager->status() != PlaybackManager::NoMedia) {
        QString reason;
        if (!PlaybackManager::canOpen(absolutePath, &reason, mediaOpenOptions(options))) {
            reportOpenFailure(reason);
            return;
        }
    }
    if (!settleUnsavedBookmarks())
        return;

    m_bookmarks.clearBookmarks();
    m_bookmarks.clearCurrentRangeBookmark();
    m_bookmarks.markSaved(); // a new clip starts without changes
    m_bookmarksFilePath.clear();
    m_bookmarks.setMediaPath(absolutePath);
    m_bookmarks.setSound(QString(), 0);
    repaintTimelines();

    if (requestMedia(absolutePath, rangeStart, rangeEnd, options)) {
        AppSettings::addRecentFile(absolutePath);
        updateRecentFilesMenu();
    }
}

bool Player::requestMedia(const QString& absolutePath, int rangeStart, int rangeEnd,
                          const OpenOptions& options)
{
    // The sound the bookmarks keep for the clip, else the one beside an image
    // sequence. One that cannot be played is reported; the clip plays without.
    QString sound = m_bookmarks.soundPath();
    int soundOffset = m_bookmarks.soundOffset();
    if (sound.isEmpty()) {
        sound = SoundFile::besideSequence(absolutePath);
        soundOffset = 0;
    }
    m_playbackManager->setSound(QString(), 0);
    if (!sound.isEmpty() && !m_playbackManager->setSound(sound, soundOffset))
        sound.clear();
    m_bookmarks.setSound(sound, soundOffset);
    if (!sound.isEmpty() && m_console)
        m_console->info(tr("Sound: %1 (time 0 at frame %2)").arg(sound).arg(1 + soundOffset));

    m_requestedMedia = absolutePath;
    m_pendingRangeStart = rangeStart;
    m_pendingRangeEnd = rangeEnd;
    // Requests made for the file before belong to it, not to this one.
    m_loadRequests.clear();
    m_openOptions = options;
    // The rate is settled here, so that the bookmark file keeps the one played.
    m_openOptions.frameRate = mediaOpenOptions(options).sequenceFrameRate;
    m_loading =
        m_playbackManager->setMedia(absolutePath, AppSettings::cacheBytes(),
                                    AppSettings::cacheTrailingPct, mediaOpenOptions(m_openOptions));
    return m_loading;
}

// A program that drives the player sends a file and then the frame to show
// at once, without waiting: what comes before the file is ready is kept for
// it instead of being dropped by a window that has nothing loaded yet.
void Player::remoteRequest(LoadRequest::Kind kind, int value)
{
    if (m_loading) {
        const bool frameKind = kind == LoadRequest::Frame || kind == LoadRequest::FrameRelative;
        for (int i = m_loadRequests.size() - 1; i >= 0; --i) {
            const LoadRequest::Kind k = m_loadRequests.at(i).kind;
            const bool sameKind = frameKind
                                      ? (k == LoadRequest::Frame || k == LoadRequest::FrameRelative)
                                      : k == kind;
            if (sameKind)
                m_loadRequests.remove(i);
        }
        m_loadRequests.append({kind, value});
        return;
    }
    switch (kind) {
    case LoadRequest::Frame:
        setCurrentFrame(value);
        break;
    case LoadRequest::FrameRelative:
        setCurrentFrameRelative(value);
        break;
    case LoadRequest::RangeStart:
        setRangeStart(value);
        break;
    case LoadRequest::RangeEnd:
        setRangeEnd(value);
        break;
    }
}

void Player::applyLoadRequests()
{
    m_loading = false;
    const QVector<LoadRequest> requests = m_loadRequests;
    m_loadRequests.clear();
    for (const LoadRequest& request : requests)
        remoteRequest(request.kind, request.value);
}

void Player::receiveMessageFromOtherInstance(QStringList args)
{
    // The sender has already joined and resolved its path; a sender that has
    // not (an older launch, the platform's file-open event) gets the same rule.
    LaunchArguments launch;
    if (args.value(0) != QLatin1String("noargs"))
        launch = readHandOverArguments(args, QDir::currentPath());
    const QString file = launch.fileName;
    const int start = launch.rangeStart;
    const int end = launch.rangeEnd;

    if (isHidden())
        show();
    else if (isMinimized())
        showNormal();
    raise();
    activateWindow();

    if (file.isEmpty() || file == QLatin1String("noargs"))
        return;
    const QScopedValueRollback<bool> unattended(m_unattended, true);
    if (file.endsWith(QLatin1Char('.') + AppSettings::bookmarkExtension))
        openBookmarksFile(file, start, end);
    else
        open(file, start, end, launch.options);
}

// ---------------------------------------------------------------------------
// The manager's signals

void Player::onStatusChange(PlaybackManager::Status status)
{
    switch (status) {
    case PlaybackManager::NoMedia:
        if (m_closePending)
            close();
        break;

    case PlaybackManager::LoadedMedia:
        updateWindowTitle(1);
        m_frameRate = m_playbackManager->frameRate();
        m_frameDuration = m_playbackManager->frameDuration();
        if (const MediaSource* source = m_playbackManager->currentSource()) {
            m_mediaDescription = describeMedia(*source);
            m_mediaDescribed = true;
        }
        m_tcpServer->notifyLoaded(lastFrame(), m_frameRate, m_playbackManager->filename());
        setUpSequence();
        resetTimelines();
        m_playWhenReady = AppSettings::autoplay;
        updateSetRangeMenu();
        m_mediaJustLoaded = true;
        m_memoryReports = 0;
        updateStats();
        m_timeline->setVisible(AppSettings::showTimeline && barsShown());
        m_rangeTimeline->setVisible(AppSettings::showRangeTimeline && barsShown());
        m_viewer->setPlaceholderText(
            m_playbackManager->videoWidth() > 0 ? QString() : tr("This file has no video."));
        // A zoomed view belongs to the clip it was made on.
        m_viewer->fit();
        if (AppSettings::resizeToFit)
            resizeToFit(1.0f);
        m_statsTimer->start(500);
        break;

    case PlaybackManager::ReadyMedia: {
        updateStats();
        if (m_memoryReports == 0)
            reportMemory();
        const bool pendingRange = !(m_pendingRangeStart < 0 && m_pendingRangeEnd < 0);
        if (pendingRange) {
            m_mediaJustLoaded = false;
            const int s = m_pendingRangeStart;
            const int e = m_pendingRangeEnd;
            m_pendingRangeStart = -1;
            m_pendingRangeEnd = -1;
            applyRange(s, e);
            setCurrentFrame(rangeStart());
            applyLoadRequests();
            m_playWhenReady = AppSettings::autoplay;
            // The seek is still running: the ReadyMedia that ends it carries on.
            if (m_playbackManager->status() != PlaybackManager::ReadyMedia)
                return;
        } else if (m_mediaJustLoaded) {
            m_mediaJustLoaded = false;
            const int s = m_bookmarks.currentRangeStart();
            const int e = m_bookmarks.currentRangeEnd();
            if (s >= 0 && e >= 0)
                setRangeBookmark(s, e);
            else if (openedFrame() > 1)
                setCurrentFrame(openedFrame()); // the image the sequence was opened from
            applyLoadRequests();
            m_playWhenReady = AppSettings::autoplay;
            if (m_playbackManager->status() != PlaybackManager::ReadyMedia)
                return;
        }
        if (m_playWhenReady) {
            // play(), not the toggle: the seek of a pending range may already
            // have started playback from the cache, and toggling would stop it.
            play();
            m_playWhenReady = false;
        }
        if (m_restartAtEnd) {
            // Playback reached an end of the clip inside the range: the
            // loop goes on from the other end, or ping-pong turns.
            m_restartAtEnd = false;
            const double waited = m_endClock.isValid() ? m_endClock.nsecsElapsed() / 1e9 : 0.0;
            passRangeEnd(std::max(0.0, m_endOvershoot + waited * m_playbackManager->speed()));
        }
        break;
    }

    case PlaybackManager::EndOfMedia:
        // The manager reports the end before it pauses.
        if (m_playbackManager->state() == PlaybackManager::PlayingState) {
            m_restartAtEnd = AppSettings::loop || AppSettings::pingPong;
            // The clock still runs here: how far it went past the last frame
            // (the first, backward), and the time until the loop goes on,
            // belong to the next pass.
            const double now = m_playbackManager->currentTime();
            m_endOvershoot =
                m_playbackManager->direction() < 0 ? -now : now - lastFrame() * m_frameDuration;
            m_endClock.start();
        }
        break;

    default:
        break;
    }
}

void Player::onStateChange(PlaybackManager::State state)
{
    switch (state) {
    case PlaybackManager::PlayingState:
        m_controls->setEnabled(true);
        m_controls->setPlaying(true, m_playbackManager->direction());
        m_ratePaintedBase = m_playbackManager->framesPainted();
        m_rateClock.restart();
        m_timeline->setActualFrameRate(m_frameRate);
        break;
    case PlaybackManager::PausedState:
        m_controls->setEnabled(true);
        m_controls->setPlaying(false, m_playbackManager->direction());
        m_timeline->setActualFrameRate(0.0);
        break;
    case PlaybackManager::StoppedState:
        m_controls->setEnabled(false);
        m_controls->setPlaying(false, m_playbackManager->direction());
        m_statsTimer->stop();
        m_timeline->setActualFrameRate(0.0);
        updateWindowTitle(-1);
        m_timeline->setVisible(false);
        m_rangeTimeline->setVisible(false);
        m_mediaDescribed = false;
        m_mediaDescription = MediaDescription();
        showStartHint();
        break;
    default:
        break;
    }
}

void Player::showStartHint()
{
    const QString key =
        m_openAct ? m_openAct->shortcut().toString(QKeySequence::NativeText) : QString();
    m_viewer->setPlaceholderText(tr("Open a clip with File > Open... (%1)\n"
                                    "or drop a media or bookmark file here.")
                                     .arg(key));
}

void Player::onError(PlaybackManager::Error error, const QString& errorStr)
{
    // A file that cannot be opened takes the requests kept for it along.
    if (error == PlaybackManager::FormatError) {
        m_loading = false;
        m_loadRequests.clear();
    }
    reportOpenFailure(errorStr);
}

void Player::setPlaybackTime(double playbackTime)
{
    // While paused the clock is what the picture shows. The time handed over can
    // be older: the manager reports the time it read before a seek that ran
    // inside its own report (a pending range applied on ReadyMedia), and at the
    // end of the media the time past the end after it has clamped the clock.
    if (m_playbackManager->state() != PlaybackManager::PlayingState)
        playbackTime = m_playbackManager->currentTime();
    // First, so that the notice leaves as the picture is shown: the frame of
    // the picture on screen, which may differ from the clock's by one near a
    // frame's start, or lag it while decoding catches up (the server leaves
    // out repeats).
    m_tcpServer->notifyFrame(shownPictureFrame(playbackTime));
    const bool playing = m_playbackManager->state() == PlaybackManager::PlayingState;
    const bool backward = m_playbackManager->direction() < 0;
    // Playing, the title and timelines name the picture on screen: the cache
    // finds a frame up to a millisecond before its time, the decoder may lag,
    // and a late tick can read the clock past the range end (backward: before
    // its start) before the wrap below, while the end frame is still shown.
    const int clockFrame = frameForTime(playbackTime);
    const int frame = playing ? shownPictureFrame(playbackTime) : clockFrame;
    if (frame != m_lastShownFrame) {
        m_timeline->setCurrentFrame(frame);
        m_rangeTimeline->setCurrentFrame(frame);
        m_lastShownFrame = frame;
        updateWindowTitle(frame);
    }

    if (!playing)
        return;

    const int start = rangeStart();
    const int end = rangeEnd();
    if (backward ? clockFrame > end : clockFrame < start) {
        // The range end ahead moved behind the playhead: continue from there.
        setCurrentFrame(backward ? end : start);
        m_playWhenReady = m_playbackManager->status() != PlaybackManager::ReadyMedia;
        m_playbackManager->play();
    } else if (backward ? frame <= start : frame >= end) {
        if (AppSettings::loop || AppSettings::pingPong) {
            // The end frame stays up for its whole duration: the wrap (or the
            // turn) comes when the clock leaves it, and the time it ran past
            // the end goes on from the other end (or back from this one), so
            // each pass lasts the range exactly. The clock has run on since
            // this time was read (the title and timelines were drawn): the
            // overshoot is taken from it now.
            const double now = m_playbackManager->currentTime();
            if (backward) {
                const double startTime = (start - 1) * m_frameDuration;
                if (playbackTime < startTime)
                    passRangeEnd(startTime - std::min(playbackTime, now));
            } else {
                const double endTime = end * m_frameDuration;
                if (playbackTime >= endTime)
                    passRangeEnd(std::max(playbackTime, now) - endTime);
            }
        } else {
            m_playbackManager->pause();
            // A late tick may have read the clock past the end frame, which
            // is still the picture on screen: the paused clock goes back to it.
            const int last = backward ? start : end;
            if (backward ? clockFrame < start : clockFrame > end)
                setCurrentFrame(last, false, false, true);
        }
    }

    const double speed = m_playbackManager->speed();
    m_timeline->setSpeedMultiplier(speed);
    if (speed == 1.0 && m_previousSpeed != 1.0) {
        m_timeline->setActualFrameRate(m_frameRate);
        m_ratePaintedBase = m_playbackManager->framesPainted();
        m_rateClock.restart();
    } else if (m_rateClock.isValid() && m_rateClock.elapsed() >= 1000) {
        // The pictures that reached the screen: a decoder behind the clock
        // shows fewer frames than the clock passes.
        const qint64 elapsed = m_rateClock.elapsed();
        const uint64_t painted = m_playbackManager->framesPainted();
        m_timeline->setActualFrameRate(double(painted - m_ratePaintedBase) / double(elapsed) *
                                       1000.0);
        m_ratePaintedBase = painted;
        m_rateClock.restart();
    }
    m_previousSpeed = speed;

    pushCachedRange();
}

void Player::passRangeEnd(double overshoot)
{
    if (AppSettings::pingPong && m_frameDuration > 0.0)
        turnAround(overshoot);
    else
        wrapLoop(overshoot);
}

void Player::wrapLoop(double overshoot)
{
    // Backward the loop goes on from the range end, at the end of its frame.
    const int way = m_playbackManager->direction() < 0 ? -1 : 1;
    // Sound alone has no frames to count: it loops from its start.
    double start = 0.0;
    if (m_frameDuration > 0.0)
        start = way > 0 ? frameRequestTime(rangeStart(), m_frameDuration)
                        : rangeEnd() * m_frameDuration - backwardStartMargin;
    const double carried = m_frameDuration > 0.0 ? std::min(overshoot, 0.5 * m_frameDuration) : 0.0;
    QElapsedTimer spent;
    spent.start();
    m_playbackManager->seek(false, start + way * carried, 0.0);
    if (m_playbackManager->status() == PlaybackManager::ReadyMedia) {
        m_playWhenReady = false;
        // The clock stood still while the start frame was put on screen;
        // that time is played too, or every pass would last it longer.
        const double late = spent.nsecsElapsed() / 1e9 * m_playbackManager->speed();
        if (late > 0.0002)
            m_playbackManager->seek(false, start + way * (carried + late), 0.0);
        m_playbackManager->play();
    } else {
        // Through the reader: playback goes on when it is ready.
        m_playWhenReady = true;
    }
}

void Player::turnAround(double overshoot)
{
    // The end frame has had its whole duration; the time the clock ran past
    // it is played from the frame next to it, the other way.
    const int way = m_playbackManager->direction() < 0 ? -1 : 1;
    const double start = (rangeStart() - 1) * m_frameDuration;
    const double end = rangeEnd() * m_frameDuration;
    const double carried = std::min(overshoot, 0.5 * m_frameDuration);
    // Forward it ran past the end of the last frame: back from the start of
    // that frame. Backward it ran past the start of the first: on from its end.
    double time = way > 0 ? end - m_frameDuration - backwardStartMargin - carried
                          : start + m_frameDuration + carried;
    // A range of one frame has no neighbour to turn to.
    time = std::clamp(time, start + 0.0001, end - 0.0001);
    m_playbackManager->setDirection(-way);
    m_playbackManager->seek(false, time, 0.0);
    if (m_playbackManager->status() == PlaybackManager::ReadyMedia) {
        m_playWhenReady = false;
        m_playbackManager->play();
    } else {
        m_playWhenReady = true;
    }
}

void Player::pushCachedRange()
{
    const int cacheStart = frameForTime(m_playbackManager->cacheStartTime());
    const int cacheEnd = frameForTime(m_playbackManager->cacheEndTime());
    m_timeline->setCachedRange(cacheStart, cacheEnd);
    m_rangeTimeline->setCachedRange(cacheStart, cacheEnd);
}

void Player::updateStats()
{
    if (m_playbackManager->state() == PlaybackManager::PausedState)
        pushCachedRange();
    refreshMediaInfo();
    if (m_memoryReports == 1) {
        const EngineMemory memory = m_playbackManager->memoryUsage();
        const bool wholeClip = m_playbackManager->cacheStartTime() <= 0.0 &&
                               m_playbackManager->cacheEndTime() >= m_playbackManager->duration();
        if (memory.cacheCapacity > 0 && (memory.cachedFrames >= memory.cacheCapacity || wholeClip))
            reportMemory();
    }
}

void Player::reportMemory()
{
    if (!m_console || m_playbackManager->status() == PlaybackManager::NoMedia)
        return;
    const QString when = m_memoryReports == 0 ? tr("at load") : tr("with the cache filled");
    m_console->info(tr("Memory %1: %2").arg(when, m_playbackManager->memoryUsage().describe()));
    ++m_memoryReports;
}

void Player::updateWindowTitle(int frame)
{
    if (frame < 0 || !m_playbackManager) {
        setWindowTitle(QStringLiteral("Tavella"));
        return;
    }
    setWindowTitle(mediaDisplayName() + QStringLiteral(" -- Frame %1").arg(frame));
}

void Player::resetTimelines()
{
    m_lastShownFrame = -1;
    const int last = lastFrame();
    m_timeline->setFrameRate(m_frameRate);
    m_timeline->setRange(1, last);
    m_timeline->setCurrentFrame(1);
    m_timeline->setFrameCount(last);
    m_rangeTimeline->setFrameRate(m_frameRate);
    m_rangeTimeline->setRange(1, last);
    m_rangeTimeline->setCurrentFrame(1);
    m_rangeTimeline->setFrameCount(last);
    announceRange(1, last);
}

void Player::announceRange(int start, int end)
{
    m_tcpServer->notifyRange(start, end);
    // Playback wraps or stops when the clock leaves the end frame; the manager
    // keeps that frame up until then rather than show the one after it.
    if (m_frameDuration > 0.0) {
        m_playbackManager->setPlayEndTime(end * m_frameDuration);
        // Backward, the start frame stays up until the clock leaves it.
        m_playbackManager->setPlayStartTime((start - 1) * m_frameDuration);
    }
}

// ---------------------------------------------------------------------------
// Navigation

void Player::setCurrentFrame(int frame, bool audioScrub, bool clearCache, bool skipPlayWhenReady)
{
    // Without media there is nothing to seek in (and no frame rate to count with).
    if (m_playbackManager->state() == PlaybackManager::StoppedState || m_frameDuration <= 0.0)
        return;

    const bool keepPlaying = AppSettings::continuePlayingAfterSeek && rangeStart() <= frame &&
                             frame <= rangeEnd() && !skipPlayWhenReady;
    if (!keepPlaying)
        m_playWhenReady = false;

    const double sliceDuration = AppSettings::audioScrub && audioScrub ? m_frameDuration : 0.0;

    const int last = lastFrame();
    if (frame < 1)
        frame = 1;
    if (frame > last)
        frame = last;

    if (frame == currentFrame() && !clearCache && !m_playWhenReady)
        return;

    m_timeline->setCurrentFrame(frame);
    m_rangeTimeline->setCurrentFrame(frame);

    if (m_playbackManager->state() == PlaybackManager::PlayingState && keepPlaying) {
        if (QGuiApplication::mouseButtons() == Qt::LeftButton) {
            m_resumeOnRelease = true;
        } else if (frame < last) {
            m_playWhenReady = true;
        } else if (AppSettings::loop) {
            m_playWhenReady = true;
            frame = 1;
        }
    }

    m_playbackManager->seek(clearCache, frameRequestTime(frame, m_frameDuration), sliceDuration);

    if (m_playWhenReady && m_playbackManager->status() == PlaybackManager::ReadyMedia) {
        m_playWhenReady = false;
        playForward();
    }
}

void Player::stepForward()
{
    const int current = currentFrame();
    const int next = current + 1;
    int target = next;
    if (AppSettings::loopOnStep && !(next >= rangeStart() && current < rangeEnd()))
        target = rangeStart();
    setCurrentFrame(target, true, false, true);
}

void Player::stepBackward()
{
    const int current = currentFrame();
    const int previous = current - 1;
    int target = previous;
    if (AppSettings::loopOnStep && !(current > rangeStart() && previous <= rangeEnd()))
        target = rangeEnd();
    setCurrentFrame(target, true, false, true);
}

void Player::seekStart()
{
    setCurrentFrame(1, false, false, false);
}

void Player::seekEnd()
{
    setCurrentFrame(lastFrame(), false, false, true);
}

void Player::seekRangeStart()
{
    setCurrentFrame(rangeStart(), false, false, false);
}

void Player::seekRangeEnd()
{
    setCurrentFrame(rangeEnd(), false, false, true);
}

void Player::setCurrentFrameRelative(int frame)
{
    // The offset comes from remote peers and may be any int: add in 64 bits,
    // and let setCurrentFrame clamp the result to the media.
    const qint64 target = qint64(frame) + rangeStart() - 1;
    setCurrentFrame(int(std::clamp<qint64>(target, INT_MIN, INT_MAX)), false, false, false);
}

void Player::cacheFromCurrent()
{
    setCurrentFrame(currentFrame(), false, true, false);
}

// ---------------------------------------------------------------------------
// Range

void Player::applyRange(int s, int e)
{
    const int last = lastFrame();
    const int start = s > 0 ? std::min(s, last) : 1;
    const int end = last < e ? last : std::max(start, e);
    m_timeline->setRange(start, end);
    m_rangeTimeline->setRange(start, end);
    announceRange(start, end);
    m_bookmarks.clearCurrentRangeBookmark();
}

void Player::setFrameRange(int startFrame, int endFrame)
{
    if (m_frameRate <= 0.0)
        return;
    applyRange(startFrame, endFrame);
}

void Player::resetFrameRange()
{
    setFrameRange(1, lastFrame());
}

void Player::setRangeStart(int startFrame)
{
    setFrameRange(startFrame, rangeEnd());
}

void Player::setRangeEnd(int endFrame)
{
    setFrameRange(rangeStart(), endFrame);
}

void Player::setStartRangeToCurrent()
{
    setFrameRange(currentFrame(), rangeEnd());
}

void Player::setEndRangeToCurrent()
{
    setFrameRange(rangeStart(), currentFrame());
}

// ---------------------------------------------------------------------------
// Play and pause

void Player::playForward()
{
    switch (m_playbackManager->state()) {
    case PlaybackManager::PlayingState:
        m_playbackManager->pause();
        break;
    case PlaybackManager::PausedState:
        startPlaying(1);
        break;
    default:
        break;
    }
}

void Player::togglePlayBackward()
{
    if (m_playbackManager->state() == PlaybackManager::PlayingState &&
        m_playbackManager->direction() < 0)
        m_playbackManager->pause();
    else if (m_playbackManager->state() != PlaybackManager::StoppedState)
        startPlaying(-1);
}

void Player::startPlaying(int direction)
{
    if (m_playbackManager->state() == PlaybackManager::StoppedState)
        return;
    const bool wasPlaying = m_playbackManager->state() == PlaybackManager::PlayingState;
    m_playbackManager->setDirection(direction);
    // Turning forward may have sent the reader to refill the cache.
    if (m_playbackManager->status() != PlaybackManager::ReadyMedia) {
        m_playWhenReady = true;
        return;
    }
    if (!wasPlaying) {
        // At the end of the range it is played from: from its other end.
        const bool atEnd =
            direction < 0 ? currentFrame() <= rangeStart() : currentFrame() >= rangeEnd();
        if (atEnd) {
            setCurrentFrame(direction < 0 ? rangeEnd() : rangeStart());
            m_playWhenReady = m_playbackManager->status() != PlaybackManager::ReadyMedia;
            // Backward the end frame is played from its end, for its whole duration.
            if (direction < 0 && !m_playWhenReady)
                m_playbackManager->seek(false, rangeEnd() * m_frameDuration - backwardStartMargin,
                                        0.0);
        }
    }
    m_playbackManager->play();
}

void Player::shuttleForward()
{
    const bool playing = m_playbackManager->state() == PlaybackManager::PlayingState;
    if (playing && m_playbackManager->direction() > 0)
        m_playbackManager->setSpeed(shuttleSpeedAbove(m_playbackManager->speed()));
    else
        startPlaying(1);
}

void Player::shuttleBackward()
{
    const bool playing = m_playbackManager->state() == PlaybackManager::PlayingState;
    if (playing && m_playbackManager->direction() < 0)
        m_playbackManager->setSpeed(shuttleSpeedAbove(m_playbackManager->speed()));
    else
        startPlaying(-1);
}

void Player::onDirectionChange(int direction)
{
    m_controls->setPlaying(m_playbackManager->state() == PlaybackManager::PlayingState, direction);
}

void Player::play()
{
    // In the way it last played (a resume after a seek keeps it).
    if (m_playbackManager->state() == PlaybackManager::PausedState)
        startPlaying(m_playbackManager->direction());
}

void Player::pause()
{
    if (m_playbackManager->state() == PlaybackManager::PlayingState)
        m_playbackManager->pause();
}

void Player::setLoopEnabled(bool enable)
{
    AppSettings::loop = enable;
}

void Player::setLoopOnStepEnabled(bool enable)
{
    AppSettings::loopOnStep = enable;
}

void Player::setLoopOnScrubEnabled(bool enable)
{
    AppSettings::loopOnScrub = enable;
}

void Player::setPingPongEnabled(bool enable)
{
    AppSettings::pingPong = enable;
}

void Player::setAutoplayEnabled(bool enable)
{
    AppSettings::autoplay = enable;
}

// ---------------------------------------------------------------------------
// Stopping and closing

void Player::stop()
{
    hideMediaInfo();
    m_playbackManager->stop();
    if (m_console)
        m_console->hide();
    hideMediaInfo();
    hide();
}

void Player::closeUnattended()
{
    // For the rest of this window's life: the close may finish later, once
    // the media has unloaded.
    m_unattended = true;
    m_closeWithoutFail = true;
    close();
}

void Player::closeEvent(QCloseEvent* event)
{
    if (!m_closeSettled) {
        // A close that must happen goes on even when the recovery file failed
        // (which the console has said).
        if (!settleUnsavedBookmarks() && !m_closeWithoutFail) {
            event->ignore();
            return;
        }
        // The close may finish later, once the media has unloaded; the
        // question is not asked again then.
        m_closeSettled = true;
    }
    if (m_playbackManager->state() != PlaybackManager::StoppedState &&
        m_playbackManager->status() != PlaybackManager::NoMedia) {
        m_closePending = true;
        m_playbackManager->stop();
        // Normally the media unloads later and the NoMedia handler closes again.
        // An unload that finished inside stop() found this close still running
        // (Qt ignores a nested close), so go on with it here.
        if (m_playbackManager->status() != PlaybackManager::NoMedia) {
            event->ignore();
            return;
        }
    }

    if (m_console) {
        AppSettings::consoleGeometry = m_console->saveGeometry();
        AppSettings::displayConsoleOnType = m_console->displayOnType();
        delete m_console;
        m_console = nullptr;
    }
    AppSettings::windowGeometry = saveGeometry();
    keepWindowPlace();
    m_settingsTimer->stop();
    QString reason;
    if (!AppSettings::save(&reason)) {
        // The console goes with the window: say it where it can still be read.
        const QString text =
            tr("Settings not saved to %1: %2").arg(AppSettings::settingsFilePath(), reason);
        Logger::displayError(text);
        if (!m_unattended)
            QMessageBox::warning(this, tr("Settings not saved"), text);
    }
    m_closeSettled = false; // a window shown again asks again on its next close
    event->accept();
}

void Player::saveSettingsIfChanged()
{
    AppSettings::windowGeometry = saveGeometry();
    if (isVisible())
        keepWindowPlace();
    if (m_console) {
        AppSettings::consoleGeometry = m_console->saveGeometry();
        AppSettings::displayConsoleOnType = m_console->displayOnType();
    }
    if (!AppSettings::hasUnsavedChanges())
        return;
    QString reason;
    if (AppSettings::save(&reason)) {
        m_lastSettingsError.clear();
        return;
    }
    // Tried again each second; said once until it works again.
    if (reason != m_lastSettingsError && m_console)
        m_console->error(
            tr("Settings not saved to %1: %2").arg(AppSettings::settingsFilePath(), reason));
    m_lastSettingsError = reason;
}
