// The window's command vocabulary: every action with its menu place, texts,
// checked state and key; the window shortcuts; and, on a shown window with a
// real clip loaded, that each action and each key reaches its command exactly
// once.

#include "appsettings.h"
#include "bookmarkstore.h"
#include "consolewindow.h"
#include "fixtures.h"
#include "gotoframefield.h"
#include "mediasource.h"
#include "playbackcontrolwidget.h"
#include "playbackmanager.h"
#include "player.h"
#include "playertestkit.h"
#include "questionanswerer.h"
#include "rangetimelinewidget.h"
#include "softwareviewer.h"
#include "timelinewidget.h"
#include "tools.h"
#include "volumewidget.h"
#include "waiting.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Upper bound for opening the clip and for the release of the media on exit, where a file is
// opened or closed. Commands on a clip that is already open use the shorter commandTimeoutMs.
constexpr int loadTimeoutMs = 20000;
// The numbers in the command table belong to this clip: frames run from 1 to 240, the picture is
// 240 lines high and a second holds 24 frames. Another clip would need new frame, size and
// timecode expectations.
constexpr const char* clipName = "h264_24.mp4";

// Stored options chosen so that most checkable actions start in the state
// opposite to their default, and the menu bar starts hidden. The playback
// controls stored as shown also guard the construction order: were its action
// connected before being checked, its slot would run before the controls exist.
void writeStartupSettings()
{
    // The settings are static members shared by the whole process, so they are reset first, and
    // the file is emptied before it is written. Options not listed below, such as ping-pong and
    // sound at all speeds, then start at their initial values, which the action table expects to
    // be off.
    AppSettings::resetToInitialValues();
    QSettings ini(settingsFilePath(), QSettings::IniFormat);
    ini.clear();
    ini.setValue("main/alwaysOnTop", true);
    ini.setValue("main/showMenuBar", false);
    ini.setValue("main/showTimeline", false);
    ini.setValue("main/showRangeTimeline", true);
    ini.setValue("main/showBottomToolbar", true);
    ini.setValue("playback/loop", true);
    ini.setValue("playback/loopOnStep", false);
    ini.setValue("playback/loopOnScrub", true);
    ini.setValue("playback/autoplay", false);
    ini.setValue("audio/audioScrub", false);
    ini.setValue("preferences/resizeToFit", false);
    // The player listens on a port taken from its settings. A free one keeps this window apart
    // from tests running in parallel and from a player already open on the machine.
    ini.setValue("preferences/tcpPort", freeTcpPort());
    ini.sync();
}

// Titles are compared exactly as the action holds them, dots included. The first match is
// returned, and null when the menu has no such submenu, which menuAt passes on to its caller.
QMenu* submenu(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// The first part of the path is looked up in the menu bar and each later part in the menu found so
// far. "Playback/Speed" finds Playback first, then Speed inside it. A part that is not found makes
// the result null and ends the descent, so callers can test one pointer for the whole path.
QMenu* menuAt(Player& p, const QString& path)
{
    const QStringList parts = path.split('/');
    QMenu* menu = nullptr;
    for (QAction* a : p.menuBar()->actions()) {
        if (a->menu() && a->text() == parts.first())
            menu = a->menu();
    }
    for (int i = 1; menu && i < parts.size(); ++i)
        menu = submenu(menu, parts.at(i));
    return menu;
}

// One entry per action: its text, "-" for a separator, "Title>" for a submenu.
QString entries(QMenu* menu)
{
    // ModalCatcher uses this for popups too, so a popup with two range bookmarks reads "5 - 10|20
    // - 30". An empty menu gives an empty string.
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() + '>' : a->text());
    return out.join('|');
}

// The window's own action with this text ("Current Frame" and the like are
// unique among the window's actions).
QAction* windowAction(Player& p, const QString& text)
{
    // Only direct children of the window are searched, so the actions that QMenu makes for its
    // submenus are not found here. The result is null for an unknown text. Several entries of the
    // command table use the result without a check, so a renamed action has to be renamed there as
    // well.
    QAction* found = nullptr;
    for (QAction* a : p.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->text() == text)
            found = a;
    }
    return found;
}

// How long a command's effect may take to show.
constexpr int commandTimeoutMs = 5000;

// Stricter than playertest::isReady, which also accepts a playing clip. The commands are judged on
// a still frame, so only the paused state counts here.
bool ready(Player& p)
{
    return p.playbackManager()->status() == PlaybackManager::ReadyMedia &&
           p.playbackManager()->state() == PlaybackManager::PausedState;
}

// The seek is asynchronous, so both conditions are awaited: the frame number alone could match
// while the engine is still busy. As ready() demands the paused state, this times out and returns
// false when the clip is playing; pause first, as run() does.
bool seekTo(Player& p, int frame)
{
    p.setCurrentFrame(frame);
    return waitFor([&] { return ready(p) && p.currentFrame() == frame; }, commandTimeoutMs);
}

// Returns false when the engine does not settle in time. run() treats that as a failure, while the
// cleanup functions ignore it and leave the next run() to find out.
bool pauseAndWait(Player& p)
{
    p.pause();
    return waitFor([&] { return ready(p); }, commandTimeoutMs);
}

// Watches for a modal dialog or popup menu while a command runs, records it as
// "ClassName:title" (popups: their entries) and closes it.
class ModalCatcher : public QObject
{
public:
    // A modal dialog runs its own event loop inside the call that opened it, so the command under
    // test does not return until the dialog closes. Timers still fire in that inner loop, which
    // lets this one close the dialog from within. The catcher must therefore exist before the
    // command is fired.
    ModalCatcher()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A popup is looked for before a modal dialog, and one window is handled per tick. A
            // popup that is not a menu is closed without being recorded. Each catch overwrites the
            // last, so seen() gives the latest one.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                if (auto* menu = qobject_cast<QMenu*>(popup))
                    m_seen = QStringLiteral("QMenu:") + entries(menu);
                popup->close();
            } else if (QWidget* modal = QApplication::activeModalWidget()) {
                // The class name comes from the meta object, so it is the real class of the
                // dialog, such as "QFileDialog", and not the QWidget type of the pointer. A
                // message box nobody expected is recorded here too, and makes run() fail.
                m_seen = QString::fromLatin1(modal->metaObject()->className()) + ':' +
                         modal->windowTitle();
                // Rejecting answers as Cancel would, so a command that asks for a file goes no
                // further and leaves the loaded clip and the bookmarks as they are.
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_timer.start();
    }
    QString seen() const { return m_seen; }

private:
    QTimer m_timer;
    QString m_seen;
};

// run() takes these in order: prepare, the trigger, verify, then cleanup. For verify to prove
// anything, prepare has to leave a state in which it is still false; otherwise a command that does
// nothing would pass. The dialog entries are the exception, as their proof is the recorded title.
// An empty modal means that no dialog may appear at all.
struct Command
{
    std::function<bool(Player&)> prepare; // false when the state could not be set up
    std::function<bool(Player&)> verify;  // waited for until true or timeout
    std::function<void(Player&)> cleanup = {};
    QString modal = {}; // "Class:title" expected from a dialog the command opens
};

// The checks compare this with lists written in ascending order, such as {3, 30}, so they depend
// on the keys coming sorted by frame.
QVector<int> frameKeys(Player& p)
{
    return p.bookmarks().frameBookmarks().keys().toVector();
}

// The widget's setter does not announce the level; the window's slot hands it
// to the engine.
bool unmutedAt(Player& p, int level)
{
    // The unmute comes first because the engine's volume is 0 while muted, as the toggleMute()
    // check shows. The return value is read straight away without waiting, so the engine has to
    // take the level at once.
    p.volumeWidget()->setMuted(false);
    p.volumeWidget()->setVolume(level);
    p.setVolume(level);
    return p.playbackManager()->volume() == level;
}

// setChecked() emits toggled but not triggered, and emits nothing when the state is already right.
// Preparing a command this way therefore adds nothing to the counts of countEmissions(), and a
// slot tied to triggered does not run.
bool setActionChecked(Player& p, const QString& text, bool checked)
{
    QAction* a = windowAction(p, text);
    if (!a)
        return false;
    a->setChecked(checked);
    return true;
}

// How each command of the window shows that it ran, with the clip paused on a
// known frame. Keyed by the slot the command calls.
QMap<QString, Command> commands()
{
    // The map is filled once, before any clip is open, so nothing here may ask the window for a
    // value. Whatever depends on the clip is looked up inside the functions when they run. A slot
    // named in the tables but absent here makes run() fail with "no check for".
    QMap<QString, Command> c;
    // This helper holds the map by reference because it is used only while the map is being built.
    // The functions stored in the map outlive this call and therefore capture their values by
    // copy.
    auto modal = [&c](const QString& slot, const QString& seen) {
        c[slot] = {[](Player&) { return true; }, [](Player&) { return true; }, {}, seen};
    };
    modal("open()", "QFileDialog:Open File");
    modal("openBookmarksFile()", "QFileDialog:Open Bookmarks");
    // Both save commands are expected to ask for a file under the same title. The catcher cancels
    // the dialog each time, so no file is chosen in between.
    modal("saveBookmarksFile()", "QFileDialog:Save Bookmarks");
    modal("saveBookmarksFileAs()", "QFileDialog:Save Bookmarks");
    modal("copyCurrentMedia()", "QFileDialog:Copy Current Media");
    modal("attachSound()", "QFileDialog:Attach Sound");
    modal("preferences()", "PreferencesDialog:");
    modal("setCustomSpeed()", "QInputDialog:Playback Speed");
    modal("about()", "AboutDialog:");

    // Waits for the engine as well as the number, since stepping and seeking finish later. The
    // range in rangeIs needs no engine work, so it is compared as it stands.
    auto frameIs = [](int frame) {
        return [frame](Player& p) { return ready(p) && p.currentFrame() == frame; };
    };
    auto rangeIs = [](int start, int end) {
        return [start, end](Player& p) { return p.rangeStart() == start && p.rangeEnd() == end; };
    };
    // Sets the playback range, then seeks. A negative end stands for the last frame and is
    // resolved when the test runs, because no clip is open yet while the table is built. So at(10)
    // gives the range 1 to 240 with frame 10 shown, and at(10, 5, 20) the range 5 to 20.
    auto at = [](int frame, int start = 1, int end = -1) {
        return [=](Player& p) {
            p.setFrameRange(start, end < 0 ? p.lastFrame() : end);
            return seekTo(p, frame);
        };
    };

    c["setStartRangeToCurrent()"] = {at(10), rangeIs(10, 240)};
    c["setEndRangeToCurrent()"] = {at(20), rangeIs(1, 20)};
    c["resetFrameRange()"] = {at(10, 5, 9), rangeIs(1, 240)};
    c["stepForward()"] = {at(10), frameIs(11)};
    c["stepBackward()"] = {at(10), frameIs(9)};
    // The range 5 to 20 lies inside the clip so that its two ends differ from the clip's.
    // seekStart() must reach 1 and not 5, and seekEnd() 240 and not 20; the two range commands
    // must do the reverse.
    c["seekStart()"] = {at(10, 5, 20), frameIs(1)};
    c["seekEnd()"] = {at(10, 5, 20), frameIs(240)};
    c["seekRangeStart()"] = {at(10, 5, 20), frameIs(5)};
    c["seekRangeEnd()"] = {at(10, 5, 20), frameIs(20)};

    // A reload from the file goes through the reader: the status leaves
    // ReadyMedia on the way.
    auto statuses = std::make_shared<QVector<int>>();
    // The list and the connection are held by shared pointers because prepare, verify and cleanup
    // are separate functions that need the same objects long after commands() has returned.
    auto conn = std::make_shared<QMetaObject::Connection>();
    c["cacheFromCurrent()"] = {[=](Player& p) {
                                   // The entry runs more than once, from the action and from its
                                   // key, so statuses left by the earlier run are dropped. Cleanup
                                   // disconnects for the same reason: a connection left over would
                                   // keep appending to the list.
                                   statuses->clear();
                                   *conn = QObject::connect(
                                       p.playbackManager(), &PlaybackManager::statusChanged,
                                       [=](PlaybackManager::Status s) { statuses->append(s); });
                                   return seekTo(p, 30);
                               },
                               [=](Player& p) {
                                   return statuses->contains(PlaybackManager::SeekingMedia) &&
                                          ready(p) && p.currentFrame() == 30;
                               },
                               [=](Player&) { QObject::disconnect(*conn); }};

    c["goToFrame()"] = {at(10),
                        [](Player& p) {
                            // The field is tested for null first because the window may not have
                            // one yet when verify is polled. Focus counts as part of the effect,
                            // since the user types right after the key. Cleanup hides the field,
                            // or the one-key commands tested next would have it in their way.
                            return p.goToFrameField() && p.goToFrameField()->isVisible() &&
                                   p.goToFrameField()->entry()->hasFocus();
                        },
                        [](Player& p) { p.goToFrameField()->hide(); }};

    // Serves both as prepare and as cleanup. The window system carries out the change later than
    // the action's check mark, so the window itself is waited for.
    auto fullScreen = [](bool on) {
        return [on](Player& p) {
            windowAction(p, "Full Screen")->setChecked(on);
            return waitFor([&] { return p.isFullScreen() == on; }, commandTimeoutMs);
        };
    };
    c["setFullScreenEnabled(bool)"] = {
        fullScreen(false),
        [](Player& p) { return p.isFullScreen() && windowAction(p, "Full Screen")->isChecked(); },
        fullScreen(false)};
    // Starts in full screen and ends out of it when it succeeds, so it needs no cleanup. The check
    // mark is tested too, because this command must also release the separate Full Screen action.
    c["leaveFullScreen()"] = {fullScreen(true), [](Player& p) {
                                  return !p.isFullScreen() &&
                                         !windowAction(p, "Full Screen")->isChecked();
                              }};

    auto playing = [](Player& p) {
        return p.playbackManager()->state() == PlaybackManager::PlayingState;
    };
    auto paused = [](Player& p) { return ready(p); };
    // Playing is the only thing checked here, and the clip is paused afterwards so that the next
    // entry starts from a still frame.
    c["playForward()"] = {at(10), playing, [](Player& p) { pauseAndWait(p); }};
    c["play()"] = {at(10), playing, [](Player& p) { pauseAndWait(p); }};
    auto playingBackward = [](Player& p) {
        return p.playbackManager()->state() == PlaybackManager::PlayingState &&
               p.playbackManager()->direction() < 0;
    };
    // Copies the entry made just above, so play() has to be filled in before this line. Reading a
    // key that is not there yet would insert and copy an empty entry.
    c["shuttleForward()"] = c["play()"];
    // The sign of the direction tells this apart from ordinary playback. Pausing does not undo the
    // direction, so cleanup sets it back to forward for the commands that follow.
    c["shuttleBackward()"] = {at(10), playingBackward, [](Player& p) {
                                  pauseAndWait(p);
                                  p.playbackManager()->setDirection(1);
                              }};
    // Starting from a paused clip would make verify true before the command ran. The clip is
    // therefore played first, and the engine has to report the playing state before the command is
    // fired.
    c["pause()"] = {
        [](Player& p) {
            if (!seekTo(p, 10))
                return false;
            p.play();
            return waitFor(
                [&] { return p.playbackManager()->state() == PlaybackManager::PlayingState; },
                commandTimeoutMs);
        },
        paused};

    // The starting speed is set directly on the engine and must hold at once. The result is
    // compared with a small tolerance, and cleanup returns to 1.0, which goToFrameOnTheWindow()
    // later expects.
    auto speed = [](double from, double to) {
        return Command{[from](Player& p) {
                           p.playbackManager()->setSpeed(from);
                           return qFuzzyCompare(p.playbackManager()->speed(), from);
                       },
                       [to](Player& p) { return qAbs(p.playbackManager()->speed() - to) < 1e-6; },
                       [](Player& p) { p.playbackManager()->setSpeed(1.0); }};
    };
    // Starts from 2.0, because at 1.0 the command would have nothing visible to do.
    c["setSpeedNormal()"] = speed(2.0, 1.0);
    c["setSpeedHalf()"] = speed(1.0, 0.5);
    c["setSpeedQuarter()"] = speed(1.0, 0.25);
    c["increaseSpeed()"] = speed(1.0, 1.5); // once: two calls would give 2.0
    c["decreaseSpeed()"] = speed(1.0, 0.75);

    // Checkable options: start from off, the command turns them on; back to
    // off afterwards so that later commands run without loop or autoplay.
    auto option = [](const QString& text, bool* value) {
        // The flag is cleared by hand as well as through the action: when the action is already
        // unchecked, setChecked(false) emits nothing and no slot would clear it. The second look
        // at the flag makes sure that the action's slot did not turn it on again.
        auto off = [=](Player& p) {
            *value = false;
            return setActionChecked(p, text, false) && !*value;
        };
        return Command{off, [=](Player& p) { return *value && windowAction(p, text)->isChecked(); },
                       off};
    };
    // The pointers refer to static settings, so they stay valid for as long as the table does. One
    // firing takes an option from off to on; a second firing would turn it off again and fail the
    // check.
    c["setLoopEnabled(bool)"] = option("Loop", &AppSettings::loop);
    c["setLoopOnStepEnabled(bool)"] = option("Loop on Step", &AppSettings::loopOnStep);
    c["setLoopOnScrubEnabled(bool)"] = option("Loop on Scrub", &AppSettings::loopOnScrub);
    c["setAutoplayEnabled(bool)"] = option("Autoplay", &AppSettings::autoplay);
    c["setPingPongEnabled(bool)"] = option("Ping-Pong", &AppSettings::pingPong);
    c["setAudioScrubEnabled(bool)"] = option("Audio Scrub", &AppSettings::audioScrub);
    c["setSoundAtAllSpeedsEnabled(bool)"] =
        option("Sound at All Speeds", &AppSettings::soundAtAllSpeeds);
    // The engine follows the option, for the clip open and the next.
    c["setSoundAtAllSpeedsEnabled(bool)"].verify = [](Player& p) {
        // Only verify is replaced; the off state before and after still comes from option(). The
        // current source can be read without a test because run() has a clip open by now.
        return AppSettings::soundAtAllSpeeds &&
               windowAction(p, "Sound at All Speeds")->isChecked() &&
               p.playbackManager()->soundAtAllSpeeds() &&
               p.playbackManager()->currentSource()->soundAtAllSpeeds;
    };
    // Unlike the other options this one goes back to on, the value stored for start-up.
    c["setAlwaysOnTopEnabled(bool)"] = {
        [](Player& p) { return setActionChecked(p, "Always on Top", false); },
        [](Player& p) {
            return AppSettings::alwaysOnTop && (p.windowFlags() & Qt::WindowStaysOnTopHint);
        },
        [](Player& p) { setActionChecked(p, "Always on Top", true); }};
    // Ends with the timeline visible and has no cleanup. Entries that need it hidden, such as
    // swapTimelines(), switch it off themselves.
    c["setTimelineVisible(bool)"] = {
        [](Player& p) {
            return setActionChecked(p, "Timeline", false) && !p.timeline()->isVisible();
        },
        [](Player& p) { return AppSettings::showTimeline && p.timeline()->isVisible(); }};
    c["setRangeTimelineVisible(bool)"] = {
        [](Player& p) {
            return setActionChecked(p, "Range Timeline", false) && !p.rangeTimeline()->isVisible();
        },
        [](Player& p) { return AppSettings::showRangeTimeline && p.rangeTimeline()->isVisible(); }};
    // The visible volume widget stands for the whole row of controls that contains it.
    c["setBottomToolbarVisible(bool)"] = {
        [](Player& p) { return setActionChecked(p, "Playback Controls", false); },
        [](Player& p) { return AppSettings::showBottomToolbar && p.volumeWidget()->isVisible(); }};
    // A hidden menu bar comes back from its command.
    c["setMenuBarVisible(bool)"] = {
        [](Player& p) {
            // A hidden menu bar is one squeezed to height 0, which is why isVisible() is not
            // asked. Verify reads the maximum height because that says the bar may take room
            // again, whatever height the layout has given it so far.
            return setActionChecked(p, "Menu Bar", false) && p.menuBar()->height() == 0;
        },
        [](Player& p) { return AppSettings::showMenuBar && p.menuBar()->maximumHeight() > 0; }};
    // The two timelines start in opposite states, or a swap would change nothing that could be
    // seen. Both must flip, and a command that ran twice would put them back and fail.
    c["swapTimelines()"] = {[](Player& p) {
                                return setActionChecked(p, "Timeline", false) &&
                                       setActionChecked(p, "Range Timeline", true) &&
                                       p.rangeTimeline()->isVisible();
                            },
                            [](Player& p) {
                                return windowAction(p, "Timeline")->isChecked() &&
                                       !windowAction(p, "Range Timeline")->isChecked();
                            }};

    // The level has to arrive in the settings and in the engine. One step is 5, so a command that
    // fired twice from 100 would give 110 or 90 and fail. The step up also shows that a level may
    // go above 100.
    auto volume = [](int from, int to) {
        return Command{[from](Player& p) { return unmutedAt(p, from); },
                       [to](Player& p) {
                           return AppSettings::volume == to && !AppSettings::muted &&
                                  p.playbackManager()->volume() == to;
                       }};
    };
    c["increaseVolume()"] = volume(100, 105);
    c["decreaseVolume()"] = volume(100, 95);
    // Starts unmuted at 100, so a double toggle would end unmuted and fail. While muted, the
    // engine is given volume 0.
    c["toggleMute()"] = {
        [](Player& p) { return unmutedAt(p, 100); },
        [](Player& p) { return AppSettings::muted && p.playbackManager()->volume() == 0; },
        [](Player& p) { p.volumeWidget()->setMuted(false); }};

    // Each size command leaves the picture at its own height (240 lines).
    auto size = [](int height) {
        return Command{[](Player& p) {
                           // Three quarters of 240 lines is 180, a height that satisfies none of
                           // the four size checks: original wants 240, half 120, quarter less than
                           // 120 and double more than 240. Each command therefore has to change
                           // the picture to pass.
                           p.resizeToFit(0.75f);
                           return waitFor([&] { return p.viewer()->height() == 180; },
                                          commandTimeoutMs);
                       },
                       [height](Player& p) { return p.viewer()->height() == height; }};
    };
    c["resizeToOriginal()"] = size(240);
    c["resizeToHalf()"] = size(120);
    // A quarter of 240 lines is below the window's smallest layout; the
    // picture still shrinks below the half size.
    c["resizeToQuarter()"] = size(60);
    // Replaces only the check made by size(); the start at 180 lines stays.
    c["resizeToQuarter()"].verify = [](Player& p) { return p.viewer()->height() < 120; };
    // Twice 240 lines do not fit the 800 x 600 test screen with the rest of
    // the window: the picture gets what the screen leaves.
    c["resizeToDouble()"] = size(480);
    c["resizeToDouble()"].verify = [](Player& p) {
        // frameGeometry() includes the window's title bar and borders, so the whole window has to
        // fit on the screen, not just its contents.
        return p.viewer()->height() > 240 &&
               p.screen()->availableGeometry().contains(p.frameGeometry());
    };

    auto flip = [](bool horizontal) {
        const QString text = horizontal ? "Flip Horizontal" : "Flip Vertical";
        return Command{[=](Player& p) {
                           // Unchecking an action does not by itself reach the engine, so flip()
                           // is called to bring the engine in line with the two cleared actions.
                           // Cleanup does the same, so a flipped picture does not carry over into
                           // the next entry.
                           setActionChecked(p, "Flip Horizontal", false);
                           setActionChecked(p, "Flip Vertical", false);
                           p.flip();
                           return !p.playbackManager()->flipHorizontal() &&
                                  !p.playbackManager()->flipVertical();
                       },
                       [=](Player& p) {
                           PlaybackManager* m = p.playbackManager();
                           // Both axes are compared, so a command that flips the wrong one or both
                           // fails. With horizontal true the engine must report horizontal on and
                           // vertical off; with false it is the other way round.
                           return windowAction(p, text)->isChecked() &&
                                  m->flipHorizontal() == horizontal &&
                                  m->flipVertical() == !horizontal;
                       },
                       [](Player& p) {
                           setActionChecked(p, "Flip Horizontal", false);
                           setActionChecked(p, "Flip Vertical", false);
                           p.flip();
                       }};
    };
    c["flipHorizontal()"] = flip(true);
    c["flipVertical()"] = flip(false);
    auto rotate = [](int degrees) {
        return Command{[](Player& p) {
                           // The check marks and the engine's angle are set separately, since
                           // clearing the marks leaves the angle alone. Every run starts and ends
                           // at 0.
                           setActionChecked(p, "Rotate CW", false);
                           setActionChecked(p, "Rotate CCW", false);
                           p.playbackManager()->setRotation(0);
                           return true;
                       },
                       [degrees](Player& p) { return p.playbackManager()->rotation() == degrees; },
                       [](Player& p) {
                           setActionChecked(p, "Rotate CW", false);
                           setActionChecked(p, "Rotate CCW", false);
                           p.playbackManager()->setRotation(0);
                       }};
    };
    c["rotateImageCW()"] = rotate(90);
    // A quarter turn counter-clockwise is stored as 270 degrees clockwise, not as -90.
    c["rotateImageCCW()"] = rotate(270);
    // The zoom commands, each from the other's state; the status line says
    // where the picture is.
    c["fitPicture()"] = {[](Player& p) {
                             if (!seekTo(p, 10))
                                 return false;
                             // The zoom is set after the seek so that the label describes a
                             // picture that is there. The label must already read 400% before the
                             // command runs, which proves that the later "Fit" text is new.
                             p.viewer()->setZoom(4.0);
                             return p.zoomLabel()->text() == "Zoom 400%";
                         },
                         [](Player& p) {
                             return p.viewer()->fitting() &&
                                    p.zoomLabel()->text().startsWith("Fit ");
                         }};
    // Starts from the fitted state and requires it to end, because a fitted picture can happen to
    // be at 100% as well. Cleanup fits the picture again for the entries that follow.
    c["showActualPixels()"] = {[](Player& p) {
                                   p.viewer()->fit();
                                   return seekTo(p, 10) && p.viewer()->fitting();
                               },
                               [](Player& p) {
                                   return !p.viewer()->fitting() &&
                                          p.viewer()->zoomFactor() == 1.0 &&
                                          p.zoomLabel()->text() == "Zoom 100%";
                               },
                               [](Player& p) { p.viewer()->fit(); }};
    c["takeSnapshot()"] = {[](Player& p) {
                               // The clipboard is emptied first, so a picture left by an earlier
                               // run cannot pass as the new one. The width is compared with the
                               // picture as displayed, not with the viewer around it.
                               QApplication::clipboard()->clear();
                               return seekTo(p, 10) && p.viewer()->displayedWidth() > 0;
                           },
                           [](Player& p) {
                               const QPixmap shot = QApplication::clipboard()->pixmap();
                               return !shot.isNull() &&
                                      shot.width() == p.viewer()->displayedWidth();
                           }};

    // Bookmarks, from a cleared store.
    auto marks = [](QVector<int> frames, QVector<QPair<int, int>> ranges, int frame, int start,
                    int end) {
        // The lists are captured by copy because the temporaries passed to marks() are gone by the
        // time the test runs. The store is cleared before anything is added, then the range and
        // the frame are set, since the bookmark commands act on one or the other.
        return [=](Player& p) {
            p.clearAllBookmarks();
            for (int f : frames)
                p.addFrameBookmark(f);
            for (const auto& r : ranges)
                p.addRangeBookmark(r.first, r.second);
            p.setFrameRange(start, end);
            return seekTo(p, frame);
        };
    };
    c["addFrameBookmark()"] = {marks({}, {}, 12, 1, 240),
                               [](Player& p) { return frameKeys(p) == QVector<int>{12}; }};
    // The current frame is 12, but the bookmark must take the playback range, 5 to 15.
    c["addRangeBookmark()"] = {marks({}, {}, 12, 5, 15),
                               [](Player& p) { return p.bookmarks().hasRangeBookmark(5, 15); }};
    c["clearCurrentFrameBookmark()"] = {marks({3, 12}, {}, 12, 1, 240),
                                        [](Player& p) { return frameKeys(p) == QVector<int>{3}; }};
    // Of the marks 3, 8 and 30 only 8 lies in the range 5 to 20, so 3 and 30 stay. The current
    // frame 10 has no mark, so a command that cleared the current frame instead would leave all
    // three and fail.
    c["clearFrameBookmarksInRange()"] = {marks({3, 8, 30}, {}, 10, 5, 20), [](Player& p) {
                                             return frameKeys(p) == (QVector<int>{3, 30});
                                         }};
    // Holds one kind of bookmark next to the other to show that clearing all frames leaves the
    // ranges alone. clearAllRangeBookmarks() below makes the opposite check.
    c["clearAllFrameBookmarks()"] = {marks({3, 8}, {{5, 15}}, 10, 1, 240), [](Player& p) {
                                         return frameKeys(p).isEmpty() &&
                                                p.bookmarks().hasRangeBookmark(5, 15);
                                     }};
    c["clearCurrentRangeBookmark()"] = {marks({}, {{5, 15}, {20, 30}}, 10, 5, 15), [](Player& p) {
                                            return !p.bookmarks().hasRangeBookmark(5, 15) &&
                                                   p.bookmarks().hasRangeBookmark(20, 30);
                                        }};
    c["clearAllRangeBookmarks()"] = {marks({3}, {{5, 15}}, 10, 1, 240), [](Player& p) {
                                         return p.bookmarks().rangeBookmarks().isEmpty() &&
                                                frameKeys(p) == QVector<int>{3};
                                     }};
    c["clearAllBookmarks()"] = {marks({3}, {{5, 15}}, 10, 1, 240), [](Player& p) {
                                    return p.bookmarks().rangeBookmarks().isEmpty() &&
                                           frameKeys(p).isEmpty();
                                }};
    // Frame 12 lies between the marks 3 and 30, so the two directions cannot be confused.
    c["previousFrameBookmark()"] = {marks({3, 30}, {}, 12, 1, 240), frameIs(3)};
    c["nextFrameBookmark()"] = {marks({3, 30}, {}, 12, 1, 240), frameIs(30)};
    // The current range is the middle one, 20 to 30, so the previous must be 5 to 10 and the next
    // 40 to 50. These commands change the playback range itself, which is what is compared.
    const QVector<QPair<int, int>> ranges = {{5, 10}, {20, 30}, {40, 50}};
    c["previousRangeBookmark()"] = {marks({}, ranges, 25, 20, 30), rangeIs(5, 10)};
    c["nextRangeBookmark()"] = {marks({}, ranges, 25, 20, 30), rangeIs(40, 50)};

    c["mediaInfo()"] = {[](Player& p) {
                            // Dialogs still open from an earlier run are hidden first, so a
                            // visible one must come from this command. This dialog is not modal,
                            // so ModalCatcher does not see it and verify has to look for it among
                            // the window's children.
                            for (QDialog* d : p.findChildren<QDialog*>())
                                d->hide();
                            return true;
                        },
                        [](Player& p) {
                            for (QDialog* d : p.findChildren<QDialog*>()) {
                                if (d->inherits("MediaInfoDialog") && d->isVisible())
                                    return true;
                            }
                            return false;
                        },
                        [](Player& p) {
                            for (QDialog* d : p.findChildren<QDialog*>())
                                d->hide();
                        }};
    c["console()"] = {[](Player& p) {
                          p.consoleWindow()->hide();
                          return true;
                      },
                      [](Player& p) { return p.consoleWindow()->isVisible(); },
                      [](Player& p) { p.consoleWindow()->hide(); }};
    return c;
}

// The action table: menu (submenus after a slash), text, status tip, checked
// state at start-up ("" when not checkable; the stored options are those of
// writeStartupSettings), key in native text, and the slot it reaches.
struct ActionRow
{
    // The plain pointers refer to string literals and need no owner. The key is a QString because
    // some keys are only known at run time, from the platform's standard bindings.
    const char* menu;
    const char* text;
    const char* tip;
    const char* checked;
    QString key;
    const char* slot;
};

// The standard keys differ between platforms, so the expected text is asked from Qt and not
// written out. Where a platform has several bindings, this gives the first.
QString standardKey(QKeySequence::StandardKey key)
{
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

QVector<ActionRow> actionRows()
{
    // Some platforms define no standard key for quitting; the window is then expected to use
    // Ctrl+Q.
    const QString quit = QKeySequence(QKeySequence::Quit).isEmpty()
                             ? QStringLiteral("Ctrl+Q")
                             : standardKey(QKeySequence::Quit);
    // Each text occurs once in the table, because actionReachesItsSlot() finds the action by text
    // alone and the rows are named by it. An empty key means that the action has none, and no key
    // test is made for it.
    return {
        {"File", "Open...", "Open Media", "", standardKey(QKeySequence::Open), "open()"},
        {"File", "Open Bookmarks...", "Open Bookmarks", "", "Ctrl+Shift+O", "openBookmarksFile()"},
        {"File", "Attach Sound…", "Attach Sound", "", "", "attachSound()"},
        {"File", "Save Bookmarks", "Save Bookmarks", "", standardKey(QKeySequence::Save),
         "saveBookmarksFile()"},
        {"File", "Save Bookmarks As...", "Save Bookmarks As", "", "Ctrl+Shift+S",
         "saveBookmarksFileAs()"},
        {"File", "Copy Current Media...", "Copy Current Media", "", "Ctrl+D", "copyCurrentMedia()"},
        {"File", "Close", "Close", "", "Ctrl+W", "stop()"},
        {"File", "Exit", "Exit", "", quit, "close()"},
        {"Edit", "Range Start to Current", "Range Start to Current", "", ",",
         "setStartRangeToCurrent()"},
        {"Edit", "Range End to Current", "Range End to Current", "", ".", "setEndRangeToCurrent()"},
        {"Edit", "Reset Range", "Reset Playback Range", "", "Ctrl+P", "resetFrameRange()"},
        {"Edit", "Cache From Current", "Cache From Current", "", "C", "cacheFromCurrent()"},
        {"Edit", "Always on Top", "Always on Top", "on", "Ctrl+K", "setAlwaysOnTopEnabled(bool)"},
        {"Edit", "Preferences...", "Preferences", "", "Ctrl+Shift+P", "preferences()"},
        {"Playback/Speed", "Normal", "Normal", "", "0", "setSpeedNormal()"},
        {"Playback/Speed", "Half", "Half", "", "9", "setSpeedHalf()"},
        {"Playback/Speed", "Quarter", "Quarter", "", "8", "setSpeedQuarter()"},
        {"Playback/Speed", "Increase", "Increse Speed", "", "+", "increaseSpeed()"},
        {"Playback/Speed", "Decrease", "Decrease Speed", "", "-", "decreaseSpeed()"},
        {"Playback/Speed", "Custom...", "Custom Speed", "", "Ctrl+0", "setCustomSpeed()"},
        {"Playback", "Play/Pause", "Toggle Play/Pause", "", "Space", "playForward()"},
        {"Playback", "Play Backward", "Play Backward", "", "J", "shuttleBackward()"},
        {"Playback", "Step Forward", "Step Forward", "", "Right", "stepForward()"},
        {"Playback", "Step Backward", "Step Backward", "", "Left", "stepBackward()"},
        {"Playback", "Start", "Start", "", "Home", "seekStart()"},
        {"Playback", "End", "End", "", "End", "seekEnd()"},
        {"Playback", "Range Start", "Range Start", "", "Ctrl+Left", "seekRangeStart()"},
        {"Playback", "Range End", "Range End", "", "Ctrl+Right", "seekRangeEnd()"},
        {"Playback", "Go to Frame...", "Go to Frame", "", "Ctrl+G", "goToFrame()"},
        {"Playback", "Loop", "Loop", "on", "Ctrl+L", "setLoopEnabled(bool)"},
        {"Playback", "Loop on Step", "Loop on Step", "off", "Ctrl+Shift+L",
         "setLoopOnStepEnabled(bool)"},
        {"Playback", "Loop on Scrub", "Loop on Scrub", "on", "Ctrl+Alt+L",
         "setLoopOnScrubEnabled(bool)"},
        {"Playback", "Ping-Pong", "Ping-Pong", "off", "Ctrl+Alt+P", "setPingPongEnabled(bool)"},
        {"Playback", "Autoplay", "Autoplay", "off", "Ctrl+A", "setAutoplayEnabled(bool)"},
        {"Audio", "Audio Scrub", "Audio Scrub", "off", "Ctrl+Shift+A",
         "setAudioScrubEnabled(bool)"},
        {"Audio", "Sound at All Speeds", "Sound at All Speeds", "off", "Ctrl+Alt+A",
         "setSoundAtAllSpeedsEnabled(bool)"},
        {"Audio", "Increase Volume", "Increase Volume", "", "Shift+Up", "increaseVolume()"},
        {"Audio", "Decrease Volume", "Decrease Volume", "", "Shift+Down", "decreaseVolume()"},
        {"Audio", "Mute", "Mute", "", "M", "toggleMute()"},
        {"Video", "Original Size", "Original Size", "", "1", "resizeToOriginal()"},
        {"Video", "Half Size", "Half Size", "", "2", "resizeToHalf()"},
        {"Video", "Quarter Size", "Quarter Size", "", "3", "resizeToQuarter()"},
        {"Video", "Double Size", "Double Size", "", "Ctrl+2", "resizeToDouble()"},
        {"Video", "Fit", "Fit the picture to the window", "", "Z", "fitPicture()"},
        {"Video", "Actual Pixels (1:1)", "Actual Pixels (1:1)", "", "Shift+Z",
         "showActualPixels()"},
        {"Video", "Full Screen", "Full Screen", "off", "F11", "setFullScreenEnabled(bool)"},
        {"Video", "Leave Full Screen", "Leave Full Screen", "", "Esc", "leaveFullScreen()"},
        {"Video", "Flip Horizontal", "Flip Horizontal", "off", "X", "flipHorizontal()"},
        {"Video", "Flip Vertical", "Flip Vertical", "off", "Y", "flipVertical()"},
        {"Video", "Rotate CW", "Rotate CW", "off", "Ctrl+Shift+M", "rotateImageCW()"},
        {"Video", "Rotate CCW", "Rotate CCW", "off", "Ctrl+Shift+N", "rotateImageCCW()"},
        {"Video", "Take Snapshot", "Take Snapshot", "", "Ctrl+C", "takeSnapshot()"},
        {"Bookmarks", "Bookmark Frame", "Bookmark Frame", "", "F", "addFrameBookmark()"},
        {"Bookmarks", "Bookmark Range", "Bookmark Range", "", "R", "addRangeBookmark()"},
        {"Bookmarks/Clear", "Current Frame", "Clear Current Frame", "", "Ctrl+F",
         "clearCurrentFrameBookmark()"},
        {"Bookmarks/Clear", "Frames in Range", "Clear Frames in Range", "", "Shift+F",
         "clearFrameBookmarksInRange()"},
        {"Bookmarks/Clear", "All Frames", "Clear All Frames", "", "Ctrl+Shift+F",
         "clearAllFrameBookmarks()"},
        {"Bookmarks/Clear", "Current Range", "Clear Current Range", "", "Ctrl+R",
         "clearCurrentRangeBookmark()"},
        {"Bookmarks/Clear", "All Ranges", "Clear All Ranges", "", "Ctrl+Shift+R",
         "clearAllRangeBookmarks()"},
        {"Bookmarks/Clear", "Clear All", "Clear All", "", "", "clearAllBookmarks()"},
        {"Bookmarks", "Previous Frame", "Previous Frame", "", "[", "previousFrameBookmark()"},
        {"Bookmarks", "Next Frame", "Next Frame", "", "]", "nextFrameBookmark()"},
        {"Bookmarks", "Previous Range", "Previous Range", "", "Ctrl+[", "previousRangeBookmark()"},
        {"Bookmarks", "Next Range", "Next Range", "", "Ctrl+]", "nextRangeBookmark()"},
        {"Tools", "Swap Timelines", "Swap Timelines", "", "T", "swapTimelines()"},
        {"Tools", "Timeline", "Timeline", "off", "F2", "setTimelineVisible(bool)"},
        {"Tools", "Range Timeline", "Range Timeline", "on", "F3", "setRangeTimelineVisible(bool)"},
        {"Tools", "Playback Controls", "Playback Controls", "on", "F6",
         "setBottomToolbarVisible(bool)"},
        {"Tools", "Menu Bar", "Menu Bar", "off", "F5", "setMenuBarVisible(bool)"},
        {"Tools", "Media Info...", "Media Info", "", "F9", "mediaInfo()"},
        {"Tools", "Console...", "Console", "", "F10", "console()"},
        {"Help", "About...", "About", "", "", "about()"},
    };
}

// The window shortcuts in creation order, with their slots.
const QVector<QPair<QString, QString>>& windowShortcutRows()
{
    // Many of these keys are also held by menu actions; those shortcuts must exist but be
    // disabled, as windowShortcuts() checks. Since creation order is compared, a new shortcut has
    // to be entered at its own place and not at the end.
    static const QVector<QPair<QString, QString>> rows = {
        {"L", "shuttleForward()"},
        {"K", "pause()"},
        {"I", "setStartRangeToCurrent()"},
        {"O", "setEndRangeToCurrent()"},
        {"Down", "previousFrameBookmark()"},
        {"Up", "nextFrameBookmark()"},
        {"Ctrl+Down", "previousRangeBookmark()"},
        {"Ctrl+Up", "nextRangeBookmark()"},
        {"=", "increaseSpeed()"},
        {"Right", "stepForward()"},
        {"Left", "stepBackward()"},
        {"Space", "playForward()"},
        {"0", "setSpeedNormal()"},
        {"9", "setSpeedHalf()"},
        {"8", "setSpeedQuarter()"},
        {"+", "increaseSpeed()"},
        {"-", "decreaseSpeed()"},
        {",", "setStartRangeToCurrent()"},
        {".", "setEndRangeToCurrent()"},
        {"C", "cacheFromCurrent()"},
        {"M", "toggleMute()"},
        {"1", "resizeToOriginal()"},
        {"2", "resizeToHalf()"},
        {"3", "resizeToQuarter()"},
        {"X", "flipHorizontal()"},
        {"Y", "flipVertical()"},
        {"F", "addFrameBookmark()"},
        {"R", "addRangeBookmark()"},
        {"Shift+F", "clearFrameBookmarksInRange()"},
        {"[", "previousFrameBookmark()"},
        {"]", "nextFrameBookmark()"},
        {"T", "swapTimelines()"},
    };
    return rows;
}

// Commands that end the session are tested on a window of their own.
bool endsSession(const QString& slot)
{
    // Both of these hide the window and give up the clip, so the data functions leave them out,
    // and closeAndExit() sends their keys as the last test.
    return slot == "stop()" || slot == "close()";
}

} // namespace

// The tests share one window and run in the order they are declared. The checks of start-up state
// come first, because the command tests change options, bookmarks and sizes. The tests that need a
// clip open it themselves when none is loaded, so that one test can be run alone.
class TestActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void actionTable_data();
    void actionTable();
    void menuEntries_data();
    void menuEntries();
    void startupState();
    void windowShortcuts();
    void menusShowEveryKey();

    void actionReachesItsSlot_data();
    void actionReachesItsSlot();
    void keyFiresItsCommandOnce_data();
    void keyFiresItsCommandOnce();
    void contextMenuNeedsCtrl();
    void keysAreUnique();
    void goToFrameOnTheWindow();
    void fullScreenBarsFollowThePointer();
    void closeAndExit();

private:
    bool activate();
    void countEmissions();
    void run(const QString& slot, const std::function<void()>& fire);

    std::unique_ptr<Player> m_player;
    QMap<QString, Command> m_commands;
    // Keyed by action or shortcut; the objects belong to the window, which lives until
    // cleanupTestCase().
    QMap<QObject*, int> m_emissions;
    // Counts key presses for which Qt found more than one owner. Such a press triggers no command,
    // so the other counts would show only that nothing fired, not why.
    int m_ambiguous = 0;
};

void TestActions::initTestCase()
{
    // The settings have to be on disk before the window is built, since its constructor takes the
    // start-up state from them. The window stays unshown here; activate() shows it for the tests
    // that need it.
    writeStartupSettings();
    m_player = std::make_unique<Player>(QString(), -1, -1);
    m_commands = commands();
}

void TestActions::cleanupTestCase()
{
    if (m_player) {
        // The engine releases the media asynchronously, so the window is destroyed only after it
        // reports that none is left or the wait runs out. After closeAndExit() that is already the
        // case.
        m_player->stop();
        waitFor([&] { return m_player->playbackManager()->status() == PlaybackManager::NoMedia; },
                commandTimeoutMs);
    }
    m_player.reset();
}

void TestActions::actionTable_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("key");
    for (const ActionRow& r : actionRows())
        QTest::newRow(r.text) << r.menu << r.text << r.tip << r.checked << r.key;
}

void TestActions::actionTable()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(QString, checked);
    QFETCH(QString, key);

    QMenu* m = menuAt(*m_player, menu);
    QVERIFY2(m, qPrintable(menu));
    QAction* action = nullptr;
    for (QAction* a : m->actions()) {
        if (a->text() == text)
            action = a;
    }
    QVERIFY(action);
    // The window must be the parent because windowAction(), countEmissions() and the shortcut
    // tests look only at its direct children. An action owned by a menu would be missed by all of
    // them.
    QCOMPARE(action->parent(), m_player.get());
    QCOMPARE(action->statusTip(), tip);
    // An empty cell means not checkable, while "off" means checkable but unchecked. Both compare
    // as unchecked in the next step, so this one tells them apart.
    QCOMPARE(action->isCheckable(), !checked.isEmpty());
    QCOMPARE(action->isChecked(), checked == "on");
    QCOMPARE(action->shortcut().toString(QKeySequence::NativeText), key);
}

void TestActions::menuEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("expected");
    QTest::newRow("File")
        << "File"
        << "Open...|Open Bookmarks...|Attach Sound…|-|Save Bookmarks|Save Bookmarks As...|-|"
           "Copy Current Media...|-|Recent Media>|Recent Bookmarks>|-|Close|-|"
           "Exit";
    QTest::newRow("Edit") << "Edit"
                          << "Range Start to Current|Range End to Current|Reset Range|-|"
                             "Cache From Current|-|Always on Top|-|Preferences...";
    QTest::newRow("Playback")
        << "Playback"
        << "Speed>|-|Play/Pause|Play Backward|Step Forward|Step Backward|-|Start|End|"
           "Range Start|Range End|Go to Frame...|-|Loop|Loop on Step|Loop on Scrub|Ping-Pong|-|"
           "Autoplay";
    QTest::newRow("Speed") << "Playback/Speed"
                           << "Normal|Half|Quarter|-|Increase|Decrease|-|Custom...";
    QTest::newRow("Audio") << "Audio"
                           << "Audio Scrub|Sound at All Speeds|-|Increase Volume|Decrease Volume|"
                              "Mute";
    QTest::newRow("Video")
        << "Video"
        << "Original Size|-|Half Size|Quarter Size|-|Double Size|-|Fit|Actual Pixels (1:1)|-|"
           "Full Screen|Leave Full Screen|-|Flip Horizontal|Flip Vertical|-|Rotate CW|Rotate CCW|-|"
           "Take Snapshot";
    QTest::newRow("Bookmarks") << "Bookmarks"
                               << "Bookmark Frame|Bookmark Range|-|Clear>|-|Previous Frame|"
                                  "Next Frame|Previous Range|Next Range|-|Set Range>";
    QTest::newRow("Clear") << "Bookmarks/Clear"
                           << "Current Frame|Frames in Range|All Frames|-|Current Range|"
                              "All Ranges|-|Clear All";
    // "Menu Bar" sits with the other show/hide options so that it has a menu
    // entry as well as its key.
    QTest::newRow("Tools") << "Tools"
                           << "Swap Timelines|-|Timeline|Range Timeline|-|Playback Controls|"
                              "Menu Bar|-|Media Info...|Console...";
    QTest::newRow("Help") << "Help"
                          << "About...";
}

void TestActions::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QString, expected);
    QStringList titles;
    for (QAction* a : m_player->menuBar()->actions())
        titles << a->text();
    // Compared as one string, so a missing, extra or moved menu shows up in the failure text at
    // once.
    QCOMPARE(titles.join('|'),
             QStringLiteral("File|Edit|Playback|Audio|Video|Bookmarks|Tools|Help"));
    QMenu* m = menuAt(*m_player, menu);
    QVERIFY(m);
    QCOMPARE(entries(m), expected);
}

void TestActions::startupState()
{
    // Always on Top is applied at construction, the others only checked.
    QVERIFY(m_player->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(m_player->windowFlags() & Qt::WindowStaysOnBottomHint));
    QVERIFY(windowAction(*m_player, "Always on Top")->isChecked());
    QVERIFY(windowAction(*m_player, "Loop")->isChecked());
    QVERIFY(AppSettings::loop);
    // The stored settings hide the menu bar, which shows as height 0.
    QCOMPARE(m_player->menuBar()->height(), 0);
    QCOMPARE(m_player->menuBar()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(m_player->menuBar()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The recent and range submenus start without entries from this run.
    QVERIFY(menuAt(*m_player, "File/Recent Media")->isEmpty());
    QVERIFY(menuAt(*m_player, "File/Recent Bookmarks")->isEmpty());
}

void TestActions::windowShortcuts()
{
    // Takes every key of each action, not just the first, because a second key would clash with a
    // window shortcut just the same.
    QSet<QKeySequence> actionKeys;
    for (QAction* a : m_player->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (const QKeySequence& key : a->shortcuts())
            actionKeys.insert(key);
    }
    const QList<QShortcut*> shortcuts =
        m_player->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList keys;
    for (QShortcut* s : shortcuts) {
        QCOMPARE(s->context(), Qt::WindowShortcut);
        keys << s->key().toString(QKeySequence::NativeText);
        // A key that an action holds is left to the action, or Qt would find
        // the pair ambiguous and fire neither.
        QCOMPARE(s->isEnabled(), !actionKeys.contains(s->key()));
    }
    QStringList expected;
    for (const auto& row : windowShortcutRows())
        expected << row.first;
    // findChildren() returns the shortcuts in the order they were added to the window, so this
    // compares their order as well as their keys.
    QCOMPARE(keys, expected);
}

// Every key of the window is shown beside a menu entry that does the same,
// except L and K, which play (faster each time) and pause where the menu only
// has the toggle.
void TestActions::menusShowEveryKey()
{
    QMap<QString, QString> shown; // key -> entry text
    // This search goes through all levels, so the entries of submenus such as Speed and Clear are
    // included.
    QList<QMenu*> menus = m_player->menuBar()->findChildren<QMenu*>();
    for (QMenu* menu : menus) {
        for (QAction* a : menu->actions()) {
            for (const QKeySequence& key : a->shortcuts())
                shown.insert(key.toString(QKeySequence::NativeText), a->text());
        }
    }
    QStringList missing;
    for (const auto& row : windowShortcutRows()) {
        if (!shown.contains(row.first))
            missing << row.first;
    }
    // L and K are thus the only keys for which a window shortcut is the sole owner. The three
    // lookups after this check second keys, which the action table does not list.
    QCOMPARE(missing, QStringList({"L", "K"}));
    QCOMPARE(shown.value("I"), QStringLiteral("Range Start to Current"));
    QCOMPARE(shown.value("Ctrl+Up"), QStringLiteral("Next Range"));
    QCOMPARE(shown.value("="), QStringLiteral("Increase"));
}

bool TestActions::activate()
{
    // Window shortcuts fire only in the active window, so a key sent before activation would be
    // lost. The result is false when the window system does not activate the window in time.
    m_player->show();
    m_player->raise();
    m_player->activateWindow();
    return QTest::qWaitForWindowActive(m_player.get());
}

// Counts every emission of the window's actions and shortcuts, so that a key
// can be shown to fire exactly one of them.
void TestActions::countEmissions()
{
    // The connections are made once for all rows. Connecting again would count every emission
    // twice and make each key look as if it had fired two commands.
    if (!m_emissions.isEmpty())
        return;
    for (QAction* a : m_player->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_emissions[a] = 0;
        // triggered is counted and not toggled, so changing a check mark during prepare or cleanup
        // does not look like a fired command.
        connect(a, &QAction::triggered, this, [this, a] { ++m_emissions[a]; });
    }
    for (QShortcut* s : m_player->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_emissions[s] = 0;
        connect(s, &QShortcut::activated, this, [this, s] { ++m_emissions[s]; });
        connect(s, &QShortcut::activatedAmbiguously, this, [this] { ++m_ambiguous; });
    }
}

// Shared by the action and key tests, which differ only in how they fire the command. A failed
// check returns from this function alone, but the test is still marked as failed. At the end the
// recorded dialog must match the entry, and an entry without one fails if any dialog or menu
// appeared.
void TestActions::run(const QString& slot, const std::function<void()>& fire)
{
    QVERIFY2(m_commands.contains(slot), qPrintable("no check for " + slot));
    const Command& command = m_commands[slot];
    // The clip is opened only when the engine is stopped, so the rows after the first reuse it and
    // run much faster.
    if (m_player->playbackManager()->state() == PlaybackManager::StoppedState) {
        m_player->open(fixturePath(clipName));
        QVERIFY(waitFor([&] { return ready(*m_player); }, loadTimeoutMs));
    }
    // The pause has to come before prepare, since seekTo() inside it succeeds only on a paused
    // clip. Activation comes after prepare, which may have changed the state of the window.
    QVERIFY(pauseAndWait(*m_player));
    QVERIFY2(command.prepare(*m_player), "could not set up the command's starting state");
    QVERIFY(activate());

    // Created after the preparation, so that it records only what the command itself opens, and
    // before the trigger, which may block until the dialog is closed.
    ModalCatcher catcher;
    fire();
    if (!command.modal.isEmpty())
        QVERIFY(waitFor([&] { return !catcher.seen().isEmpty(); }, commandTimeoutMs));
    // The result is stored and not checked here, so that cleanup still runs after a failure.
    // Otherwise a loop, a flip or a changed speed would spoil the rows that follow.
    const bool done = waitFor([&] { return command.verify(*m_player); }, commandTimeoutMs);
    if (command.cleanup)
        command.cleanup(*m_player);
    QVERIFY2(done, "the command did not show its effect");
    // Dialogs that other parts of the window title themselves are known by class.
    if (command.modal.endsWith(':'))
        QVERIFY2(catcher.seen().startsWith(command.modal), qPrintable(catcher.seen()));
    else
        QCOMPARE(catcher.seen(), command.modal);
}

void TestActions::actionReachesItsSlot_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("slot");
    for (const ActionRow& r : actionRows()) {
        if (!endsSession(r.slot))
            QTest::newRow(r.text) << r.text << r.slot;
    }
}

void TestActions::actionReachesItsSlot()
{
    QFETCH(QString, text);
    QFETCH(QString, slot);
    QAction* action = windowAction(*m_player, text);
    QVERIFY(action);
    // trigger() acts as a click on the menu entry does: a checkable action changes its check mark,
    // then the slot runs.
    run(slot, [action] { action->trigger(); });
}

void TestActions::keyFiresItsCommandOnce_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("slot");
    // Remembers the keys already given a row. A window shortcut with the same key is then not
    // tested twice, as both would press the same key for the same command.
    QSet<QString> seen;
    for (const ActionRow& r : actionRows()) {
        if (!r.key.isEmpty() && !endsSession(r.slot)) {
            QTest::newRow(qPrintable("action " + r.key)) << r.key << r.slot;
            seen.insert(r.key);
        }
    }
    // Keys that only the window shortcuts hold.
    for (const auto& row : windowShortcutRows()) {
        if (!seen.contains(row.first))
            QTest::newRow(qPrintable("window " + row.first)) << row.first << row.second;
    }
}

void TestActions::keyFiresItsCommandOnce()
{
    QFETCH(QString, key);
    QFETCH(QString, slot);
    const QKeySequence sequence(key, QKeySequence::NativeText);
    QCOMPARE(sequence.count(), 1);
    // A key sequence stores the key and its modifiers in one number, and the mask separates them:
    // "Ctrl+Shift+O" becomes the key O with Ctrl and Shift. Only the first chord is sent, which is
    // why the count must be 1.
    const auto code = Qt::Key(sequence[0] & ~Qt::KeyboardModifierMask);
    const auto modifiers = Qt::KeyboardModifiers(sequence[0] & Qt::KeyboardModifierMask);

    // The counters are connected first and then set to zero, because they still hold what the
    // earlier rows fired.
    countEmissions();
    for (auto it = m_emissions.begin(); it != m_emissions.end(); ++it)
        it.value() = 0;
    m_ambiguous = 0;

    run(slot, [&] { QTest::keyClick(m_player.get(), code, modifiers); });

    // The sum over all actions and shortcuts must be exactly 1. It does not say which one fired;
    // that the right command ran is shown by verify inside run().
    int fired = 0;
    for (int n : qAsConst(m_emissions))
        fired += n;
    QCOMPARE(m_ambiguous, 0);
    QCOMPARE(fired, 1);
}

void TestActions::contextMenuNeedsCtrl()
{
    if (m_player->playbackManager()->state() == PlaybackManager::StoppedState) {
        m_player->open(fixturePath(clipName));
        QVERIFY(waitFor([&] { return ready(*m_player); }, loadTimeoutMs));
    }
    QVERIFY(activate());
    // Clicks go through the window system, which turns a right press into a
    // context menu request and keeps the application's modifier state.
    const QPoint centre = m_player->viewer()->geometry().center();

    // The popup lists the range bookmarks, and the commands tested before have left some, so the
    // store has to be empty for the placeholder entry to appear.
    m_player->clearAllBookmarks();
    {
        // Each case has its own catcher in its own scope, so it starts with nothing recorded, and
        // its timer is gone before the next click.
        ModalCatcher catcher;
        QTest::mouseClick(m_player->windowHandle(), Qt::RightButton, Qt::NoModifier, centre);
        // The absence of a menu cannot be waited for, so a fixed time is given. At one look every
        // 20 ms the catcher has about fifteen chances to see a menu in 300 ms.
        QTest::qWait(300);
        QCOMPARE(catcher.seen(), QString());
    }
    {
        ModalCatcher catcher;
        QTest::mouseClick(m_player->windowHandle(), Qt::RightButton, Qt::ControlModifier, centre);
        QVERIFY(waitFor([&] { return !catcher.seen().isEmpty(); }, commandTimeoutMs));
        QCOMPARE(catcher.seen(), QStringLiteral("QMenu:<No Bookmarks>"));
    }
    m_player->addRangeBookmark(5, 10);
    m_player->addRangeBookmark(20, 30);
    {
        ModalCatcher catcher;
        QTest::mouseClick(m_player->windowHandle(), Qt::RightButton, Qt::ControlModifier, centre);
        QVERIFY(waitFor([&] { return !catcher.seen().isEmpty(); }, commandTimeoutMs));
        QCOMPARE(catcher.seen(), QStringLiteral("QMenu:5 - 10|20 - 30"));
    }
    m_player->clearAllBookmarks();
}

void TestActions::keysAreUnique()
{
    // A key reaches one command: no two actions hold it, and a window shortcut
    // that is live holds a key no action and no other live shortcut has.
    QMap<QKeySequence, QString> holder;
    // A failed check inside the lambda returns only from the lambda, so the loops go on and the
    // first holder of the key stays recorded.
    auto claim = [&holder](const QKeySequence& key, const QString& who) {
        QVERIFY2(!holder.contains(key), qPrintable(key.toString(QKeySequence::NativeText) + ": " +
                                                   holder.value(key) + " and " + who));
        holder.insert(key, who);
    };
    for (QAction* a : m_player->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (const QKeySequence& key : a->shortcuts())
            claim(key, a->text());
    }
    for (QShortcut* s : m_player->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Disabled shortcuts are skipped, because they deliberately repeat the key of an action
        // and cannot fire.
        if (s->isEnabled())
            claim(s->key(), QStringLiteral("window shortcut"));
    }
}

void TestActions::goToFrameOnTheWindow()
{
    if (m_player->playbackManager()->state() == PlaybackManager::StoppedState) {
        m_player->open(fixturePath(clipName));
        QVERIFY(waitFor([&] { return ready(*m_player); }, loadTimeoutMs));
    }
    QVERIFY(pauseAndWait(*m_player));
    // The earlier command tests may have left a short range, while the entries below go as far as
    // the clip's two ends.
    m_player->resetFrameRange();
    QVERIFY(seekTo(*m_player, 100));
    QVERIFY(activate());

    auto enter = [this](const QString& text) {
        QTest::keyClick(m_player.get(), Qt::Key_G, Qt::ControlModifier);
        GoToFrameField* field = m_player->goToFrameField();
        QVERIFY(field && field->isVisible());
        // Focus reaches the field through the event loop, so it is retried until it arrives.
        // Typing sooner could send the characters elsewhere.
        QTRY_VERIFY(field->entry()->hasFocus());
        // Typed into the field, not taken by the window's one-key shortcuts
        // (digits resize, "-" slows down, Space plays).
        QTest::keyClicks(field->entry(), text);
        QCOMPARE(field->entry()->text(), text);
        QTest::keyClick(field->entry(), Qt::Key_Return);
    };
    // Frames count from 1 at 24 per second, so a time t is frame t x 24 + 1: two seconds give 49
    // and 7.5 s gives 181. A signed entry moves from the frame reached before, so +10 leads from
    // 49 to 59 and -3 from there to 56. A plain number is the frame itself.
    struct Go
    {
        QString text;
        int frame;
    };
    // Each one relative to the last: 100, then 00:00:02:00 = frame 49, ...
    for (const Go& go : {Go{"00:00:02:00", 49}, Go{"+10", 59}, Go{"-3", 56}, Go{"7.5s", 181},
                         Go{"240", 240}, Go{"1", 1}}) {
        enter(go.text);
        QVERIFY(!m_player->goToFrameField()->isVisible());
        // The number drawn in the picture is compared too, so a frame counter that moved without
        // its picture would not pass.
        QVERIFY2(waitFor(
                     [&] {
                         return ready(*m_player) && m_player->currentFrame() == go.frame &&
                                playertest::shownFrame(*m_player) == go.frame;
                     },
                     commandTimeoutMs),
                 qPrintable(go.text));
        // Shows that no key leaked to the window: the minus sign in "-3" or the plus in "+10"
        // would have changed the speed.
        QCOMPARE(m_player->playbackManager()->speed(), 1.0);
    }

    // A refused entry keeps the field open with its reason and moves nothing.
    enter(QStringLiteral("00:00:01:30"));
    GoToFrameField* field = m_player->goToFrameField();
    QVERIFY(field->isVisible());
    // At 24 frames per second the last part of a timecode runs from 00 to 23, so 30 is refused,
    // and the reason has to name that range.
    QVERIFY2(field->refusal().contains("00 to 23"), qPrintable(field->refusal()));
    // Leaves time for a wrongly started seek to show before the frame is compared with the last
    // accepted one, 1.
    QTest::qWait(100);
    QCOMPARE(m_player->currentFrame(), 1);
    QTest::keyClick(field->entry(), Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    QCOMPARE(m_player->currentFrame(), 1);
}

void TestActions::fullScreenBarsFollowThePointer()
{
    if (m_player->playbackManager()->state() == PlaybackManager::StoppedState) {
        m_player->open(fixturePath(clipName));
        QVERIFY(waitFor([&] { return ready(*m_player); }, loadTimeoutMs));
    }
    QVERIFY(seekTo(*m_player, 50));
    QVERIFY(activate());
    QAction* fullScreen = windowAction(*m_player, "Full Screen");
    // The bars are switched on in the settings, so their absence in full screen can only come from
    // full screen itself.
    m_player->setMenuBarVisible(true);
    m_player->setRangeTimelineVisible(true);
    m_player->setBottomToolbarVisible(true);
    const QRect normal = m_player->geometry();
    const QRect screen = m_player->screen()->geometry();
    // The pointer is moved away from the edges before full screen starts, since near the bottom it
    // would bring the bars up and the picture would not be alone.
    QCursor::setPos(screen.center());

    QTest::keyClick(m_player.get(), Qt::Key_F11);
    QVERIFY(fullScreen->isChecked());
    QVERIFY(waitFor([&] { return m_player->geometry() == screen; }, commandTimeoutMs));
    // The picture alone, over the whole screen, still showing its frame.
    auto pictureAlone = [&] {
        // The viewer must fill the window's whole area, which shows that the bars take no space
        // and are not merely covered.
        return m_player->viewer()->geometry() == m_player->rect() &&
               !m_player->rangeTimeline()->isVisible() && !m_player->controls()->isVisible() &&
               m_player->menuBar()->height() == 0;
    };
    QVERIFY(waitFor(pictureAlone, commandTimeoutMs));
    // The seek may have gone through the reader, so its picture can come
    // after the frame number does.
    QVERIFY(waitFor([&] { return playertest::shownFrame(*m_player) == 50; }, commandTimeoutMs));

    // Near the bottom edge the bars come back, and stay while the pointer is
    // over them; away from it they go again.
    auto barsShown = [&] {
        // The bars take their room from the picture, so the viewer gets lower than the window. The
        // menu bar stays squeezed to nothing even then, although its setting is on.
        return m_player->rangeTimeline()->isVisible() && m_player->controls()->isVisible() &&
               m_player->viewer()->height() < m_player->height() &&
               m_player->menuBar()->height() == 0;
    };
    // QRect::bottom() is the last row inside the screen, so on a screen 600 high this puts the
    // pointer at row 597.
    QCursor::setPos(screen.center().x(), screen.bottom() - 2);
    QVERIFY(waitFor(barsShown, commandTimeoutMs));
    // The top of the range timeline is farther from the screen edge than the point that brought
    // the bars up. Staying there shows that the bars are kept by the pointer being over them.
    QCursor::setPos(m_player->rangeTimeline()->mapToGlobal(QPoint(20, 2)));
    QTest::qWait(300);
    QVERIFY(barsShown());
    QCursor::setPos(screen.center());
    QVERIFY(waitFor(pictureAlone, commandTimeoutMs));

    // Esc first closes the go-to field, then leaves full screen.
    m_player->goToFrame();
    QVERIFY(m_player->goToFrameField()->isVisible());
    // The key is sent to the window and not to the field, so the window itself has to decide which
    // of the two to close. The first press must leave full screen untouched.
    QTest::keyClick(m_player.get(), Qt::Key_Escape);
    QVERIFY(!m_player->goToFrameField()->isVisible());
    QVERIFY(m_player->isFullScreen());
    QTest::keyClick(m_player.get(), Qt::Key_Escape);
    QVERIFY(!fullScreen->isChecked());
    QVERIFY(waitFor(
        [&] {
            // Leaving must restore the old position and size as well as the bars, including the
            // menu bar that full screen kept squeezed.
            return !m_player->isFullScreen() && m_player->geometry() == normal &&
                   m_player->rangeTimeline()->isVisible() && m_player->controls()->isVisible() &&
                   m_player->menuBar()->height() > 0;
        },
        commandTimeoutMs));
    // The bars follow the settings again, pointer or not.
    QCursor::setPos(screen.center());
    // In full screen a pointer at the centre hides the bars. The wait gives a watcher that is
    // still running time to do so wrongly.
    QTest::qWait(300);
    QVERIFY(m_player->controls()->isVisible());
    // Puts back the hidden menu bar that the start-up settings asked for.
    m_player->setMenuBarVisible(false);
}

void TestActions::closeAndExit()
{
    // The bookmark commands run before left marks that are not saved.
    const QuestionAnswerer discard(QMessageBox::Discard);
    QVERIFY(activate());
    if (m_player->playbackManager()->state() == PlaybackManager::StoppedState) {
        m_player->open(fixturePath(clipName));
        QVERIFY(waitFor([&] { return ready(*m_player); }, loadTimeoutMs));
    }
    QVERIFY(activate());
    // Ctrl+W stands for stop(): the window hides and the engine stops, but the window object stays
    // usable, as the next open() shows.
    QTest::keyClick(m_player.get(), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(waitFor(
        [&] {
            return m_player->isHidden() &&
                   m_player->playbackManager()->state() == PlaybackManager::StoppedState;
        },
        commandTimeoutMs));

    m_player->open(fixturePath(clipName));
    QVERIFY(waitFor([&] { return ready(*m_player); }, loadTimeoutMs));
    QVERIFY(activate());
    // The key is read from the action because the quit key depends on the platform.
    const QKeySequence exit = windowAction(*m_player, "Exit")->shortcut();
    QTest::keyClick(m_player.get(), Qt::Key(exit[0] & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(exit[0] & Qt::KeyboardModifierMask));
    // The close waits until the media has been released, then saves the settings.
    QVERIFY(waitFor(
        [&] {
            return m_player->isHidden() &&
                   m_player->playbackManager()->status() == PlaybackManager::NoMedia;
        },
        loadTimeoutMs));
    QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
    // The start-up settings cleared the file and stored no geometry, so a value found here was
    // written during this run.
    QVERIFY(ini.value("main/windowGeometry").toByteArray().size() > 0);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestActions)
#include "test_actions.moc"
