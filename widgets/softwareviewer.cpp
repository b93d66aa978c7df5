#include "softwareviewer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// The zoom steps: the powers of two with a step between each pair, so that a
// few turns of the wheel cross the whole span and 1:1, 2x, 4x ... are on it.
const double zoomSteps[] = {1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1.0,  1.5, 2.0,
                            3.0,     4.0,     6.0,     8.0,     12.0,    16.0,    24.0, 32.0};

// A picture point as a share of the picture, moved by a mirror and then by a
// clockwise turn (in y-down coordinates a turn by 90 takes the top left corner
// to the top right), or back.
QPointF orient(QPointF p, bool flipHorizontal, bool flipVertical, int rotation)
{
    if (flipHorizontal)
        p.setX(1.0 - p.x());
    if (flipVertical)
        p.setY(1.0 - p.y());
    switch (((rotation % 360) + 360) % 360) {
    case 90:
        return {1.0 - p.y(), p.x()};
    case 180:
        return {1.0 - p.x(), 1.0 - p.y()};
    case 270:
        return {p.y(), 1.0 - p.x()};
    default:
        return p;
    }
}

QPointF unorient(QPointF p, bool flipHorizontal, bool flipVertical, int rotation)
{
    switch (((rotation % 360) + 360) % 360) {
    case 90:
        p = {p.y(), 1.0 - p.x()};
        break;
    case 180:
        p = {1.0 - p.x(), 1.0 - p.y()};
        break;
    case 270:
        p = {1.0 - p.y(), p.x()};
        break;
    default:
        break;
    }
    if (flipHorizontal)
        p.setX(1.0 - p.x());
    if (flipVertical)
        p.setY(1.0 - p.y());
    return p;
}

} // namespace

SoftwareViewer::SoftwareViewer(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(100, 100);
    // Space held while dragging pans; the key goes to the window's shortcuts,
    // never to this widget, so it is watched on its way through.
    qApp->installEventFilter(this);
}

double SoftwareViewer::steppedZoom(double factor, int steps)
{
    const double* begin = std::begin(zoomSteps);
    const double* end = std::end(zoomSteps);
    const int count = int(std::size(zoomSteps));
    // A factor between two steps (a fitted scale) goes to the next step in
    // the direction asked; a factor on a step (within rounding) moves on.
    int index;
    if (steps > 0) {
        index = int(std::upper_bound(begin, end, factor * (1.0 + 1e-9)) - begin) + steps - 1;
    } else if (steps < 0) {
        index = int(std::lower_bound(begin, end, factor * (1.0 - 1e-9)) - begin) + steps;
    } else {
        return std::min(maximumZoom, std::max(minimumZoom, factor));
    }
    return zoomSteps[std::min(count - 1, std::max(0, index))];
}

double SoftwareViewer::fittedScale() const
{
    if (m_pixmap.isNull())
        return 0.0;
    const QRect fitted = fittedRect(m_pixmap.size(), size());
    return m_pixmap.width() > 0 ? double(fitted.width()) / m_pixmap.width() : 0.0;
}

double SoftwareViewer::zoomFactor() const
{
    return m_fitting ? fittedScale() : m_zoom;
}

QRectF SoftwareViewer::pictureRect() const
{
    if (m_pixmap.isNull())
        return QRectF();
    if (m_fitting)
        return fittedRect(m_pixmap.size(), size());
    const QSizeF shown = QSizeF(m_pixmap.size()) * m_zoom;
    // Whole widget pixels, so that each picture pixel of a zoom covers the
    // same whole screen pixels on every frame.
    const QPointF origin(std::round(width() / 2.0 - m_centre.x() * shown.width()),
                         std::round(height() / 2.0 - m_centre.y() * shown.height()));
    return QRectF(origin, shown);
}

QPointF SoftwareViewer::pictureAt(const QPointF& widgetPoint) const
{
    const QRectF shown = pictureRect();
    if (shown.isEmpty())
        return QPointF();
    return QPointF((widgetPoint.x() - shown.left()) * m_pixmap.width() / shown.width(),
                   (widgetPoint.y() - shown.top()) * m_pixmap.height() / shown.height());
}

void SoftwareViewer::leaveFitting()
{
    if (!m_fitting)
        return;
    const QRectF shown = pictureRect();
    m_zoom = fittedScale();
    // The fitted picture is centred, up to the odd pixel of a band.
    m_centre = QPointF((width() / 2.0 - shown.left()) / shown.width(),
                       (height() / 2.0 - shown.top()) / shown.height());
    m_fitting = false;
}

void SoftwareViewer::clampCentre()
{
    m_centre.setX(std::min(1.0, std::max(0.0, m_centre.x())));
    m_centre.setY(std::min(1.0, std::max(0.0, m_centre.y())));
}

void SoftwareViewer::zoomAbout(const QPointF& anchor, int steps)
{
    if (m_pixmap.isNull() || steps == 0)
        return;
    leaveFitting();
    const QPointF under = pictureAt(anchor);
    const double factor = steppedZoom(m_zoom, steps);
    m_zoom = factor;
    // The picture point under the anchor stays under it.
    const QSizeF shown = QSizeF(m_pixmap.size()) * m_zoom;
    m_centre = QPointF((under.x() * m_zoom - (anchor.x() - width() / 2.0)) / shown.width(),
                       (under.y() * m_zoom - (anchor.y() - height() / 2.0)) / shown.height());
    clampCentre();
    update();
    emit zoomChanged();
}

void SoftwareViewer::setZoom(double factor)
{
    if (m_pixmap.isNull())
        return;
    leaveFitting();
    m_zoom = steppedZoom(factor, 0);
    update();
    emit zoomChanged();
}

void SoftwareViewer::panBy(const QPointF& delta)
{
    if (m_pixmap.isNull())
        return;
    leaveFitting();
    const QSizeF shown = QSizeF(m_pixmap.size()) * m_zoom;
    m_centre -= QPointF(delta.x() / shown.width(), delta.y() / shown.height());
    clampCentre();
    update();
}

void SoftwareViewer::fit()
{
    if (m_fitting)
        return;
    m_fitting = true;
    m_centre = QPointF(0.5, 0.5);
    update();
    emit zoomChanged();
}

void SoftwareViewer::showActualPixels()
{
    setZoom(1.0);
}

void SoftwareViewer::setOrientation(bool flipHorizontal, bool flipVertical, int rotation)
{
    rotation = ((rotation % 360) + 360) % 360;
    if (flipHorizontal == m_flipHorizontal && flipVertical == m_flipVertical &&
        rotation == m_rotation)
        return;
    const QPointF source = unorient(m_centre, m_flipHorizontal, m_flipVertical, m_rotation);
    m_flipHorizontal = flipHorizontal;
    m_flipVertical = flipVertical;
    m_rotation = rotation;
    m_centre = orient(source, m_flipHorizontal, m_flipVertical, m_rotation);
    update();
}

QRect SoftwareViewer::fittedRect(const QSize& frame, const QSize& target)
{
    if (frame.isEmpty() || target.isEmpty())
        return QRect();
    // The picture is scaled to the fitted size keeping its aspect ratio once
    // more, which can round the fitted size down by a pixel.
    const QSize fitted =
        frame.scaled(frame.scaled(target, Qt::KeepAspectRatio), Qt::KeepAspectRatio);
    // Integer division truncates, so an odd remainder leaves the extra pixel
    // in the right or bottom band.
    return QRect(
        QPoint((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2),
        fitted);
}

void SoftwareViewer::setPlaceholderText(const QString& text)
{
    if (text == m_placeholder)
        return;
    m_placeholder = text;
    if (m_pixmap.isNull())
        update();
}

int64_t SoftwareViewer::scaledBytes() const
{
    int64_t bytes = 0;
    for (const Scaled* s : {&m_scaled, &m_previous, &m_prepared})
        bytes += int64_t(s->pixmap.width()) * s->pixmap.height() * s->pixmap.depth() / 8;
    return bytes;
}

void SoftwareViewer::setPixmap(QPixmap pixmap)
{
    const QSize before = m_pixmap.size();
    m_pixmap = pixmap;
    if (m_pixmap.isNull())
        m_scaled = m_previous = m_prepared = Scaled();
    update();
    // The fitted scale follows the picture's size (a turn, another clip), and
    // without a picture there is no zoom.
    if (m_pixmap.size() != before)
        emit zoomChanged();
}

void SoftwareViewer::prepare(const QPixmap& next)
{
    if (next.isNull() || !isVisible())
        return;
    const QSize fitted = next.size().scaled(size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty() || m_scaled.holds(next, fitted) || m_previous.holds(next, fitted) ||
        m_prepared.holds(next, fitted))
        return;
    m_prepared = {next.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                  next.cacheKey(), fitted};
}

void SoftwareViewer::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(0, 0, width(), height(), Qt::black);
    if (m_pixmap.isNull()) {
        if (!m_placeholder.isEmpty()) {
            painter.setPen(QColor(150, 150, 150));
            painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                             m_placeholder);
        }
        return;
    }

    if (!m_fitting) {
        drawZoomed(painter);
        emit framePainted();
        return;
    }

    painter.setRenderHint(QPainter::Antialiasing);
    const QSize fitted = m_pixmap.size().scaled(event->rect().size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return;
    // The smooth scale is the costly part of a repaint; a repaint of the same
    // frame at the same size (an expose, a resize back and forth, the window's
    // other widgets changing) draws the copy kept from the last one, and a
    // step to a frame scaled already draws that copy.
    if (!m_scaled.holds(m_pixmap, fitted)) {
        if (m_previous.holds(m_pixmap, fitted)) {
            std::swap(m_scaled, m_previous);
        } else {
            m_previous = std::move(m_scaled);
            if (m_prepared.holds(m_pixmap, fitted))
                m_scaled = std::exchange(m_prepared, Scaled());
            else
                m_scaled = {m_pixmap.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                            m_pixmap.cacheKey(), fitted};
        }
    }
    const QPixmap& scaled = m_scaled.pixmap;
    m_displayedWidth = scaled.width();
    m_displayedHeight = scaled.height();
    painter.drawPixmap((event->rect().width() - scaled.width()) / 2,
                       (event->rect().height() - scaled.height()) / 2, scaled);
    emit framePainted();
}

void SoftwareViewer::drawZoomed(QPainter& painter)
{
    const QRectF shown = pictureRect();
    m_displayedWidth = int(std::round(shown.width()));
    m_displayedHeight = int(std::round(shown.height()));
    if (m_zoom > 1.0) {
        // Nearest neighbour through the painter's transform: only the pixels
        // in view are drawn, however far the zoom goes.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.translate(shown.topLeft());
        painter.scale(m_zoom, m_zoom);
        painter.drawPixmap(0, 0, m_pixmap);
        return;
    }
    // At 1:1 and below a smooth copy is made once per frame and size, as for
    // the fitted picture.
    const QSize size(m_displayedWidth, m_displayedHeight);
    if (size.isEmpty())
        return;
    if (size == m_pixmap.size()) {
        painter.drawPixmap(shown.topLeft(), m_pixmap);
        return;
    }
    if (!m_scaled.holds(m_pixmap, size)) {
        m_previous = std::move(m_scaled);
        m_scaled = {m_pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                    m_pixmap.cacheKey(), size};
    }
    painter.drawPixmap(shown.topLeft(), m_scaled.pixmap);
}

void SoftwareViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fitting && !m_pixmap.isNull())
        emit zoomChanged();
}

void SoftwareViewer::wheelEvent(QWheelEvent* event)
{
    // One notch is 120; touchpads send smaller deltas, which add up.
    m_wheelRest += event->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    if (steps != 0)
        zoomAbout(event->position(), steps);
    event->accept();
}

void SoftwareViewer::mousePressEvent(QMouseEvent* event)
{
    const bool bySpace = event->button() == Qt::LeftButton && m_spaceHeld;
    if (!m_pixmap.isNull() && (event->button() == Qt::MiddleButton || bySpace)) {
        m_panning = true;
        m_lastPanPoint = event->localPos();
        setCursor(Qt::ClosedHandCursor);
        if (bySpace)
            emit spacePanStarted();
        event->accept();
        return;
    }
    // Anything else (a left drag scrubs) is the window's.
    event->ignore();
}

void SoftwareViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_panning) {
        event->ignore();
        return;
    }
    panBy(event->localPos() - m_lastPanPoint);
    m_lastPanPoint = event->localPos();
    event->accept();
}

void SoftwareViewer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_panning) {
        event->ignore();
        return;
    }
    if (!(event->buttons() & (Qt::MiddleButton | Qt::LeftButton))) {
        m_panning = false;
        unsetCursor();
    }
    event->accept();
}

bool SoftwareViewer::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress ||
        type == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat())
            m_spaceHeld = type != QEvent::KeyRelease;
    } else if (type == QEvent::ApplicationDeactivate) {
        // A release that went to another application is never seen.
        m_spaceHeld = false;
    }
    return QWidget::eventFilter(watched, event);
}
