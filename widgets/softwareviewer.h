// Where this fits: docs/architecture.md
#pragma once

#include <QPixmap>
#include <QString>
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

    // Text drawn in the middle of the black area while no frame is stored, so
    // that an empty window says how to start; empty for none.
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }

    // Bytes of the scaled copies kept for repaints (the stored pixmap not
    // included: it is usually the playback manager's image, shared).
    int64_t scaledBytes() const;

public slots:
    // Stores a shared copy (no pixel copy) and schedules a repaint; a null
    // pixmap clears the display to black.
    void setPixmap(QPixmap pixmap);
    // Scales ahead of time a frame likely to be set next (the next step's), so
    // that its repaint only draws; keeps the scaled copy, not `next`.
    void prepare(const QPixmap& next);

signals:
    // A repaint drew a frame.
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QString m_placeholder;
    // Smooth-scaled copies, each of the pixmap with cache key `key` at `size`:
    // the last one drawn, the one drawn before it (for a step back after a
    // step on), and the one prepare() made for a pixmap not shown yet.
    struct Scaled
    {
        QPixmap pixmap;
        qint64 key = 0;
        QSize size;
        bool holds(const QPixmap& source, const QSize& fitted) const
        {
            return !pixmap.isNull() && key == source.cacheKey() && size == fitted;
        }
    };
    Scaled m_scaled;
    Scaled m_previous;
    Scaled m_prepared;
    int m_displayedWidth = 0;
    int m_displayedHeight = 0;
};
