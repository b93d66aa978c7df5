#include "player.h"

#include "appsettings.h"
#include "softwareviewer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>

#include <cmath>

namespace {

const QString uriListFormat = QStringLiteral("text/uri-list");

// Horizontal mouse travel, in pixels, per frame of a scrub on the picture.
int scrubStep(Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    if (held == Qt::ShiftModifier)
        return 4;
    if (held == Qt::ControlModifier)
        return 22;
    return 10;
}

} // namespace

// ---------------------------------------------------------------------------
// Size

void Player::resizeToFit(float scale)
{
    // Widgets shown or hidden just before (the timelines on load) change the
    // viewer's size only when the layout runs; measure after it.
    if (layout())
        layout()->activate();
    const float mw = static_cast<float>(m_playbackManager->videoWidth());
    const float mh = static_cast<float>(m_playbackManager->videoHeight());
    const int vw = m_viewer->width();
    const int vh = m_viewer->height();
    QSize picture(static_cast<int>(std::trunc(mw * scale)),
                  static_cast<int>(std::trunc(mh * scale)));
    if (picture.isEmpty())
        return;

    // The picture gets at most what the screen's available area (panels
    // excluded) leaves beside the window frame, the menus, the timelines and
    // the controls; a larger one is scaled down with its aspect ratio kept.
    if (QScreen* screen = windowScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize frame = frameGeometry().size() - geometry().size();
        const QSize around = size() - m_viewer->size() + frame;
        const QSize room = (available.size() - around).expandedTo(m_viewer->minimumSize());
        if (picture.width() > room.width() || picture.height() > room.height())
            picture.scale(room, Qt::KeepAspectRatio);
    }

    QRect rect = geometry();
    rect.setRight(rect.right() + picture.width() - vw);
    rect.setBottom(rect.bottom() + picture.height() - vh);
    setGeometry(rect);
    keepOnScreen();
}

void Player::resizeToFit()
{
    resizeToFit(1.0f);
}

void Player::resizeToOriginal()
{
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        resizeToFit(1.0f);
}

void Player::resizeToHalf()
{
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        resizeToFit(0.5f);
}

void Player::resizeToQuarter()
{
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        resizeToFit(0.25f);
}

void Player::resizeToDouble()
{
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        resizeToFit(2.0f);
}

void Player::fitPicture()
{
    m_viewer->fit();
}

void Player::showActualPixels()
{
    m_viewer->showActualPixels();
}

void Player::showZoom()
{
    const double factor = m_viewer->zoomFactor();
    m_zoomLabel->setVisible(factor > 0.0);
    if (factor <= 0.0)
        return;
    // Whole percents, or one decimal below 1 % ... 100 %'s fractions (12.5 %).
    const double percent = factor * 100.0;
    const QString amount = std::abs(percent - std::round(percent)) < 0.05
                               ? QString::number(std::round(percent))
                               : QString::number(percent, 'f', 1);
    m_zoomLabel->setText(m_viewer->fitting() ? tr("Fit %1%").arg(amount)
                                             : tr("Zoom %1%").arg(amount));
}

// ---------------------------------------------------------------------------
// Flip and rotation: the manager applies them to every frame it delivers; the
// viewer keeps a zoomed view on the same part of the frame.

void Player::flip()
{
    m_playbackManager->setFlip(m_flipHorizontalAct && m_flipHorizontalAct->isChecked(),
                               m_flipVerticalAct && m_flipVerticalAct->isChecked());
    orientViewer();
}

void Player::flipHorizontal()
{
    if (m_flipHorizontalAct)
        m_flipHorizontalAct->setChecked(!m_flipHorizontalAct->isChecked());
    flip();
}

void Player::flipVertical()
{
    if (m_flipVerticalAct)
        m_flipVerticalAct->setChecked(!m_flipVerticalAct->isChecked());
    flip();
}

void Player::rotateImageCW()
{
    if (m_rotateCCWAct)
        m_rotateCCWAct->setChecked(false);
    m_playbackManager->setRotation(m_rotateCWAct && m_rotateCWAct->isChecked() ? 90 : 0);
    orientViewer();
}

void Player::rotateImageCCW()
{
    if (m_rotateCWAct)
        m_rotateCWAct->setChecked(false);
    m_playbackManager->setRotation(m_rotateCCWAct && m_rotateCCWAct->isChecked() ? 270 : 0);
    orientViewer();
}

void Player::orientViewer()
{
    int rotation = 0;
    if (m_rotateCWAct && m_rotateCWAct->isChecked())
        rotation = 90;
    else if (m_rotateCCWAct && m_rotateCCWAct->isChecked())
        rotation = 270;
    m_viewer->setOrientation(m_flipHorizontalAct && m_flipHorizontalAct->isChecked(),
                             m_flipVerticalAct && m_flipVerticalAct->isChecked(), rotation);
}

// ---------------------------------------------------------------------------
// Snapshot and stacking

void Player::takeSnapshot()
{
    if (m_playbackManager->state() == PlaybackManager::StoppedState)
        return;
    int width = m_viewer->displayedWidth();
    int height = m_viewer->displayedHeight();
    if (width == 0 || height == 0)
        return;
    // The whole frame, never the part of it in view: zoomed in, at its own
    // pixels (a 32x zoom would make a copy of gigabytes); zoomed out, at the
    // size on screen.
    if (!m_viewer->fitting() && m_viewer->zoomFactor() > 1.0) {
        width = m_viewer->pixmap().width();
        height = m_viewer->pixmap().height();
    }
    // The size on screen, with flip and rotation as delivered.
    const QPixmap snapshot =
        m_viewer->pixmap().scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QGuiApplication::clipboard()->setPixmap(snapshot, QClipboard::Clipboard);
    if (m_statusLine)
        m_statusLine->showMessage(tr("Snapshot copied"), 3000);
}

void Player::setAlwaysOnTopEnabled(bool enable)
{
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags = windowFlags();
    if (enable) {
        flags |= Qt::WindowStaysOnTopHint;
        flags &= ~Qt::WindowStaysOnBottomHint;
    } else {
        flags |= Qt::WindowStaysOnBottomHint;
        flags &= ~Qt::WindowStaysOnTopHint;
    }
    setWindowFlags(flags);
    // Changing the flags hides the window.
    if (wasVisible)
        show();
    AppSettings::alwaysOnTop = enable;
}

// ---------------------------------------------------------------------------
// Scrubbing on the picture

void Player::mousePressEvent(QMouseEvent* event)
{
    if (auto* spinBox = qobject_cast<QSpinBox*>(QApplication::focusWidget()))
        spinBox->clearFocus();
    if (event->button() == Qt::LeftButton &&
        m_viewer->geometry().contains(event->localPos().toPoint())) {
        m_scrubbing = true;
        m_lastScrubX = qRound(event->screenPos().x());
    }
}

void Player::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_scrubbing)
        return;

    const int step = scrubStep(event->modifiers());
    int x = qRound(event->screenPos().x());

    if (AppSettings::endlessMouseScrub) {
        // The whole virtual desktop, whose left edge is 0 on a single screen.
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        const int left = desktop.left();
        const int width = desktop.width();
        const int screenY = qRound(event->screenPos().y());
        int wrappedX = x;
        if (x < left + 1)
            wrappedX = left + width - 2;
        else if (x >= left + width - 1)
            wrappedX = left + 1;
        if (wrappedX != x) {
            // Shift the reference point by exactly the jump of the cursor, so
            // the travel since the last frame carries over unchanged.
            m_lastScrubX += wrappedX - x;
            x = wrappedX;
            QCursor::setPos(x, screenY);
        }
    }

    const int delta = x - m_lastScrubX;
    if (-step < delta && delta < step)
        return; // small movements add up

    const int frames = delta / step;
    int target = currentFrame() + frames;
    if (AppSettings::loopOnScrub && (target < rangeStart() || target > rangeEnd()))
        target = frames < 0 ? rangeEnd() : rangeStart();

    setCurrentFrame(target, m_frameDuration != 0.0, false, false);
    m_lastScrubX = x;
}

void Player::mouseReleaseEvent(QMouseEvent* event)
{
    m_scrubbing = false;
    if (event->button() == Qt::LeftButton && m_resumeOnRelease) {
        m_resumeOnRelease = false;
        int target = currentFrame();
        if (target >= lastFrame()) {
            if (!AppSettings::loop) {
                event->accept();
                return;
            }
            m_playWhenReady = true;
            target = 1;
        } else {
            m_playWhenReady = true;
        }
        setCurrentFrame(target, false, false, false);
    }
    event->accept();
}

void Player::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton &&
        m_viewer->geometry().contains(event->localPos().toPoint()))
        playForward();
}

// ---------------------------------------------------------------------------
// Drag and drop

void Player::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(uriListFormat))
        event->acceptProposedAction();
    else
        QWidget::dragEnterEvent(event);
}

void Player::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(uriListFormat))
        event->acceptProposedAction();
    else
        QWidget::dragMoveEvent(event);
}

void Player::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(uriListFormat)) {
        QWidget::dropEvent(event);
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.exists() && info.isFile())
            paths << info.absoluteFilePath();
    }
    for (const QString& path : withoutSequenceSiblings(paths)) {
        const QFileInfo info(path);
        if (info.suffix() == AppSettings::bookmarkExtension)
            openBookmarksFile(info.absoluteFilePath(), -1, -1);
        else
            open(info.absoluteFilePath(), -1, -1);
    }
    if (!urls.isEmpty())
        event->acceptProposedAction();
}
