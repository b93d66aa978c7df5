// Where this fits: docs/architecture.md
#pragma once

#include "bookmarkstore.h"
#include "launcharguments.h"
#include "mediadescription.h"
#include "mediaopenoptions.h"
#include "playbackmanager.h"

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QScreen;
class QStatusBar;
class QShortcut;
class QTimer;
class QVBoxLayout;

class ConsoleWindow;
class ImageSequence;
class GoToFrameField;
class MediaInfoDialog;
class PlaybackControlWidget;
class RangeTimelineWidget;
class SoftwareViewer;
class TcpServer;
class TimelineWidget;
struct RemoteStatus;
class VolumeWidget;

// The application's one main window.
//
// Owns the playback manager, every widget of the window, the bookmark store,
// the TCP server, the console and the dialogs it creates on first use. Every
// request (menu, shortcut, transport button, timeline, mouse on the picture,
// dropped file, TCP command, hand-over from a second launch) becomes a call on
// the playback manager; the manager's state, status, errors and playback time
// come back into the widgets and the title.
//
// GUI thread only. Frames are numbered from 1; times are seconds.
//
// The class is split over several files by concern:
//   player.cpp            construction, opening, navigation, play/pause, the
//                         manager's signal handlers, closing, the hand-over
//   player_layout.cpp     the layout and the placement of the timelines
//   player_view.cpp       view operations, mouse scrubbing, drag and drop
//   player_bookmarks.cpp  bookmark commands and bookmark files
//   player_actions.cpp    actions, menus, shortcuts, context menu
//   player_commands.cpp   file, speed, volume and tool commands
//   player_dialogs.cpp    preferences, media info, about, media info refresh
//   player_remote.cpp     status and notices for the remote-control server
class Player : public QWidget
{
    Q_OBJECT

public:
    // Construction order: settings loaded (openMediaInNewPlayers forced off),
    // createActions(), createMenus(), widgets, layout, connections,
    // createShortcuts(), TCP server, drops and context menu, recent menus
    // (updateRecentFilesMenu(), updateRecentBookmarksMenu()), geometry, menu
    // bar and control bar visibility, volume and viewer on the manager, then
    // the file given (media or, with the ".bmk" suffix, a bookmark file),
    // opened as `options` say (--single, --fps).
    explicit Player(QString filename, int rangeStart, int rangeEnd, QWidget* parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags(),
                    const OpenOptions& options = OpenOptions());
    ~Player() override;

    // Read access for the program's own tools and tests; the window keeps ownership.
    PlaybackManager* playbackManager() const { return m_playbackManager; }
    SoftwareViewer* viewer() const { return m_viewer; }
    PlaybackControlWidget* controls() const { return m_controls; }
    TimelineWidget* timeline() const { return m_timeline; }
    RangeTimelineWidget* rangeTimeline() const { return m_rangeTimeline; }
    VolumeWidget* volumeWidget() const { return m_volumeWidget; }
    ConsoleWindow* consoleWindow() const { return m_console; }
    TcpServer* tcpServer() const { return m_tcpServer; }
    const BookmarkStore& bookmarks() const { return m_bookmarks; }
    QString bookmarksFilePath() const { return m_bookmarksFilePath; }
    QMenu* setRangeMenu() const { return m_setRangeMenu; }
    QLabel* unsavedBookmarksLabel() const { return m_unsavedLabel; }
    // The zoom of the picture in the status line ("Fit 50%", "Zoom 200%").
    QLabel* zoomLabel() const { return m_zoomLabel; }
    GoToFrameField* goToFrameField() const { return m_goToFrameField; } // null until first opened
    // Whether the bookmarks hold changes that closing or opening would lose.
    bool hasUnsavedBookmarks() const { return hasWorkToLose(); }
    QMenuBar* menuBar() const { return m_menuBar; }

    // Frame arithmetic shared by every command of the window.
    int lastFrame() const;               // frame count of the loaded media
    int currentFrame() const;            // frame under the playback clock
    int frameForTime(double time) const; // trunc(time * frame rate + 1.0)
    int rangeStart() const;              // from the timeline, which holds the range
    int rangeEnd() const;
    double frameRate() const { return m_frameRate; }
    double frameDuration() const { return m_frameDuration; }

    // Fills a menu with the range bookmark entries (the "Set Range" submenu and
    // the Ctrl context menu share it). The menu keeps the actions it is given.
    // At most maxRangeMenuEntries ranges, those nearest the current frame,
    // with submenus for the earlier and later ones.
    void fillRangeBookmarkMenu(QMenu* menu);
    static constexpr int maxRangeMenuEntries = 50;

public slots:
    // --- Player core (player.cpp) ---
    void open(QString filename, int rangeStart = -1, int rangeEnd = -1);
    // An image file opens the whole sequence it is part of, at that image,
    // unless the options ask for the image alone; their frame rate (when not 0)
    // replaces the Preferences' rate for a sequence.
    void open(const QString& filename, int rangeStart, int rangeEnd, const OpenOptions& options);
    void stop();
    void pause();
    void play();
    void playForward();
    // Play/pause backward (the transport's play-backward button).
    void togglePlayBackward();
    // J and L: play backward / forward at the current speed; pressed again
    // while playing that way, the next speed of 1, 2 and 4.
    void shuttleBackward();
    void shuttleForward();
    void stepForward();
    void stepBackward();
    void seekStart();
    void seekEnd();
    void seekRangeStart();
    void seekRangeEnd();
    void setPlaybackTime(double playbackTime);
    void setCurrentFrame(int frame, bool audioScrub = false, bool clearCache = false,
                         bool skipPlayWhenReady = false);
    void setCurrentFrameRelative(int frame);
    void setFrameRange(int startFrame, int endFrame);
    void resetFrameRange();
    void setRangeStart(int startFrame);
    void setRangeEnd(int endFrame);
    void setStartRangeToCurrent();
    void setEndRangeToCurrent();
    void cacheFromCurrent();
    void setLoopEnabled(bool enable);
    void setLoopOnStepEnabled(bool enable);
    void setLoopOnScrubEnabled(bool enable);
    void setAutoplayEnabled(bool enable);
    void setPingPongEnabled(bool enable);
    void updateStats();
    void onStateChange(PlaybackManager::State state);
    void onStatusChange(PlaybackManager::Status status);
    void onError(PlaybackManager::Error error, const QString& errorStr);
    // Hand-over of a command line (without the program path) from a second launch.
    void receiveMessageFromOtherInstance(QStringList args);
    // Closes the window without asking anything (a termination signal): unsaved
    // bookmarks go to a recovery file, the settings are saved as on any close.
    void closeUnattended();

    // --- View operations (player_layout.cpp, player_view.cpp) ---
    void setTimelineVisible(bool vis);
    void setRangeTimelineVisible(bool vis);
    void setMenuBarVisible(bool vis);
    void setBottomToolbarVisible(bool vis);
    void swapTimelines();
    void setTimelineAtTop(bool top);
    void setRangeTimelineAtTop(bool top);
    void resizeToFit(float scale);
    void resizeToFit();
    void resizeToOriginal();
    void resizeToHalf();
    void resizeToQuarter();
    void resizeToDouble();
    void fitPicture();
    void showActualPixels();
    void flip();
    void flipHorizontal();
    void flipVertical();
    void rotateImageCW();
    void rotateImageCCW();
    void takeSnapshot();
    void setAlwaysOnTopEnabled(bool enable);
    // Full screen: the picture alone on the screen, the timelines and the
    // transport shown only while the pointer is near the bottom edge.
    void setFullScreenEnabled(bool enable);
    // Esc: closes the go-to field when it is open, else leaves full screen.
    void leaveFullScreen();

    // --- Bookmark commands and bookmark files (player_bookmarks.cpp) ---
    void addFrameBookmark();
    void addFrameBookmark(int frame);
    void addRangeBookmark();
    void addRangeBookmark(int startFrame, int endFrame);
    void clearCurrentFrameBookmark();
    void clearFrameBookmarksInRange();
    void clearAllFrameBookmarks();
    void clearCurrentRangeBookmark();
    void clearAllRangeBookmarks();
    void clearAllBookmarks();
    void cycleFrameBookmarks(bool backward = false);
    void previousFrameBookmark();
    void nextFrameBookmark();
    void cycleRangeBookmarks(bool backward = false);
    void previousRangeBookmark();
    void nextRangeBookmark();
    void setRangeBookmark(int startFrame, int endFrame);
    void setRangeBookmark(); // from a "Set Range" menu action's data
    void openBookmarksFile(QString filename, int rangeStart = -1, int rangeEnd = -1);
    void openBookmarksFile(); // file dialog
    void saveBookmarksFile();
    void saveBookmarksFileAs();

    // ---------------------------------------------------------------------
    // File, speed, volume and tool commands (player_commands.cpp)
    // ---------------------------------------------------------------------
    void open(); // media file dialog
    void openRecent();
    void openRecentBookmarksFile();
    void copyCurrentMedia();
    // Plays `filename` (WAV, FLAC, AIFF or MP3) in place of the clip's own
    // sound, its time 0 at frame 1 plus `offsetFrames`, and records it with
    // the bookmarks. The clip is loaded again and comes back at its frame and
    // range. A file that cannot be played is reported and changes nothing.
    void attachSound(const QString& filename, int offsetFrames = 0);
    void attachSound(); // file dialog
    void setSpeedMultiplier(double multiplier);
    void setSpeedNormal();
    void setSpeedHalf();
    void setSpeedQuarter();
    void increaseSpeed();
    void decreaseSpeed();
    void setCustomSpeed();
    // Opens the go-to-frame field over the picture (Enter goes, Esc leaves).
    void goToFrame();
    void setAudioScrubEnabled(bool enable);
    void setSoundAtAllSpeedsEnabled(bool enable);
    void setVolume(int volume);
    void toggleMute();
    void increaseVolume();
    void decreaseVolume();
    void incrementVolume(int increment);
    void console();
    // --- end of player_commands.cpp slots ---

    // ---------------------------------------------------------------------
    // Actions, menus and shortcuts (player_actions.cpp)
    // ---------------------------------------------------------------------
    void contextMenu(const QPoint& pos);
    // --- end of player_actions.cpp slots ---

    // ---------------------------------------------------------------------
    // Dialogs (player_dialogs.cpp)
    // ---------------------------------------------------------------------
    void mediaInfo();
    void preferences();
    void about();
    // --- end of player_dialogs.cpp slots ---

    // Status line under the controls: the menus' status tips and short
    // messages such as "Snapshot copied".
    QStatusBar* statusLine() const { return m_statusLine; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The zoom label follows the viewer; the viewer follows flip and rotation.
    void showZoom();
    void orientViewer();
    // --- Player core (player.cpp) ---
    void createWidgets();
    void connectSignals();
    void createTcpServer();
    // --- Remote observers (player_remote.cpp) ---
    void connectRemoteObservers();
    RemoteStatus remoteStatus() const;
    // The frame of the picture on screen; before one is, the frame for a
    // playback time.
    int shownPictureFrame(double time) const;
    // A failed open: the Console's error, and the same message to remote observers.
    void reportOpenFailure(const QString& message);
    void updateWindowTitle(int frame);
    void resetTimelines();
    // Tells the remote peers and the engine where the playback range ends.
    void announceRange(int start, int end);
    // Applies the range clamp to (s, e) and sets it on both timelines.
    void applyRange(int s, int e);
    // Start of a new media request shared by open() and openBookmarksFile().
    bool requestMedia(const QString& absolutePath, int rangeStart, int rangeEnd,
                      const OpenOptions& options);
    QString m_requestedMedia; // the media file last asked of the engine
    void pushCachedRange();
    // The empty picture area says how to start: open (with its key) or drop.
    void showStartHint();

    // --- Layout (player_layout.cpp) ---
    void createLayout();
    // The window's start size and place: the last ones kept in the settings,
    // else about 960 x 540 in the middle of the screen; always within the
    // screen's available area, and wide enough for every menu title.
    void placeWindow();
    // Puts the window's place and size into the settings, for the next start.
    void keepWindowPlace();
    // Keeps the window wide enough to show every menu title.
    void updateMinimumWidth();
    // Moves the window (frame included) into the available area of its screen.
    void keepOnScreen();
    QScreen* windowScreen() const;
    // Tooltips of the transport and volume controls, with their keys.
    void setControlToolTips();
    void placeTimeline(bool top);
    void placeRangeTimeline(bool top);
    // The menu bar, timelines and transport as the settings say, or hidden in
    // full screen while the pointer is away from the bottom edge.
    void applyBarVisibility();
    bool barsShown() const { return !m_fullScreen || m_fullScreenBarsShown; }
    void followPointerInFullScreen();
    bool m_fullScreen = false;
    bool m_fullScreenBarsShown = false;
    bool m_maximizedBeforeFullScreen = false;
    QTimer* m_fullScreenPointerTimer = nullptr;

    // --- Bookmarks (player_bookmarks.cpp) ---
    void updateSetRangeMenu();
    // Ranges [first, last), with submenus for the earlier and the later ones.
    void fillRangeBookmarkMenu(QMenu* menu, int first, int last, bool earlier, bool later);
    void repaintTimelines();
    // Before the bookmarks are replaced (other media, a bookmark file, closing):
    // true when they may go. With unsaved changes an interactive request asks
    // Save / Discard / Cancel; an unattended one (TCP, hand-over, a signal)
    // writes them to a recovery file in the bookmarks folder instead.
    bool settleUnsavedBookmarks();
    // Writes the store to a new file named after the media and the time, and
    // says so in the console. False (with an error) when it cannot be written.
    bool writeRecoveryFile();
    bool hasWorkToLose() const; // unsaved changes that a save would keep
    // Saves to the path and reports a failure with the file and its reason. On
    // success the path becomes the current bookmark file and goes on the
    // recent list; on failure nothing changes.
    bool saveBookmarksTo(const QString& path);
    bool saveBookmarks(); // Save: the current file, or ask for a name
    bool saveBookmarksAs();
    void updateUnsavedIndicator();
    // Writes the settings when a value differs from what was last written.
    void saveSettingsIfChanged();

    PlaybackManager* m_playbackManager = nullptr;
    SoftwareViewer* m_viewer = nullptr;
    PlaybackControlWidget* m_controls = nullptr;
    TimelineWidget* m_timeline = nullptr;
    RangeTimelineWidget* m_rangeTimeline = nullptr;
    VolumeWidget* m_volumeWidget = nullptr;
    ConsoleWindow* m_console = nullptr; // top-level window of its own, deleted on close
    TcpServer* m_tcpServer = nullptr;
    BookmarkStore m_bookmarks; // both timelines hold a non-owning pointer to it
    QString m_bookmarksFilePath;

    double m_frameRate = -1.0;
    double m_frameDuration = -1.0;
    int m_lastShownFrame = -1;
    bool m_scrubbing = false;
    int m_lastScrubX = 0;
    int m_pendingRangeStart = -1;
    int m_pendingRangeEnd = -1;
    // Remote frame and range commands that came while a file was loading,
    // applied in their order once it is ready: the last frame request (of
    // either kind) and the last of each range end. A later file drops them.
    struct LoadRequest
    {
        enum Kind
        {
            Frame,
            FrameRelative,
            RangeStart,
            RangeEnd
        };
        Kind kind;
        int value;
    };
    QVector<LoadRequest> m_loadRequests;
    bool m_loading = false; // from a file request until that file is ready or refused
    void remoteRequest(LoadRequest::Kind kind, int value);
    // Goes on from the start of the range, `overshoot` seconds into it.
    void wrapLoop(double overshoot);
    // Playing on from a range end `overshoot` seconds past it: turns with
    // ping-pong, wraps with loop.
    void passRangeEnd(double overshoot);
    // Ping-pong: the clock turns at the range end it ran `overshoot` seconds past.
    void turnAround(double overshoot);
    // Starts playing in `direction` (1 forward, -1 backward) from the frame
    // shown, from the other end of the range when at this one.
    void startPlaying(int direction);
    void onDirectionChange(int direction);
    void applyLoadRequests();
    QTimer* m_statsTimer = nullptr;
    QElapsedTimer m_rateClock;
    uint64_t m_ratePaintedBase = 0; // PlaybackManager::framesPainted() when the rate was measured
    double m_previousSpeed = 1.0;
    bool m_playWhenReady = false;
    bool m_resumeOnRelease = false;
    bool m_restartAtEnd = false;
    double m_endOvershoot = 0.0; // seconds the clock ran past the clip's last frame
    QElapsedTimer m_endClock;    // since the end of the clip was reached
    bool m_mediaJustLoaded = false;
    bool m_closePending = false;
    // The memory figures go to the console once at load and once more when the
    // cache has filled (or holds the whole clip): 0, 1 or 2 of them written.
    int m_memoryReports = 0;
    void reportMemory();
    // Set while a request that nobody can be asked about runs (TCP, hand-over,
    // a termination signal): unsaved bookmarks are then kept in a recovery file.
    bool m_unattended = false;
    bool m_closeSettled = false;      // the unsaved bookmarks were dealt with for this close
    bool m_closeWithoutFail = false;  // closeUnattended(): nothing may stop the close
    QLabel* m_unsavedLabel = nullptr; // shown while the bookmarks hold unsaved changes
    QLabel* m_zoomLabel = nullptr;    // in the status line, while a picture is shown
    QTimer* m_settingsTimer = nullptr;
    QString m_lastSettingsError; // reported once until a write succeeds again

    QStatusBar* m_statusLine = nullptr;
    QVBoxLayout* m_upperTimelineArea = nullptr;
    QVBoxLayout* m_lowerTimelineArea = nullptr;

    // ---------------------------------------------------------------------
    // Actions, menus and shortcuts (player_actions.cpp)
    // ---------------------------------------------------------------------
    void createActions();
    void createMenus();
    void createShortcuts();

    QMenuBar* m_menuBar = nullptr; // child of the window, outside the layout
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_playbackMenu = nullptr;
    QMenu* m_audioMenu = nullptr;
    QMenu* m_videoMenu = nullptr;
    QMenu* m_bookmarksMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_recentMediaMenu = nullptr;
    QMenu* m_recentBookmarksMenu = nullptr;
    QMenu* m_setRangeMenu = nullptr;

    // File
    QAction* m_openAct = nullptr;
    QAction* m_openBookmarksAct = nullptr;
    QAction* m_saveBookmarksAct = nullptr;
    QAction* m_saveBookmarksAsAct = nullptr;
    QAction* m_copyCurrentMediaAct = nullptr;
    QAction* m_attachSoundAct = nullptr;
    QAction* m_closeAct = nullptr;
    QAction* m_exitAct = nullptr;
    // Edit
    QAction* m_rangeStartToCurrentAct = nullptr;
    QAction* m_rangeEndToCurrentAct = nullptr;
    QAction* m_resetRangeAct = nullptr;
    QAction* m_cacheFromCurrentAct = nullptr;
    QAction* m_alwaysOnTopAct = nullptr;
    QAction* m_preferencesAct = nullptr;
    // Playback > Speed
    QAction* m_speedNormalAct = nullptr;
    QAction* m_speedHalfAct = nullptr;
    QAction* m_speedQuarterAct = nullptr;
    QAction* m_speedIncreaseAct = nullptr;
    QAction* m_speedDecreaseAct = nullptr;
    QAction* m_speedCustomAct = nullptr;
    // Playback
    QAction* m_playPauseAct = nullptr;
    QAction* m_playBackwardAct = nullptr;
    QAction* m_pingPongAct = nullptr;
    QAction* m_stepForwardAct = nullptr;
    QAction* m_stepBackwardAct = nullptr;
    QAction* m_seekStartAct = nullptr;
    QAction* m_seekEndAct = nullptr;
    QAction* m_seekRangeStartAct = nullptr;
    QAction* m_seekRangeEndAct = nullptr;
    QAction* m_goToFrameAct = nullptr;
    QAction* m_loopAct = nullptr;
    QAction* m_loopOnStepAct = nullptr;
    QAction* m_loopOnScrubAct = nullptr;
    QAction* m_autoplayAct = nullptr;
    // Audio
    QAction* m_audioScrubAct = nullptr;
    QAction* m_soundAtAllSpeedsAct = nullptr;
    QAction* m_increaseVolumeAct = nullptr;
    QAction* m_decreaseVolumeAct = nullptr;
    QAction* m_muteAct = nullptr;
    // Video
    QAction* m_originalSizeAct = nullptr;
    QAction* m_halfSizeAct = nullptr;
    QAction* m_quarterSizeAct = nullptr;
    QAction* m_doubleSizeAct = nullptr;
    QAction* m_fitAct = nullptr;
    QAction* m_actualPixelsAct = nullptr;
    QAction* m_fullScreenAct = nullptr;
    QAction* m_leaveFullScreenAct = nullptr;
    QAction* m_flipHorizontalAct = nullptr;
    QAction* m_flipVerticalAct = nullptr;
    QAction* m_rotateCWAct = nullptr;
    QAction* m_rotateCCWAct = nullptr;
    QAction* m_snapshotAct = nullptr;
    // Bookmarks
    QAction* m_bookmarkFrameAct = nullptr;
    QAction* m_bookmarkRangeAct = nullptr;
    QAction* m_clearCurrentFrameAct = nullptr;
    QAction* m_clearFramesInRangeAct = nullptr;
    QAction* m_clearAllFramesAct = nullptr;
    QAction* m_clearCurrentRangeAct = nullptr;
    QAction* m_clearAllRangesAct = nullptr;
    QAction* m_clearAllBookmarksAct = nullptr;
    QAction* m_previousFrameBookmarkAct = nullptr;
    QAction* m_nextFrameBookmarkAct = nullptr;
    QAction* m_previousRangeBookmarkAct = nullptr;
    QAction* m_nextRangeBookmarkAct = nullptr;
    // Tools
    QAction* m_swapTimelinesAct = nullptr;
    QAction* m_timelineAct = nullptr;
    QAction* m_rangeTimelineAct = nullptr;
    QAction* m_playbackControlsAct = nullptr;
    QAction* m_mediaInfoAct = nullptr;
    QAction* m_consoleAct = nullptr;
    // Help
    QAction* m_aboutAct = nullptr;
    // Not placed in any menu
    QAction* m_menuBarAct = nullptr;
    // Window shortcuts (Qt::WindowShortcut), in creation order
    QList<QShortcut*> m_windowShortcuts;
    // --- end of player_actions.cpp members ---

    // ---------------------------------------------------------------------
    // File, speed, volume and tool commands (player_commands.cpp)
    // ---------------------------------------------------------------------
public:
    // The fixed speed steps 0.1, 0.25, 0.333, 0.5, 0.667, 0.75, 1.0, 1.5, 2.0,
    // 4.0: the next one strictly above (4.0 when none is) or strictly below
    // (0.1 when none is) a multiplier. A value within 1e-4 of a step counts as
    // that step, so a speed stored in single precision still moves on.
    static double speedStepAbove(double speed);
    static double speedStepBelow(double speed);
    // The shuttle's steps 1, 2, 4: the next one strictly above a speed (4
    // when none is), with the same tolerance.
    static double shuttleSpeedAbove(double speed);

    // The media file dialog's filters; the second, every media and image
    // suffix, is chosen at the start. Picking
    // singleImageFilter() opens an image alone instead of its sequence.
    static QStringList mediaFileFilters();
    static QString singleImageFilter();

private:
    static QString imagePatterns(); // "*.png *.jpg ..."
    // Copy Current Media for a sequence: its files, into a folder chosen.
    void copySequence(const ImageSequence& sequence);
    // Rebuild the Recent Media and Recent Bookmarks submenus from the settings'
    // lists, at most numRecentFiles / numRecentBookmarkFiles entries each.
    void updateRecentFilesMenu();
    void updateRecentBookmarksMenu();
    GoToFrameField* m_goToFrameField = nullptr; // created on first use, child of the window
    // --- end of player_commands.cpp members ---

    // ---------------------------------------------------------------------
    // Image sequences (player_sequence.cpp)
    // ---------------------------------------------------------------------
public:
    // The engine's options for a file opened with `options`: their frame
    // rate when it is one to play at (1 to 1000), else the Preferences' one.
    static MediaOpenOptions mediaOpenOptions(const OpenOptions& options);
    // The name of the media for the title: "shot_####.png" for a sequence,
    // else the file name; empty without media.
    QString mediaDisplayName() const;
    // How the loaded media was opened (the rate a sequence plays at), for
    // the bookmark file.
    const OpenOptions& openOptions() const { return m_openOptions; }
    // Files dropped together, without those of a sequence that an earlier
    // one already opens (a whole sequence dropped opens once, at its first
    // file), in their order.
    static QStringList withoutSequenceSiblings(const QStringList& paths);

private:
    // At LoadedMedia: the timelines' source numbers and the Console's list of
    // missing frames.
    void setUpSequence();
    // The Console's note of the unreadable and resized files found since the
    // last one, each file listed once; runs a moment after the engine's
    // notice, so that a burst of them makes one line.
    void reportSequenceFiles();
    // The frame of the file a sequence was opened from; 1 for a movie.
    int openedFrame() const;
    OpenOptions m_openOptions; // of the media loading or loaded
    QTimer* m_sequenceNotesTimer = nullptr;
    QSet<qint64> m_listedUnreadable;
    QSet<qint64> m_listedResized;
    // --- end of player_sequence.cpp members ---

    // ---------------------------------------------------------------------
    // Dialogs (player_dialogs.cpp)
    // ---------------------------------------------------------------------
    // Media information refresh; called by updateStats() and mediaInfo().
    // Does nothing while the dialog does not exist or is hidden.
    void refreshMediaInfo();
    // Hides the media info dialog if it exists (stop() calls it).
    void hideMediaInfo();
    MediaInfoDialog* m_mediaInfoDialog = nullptr; // created on first use, child of the window
    // Read from the source when it has loaded; cleared when it stops.
    bool m_mediaDescribed = false;
    MediaDescription m_mediaDescription;
    // --- end of player_dialogs.cpp members ---
};
