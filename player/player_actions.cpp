// Actions, menus and keyboard shortcuts of the Player window, and its context menu.

#include "player.h"

#include "appsettings.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStringList>

namespace {

// Shortcut texts go through tr() so that translators can move a key that is
// awkward on their keyboard; they are read in the platform's native notation.
QKeySequence nativeKey(const QString& text)
{
    // The callers run tr() on a literal themselves, since translation tools collect the literals
    // found at the tr() call and a free function has no tr() of its own.
    return QKeySequence(text, QKeySequence::NativeText);
}

} // namespace

// Makes every action used by createMenus(), createShortcuts() and setControlToolTips(), and wires
// each one to its slot. Those three use the m_...Act pointers without a null check, so call this
// one first. A new action needs its text, state and connection here, its place in createMenus()
// and its key in createShortcuts().
void Player::createActions()
{
    auto action = [this](const QString& text, const QString& statusTip) {
        // The window as parent does two jobs: it deletes the action with the window, and it makes
        // the action a direct child, which is what the search at the end of createShortcuts()
        // looks for. An action with another parent would be missed there, and its key could clash
        // with a window shortcut.
        auto* a = new QAction(text, this);
        a->setStatusTip(statusTip);
        return a;
    };
    // Checkable actions get their state before the connection is made, so that
    // restoring a stored option does not run its slot during construction.
    auto checkable = [&action](const QString& text, const QString& statusTip, bool checked) {
        // setChecked(true) emits toggled, but nothing is connected to the new action yet, so the
        // signal reaches no slot. Callers must therefore connect after this returns, as all of
        // them do below.
        QAction* a = action(text, statusTip);
        a->setCheckable(true);
        a->setChecked(checked);
        return a;
    };
    // Accepts Player slots without parameters; the checked flag that triggered carries is dropped.
    // A slot that needs the state has to read it from the action.
    auto onTriggered = [this](QAction* a, void (Player::*slot)()) {
        connect(a, &QAction::triggered, this, slot);
    };
    // toggled comes with each change of state, whether from a click, a key or setChecked() in
    // code, and passes the new state on. Setting the state an action already has emits nothing, so
    // a slot that sets its own action to the value it was given does not loop.
    auto onToggled = [this](QAction* a, void (Player::*slot)(bool)) {
        connect(a, &QAction::toggled, this, slot);
    };

    // File
    m_openAct = action(tr("Open..."), tr("Open Media"));
    // QOverload<>::of spells out that the version without arguments is meant, the one that fits a
    // plain menu command.
    onTriggered(m_openAct, QOverload<>::of(&Player::open));
    m_openBookmarksAct = action(tr("Open Bookmarks..."), tr("Open Bookmarks"));
    onTriggered(m_openBookmarksAct, QOverload<>::of(&Player::openBookmarksFile));
    m_saveBookmarksAct = action(tr("Save Bookmarks"), tr("Save Bookmarks"));
    onTriggered(m_saveBookmarksAct, &Player::saveBookmarksFile);
    m_saveBookmarksAsAct = action(tr("Save Bookmarks As..."), tr("Save Bookmarks As"));
    onTriggered(m_saveBookmarksAsAct, &Player::saveBookmarksFileAs);
    m_attachSoundAct = action(tr("Attach Sound…"), tr("Attach Sound"));
    onTriggered(m_attachSoundAct, QOverload<>::of(&Player::attachSound));
    m_copyCurrentMediaAct = action(tr("Copy Current Media..."), tr("Copy Current Media"));
    onTriggered(m_copyCurrentMediaAct, &Player::copyCurrentMedia);
    m_closeAct = action(tr("Close"), tr("Close"));
    // Close only runs stop() on the player; the command that closes the window is Exit, just
    // below.
    onTriggered(m_closeAct, &Player::stop);
    m_exitAct = action(tr("Exit"), tr("Exit"));
    // Connected directly because QWidget::close returns a bool, so its pointer does not convert to
    // the void Player slot type that onTriggered takes. Leaving this way goes through the window's
    // normal close event.
    connect(m_exitAct, &QAction::triggered, this, &QWidget::close);

    // Edit
    m_rangeStartToCurrentAct = action(tr("Range Start to Current"), tr("Range Start to Current"));
    onTriggered(m_rangeStartToCurrentAct, &Player::setStartRangeToCurrent);
    m_rangeEndToCurrentAct = action(tr("Range End to Current"), tr("Range End to Current"));
    onTriggered(m_rangeEndToCurrentAct, &Player::setEndRangeToCurrent);
    m_resetRangeAct = action(tr("Reset Range"), tr("Reset Playback Range"));
    onTriggered(m_resetRangeAct, &Player::resetFrameRange);
    m_cacheFromCurrentAct = action(tr("Cache From Current"), tr("Cache From Current"));
    onTriggered(m_cacheFromCurrentAct, &Player::cacheFromCurrent);
    // Connected before its state is set: a stored "on" must reach the window
    // flags now, so the window starts on top.
    m_alwaysOnTopAct = action(tr("Always on Top"), tr("Always on Top"));
    m_alwaysOnTopAct->setCheckable(true);
    onToggled(m_alwaysOnTopAct, &Player::setAlwaysOnTopEnabled);
    // With a stored "off" the action is already unchecked, nothing changes and the slot does not
    // run. With a stored "on" setAlwaysOnTopEnabled(true) runs right here, in the middle of this
    // function, when the actions made further down do not exist yet; the slot must not touch them.
    m_alwaysOnTopAct->setChecked(AppSettings::alwaysOnTop);
    m_preferencesAct = action(tr("Preferences..."), tr("Preferences"));
    onTriggered(m_preferencesAct, &Player::preferences);

    // Playback > Speed
    m_speedNormalAct = action(tr("Normal"), tr("Normal"));
    onTriggered(m_speedNormalAct, &Player::setSpeedNormal);
    m_speedHalfAct = action(tr("Half"), tr("Half"));
    onTriggered(m_speedHalfAct, &Player::setSpeedHalf);
    m_speedQuarterAct = action(tr("Quarter"), tr("Quarter"));
    onTriggered(m_speedQuarterAct, &Player::setSpeedQuarter);
    m_speedIncreaseAct = action(tr("Increase"), tr("Increse Speed"));
    onTriggered(m_speedIncreaseAct, &Player::increaseSpeed);
    m_speedDecreaseAct = action(tr("Decrease"), tr("Decrease Speed"));
    onTriggered(m_speedDecreaseAct, &Player::decreaseSpeed);
    m_speedCustomAct = action(tr("Custom..."), tr("Custom Speed"));
    onTriggered(m_speedCustomAct, &Player::setCustomSpeed);

    // Playback
    m_playPauseAct = action(tr("Play/Pause"), tr("Toggle Play/Pause"));
    // Not checkable: the action carries no playing state of its own, and each trigger simply calls
    // playForward().
    onTriggered(m_playPauseAct, &Player::playForward);
    m_playBackwardAct = action(tr("Play Backward"), tr("Play Backward"));
    onTriggered(m_playBackwardAct, &Player::shuttleBackward);
    m_stepForwardAct = action(tr("Step Forward"), tr("Step Forward"));
    onTriggered(m_stepForwardAct, &Player::stepForward);
    m_stepBackwardAct = action(tr("Step Backward"), tr("Step Backward"));
    onTriggered(m_stepBackwardAct, &Player::stepBackward);
    m_seekStartAct = action(tr("Start"), tr("Start"));
    onTriggered(m_seekStartAct, &Player::seekStart);
    m_seekEndAct = action(tr("End"), tr("End"));
    onTriggered(m_seekEndAct, &Player::seekEnd);
    m_seekRangeStartAct = action(tr("Range Start"), tr("Range Start"));
    onTriggered(m_seekRangeStartAct, &Player::seekRangeStart);
    m_seekRangeEndAct = action(tr("Range End"), tr("Range End"));
    onTriggered(m_seekRangeEndAct, &Player::seekRangeEnd);
    m_goToFrameAct = action(tr("Go to Frame..."), tr("Go to Frame"));
    onTriggered(m_goToFrameAct, &Player::goToFrame);
    // A stored loop of true leaves the action checked without setLoopEnabled(true) having been
    // called; the slot first runs when the state next changes. The other options made with
    // checkable() and a stored value start the same way, so their starting value has to come from
    // the setting or the action and not from the slot.
    m_loopAct = checkable(tr("Loop"), tr("Loop"), AppSettings::loop);
    onToggled(m_loopAct, &Player::setLoopEnabled);
    m_loopOnStepAct = checkable(tr("Loop on Step"), tr("Loop on Step"), AppSettings::loopOnStep);
    onToggled(m_loopOnStepAct, &Player::setLoopOnStepEnabled);
    m_loopOnScrubAct =
        checkable(tr("Loop on Scrub"), tr("Loop on Scrub"), AppSettings::loopOnScrub);
    onToggled(m_loopOnScrubAct, &Player::setLoopOnScrubEnabled);
    m_pingPongAct = checkable(tr("Ping-Pong"), tr("Ping-Pong"), AppSettings::pingPong);
    onToggled(m_pingPongAct, &Player::setPingPongEnabled);
    m_autoplayAct = checkable(tr("Autoplay"), tr("Autoplay"), AppSettings::autoplay);
    onToggled(m_autoplayAct, &Player::setAutoplayEnabled);

    // Audio. Audio Scrub follows user clicks only (triggered, not toggled).
    m_audioScrubAct = checkable(tr("Audio Scrub"), tr("Audio Scrub"), AppSettings::audioScrub);
    // A click or the shortcut emits triggered after the check mark has changed. setChecked() in
    // code emits toggled but not triggered, so code that moves this check mark does not run the
    // slot and has to apply the setting itself.
    connect(m_audioScrubAct, &QAction::triggered, this, &Player::setAudioScrubEnabled);
    m_soundAtAllSpeedsAct = checkable(tr("Sound at All Speeds"), tr("Sound at All Speeds"),
                                      AppSettings::soundAtAllSpeeds);
    onToggled(m_soundAtAllSpeedsAct, &Player::setSoundAtAllSpeedsEnabled);
    m_increaseVolumeAct = action(tr("Increase Volume"), tr("Increase Volume"));
    onTriggered(m_increaseVolumeAct, &Player::increaseVolume);
    m_decreaseVolumeAct = action(tr("Decrease Volume"), tr("Decrease Volume"));
    onTriggered(m_decreaseVolumeAct, &Player::decreaseVolume);
    m_muteAct = action(tr("Mute"), tr("Mute"));
    onTriggered(m_muteAct, &Player::toggleMute);

    // Video. The flip and rotate actions toggle themselves before their slot
    // reads the checked states.
    m_originalSizeAct = action(tr("Original Size"), tr("Original Size"));
    onTriggered(m_originalSizeAct, &Player::resizeToOriginal);
    m_halfSizeAct = action(tr("Half Size"), tr("Half Size"));
    onTriggered(m_halfSizeAct, &Player::resizeToHalf);
    m_quarterSizeAct = action(tr("Quarter Size"), tr("Quarter Size"));
    onTriggered(m_quarterSizeAct, &Player::resizeToQuarter);
    m_doubleSizeAct = action(tr("Double Size"), tr("Double Size"));
    onTriggered(m_doubleSizeAct, &Player::resizeToDouble);
    m_fitAct = action(tr("Fit"), tr("Fit the picture to the window"));
    onTriggered(m_fitAct, &Player::fitPicture);
    m_actualPixelsAct = action(tr("Actual Pixels (1:1)"), tr("Actual Pixels (1:1)"));
    onTriggered(m_actualPixelsAct, &Player::showActualPixels);
    // Starts unchecked rather than from a stored option. Because toggled is used, code can enter
    // or leave full screen by setting the check mark, and menu, key and code all pass through
    // setFullScreenEnabled().
    m_fullScreenAct = checkable(tr("Full Screen"), tr("Full Screen"), false);
    onToggled(m_fullScreenAct, &Player::setFullScreenEnabled);
    m_leaveFullScreenAct = action(tr("Leave Full Screen"), tr("Leave Full Screen"));
    onTriggered(m_leaveFullScreenAct, &Player::leaveFullScreen);
    m_flipHorizontalAct = checkable(tr("Flip Horizontal"), tr("Flip Horizontal"), false);
    // Both flips share one slot without an argument, so it is the two check marks together that
    // describe the wanted picture. Using triggered means that code can change the check marks
    // without starting a flip; it then has to call flip() itself if the picture should follow.
    onTriggered(m_flipHorizontalAct, &Player::flip);
    m_flipVerticalAct = checkable(tr("Flip Vertical"), tr("Flip Vertical"), false);
    onTriggered(m_flipVerticalAct, &Player::flip);
    // No QActionGroup joins the two rotations here, so Qt does not uncheck one when the other is
    // checked. How they combine is left to their slots.
    m_rotateCWAct = checkable(tr("Rotate CW"), tr("Rotate CW"), false);
    onTriggered(m_rotateCWAct, &Player::rotateImageCW);
    m_rotateCCWAct = checkable(tr("Rotate CCW"), tr("Rotate CCW"), false);
    onTriggered(m_rotateCCWAct, &Player::rotateImageCCW);
    m_snapshotAct = action(tr("Take Snapshot"), tr("Take Snapshot"));
    onTriggered(m_snapshotAct, &Player::takeSnapshot);

    // Bookmarks
    m_bookmarkFrameAct = action(tr("Bookmark Frame"), tr("Bookmark Frame"));
    onTriggered(m_bookmarkFrameAct, QOverload<>::of(&Player::addFrameBookmark));
    m_bookmarkRangeAct = action(tr("Bookmark Range"), tr("Bookmark Range"));
    onTriggered(m_bookmarkRangeAct, QOverload<>::of(&Player::addRangeBookmark));
    // The texts of the clear actions leave out the verb because they appear under the "Clear"
    // submenu; the status tip is read without that heading and so gives the full command.
    m_clearCurrentFrameAct = action(tr("Current Frame"), tr("Clear Current Frame"));
    onTriggered(m_clearCurrentFrameAct, &Player::clearCurrentFrameBookmark);
    m_clearFramesInRangeAct = action(tr("Frames in Range"), tr("Clear Frames in Range"));
    onTriggered(m_clearFramesInRangeAct, &Player::clearFrameBookmarksInRange);
    m_clearAllFramesAct = action(tr("All Frames"), tr("Clear All Frames"));
    onTriggered(m_clearAllFramesAct, &Player::clearAllFrameBookmarks);
    m_clearCurrentRangeAct = action(tr("Current Range"), tr("Clear Current Range"));
    onTriggered(m_clearCurrentRangeAct, &Player::clearCurrentRangeBookmark);
    m_clearAllRangesAct = action(tr("All Ranges"), tr("Clear All Ranges"));
    onTriggered(m_clearAllRangesAct, &Player::clearAllRangeBookmarks);
    m_clearAllBookmarksAct = action(tr("Clear All"), tr("Clear All"));
    onTriggered(m_clearAllBookmarksAct, &Player::clearAllBookmarks);
    m_previousFrameBookmarkAct = action(tr("Previous Frame"), tr("Previous Frame"));
    onTriggered(m_previousFrameBookmarkAct, &Player::previousFrameBookmark);
    m_nextFrameBookmarkAct = action(tr("Next Frame"), tr("Next Frame"));
    onTriggered(m_nextFrameBookmarkAct, &Player::nextFrameBookmark);
    m_previousRangeBookmarkAct = action(tr("Previous Range"), tr("Previous Range"));
    onTriggered(m_previousRangeBookmarkAct, &Player::previousRangeBookmark);
    m_nextRangeBookmarkAct = action(tr("Next Range"), tr("Next Range"));
    onTriggered(m_nextRangeBookmarkAct, &Player::nextRangeBookmark);

    // Tools
    m_swapTimelinesAct = action(tr("Swap Timelines"), tr("Swap Timelines"));
    onTriggered(m_swapTimelinesAct, &Player::swapTimelines);
    m_timelineAct = checkable(tr("Timeline"), tr("Timeline"), AppSettings::showTimeline);
    onToggled(m_timelineAct, &Player::setTimelineVisible);
    m_rangeTimelineAct =
        checkable(tr("Range Timeline"), tr("Range Timeline"), AppSettings::showRangeTimeline);
    onToggled(m_rangeTimelineAct, &Player::setRangeTimelineVisible);
    // The names differ along the way: what the menu calls Playback Controls is the bottom toolbar
    // in the settings and in the slot.
    m_playbackControlsAct =
        checkable(tr("Playback Controls"), tr("Playback Controls"), AppSettings::showBottomToolbar);
    onToggled(m_playbackControlsAct, &Player::setBottomToolbarVisible);
    m_mediaInfoAct = action(tr("Media Info..."), tr("Media Info"));
    onTriggered(m_mediaInfoAct, &Player::mediaInfo);
    m_consoleAct = action(tr("Console..."), tr("Console"));
    onTriggered(m_consoleAct, &Player::console);

    // Help
    m_aboutAct = action(tr("About..."), tr("About"));
    onTriggered(m_aboutAct, &Player::about);

    // The connection after the stored state matters here in particular: createMenus() has not made
    // m_menuBar yet, so a call of setMenuBarVisible() at this point would come before there is a
    // bar to show or hide.
    m_menuBarAct = checkable(tr("Menu Bar"), tr("Menu Bar"), AppSettings::showMenuBar);
    onToggled(m_menuBarAct, &Player::setMenuBarVisible);
}

// Builds the bar from actions that already exist, so it must follow createActions(). Menus only
// refer to the actions, which stay owned by the window; the same action may therefore appear in
// several places, with one state and one connection. Menus made with addMenu() belong to the bar
// or menu they were added to and need no delete.
void Player::createMenus()
{
    m_menuBar = new QMenuBar(this);
    // In a layout this lets the bar take the full width while its height stays at the size hint,
    // so spare vertical space goes to the other widgets.
    m_menuBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_fileMenu = m_menuBar->addMenu(tr("File"));
    m_fileMenu->addAction(m_openAct);
    m_fileMenu->addAction(m_openBookmarksAct);
    m_fileMenu->addAction(m_attachSoundAct);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_saveBookmarksAct);
    m_fileMenu->addAction(m_saveBookmarksAsAct);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_copyCurrentMediaAct);
    m_fileMenu->addSeparator();
    // Both recent menus are created empty and kept as members, so that they can be filled through
    // those pointers. Unlike "Set Range" further down, they get no aboutToShow connection here.
    m_recentMediaMenu = m_fileMenu->addMenu(QStringLiteral("Recent Media"));
    m_recentBookmarksMenu = m_fileMenu->addMenu(QStringLiteral("Recent Bookmarks"));
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_closeAct);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exitAct);

    m_editMenu = m_menuBar->addMenu(tr("Edit"));
    m_editMenu->addAction(m_rangeStartToCurrentAct);
    m_editMenu->addAction(m_rangeEndToCurrentAct);
    m_editMenu->addAction(m_resetRangeAct);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_cacheFromCurrentAct);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_alwaysOnTopAct);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_preferencesAct);

    m_playbackMenu = m_menuBar->addMenu(tr("Playback"));
    // A local pointer is enough, because the Playback menu owns the submenu and nothing needs it
    // after its actions are added.
    QMenu* speedMenu = m_playbackMenu->addMenu(QStringLiteral("Speed"));
    speedMenu->addAction(m_speedNormalAct);
    speedMenu->addAction(m_speedHalfAct);
    speedMenu->addAction(m_speedQuarterAct);
    speedMenu->addSeparator();
    speedMenu->addAction(m_speedIncreaseAct);
    speedMenu->addAction(m_speedDecreaseAct);
    speedMenu->addSeparator();
    speedMenu->addAction(m_speedCustomAct);
    m_playbackMenu->addSeparator();
    m_playbackMenu->addAction(m_playPauseAct);
    m_playbackMenu->addAction(m_playBackwardAct);
    m_playbackMenu->addAction(m_stepForwardAct);
    m_playbackMenu->addAction(m_stepBackwardAct);
    m_playbackMenu->addSeparator();
    m_playbackMenu->addAction(m_seekStartAct);
    m_playbackMenu->addAction(m_seekEndAct);
    m_playbackMenu->addAction(m_seekRangeStartAct);
    m_playbackMenu->addAction(m_seekRangeEndAct);
    m_playbackMenu->addAction(m_goToFrameAct);
    m_playbackMenu->addSeparator();
    m_playbackMenu->addAction(m_loopAct);
    m_playbackMenu->addAction(m_loopOnStepAct);
    m_playbackMenu->addAction(m_loopOnScrubAct);
    m_playbackMenu->addAction(m_pingPongAct);
    m_playbackMenu->addSeparator();
    m_playbackMenu->addAction(m_autoplayAct);

    m_audioMenu = m_menuBar->addMenu(tr("Audio"));
    m_audioMenu->addAction(m_audioScrubAct);
    m_audioMenu->addAction(m_soundAtAllSpeedsAct);
    m_audioMenu->addSeparator();
    m_audioMenu->addAction(m_increaseVolumeAct);
    m_audioMenu->addAction(m_decreaseVolumeAct);
    m_audioMenu->addAction(m_muteAct);

    m_videoMenu = m_menuBar->addMenu(tr("Video"));
    m_videoMenu->addAction(m_originalSizeAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_halfSizeAct);
    m_videoMenu->addAction(m_quarterSizeAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_doubleSizeAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_fitAct);
    m_videoMenu->addAction(m_actualPixelsAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_fullScreenAct);
    m_videoMenu->addAction(m_leaveFullScreenAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_flipHorizontalAct);
    m_videoMenu->addAction(m_flipVerticalAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_rotateCWAct);
    m_videoMenu->addAction(m_rotateCCWAct);
    m_videoMenu->addSeparator();
    m_videoMenu->addAction(m_snapshotAct);

    m_bookmarksMenu = m_menuBar->addMenu(tr("Bookmarks"));
    m_bookmarksMenu->addAction(m_bookmarkFrameAct);
    m_bookmarksMenu->addAction(m_bookmarkRangeAct);
    m_bookmarksMenu->addSeparator();
    QMenu* clearMenu = m_bookmarksMenu->addMenu(QStringLiteral("Clear"));
    clearMenu->addAction(m_clearCurrentFrameAct);
    clearMenu->addAction(m_clearFramesInRangeAct);
    clearMenu->addAction(m_clearAllFramesAct);
    clearMenu->addSeparator();
    clearMenu->addAction(m_clearCurrentRangeAct);
    clearMenu->addAction(m_clearAllRangesAct);
    clearMenu->addSeparator();
    clearMenu->addAction(m_clearAllBookmarksAct);
    m_bookmarksMenu->addSeparator();
    m_bookmarksMenu->addAction(m_previousFrameBookmarkAct);
    m_bookmarksMenu->addAction(m_nextFrameBookmarkAct);
    m_bookmarksMenu->addAction(m_previousRangeBookmarkAct);
    m_bookmarksMenu->addAction(m_nextRangeBookmarkAct);
    m_bookmarksMenu->addSeparator();
    m_setRangeMenu = m_bookmarksMenu->addMenu(QStringLiteral("Set Range"));
    // aboutToShow comes just before the menu appears, so the entries are asked for at each opening
    // and can follow the bookmarks of that moment. It is the same menu object every time:
    // fillRangeBookmarkMenu() has to deal with the entries of the last opening. Passing this as
    // context ends the connection with the window.
    connect(m_setRangeMenu, &QMenu::aboutToShow, this,
            [this]() { fillRangeBookmarkMenu(m_setRangeMenu); });

    // "Menu Bar" sits with the other show/hide options, and is also added to
    // the window itself: F5 then keeps working however the menu bar is shown,
    // so a hidden menu bar can always be brought back.
    m_toolsMenu = m_menuBar->addMenu(tr("Tools"));
    m_toolsMenu->addAction(m_swapTimelinesAct);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_timelineAct);
    m_toolsMenu->addAction(m_rangeTimelineAct);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_playbackControlsAct);
    m_toolsMenu->addAction(m_menuBarAct);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_mediaInfoAct);
    m_toolsMenu->addAction(m_consoleAct);
    // The menu and the window hold the same action object, so the check mark and the slot are
    // shared and there is nothing to keep in step.
    addAction(m_menuBarAct);

    m_helpMenu = m_menuBar->addMenu(tr("Help"));
    m_helpMenu->addAction(m_aboutAct);
}

// Works in a fixed order: first one key per action, then the extra keys, then the window
// shortcuts, and last the comparison that switches off the doubles. Needs the actions from
// createActions(), and must run before setControlToolTips(), which prints the keys set here. When
// adding a key, check it against both the actions and the window shortcuts.
void Player::createShortcuts()
{
    // A standard key takes the platform's own binding, so it needs no tr() and may differ from one
    // desktop to another.
    m_openAct->setShortcut(QKeySequence::Open);
    m_openBookmarksAct->setShortcut(nativeKey(tr("Ctrl+Shift+O")));
    m_saveBookmarksAct->setShortcut(QKeySequence::Save);
    m_saveBookmarksAsAct->setShortcut(nativeKey(tr("Ctrl+Shift+S")));
    m_copyCurrentMediaAct->setShortcut(nativeKey(tr("Ctrl+D")));
    m_closeAct->setShortcut(nativeKey(tr("Ctrl+W")));
    // Desktops without a standard quit key (a bare X server) would leave Exit
    // without one; Ctrl+Q is what users then expect.
    const QKeySequence quit(QKeySequence::Quit);
    m_exitAct->setShortcut(quit.isEmpty() ? nativeKey(tr("Ctrl+Q")) : quit);

    // The comma is a key like any other in a shortcut text when it stands alone. setShortcut()
    // replaces the whole list of an action's keys, so second keys can only be added after these
    // calls.
    m_rangeStartToCurrentAct->setShortcut(nativeKey(tr(",")));
    m_rangeEndToCurrentAct->setShortcut(nativeKey(tr(".")));
    m_resetRangeAct->setShortcut(nativeKey(tr("Ctrl+P")));
    // Given as a key code and not through tr(), so a translation cannot move it. The window
    // shortcut for the same command uses the same code and will match it.
    m_cacheFromCurrentAct->setShortcut(Qt::Key_C);
    m_alwaysOnTopAct->setShortcut(nativeKey(tr("Ctrl+K")));
    m_preferencesAct->setShortcut(nativeKey(tr("Ctrl+Shift+P")));

    m_speedNormalAct->setShortcut(Qt::Key_0);
    m_speedHalfAct->setShortcut(Qt::Key_9);
    m_speedQuarterAct->setShortcut(Qt::Key_8);
    m_speedIncreaseAct->setShortcut(nativeKey(tr("+")));
    m_speedDecreaseAct->setShortcut(nativeKey(tr("-")));
    m_speedCustomAct->setShortcut(nativeKey(tr("Ctrl+0")));

    m_playPauseAct->setShortcut(Qt::Key_Space);
    // Space is held down for a pan on the picture: its repeats must not
    // toggle play on and off meanwhile.
    m_playPauseAct->setAutoRepeat(false);
    m_playBackwardAct->setShortcut(Qt::Key_J);
    // Stepping is the keys' most used command: the menu shows them too.
    m_stepForwardAct->setShortcut(Qt::Key_Right);
    // Auto-repeat is left on for stepping, unlike for Space: holding an arrow key keeps stepping.
    m_stepBackwardAct->setShortcut(Qt::Key_Left);
    m_seekStartAct->setShortcut(Qt::Key_Home);
    m_seekEndAct->setShortcut(Qt::Key_End);
    // Qt::CTRL stands for the Command key on macOS, as "Ctrl" does in Qt's portable key names.
    // With the modifier the sequence is a different one from plain Left, so it does not clash with
    // Step Backward.
    m_seekRangeStartAct->setShortcut(Qt::CTRL + Qt::Key_Left);
    m_seekRangeEndAct->setShortcut(Qt::CTRL + Qt::Key_Right);
    m_goToFrameAct->setShortcut(nativeKey(tr("Ctrl+G")));
    m_loopAct->setShortcut(nativeKey(tr("Ctrl+L")));
    m_loopOnStepAct->setShortcut(nativeKey(tr("Ctrl+Shift+L")));
    m_loopOnScrubAct->setShortcut(nativeKey(tr("Ctrl+Alt+L")));
    m_pingPongAct->setShortcut(nativeKey(tr("Ctrl+Alt+P")));
    m_autoplayAct->setShortcut(nativeKey(tr("Ctrl+A")));

    m_audioScrubAct->setShortcut(nativeKey(tr("Ctrl+Shift+A")));
    m_soundAtAllSpeedsAct->setShortcut(nativeKey(tr("Ctrl+Alt+A")));
    m_increaseVolumeAct->setShortcut(Qt::SHIFT + Qt::Key_Up);
    m_decreaseVolumeAct->setShortcut(Qt::SHIFT + Qt::Key_Down);
    m_muteAct->setShortcut(nativeKey(tr("M")));

    m_originalSizeAct->setShortcut(Qt::Key_1);
    m_halfSizeAct->setShortcut(Qt::Key_2);
    m_quarterSizeAct->setShortcut(Qt::Key_3);
    // 1, 2 and 3 go to original, half and quarter size; double size shares the 2 with half size
    // and is told apart by the modifier alone.
    m_doubleSizeAct->setShortcut(Qt::CTRL + Qt::Key_2);
    m_fitAct->setShortcut(nativeKey(tr("Z")));
    m_actualPixelsAct->setShortcut(nativeKey(tr("Shift+Z")));
    m_fullScreenAct->setShortcut(Qt::Key_F11);
    m_leaveFullScreenAct->setShortcut(Qt::Key_Escape);
    m_flipHorizontalAct->setShortcut(Qt::Key_X);
    m_flipVerticalAct->setShortcut(Qt::Key_Y);
    m_rotateCWAct->setShortcut(nativeKey(tr("Ctrl+Shift+M")));
    m_rotateCCWAct->setShortcut(nativeKey(tr("Ctrl+Shift+N")));
    m_snapshotAct->setShortcut(Qt::CTRL + Qt::Key_C);

    // The bookmark keys form a family: the plain letter adds a bookmark, Ctrl clears the current
    // one and Ctrl+Shift clears all of that kind, with F for frames and R for ranges. Shift+F,
    // which clears the frames in the range, has no counterpart for R.
    m_bookmarkFrameAct->setShortcut(Qt::Key_F);
    m_bookmarkRangeAct->setShortcut(Qt::Key_R);
    m_clearCurrentFrameAct->setShortcut(nativeKey(tr("Ctrl+F")));
    m_clearFramesInRangeAct->setShortcut(nativeKey(tr("Shift+F")));
    m_clearAllFramesAct->setShortcut(nativeKey(tr("Ctrl+Shift+F")));
    m_clearCurrentRangeAct->setShortcut(nativeKey(tr("Ctrl+R")));
    m_clearAllRangesAct->setShortcut(nativeKey(tr("Ctrl+Shift+R")));
    m_previousFrameBookmarkAct->setShortcut(nativeKey(tr("[")));
    m_nextFrameBookmarkAct->setShortcut(nativeKey(tr("]")));
    m_previousRangeBookmarkAct->setShortcut(nativeKey(tr("Ctrl+[")));
    m_nextRangeBookmarkAct->setShortcut(nativeKey(tr("Ctrl+]")));

    m_swapTimelinesAct->setShortcut(Qt::Key_T);
    m_timelineAct->setShortcut(Qt::Key_F2);
    m_rangeTimelineAct->setShortcut(Qt::Key_F3);
    m_playbackControlsAct->setShortcut(Qt::Key_F6);
    m_mediaInfoAct->setShortcut(Qt::Key_F9);
    m_consoleAct->setShortcut(Qt::Key_F10);
    m_menuBarAct->setShortcut(Qt::Key_F5);

    // Commands with a second key (held by a window shortcut of the same
    // command): the action takes it too, so the menu shows both keys.
    const auto addKey = [](QAction* action, const QKeySequence& key) {
        // shortcuts() returns a copy, so the longer list has to be set back. The first key keeps
        // its place and remains the one shortcut() returns: Range Start to Current goes from ","
        // to "," and I. The added keys also count in the comparison at the end, which is how the
        // window shortcuts for I, O, the arrows and "=" come to stand back.
        QList<QKeySequence> keys = action->shortcuts();
        keys.append(key);
        action->setShortcuts(keys);
    };
    addKey(m_rangeStartToCurrentAct, Qt::Key_I);
    addKey(m_rangeEndToCurrentAct, Qt::Key_O);
    addKey(m_speedIncreaseAct, nativeKey(tr("=")));
    addKey(m_previousFrameBookmarkAct, Qt::Key_Down);
    addKey(m_nextFrameBookmarkAct, Qt::Key_Up);
    addKey(m_previousRangeBookmarkAct, Qt::CTRL + Qt::Key_Down);
    addKey(m_nextRangeBookmarkAct, Qt::CTRL + Qt::Key_Up);

    // Takes the same kind of slot as onTriggered; its parameter type also picks the version
    // without arguments where a slot is overloaded, as with addFrameBookmark. The window owns each
    // shortcut, and m_windowShortcuts only lists them for the pass below.
    auto windowShortcut = [this](const QKeySequence& key, void (Player::*slot)()) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
        m_windowShortcuts.append(shortcut);
    };
    // L and K have no action behind them and are reached by key only, while J, the third key of
    // the shuttle group, belongs to the Play Backward action.
    windowShortcut(Qt::Key_L, &Player::shuttleForward);
    windowShortcut(Qt::Key_K, &Player::pause);
    windowShortcut(Qt::Key_I, &Player::setStartRangeToCurrent);
    windowShortcut(Qt::Key_O, &Player::setEndRangeToCurrent);
    windowShortcut(Qt::Key_Down, &Player::previousFrameBookmark);
    windowShortcut(Qt::Key_Up, &Player::nextFrameBookmark);
    windowShortcut(Qt::CTRL + Qt::Key_Down, &Player::previousRangeBookmark);
    windowShortcut(Qt::CTRL + Qt::Key_Up, &Player::nextRangeBookmark);
    // The texts given to tr() here must stay the same as those used for the actions above. Both
    // then get the same translation and the comparison below still finds them equal.
    windowShortcut(nativeKey(tr("=")), &Player::increaseSpeed);
    windowShortcut(Qt::Key_Right, &Player::stepForward);
    windowShortcut(Qt::Key_Left, &Player::stepBackward);
    windowShortcut(Qt::Key_Space, &Player::playForward);
    windowShortcut(Qt::Key_0, &Player::setSpeedNormal);
    windowShortcut(Qt::Key_9, &Player::setSpeedHalf);
    windowShortcut(Qt::Key_8, &Player::setSpeedQuarter);
    windowShortcut(nativeKey(tr("+")), &Player::increaseSpeed);
    windowShortcut(nativeKey(tr("-")), &Player::decreaseSpeed);
    windowShortcut(nativeKey(tr(",")), &Player::setStartRangeToCurrent);
    windowShortcut(nativeKey(tr(".")), &Player::setEndRangeToCurrent);
    windowShortcut(Qt::Key_C, &Player::cacheFromCurrent);
    // Uses the key code while the Mute action uses tr("M"). If a translation moves Mute to another
    // key, the two no longer match, this shortcut stays enabled and M mutes as well as the
    // translated key.
    windowShortcut(Qt::Key_M, &Player::toggleMute);
    windowShortcut(Qt::Key_1, &Player::resizeToOriginal);
    windowShortcut(Qt::Key_2, &Player::resizeToHalf);
    windowShortcut(Qt::Key_3, &Player::resizeToQuarter);
    // Not flip(), which the action uses: a QShortcut does not toggle the action, so flip() would
    // find the check marks unchanged. flipHorizontal() and flipVertical() are the commands for a
    // caller that has not moved the check mark.
    windowShortcut(Qt::Key_X, &Player::flipHorizontal);
    windowShortcut(Qt::Key_Y, &Player::flipVertical);
    windowShortcut(Qt::Key_F, &Player::addFrameBookmark);
    windowShortcut(Qt::Key_R, &Player::addRangeBookmark);
    windowShortcut(Qt::SHIFT + Qt::Key_F, &Player::clearFrameBookmarksInRange);
    windowShortcut(nativeKey(tr("[")), &Player::previousFrameBookmark);
    windowShortcut(nativeKey(tr("]")), &Player::nextFrameBookmark);
    windowShortcut(Qt::Key_T, &Player::swapTimelines);

    // A key held by an action and a window shortcut of the same window is
    // ambiguous to Qt, which then fires neither. Such window shortcuts call the
    // same command as the action (X and Y toggle the same flip action), so the
    // action keeps the key and the window shortcut stands back.
    const QList<QAction*> actions = findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    // Must come after every key has been set, since it compares the keys as they are now; an
    // action given a new key later is not checked again. With the texts untranslated, L and K are
    // the shortcuts left enabled, as no action holds them.
    for (QShortcut* shortcut : qAsConst(m_windowShortcuts)) {
        for (const QAction* a : actions) {
            // Whole sequences are compared, modifiers included, and all keys of the action count,
            // not just its first. The K shortcut, for example, is not matched by the Ctrl+K of
            // Always on Top.
            if (a->shortcuts().contains(shortcut->key())) {
                // Disabled and not deleted, so the pointers in m_windowShortcuts stay valid and a
                // shortcut can be enabled again. One holder of the key is enough, hence the break.
                shortcut->setEnabled(false);
                break;
            }
        }
    }
}

// Takes pos in this widget's own coordinates, as mapToGlobal() expects. The only content is the
// list of range bookmarks, the same that fills the "Set Range" submenu.
void Player::contextMenu(const QPoint& pos)
{
    // May live on the stack because exec() returns only once the menu has closed. Events go on
    // being handled meanwhile, so playback state can change while the menu is open.
    QMenu menu;
    // Compared for equality, so Ctrl must be the only modifier: with Ctrl+Shift, or with no key
    // held, the menu stays empty and nothing pops up.
    if (QGuiApplication::keyboardModifiers() == Qt::ControlModifier)
        fillRangeBookmarkMenu(&menu);
    // An empty menu would still pop up as an empty frame.
    if (!menu.isEmpty())
        menu.exec(mapToGlobal(pos));
}

// Call it after createShortcuts(), or the tips come out without keys, and after the controls have
// been made, since those not found are passed over. The tips are plain text fixed at the time of
// the call; a later change of keys shows only after calling it again.
void Player::setControlToolTips()
{
    // Each control says what it does and which key does the same; the keys
    // are read from the actions, so the two never disagree.
    const auto keys = [](const QAction* action) {
        // Lists all keys of the action, in their order and in the platform's notation, joined by a
        // comma. An action without keys gives an empty text, which the next helper tests for.
        QStringList texts;
        for (const QKeySequence& key : action->shortcuts())
            texts << key.toString(QKeySequence::NativeText);
        return texts.join(QStringLiteral(", "));
    };
    const auto tip = [&keys](const QString& what, const QAction* action) {
        // With a key the result reads like "Step forward one frame (Right)"; without one the empty
        // brackets are left out. Passing both values in a single arg() call fills the two places
        // in one go, so a percent sign in the first value cannot be taken for a place marker.
        const QString key = keys(action);
        return key.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, key);
    };
    // Not static, so each call reads the keys and translations afresh. The volume slider stands
    // for two actions and therefore builds its own text, such as "Volume (Shift+Up / Shift+Down)",
    // instead of using the helper for one action.
    const struct
    {
        // Has to equal the objectName of the control exactly. The seek buttons are paired with the
        // range actions: the tip of seekStartButton shows the key of Range Start, Ctrl+Left, and
        // not Home, which belongs to Start.
        const char* name;
        QString text;
    } controls[] = {
        {"seekStartButton", tip(tr("Go to the range start"), m_seekRangeStartAct)},
        {"stepBackwardButton", tip(tr("Step backward one frame"), m_stepBackwardAct)},
        {"playButton", tip(tr("Play/Pause"), m_playPauseAct)},
        {"stepForwardButton", tip(tr("Step forward one frame"), m_stepForwardAct)},
        {"seekEndButton", tip(tr("Go to the range end"), m_seekRangeEndAct)},
        {"muteButton", tip(tr("Mute"), m_muteAct)},
        {"volumeSlider",
         tr("Volume (%1 / %2)").arg(keys(m_increaseVolumeAct), keys(m_decreaseVolumeAct))},
    };
    for (const auto& control : controls) {
        // findChild() searches at any depth below the window, so the controls may sit inside a
        // toolbar or panel. A name without a widget gives null and is skipped without a message:
        // after renaming a control, its missing tip is the only sign.
        if (auto* widget = findChild<QWidget*>(QLatin1String(control.name)))
            widget->setToolTip(control.text);
    }
}
