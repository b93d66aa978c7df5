#include "player.h"

#include "appsettings.h"
#include "gotoframefield.h"
#include "playbackcontrolwidget.h"
#include "rangetimelinewidget.h"
#include "softwareviewer.h"
#include "timelinewidget.h"
#include "volumewidget.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The size an empty window opens at when none is kept: a 16:9 area that
// shows the menus and the start hint, and leaves room on a 1280 x 720 screen.
const QSize defaultWindowSize(960, 540);

} // namespace

void Player::createLayout()
{
    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // The menu bar is no item of the layout, but the layout keeps room for it
    // at its current height, which is how it is shown and hidden.
    if (m_menuBar)
        mainLayout->setMenuBar(m_menuBar);

    m_upperTimelineArea = new QVBoxLayout;
    m_upperTimelineArea->setContentsMargins(0, 0, 0, 0);
    m_lowerTimelineArea = new QVBoxLayout;
    m_lowerTimelineArea->setContentsMargins(0, 0, 0, 0);

    auto* controlBar = new QHBoxLayout;
    controlBar->setContentsMargins(6, 0, 6, 0);
    // Balances the volume widget on the right so the transport stays centred;
    // it says when the bookmarks hold changes that are not saved.
    m_unsavedLabel = new QLabel(tr("Not saved"), this);
    m_unsavedLabel->setObjectName(QStringLiteral("unsavedBookmarksLabel"));
    m_unsavedLabel->setToolTip(tr("The bookmarks have changes that are not saved"));
    m_unsavedLabel->setFixedWidth(m_volumeWidget->maximumWidth());
    QSizePolicy keepPlace = m_unsavedLabel->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_unsavedLabel->setSizePolicy(keepPlace);
    m_unsavedLabel->setVisible(false);
    controlBar->addWidget(m_unsavedLabel);
    controlBar->addStretch();
    controlBar->addWidget(m_controls);
    controlBar->addStretch();
    controlBar->addWidget(m_volumeWidget);

    mainLayout->addLayout(m_upperTimelineArea);
    mainLayout->addWidget(m_viewer);
    mainLayout->addLayout(m_lowerTimelineArea);
    mainLayout->addLayout(controlBar);

    m_statusLine = new QStatusBar(this);
    m_statusLine->setSizeGripEnabled(false);
    m_zoomLabel = new QLabel(this);
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    m_zoomLabel->setVisible(false);
    m_statusLine->addPermanentWidget(m_zoomLabel);
    mainLayout->addWidget(m_statusLine);

    placeTimeline(AppSettings::timelinePositionAtTop);
    placeRangeTimeline(AppSettings::rangeTimelinePositionAtTop);
}

// The full timeline is always the outer one: first at the top, last at the bottom.
void Player::placeTimeline(bool top)
{
    m_upperTimelineArea->removeWidget(m_timeline);
    m_lowerTimelineArea->removeWidget(m_timeline);
    if (top)
        m_upperTimelineArea->insertWidget(0, m_timeline);
    else
        m_lowerTimelineArea->addWidget(m_timeline);
}

// The range timeline sits next to the picture.
void Player::placeRangeTimeline(bool top)
{
    m_upperTimelineArea->removeWidget(m_rangeTimeline);
    m_lowerTimelineArea->removeWidget(m_rangeTimeline);
    if (top)
        m_upperTimelineArea->addWidget(m_rangeTimeline);
    else
        m_lowerTimelineArea->insertWidget(0, m_rangeTimeline);
}

void Player::setTimelineAtTop(bool top)
{
    placeTimeline(top);
    AppSettings::timelinePositionAtTop = top;
}

void Player::setRangeTimelineAtTop(bool top)
{
    placeRangeTimeline(top);
    AppSettings::rangeTimelinePositionAtTop = top;
}

void Player::setTimelineVisible(bool vis)
{
    AppSettings::showTimeline = vis;
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        m_timeline->setVisible(vis && barsShown());
}

void Player::setRangeTimelineVisible(bool vis)
{
    AppSettings::showRangeTimeline = vis;
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        m_rangeTimeline->setVisible(vis && barsShown());
}

void Player::setMenuBarVisible(bool vis)
{
    // Full screen keeps the menu bar away; leaving it shows it as set here.
    if (m_menuBar && !m_fullScreen) {
        if (vis) {
            m_menuBar->setMaximumHeight(1000);
            m_menuBar->setMinimumHeight(0);
        } else {
            m_menuBar->setFixedHeight(0);
        }
    }
    AppSettings::showMenuBar = vis;
    updateMinimumWidth();
}

void Player::setBottomToolbarVisible(bool vis)
{
    m_controls->setVisible(vis && barsShown());
    m_volumeWidget->setVisible(vis && barsShown());
    m_statusLine->setVisible(vis && barsShown());
    AppSettings::showBottomToolbar = vis;
}

bool Player::event(QEvent* event)
{
    // Menu entries send their status tips up to the window that owns the
    // menu bar; the status line shows them as the pointer moves over them.
    if (event->type() == QEvent::StatusTip && m_statusLine) {
        m_statusLine->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QWidget::event(event);
}

void Player::updateMinimumWidth()
{
    // Narrower than its titles, the menu bar folds the last menus away
    // behind an arrow, where nobody looks for them.
    const bool menusShown = m_menuBar && AppSettings::showMenuBar;
    setMinimumWidth(menusShown ? m_menuBar->sizeHint().width() : 0);
}

QScreen* Player::windowScreen() const
{
    if (windowHandle() && windowHandle()->screen())
        return windowHandle()->screen();
    if (QScreen* screen = QGuiApplication::screenAt(geometry().center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void Player::placeWindow()
{
    // A window restored maximised or full screen keeps that.
    if (isMaximized() || isFullScreen())
        return;
    const QRect kept(AppSettings::windowX, AppSettings::windowY, AppSettings::windowWidth,
                     AppSettings::windowHeight);
    QScreen* screen = kept.isValid() ? QGuiApplication::screenAt(kept.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect rect;
    if (kept.isValid() && available.intersects(kept)) {
        rect = kept;
    } else {
        rect = QRect(QPoint(), defaultWindowSize);
        rect.moveCenter(available.center());
    }
    rect.setSize(rect.size().boundedTo(available.size()).expandedTo(minimumSize()));
    setGeometry(rect);
    keepOnScreen();
}

void Player::keepWindowPlace()
{
    // A maximised window keeps the size it had before.
    const QRect kept = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    if (!kept.isValid())
        return;
    AppSettings::windowX = kept.x();
    AppSettings::windowY = kept.y();
    AppSettings::windowWidth = kept.width();
    AppSettings::windowHeight = kept.height();
}

void Player::keepOnScreen()
{
    QScreen* screen = windowScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame's extent is known once the window is shown; before, it is none.
    const QRect frame = frameGeometry();
    QPoint shift;
    if (frame.right() > available.right())
        shift.rx() = available.right() - frame.right();
    if (frame.bottom() > available.bottom())
        shift.ry() = available.bottom() - frame.bottom();
    if (frame.left() + shift.x() < available.left())
        shift.rx() = available.left() - frame.left();
    if (frame.top() + shift.y() < available.top())
        shift.ry() = available.top() - frame.top();
    if (!shift.isNull())
        move(pos() + shift);
}

void Player::swapTimelines()
{
    if (!m_timelineAct || !m_rangeTimelineAct)
        return;
    // The actions' toggled() signals show and hide the widgets.
    if (m_rangeTimeline->isVisibleTo(this)) {
        m_timelineAct->setChecked(true);
        m_rangeTimelineAct->setChecked(false);
    } else {
        m_timelineAct->setChecked(false);
        m_rangeTimelineAct->setChecked(true);
    }
}

// ---------------------------------------------------------------------------
// Full screen

namespace {

// How far above the bottom edge the pointer brings the bars back, in pixels;
// once shown they stay while the pointer is over them.
constexpr int revealZoneHeight = 48;
constexpr int pointerPollMs = 100;

} // namespace

void Player::applyBarVisibility()
{
    const bool bars = barsShown();
    const bool loaded = m_playbackManager->state() != PlaybackManager::StoppedState;
    m_timeline->setVisible(bars && loaded && AppSettings::showTimeline);
    m_rangeTimeline->setVisible(bars && loaded && AppSettings::showRangeTimeline);
    m_controls->setVisible(bars && AppSettings::showBottomToolbar);
    m_volumeWidget->setVisible(bars && AppSettings::showBottomToolbar);
    m_statusLine->setVisible(bars && AppSettings::showBottomToolbar);
    // The label keeps its place beside the transport, except while the bars
    // are away: then nothing may take room from the picture.
    QSizePolicy place = m_unsavedLabel->sizePolicy();
    place.setRetainSizeWhenHidden(bars);
    m_unsavedLabel->setSizePolicy(place);
    updateUnsavedIndicator();
    if (m_menuBar) {
        if (m_fullScreen)
            m_menuBar->setFixedHeight(0);
        else
            setMenuBarVisible(AppSettings::showMenuBar);
    }
}

void Player::setFullScreenEnabled(bool enable)
{
    if (enable == m_fullScreen)
        return;
    m_fullScreen = enable;
    m_fullScreenBarsShown = false;
    if (enable) {
        m_maximizedBeforeFullScreen = isMaximized();
        if (!m_fullScreenPointerTimer) {
            m_fullScreenPointerTimer = new QTimer(this);
            m_fullScreenPointerTimer->setInterval(pointerPollMs);
            connect(m_fullScreenPointerTimer, &QTimer::timeout, this,
                    &Player::followPointerInFullScreen);
        }
        m_fullScreenPointerTimer->start();
        showFullScreen();
    } else {
        m_fullScreenPointerTimer->stop();
        if (m_maximizedBeforeFullScreen)
            showMaximized();
        else
            showNormal();
    }
    applyBarVisibility();
    if (m_fullScreenAct->isChecked() != enable)
        m_fullScreenAct->setChecked(enable);
}

void Player::leaveFullScreen()
{
    if (m_goToFrameField && m_goToFrameField->isVisible())
        m_goToFrameField->hide();
    else if (m_fullScreen)
        setFullScreenEnabled(false);
}

// Polled rather than driven by mouse moves: the picture, the timelines and
// the buttons each take their own moves, and the pointer may leave the window.
void Player::followPointerInFullScreen()
{
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    bool near = pointer.y() >= height() - revealZoneHeight;
    // Shown, the bars stay while the pointer is over any of them, above the
    // picture as well as below it.
    if (m_fullScreenBarsShown)
        near = near || pointer.y() > m_viewer->geometry().bottom() ||
               pointer.y() < m_viewer->geometry().top();
    near = near && rect().contains(pointer);
    if (near != m_fullScreenBarsShown) {
        m_fullScreenBarsShown = near;
        applyBarVisibility();
    }
}

void Player::changeEvent(QEvent* event)
{
    // The window manager may take the window out of full screen on its own.
    if (event->type() == QEvent::WindowStateChange && m_fullScreen &&
        !(windowState() & Qt::WindowFullScreen))
        setFullScreenEnabled(false);
    QWidget::changeEvent(event);
}
