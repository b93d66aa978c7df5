// View operations and direct input on a real window with a real clip,
// offscreen: scrubbing on the picture, resizing to the video, flip and rotate,
// the snapshot, the timelines' placement and dropped files.

#include "playertestkit.h"

#include "playbackcontrolwidget.h"
#include "volumewidget.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>

using namespace playertest;

namespace {

// Looks through every descendant of the window, so actions owned by menus are found too. The text
// must match in full, which keeps "Timeline" apart from "Range Timeline". A miss gives nullptr, so
// callers check the result with QVERIFY before they use it.
QAction* findAction(Player& player, const QString& text)
{
    for (QAction* action : player.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Mouse input through the window, as the platform delivers it: the widget
// under the pointer gets it first, and the held buttons are tracked.
struct Mouse
{
    explicit Mouse(QWindow* w, Qt::KeyboardModifiers m = Qt::NoModifier) : window(w), modifiers(m)
    {
    }
    // Not owned; the window must outlive this object.
    QWindow* window;
    // Sent with the press, every move and the release alike, so one drag keeps the same keys down
    // from start to end.
    Qt::KeyboardModifiers modifiers;
    // Pointer position in window coordinates. press() sets it, moveBy() shifts it and release()
    // lets go there, so press() has to come first.
    QPoint at;

    void press(QPoint pos)
    {
        at = pos;
        QTest::mousePress(window, Qt::LeftButton, modifiers, at);
    }
    void moveBy(int dx)
    {
        at += QPoint(dx, 0);
        // QTest::mouseMove() takes no keyboard modifiers, so the move goes through mouseEvent(),
        // which does. The button is NoButton because a move is not caused by one; QTest still
        // reports the left button as held since the press.
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, modifiers, at);
    }
    void release() { QTest::mouseRelease(window, Qt::LeftButton, modifiers, at); }
};

// Plays a drag and drop of the given URLs over the middle of the picture. The result is true only
// if a handler accepted the drop, because drop events start out ignored.
bool sendDrop(Player& player, const QList<QUrl>& urls)
{
    // The events keep only a pointer to this object, so it has to live until both have been
    // delivered.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint pos = player.viewer()->geometry().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter event must go first: QApplication hands a drop to the widget that accepted the
    // drag enter, and without one the drop reaches nobody.
    QApplication::sendEvent(&player, &enter);
    QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&player, &drop);
    return drop.isAccepted();
}

} // namespace

// Each test builds its own player in m_player, and cleanup() destroys it after every test function
// and every data row, failed ones included. The AppSettings values are static and outlive the
// player, so a test that depends on one sets it itself.
class TestView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Player> m_player;

    // Replaces the current player with a new one and starts loading the clip. The picture arrives
    // later, so callers wait for frame 1 before they do anything else. The reference is valid
    // until m_player is replaced or reset.
    Player& openClip(const QString& name = QStringLiteral("h264_24.mp4"))
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(fixturePath(name));
        return *m_player;
    }

private slots:
    void initTestCase() { writeSettings(); }
    void cleanup() { m_player.reset(); }

    // Moves are offsets from the press point, one move event each; every move
    // is followed by the frame it must show.
    void scrubArithmetic_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("loopOnScrub");
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QList<int>>("frames");
        const int none = Qt::NoModifier;
        // Without modifiers a frame takes 10 px and the remainder does not count: 35 px is 3 whole
        // steps, so 100 becomes 103.
        QTest::newRow("35 px right") << none << false << 100 << QList<int>{35} << QList<int>{103};
        // Leftward moves also round toward zero: -35 px is 3 steps back to 97, not 4.
        QTest::newRow("35 px left") << none << false << 100 << QList<int>{-35} << QList<int>{97};
        // 35 / 4 is 8 whole steps, so the frame is 108.
        QTest::newRow("Shift: 4 px a frame")
            << int(Qt::ShiftModifier) << false << 100 << QList<int>{35} << QList<int>{108};
        // 35 / 22 is a single whole step, so the frame is 101.
        QTest::newRow("Ctrl: 22 px a frame")
            << int(Qt::ControlModifier) << false << 100 << QList<int>{35} << QList<int>{101};
        QTest::newRow("Shift+Ctrl: 10 px a frame")
            << int(Qt::ShiftModifier | Qt::ControlModifier) << false << 100 << QList<int>{35}
            << QList<int>{103};
        // A move too short for a step leaves the reference point where it was: 9 px shows frame
        // 100 still, and 11 px from the press completes one step to 101.
        QTest::newRow("small moves add up")
            << none << false << 100 << QList<int>{9, 11} << QList<int>{100, 101};
        // A move that does step makes its own position the new reference, and the 5 px left over
        // are lost. From 35 to 70 is another 35 px, or 3 steps, giving 106; counting 70 px from
        // the press would give 107.
        QTest::newRow("remainder dropped")
            << none << false << 100 << QList<int>{35, 70} << QList<int>{103, 106};
        // The range is 50 to 60. 20 px takes 58 to 60; the next 20 px would reach 62, and passing
        // the end lands on the first frame, 50, without carrying the excess over.
        QTest::newRow("loop on scrub wraps right")
            << none << true << 58 << QList<int>{20, 40} << QList<int>{60, 50};
        // The mirror case: 52 goes to 50, and the next two steps back would reach 48, so the scrub
        // lands on the last frame, 60.
        QTest::newRow("loop on scrub wraps left")
            << none << true << 52 << QList<int>{-20, -40} << QList<int>{50, 60};
    }
    void scrubArithmetic()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, loopOnScrub);
        QFETCH(int, from);
        QFETCH(QList<int>, moves);
        QFETCH(QList<int>, frames);
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        AppSettings::loopOnScrub = loopOnScrub;
        if (loopOnScrub)
            player.setFrameRange(50, 60);
        player.setCurrentFrame(from);
        // The scrub counts from the current frame, so the starting frame has to be on screen
        // before the press.
        PLAYER_WAIT_SHOWN(player, from);

        Mouse mouse(player.windowHandle(), Qt::KeyboardModifiers(modifiers));
        mouse.press(player.viewer()->geometry().center() - QPoint(100, 0));
        int travelled = 0;
        for (int i = 0; i < moves.size(); ++i) {
            // The rows hold offsets from the press point, while moveBy() takes a relative
            // distance. For {35, 70} the two calls are 35 and then 70 - 35 = 35.
            mouse.moveBy(moves.at(i) - travelled);
            travelled = moves.at(i);
            PLAYER_WAIT_SHOWN(player, frames.at(i));
        }
        mouse.release();
    }

    // Presses on a control button and on the timeline, then drags 200 px to the right. If either
    // press started a scrub, 10 px a frame would carry the clip 20 frames on from 100.
    void pressOutsideThePictureDoesNotScrub()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        player.setCurrentFrame(100);
        PLAYER_WAIT_SHOWN(player, 100);
        auto* button = player.controls()->findChild<QAbstractButton*>();
        QVERIFY(button);
        const QPoint onButton = button->mapTo(&player, button->rect().center());
        const QPoint onTimeline =
            player.timeline()->mapTo(&player, QPoint(5, player.timeline()->height() - 2));
        for (const QPoint& at : {onButton, onTimeline}) {
            // The press goes to the window itself at a point outside the picture.
            QMouseEvent press(QEvent::MouseButtonPress, at, player.mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&player, &press);
            const QPoint to = at + QPoint(200, 0);
            // No button causes a move, but the left one is listed as held; without that the event
            // would not look like a drag.
            QMouseEvent move(QEvent::MouseMove, to, player.mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&player, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, to, player.mapToGlobal(to),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&player, &release);
            // A seek that must not happen gives nothing to wait for, so the test allows a fixed
            // time for a wrong one to show up.
            QTest::qWait(200);
            QCOMPARE(player.currentFrame(), 100);
        }
    }

    // Checks that a click on the picture takes the keyboard focus away from an input field, here a
    // spin box added to the window for the purpose.
    void pressOnThePictureTakesFocusFromASpinBox()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        auto* spinBox = new QSpinBox(&player);
        spinBox->show();
        player.activateWindow();
        // Only a widget in the active window can have the focus, so the window must be active
        // before the spin box asks for it.
        QVERIFY(QTest::qWaitForWindowActive(&player));
        spinBox->setFocus();
        QTRY_VERIFY(spinBox->hasFocus());
        QTest::mousePress(player.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          player.viewer()->geometry().center());
        QVERIFY(!spinBox->hasFocus());
        // Lets go of the button QTest tracks as held, so that it does not leak into the events of
        // later tests.
        QTest::mouseRelease(player.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                            player.viewer()->geometry().center());
    }

    // A scrub begun during playback holds the clip paused for as long as the button is down, and
    // playback goes on at the release.
    void releaseResumesPlayback()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        player.setCurrentFrame(100);
        PLAYER_WAIT_SHOWN(player, 100);
        player.play();
        TAVELLA_WAIT_FOR(state(player) == PlaybackManager::PlayingState, seekTimeoutMs);

        Mouse mouse(player.windowHandle());
        mouse.press(player.viewer()->geometry().center());
        mouse.moveBy(-100);
        // Held: the seek has paused playback and it stays paused.
        TAVELLA_WAIT_FOR(isReady(player) && state(player) == PlaybackManager::PausedState,
                         seekTimeoutMs);
        // The pause must last. Playback that resumed by itself while the button was still held
        // would be caught here.
        QTest::qWait(300);
        QCOMPARE(state(player), PlaybackManager::PausedState);
        mouse.release();
        TAVELLA_WAIT_FOR(state(player) == PlaybackManager::PlayingState, seekTimeoutMs);
    }

    void doubleClickTogglesPlay()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        // A point on the control bar, tried first while the clip is still paused: if a double
        // click there toggled play, the state would change to playing.
        const QPoint outside = player.controls()->mapTo(&player, QPoint(1, 1));
        QTest::mouseDClick(&player, Qt::LeftButton, Qt::NoModifier, outside);
        QTest::qWait(200);
        QCOMPARE(state(player), PlaybackManager::PausedState);
        const QPoint inside = player.viewer()->geometry().center();
        QTest::mouseDClick(&player, Qt::LeftButton, Qt::NoModifier, inside);
        TAVELLA_WAIT_FOR(state(player) == PlaybackManager::PlayingState, seekTimeoutMs);
        QTest::mouseDClick(&player, Qt::LeftButton, Qt::NoModifier, inside);
        TAVELLA_WAIT_FOR(state(player) == PlaybackManager::PausedState, seekTimeoutMs);
    }

    void resizeToVideo_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QSize>("viewerSize");
        // The test screen is 800 x 600: larger pictures get the room it
        // leaves (an empty size), at their own aspect ratio.
        QTest::newRow("original") << "resizeToOriginal" << QSize();
        // The clip is 1366 x 768, so half is exactly 683 x 384, which fits on the test screen
        // along with the rest of the window.
        QTest::newRow("half") << "resizeToHalf" << QSize(683, 384);
        QTest::newRow("double") << "resizeToDouble" << QSize();
    }
    void resizeToVideo()
    {
        QFETCH(QString, command);
        QFETCH(QSize, viewerSize);
        Player& player = openClip("odd_width.mp4");
        PLAYER_WAIT_SHOWN(player, 1);
        // Moves the window off its default place, so that the check of the top left corner shows
        // that resizing keeps the position.
        player.move(40, 30);
        const QPoint topLeft = player.geometry().topLeft();
        // The commands are called by name. invokeMethod() returns false for a name it cannot find,
        // so a renamed slot fails the test instead of passing as a command that did nothing.
        QVERIFY(QMetaObject::invokeMethod(&player, command.toLatin1().constData()));
        // A default QSize is -1 x -1 and therefore not valid, which sends the "original" and
        // "double" rows to the other branch.
        if (viewerSize.isValid()) {
            TAVELLA_WAIT_FOR(player.viewer()->size() == viewerSize, seekTimeoutMs);
            QCOMPARE(player.geometry().topLeft(), topLeft);
        } else {
            const QRect available = player.screen()->availableGeometry();
            TAVELLA_WAIT_FOR(available.contains(player.frameGeometry()) &&
                                 player.frameGeometry().height() == available.height(),
                             seekTimeoutMs);
            const QSize viewer = player.viewer()->size();
            // Compares the aspect ratios by cross multiplication, in whole numbers, allowing one
            // pixel of height. At a width of 800, a height of 450 differs by 300 and 449 by 1066,
            // which pass; 448 differs by 2432 and fails.
            QVERIFY(qAbs(viewer.width() * 768 - viewer.height() * 1366) <= 1366);
        }
    }

    void resizeWithoutMediaDoesNothing()
    {
        m_player = makePlayer();
        m_player->resize(500, 400);
        const QRect before = m_player->geometry();
        for (const char* command :
             {"resizeToOriginal", "resizeToHalf", "resizeToQuarter", "resizeToDouble"}) {
            QVERIFY(QMetaObject::invokeMethod(m_player.get(), command));
            QCOMPARE(m_player->geometry(), before);
        }
    }

    // The fixture's pictures carry a frame number that can be read back. Each step undoes the
    // expected transformation on a copy of the shown picture and must read 77 again, which proves
    // the direction as well as the change.
    void flipAndRotate()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        player.setCurrentFrame(77);
        PLAYER_WAIT_SHOWN(player, 77);
        QAction* flipH = findAction(player, "Flip Horizontal");
        QAction* flipV = findAction(player, "Flip Vertical");
        QAction* cw = findAction(player, "Rotate CW");
        QAction* ccw = findAction(player, "Rotate CCW");
        QVERIFY(flipH && flipV && cw && ccw);
        // Fetches the pixmap anew at each call, so the waits below test the picture of the moment
        // and not an old copy.
        const auto picture = [&] { return player.viewer()->pixmap().toImage(); };

        flipH->trigger();
        TAVELLA_WAIT_FOR(readFrameNumber(picture().mirrored(true, false)) == 77, seekTimeoutMs);
        // Unmirrored, the number must not be readable as 77; otherwise the check above would prove
        // nothing about the flip.
        QVERIFY(readFrameNumber(picture()) != 77);
        player.flipVertical(); // the window shortcut's way: toggles the action itself
        QVERIFY(flipV->isChecked());
        TAVELLA_WAIT_FOR(readFrameNumber(picture().mirrored(true, true)) == 77, seekTimeoutMs);
        flipH->trigger();
        flipV->trigger();
        TAVELLA_WAIT_FOR(readFrameNumber(picture()) == 77, seekTimeoutMs);

        // Turns a clockwise picture upright again. Its inverse, +90 degrees, does the same for a
        // counterclockwise one.
        const QTransform undoCW = QTransform().rotate(-90);
        ccw->trigger();
        TAVELLA_WAIT_FOR(picture().size() == QSize(240, 320) &&
                             readFrameNumber(picture().transformed(undoCW.inverted())) == 77,
                         seekTimeoutMs);
        // Both rotations give 240 x 320, so going from one to the other leaves the size alone, and
        // only the number that is read tells them apart.
        cw->trigger(); // unchecks "Rotate CCW"
        QVERIFY(cw->isChecked());
        QVERIFY(!ccw->isChecked());
        TAVELLA_WAIT_FOR(picture().size() == QSize(240, 320) &&
                             readFrameNumber(picture().transformed(undoCW)) == 77,
                         seekTimeoutMs);
        cw->trigger(); // unchecked: no rotation
        TAVELLA_WAIT_FOR(picture().size() == QSize(320, 240) && readFrameNumber(picture()) == 77,
                         seekTimeoutMs);
    }

    void snapshot()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A marker on the clipboard: a snapshot with no clip open has to leave it in place.
        clipboard->setText(QStringLiteral("untouched"));
        m_player = makePlayer();
        m_player->takeSnapshot();
        QCOMPARE(clipboard->text(), QStringLiteral("untouched"));
        QVERIFY(clipboard->image().isNull());

        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        // Enlarges the window so that the clip is shown scaled. The displayed size then differs
        // from 320 x 240, and the size check below can tell a snapshot of the fitted view from one
        // at the clip's own size.
        player.resize(700, 500);
        player.setCurrentFrame(150);
        PLAYER_WAIT_SHOWN(player, 150);
        // repaint() paints at once, where update() would only queue it, so a paint has run before
        // the displayed size is read.
        player.viewer()->repaint();
        const QSize displayed(player.viewer()->displayedWidth(),
                              player.viewer()->displayedHeight());
        QVERIFY(!displayed.isEmpty());
        QVERIFY(displayed != QSize(320, 240));
        player.takeSnapshot();
        const QImage image = clipboard->image();
        QCOMPARE(image.size(), displayed);
        QCOMPARE(readFrameNumber(image), 150);
    }

    // Zoomed in on the real window: the status line says so, a Space drag pans
    // and leaves play as it was, a plain left drag still scrubs, the snapshot
    // is the whole frame at its own pixels, and a new clip is fitted again.
    void zoomAndPanOnTheWindow()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        player.resize(700, 500);
        player.setCurrentFrame(100);
        PLAYER_WAIT_SHOWN(player, 100);
        SoftwareViewer* viewer = player.viewer();
        QVERIFY(player.zoomLabel()->isVisible());
        QVERIFY(player.zoomLabel()->text().startsWith("Fit "));

        QWindow* window = player.windowHandle();
        const QPoint middle = viewer->mapTo(&player, viewer->rect().center());
        // Wheel angles come in eighths of a degree, 120 to a usual notch, so 360 is three notches
        // forward over the middle of the picture.
        QWheelEvent wheel(viewer->rect().center(), viewer->mapToGlobal(viewer->rect().center()),
                          QPoint(), QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(viewer, &wheel);
        QVERIFY(!viewer->fitting());
        QVERIFY2(viewer->zoomFactor() > 2.0, qPrintable(QString::number(viewer->zoomFactor())));
        // The label shows the factor as a rounded percentage: a factor of 2.5 would read "Zoom
        // 250%".
        QCOMPARE(player.zoomLabel()->text(),
                 QStringLiteral("Zoom %1%").arg(qRound(viewer->zoomFactor() * 100)));

        // Space toggles play on its way in; the drag that follows makes it a pan.
        const QRectF before = viewer->pictureRect();
        player.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&player));
        QTest::keyPress(&player, Qt::Key_Space);
        QCOMPARE(state(player), PlaybackManager::PlayingState);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle);
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, Qt::NoModifier,
                          middle + QPoint(-40, 0));
        // The button goes up before Space does, so the whole drag is made with the key held.
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, middle + QPoint(-40, 0));
        QTest::keyRelease(&player, Qt::Key_Space);
        // Panning moves the picture pixel for pixel with the pointer: 40 px to the left, and
        // nothing vertically.
        QCOMPARE(viewer->pictureRect().topLeft(), before.topLeft() + QPointF(-40, 0));
        QTest::qWait(300);
        // The pan has taken back the play toggle of the Space press. The wait before this gives
        // playback that was still running the time to leave frame 100.
        QCOMPARE(state(player), PlaybackManager::PausedState);
        QCOMPARE(player.currentFrame(), 100);

        Mouse scrub(window);
        scrub.press(middle);
        // The scrub step is counted in screen pixels whatever the zoom: 35 px is 3 frames here
        // too, from 100 to 103, and the pan offset stays as it was.
        scrub.moveBy(35);
        scrub.release();
        PLAYER_WAIT_SHOWN(player, 103);
        QCOMPARE(viewer->pictureRect().topLeft(), before.topLeft() + QPointF(-40, 0));

        QClipboard* clipboard = QGuiApplication::clipboard();
        player.takeSnapshot();
        const QImage image = clipboard->image();
        // In the fitted view the snapshot has the displayed size; zoomed in, it has the clip's own
        // size, whatever part of the picture is in view.
        QCOMPARE(image.size(), QSize(320, 240));
        QCOMPARE(readFrameNumber(image), 103);

        player.open(fixturePath("h264_24.mkv"));
        // The old clip stands at frame 103, so seeing frame 1 shows that the new one has taken its
        // place.
        TAVELLA_WAIT_FOR(isReady(player) && shownFrame(player) == 1, loadTimeoutMs);
        QVERIFY(viewer->fitting());
    }

    void timelinePlacement()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        player.setTimelineVisible(true);
        player.setRangeTimelineVisible(true);
        TimelineWidget* full = player.timeline();
        RangeTimelineWidget* range = player.rangeTimeline();
        SoftwareViewer* viewer = player.viewer();
        // Delivers the queued events and then forces the pending layout, so that the y positions
        // compared below are current.
        const auto settle = [&] {
            QApplication::processEvents();
            player.layout()->activate();
        };

        struct Placement
        {
            bool fullTop, rangeTop;
        };
        // The order makes the timelines move together, singly and in exchange. Both at the bottom
        // is reached twice, from both at the top and from the range one alone there, so the
        // stacking must not depend on the way taken.
        for (const Placement& p :
             {Placement{true, true}, Placement{false, false}, Placement{true, false},
              Placement{false, true}, Placement{false, false}}) {
            player.setTimelineAtTop(p.fullTop);
            player.setRangeTimelineAtTop(p.rangeTop);
            settle();
            QCOMPARE(AppSettings::timelinePositionAtTop, p.fullTop);
            QCOMPARE(AppSettings::rangeTimelinePositionAtTop, p.rangeTop);
            // The timeline must be above the picture exactly when its flag says top; the same
            // comparison covers the bottom.
            QCOMPARE(full->y() < viewer->y(), p.fullTop);
            QCOMPARE(range->y() < viewer->y(), p.rangeTop);
            // Sharing an area, the full timeline is the outer one.
            if (p.fullTop && p.rangeTop)
                QVERIFY(full->y() < range->y());
            if (!p.fullTop && !p.rangeTop)
                QVERIFY(range->y() < full->y());
        }
    }

    void swapTimelines()
    {
        Player& player = openClip();
        PLAYER_WAIT_SHOWN(player, 1);
        QAction* fullAct = findAction(player, "Timeline");
        QAction* rangeAct = findAction(player, "Range Timeline");
        QVERIFY(fullAct && rangeAct);
        fullAct->setChecked(true);
        rangeAct->setChecked(true);
        // isVisibleTo() asks whether the timeline would show with the window, so the result does
        // not depend on the window itself being visible.
        QVERIFY(player.timeline()->isVisibleTo(&player));
        QVERIFY(player.rangeTimeline()->isVisibleTo(&player));

        player.swapTimelines(); // both shown: the full one stays
        QVERIFY(player.timeline()->isVisibleTo(&player));
        QVERIFY(!player.rangeTimeline()->isVisibleTo(&player));
        player.swapTimelines(); // the full one alone: switch to the range one
        QVERIFY(!player.timeline()->isVisibleTo(&player));
        QVERIFY(player.rangeTimeline()->isVisibleTo(&player));
        QVERIFY(!AppSettings::showTimeline);
        QVERIFY(AppSettings::showRangeTimeline);
    }

    void timelinesStayHiddenWithoutMedia()
    {
        m_player = makePlayer();
        m_player->setTimelineVisible(true);
        m_player->setRangeTimelineVisible(true);
        // With no clip the widgets stay hidden, yet the wish to see them is stored in the
        // settings, as the checks that follow show.
        QVERIFY(m_player->timeline()->isHidden());
        QVERIFY(m_player->rangeTimeline()->isHidden());
        QVERIFY(AppSettings::showTimeline);
        QVERIFY(AppSettings::showRangeTimeline);
    }

    void menuBarAndControlBar()
    {
        m_player = makePlayer();
        Player& player = *m_player;
        QVERIFY(player.menuBar());
        player.setMenuBarVisible(false);
        player.layout()->activate();
        // The hidden menu bar is judged by its height, which falls to zero once the layout has
        // been activated.
        QCOMPARE(player.menuBar()->height(), 0);
        QVERIFY(!AppSettings::showMenuBar);
        player.setMenuBarVisible(true);
        player.layout()->activate();
        QVERIFY(player.menuBar()->height() > 0);
        QVERIFY(AppSettings::showMenuBar);

        player.setBottomToolbarVisible(false);
        QVERIFY(player.controls()->isHidden());
        // The volume widget follows the control bar, although only the bar is named in the call.
        QVERIFY(player.volumeWidget()->isHidden());
        QVERIFY(!AppSettings::showBottomToolbar);
        player.setBottomToolbarVisible(true);
        QVERIFY(player.controls()->isVisible());
        QVERIFY(player.volumeWidget()->isVisible());
    }

    void alwaysOnTop()
    {
        m_player = makePlayer();
        Player& player = *m_player;
        player.setAlwaysOnTopEnabled(true);
        QVERIFY(player.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(player.windowFlags() & Qt::WindowStaysOnBottomHint));
        // Changing the flags of a Qt window hides it, so visibility is checked after each switch.
        QVERIFY(player.isVisible()); // shown again after the flags changed
        QVERIFY(AppSettings::alwaysOnTop);
        player.setAlwaysOnTopEnabled(false);
        QVERIFY(!(player.windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(player.windowFlags() & Qt::WindowStaysOnBottomHint);
        QVERIFY(player.isVisible());
        QVERIFY(!AppSettings::alwaysOnTop);

        player.hide();
        player.setAlwaysOnTopEnabled(true);
        QVERIFY(!player.isVisible()); // a hidden window stays hidden
    }

    void dropIgnoresFoldersAndRemoteUrls()
    {
        m_player = makePlayer();
        QTemporaryDir dir;
        // With this name the suffix alone would pass for a clip; only a look at the file system
        // tells that it is a folder.
        QVERIFY(QDir(dir.path()).mkdir("clip.mp4")); // a folder with a media name
        sendDrop(*m_player, {QUrl::fromLocalFile(dir.filePath("clip.mp4")),
                             QUrl("http://example.invalid/clip.mp4")});
        // Gives a wrongly started load time to appear. Afterwards nothing may be playing, listed
        // as recent or reported on the console.
        QTest::qWait(300);
        QCOMPARE(state(*m_player), PlaybackManager::StoppedState);
        QVERIFY(AppSettings::recentFiles.isEmpty());
        QVERIFY(consoleText(*m_player).isEmpty());

        // A drag without URLs must already be turned away on entering the window, before any drop.
        QMimeData text;
        text.setText("not a file");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_player.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }

    void dropOpensFilesInOrder()
    {
        m_player = makePlayer();
        quietSettings();
        // The list is static and keeps entries from earlier opens, so it is emptied before the
        // drop to leave just these three, and again at the end.
        AppSettings::recentFiles.clear();
        const QStringList names{"mjpeg_30.avi", "vp8_30.webm", "mpeg4_25.avi"};
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(fixturePath(name));
        QVERIFY(sendDrop(*m_player, urls));
        PLAYER_WAIT_READY(*m_player);
        // The files are opened one after another, so the last one dropped is the clip that stays.
        QCOMPARE(m_player->playbackManager()->filename(), fixturePath("mpeg4_25.avi"));
        // The most recent file comes first, so the list is the reverse of the order in the drop.
        QCOMPARE(
            AppSettings::recentFiles.mid(0, 3),
            (QStringList{fixturePath(names[2]), fixturePath(names[1]), fixturePath(names[0])}));
        // A late load of one of the earlier files could still replace the last one; the second
        // check after the wait rules that out.
        QTest::qWait(500);
        QCOMPARE(m_player->playbackManager()->filename(), fixturePath("mpeg4_25.avi"));
        AppSettings::recentFiles.clear();
    }

    void dropBookmarkFile()
    {
        QTemporaryDir dir;
        BookmarkStore store;
        store.setMediaPath(fixturePath("h264_24.mp4"));
        store.addFrameBookmark(33);
        store.addRangeBookmark(30, 45, QStringLiteral("take"));
        // The current range decides where the clip opens: the test expects frame 30 on screen and
        // 45 as the range end.
        store.setCurrentRangeBookmark(30, 45);
        QVERIFY(store.save(dir.filePath("review.bmk")));
        // The suffix test is case-sensitive: this one is opened as media.
        QVERIFY(QFile::copy(dir.filePath("review.bmk"), dir.filePath("other.BMK")));

        m_player = makePlayer();
        quietSettings();
        sendDrop(*m_player, {QUrl::fromLocalFile(dir.filePath("review.bmk"))});
        // Only the bookmark file was dropped, so the clip comes from the media path stored in it.
        PLAYER_WAIT_SHOWN(*m_player, 30);
        QCOMPARE(m_player->rangeEnd(), 45);
        QCOMPARE(m_player->bookmarks().frameBookmarks().keys(), QList<int>{33});
        QCOMPARE(m_player->bookmarksFilePath(), dir.filePath("review.bmk"));

        sendDrop(*m_player, {QUrl::fromLocalFile(dir.filePath("other.BMK"))});
        // Not a bookmark file: opened as media, which the engine refuses; the
        // clip under review and its bookmarks stay.
        QVERIFY(consoleText(*m_player).contains("Unsupported format: BMK"));
        QCOMPARE(m_player->bookmarks().mediaPath(), fixturePath("h264_24.mp4"));
        QCOMPARE(m_player->bookmarksFilePath(), dir.filePath("review.bmk"));
        QCOMPARE(m_player->bookmarks().frameBookmarks().keys(), QList<int>{33});
    }
};

// Supplies main() with a QApplication and runs the private slots in the order they are declared.
// The moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestView)
#include "test_view.moc"
