#include "softwareviewer.h"

#include <QPaintEvent>
#include <QPainter>
#include <utility>

SoftwareViewer::SoftwareViewer(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(100, 100);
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
    m_pixmap = pixmap;
    if (m_pixmap.isNull())
        m_scaled = m_previous = m_prepared = Scaled();
    update();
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
