#pragma once

#include <QPixmap>
#include <QWidget>

// Shows the current video frame: the widget is filled black and the frame is
// drawn scaled to fit, centred, with its aspect ratio kept. The pixmap arrives
// finished (mirrored and rotated) from the playback manager; this widget only
// scales it. GUI thread only.
class SoftwareViewer : public QWidget
{
    Q_OBJECT

public:
    explicit SoftwareViewer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The stored frame, unscaled; null when nothing is shown.
    const QPixmap& pixmap() const { return m_pixmap; }

    // Size in pixels at which the frame was last drawn, 0 while no frame is stored.
    int displayedWidth() const { return m_pixmap.isNull() ? 0 : m_displayedWidth; }
    int displayedHeight() const { return m_pixmap.isNull() ? 0 : m_displayedHeight; }

    // Where a frame of the given size lands inside a target of the given size:
    // the largest rectangle of the same aspect ratio that fits, centred, the
    // odd pixel of a band going to the right or bottom. Empty for an empty
    // frame. This is the rectangle paintEvent draws into.
    static QRect fittedRect(const QSize& frame, const QSize& target);

public slots:
    // Stores a shared copy (no pixel copy) and schedules a repaint; a null
    // pixmap clears the display to black.
    void setPixmap(QPixmap pixmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    // The last scaled copy drawn, of the pixmap with cache key m_scaledKey at
    // the size m_scaledFor.
    QPixmap m_scaled;
    qint64 m_scaledKey = 0;
    QSize m_scaledFor;
    int m_displayedWidth = 0;
    int m_displayedHeight = 0;
};
