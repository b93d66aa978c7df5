// Where this fits: docs/architecture.md
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// Shows the current video frame: the widget is filled black and the frame is
// drawn scaled to fit, centred, with its aspect ratio kept. The pixmap arrives
// finished (mirrored and rotated) from the playback manager; this widget only
// scales it. GUI thread only.
//
// Besides fitting, the picture can be zoomed (1/8 to 32 times its pixels) and
// panned: the wheel zooms about the pointer, a middle-button drag or a drag
// with Space held pans. A left drag is not taken, so the window scrubs with it.
// Zoomed in beyond 1:1 the pixels are drawn as sharp squares (nearest
// neighbour) so that single pixels can be inspected; at 1:1 and below, and
// when fitting, the picture is scaled smoothly.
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

    // Zoom steps, the factor being picture pixels on screen per picture pixel.
    static constexpr double minimumZoom = 1.0 / 8.0;
    static constexpr double maximumZoom = 32.0;
    // The next step up (`steps` > 0) or down from `factor`, `steps` times,
    // kept inside minimumZoom ... maximumZoom.
    static double steppedZoom(double factor, int steps);

    // True while the picture is fitted to the widget (the initial state).
    bool fitting() const { return m_fitting; }
    // The scale the picture is drawn at: the fitted scale while fitting (0
    // without a frame), else the zoom factor.
    double zoomFactor() const;
    // Where the whole picture lies in widget coordinates (it may reach beyond
    // the widget); empty without a frame.
    QRectF pictureRect() const;
    // The picture point (in picture pixels of the pixmap) under a widget point.
    QPointF pictureAt(const QPointF& widgetPoint) const;

    // Zooms by `steps` zoom steps about the widget point `anchor`: the picture
    // point under it stays under it.
    void zoomAbout(const QPointF& anchor, int steps);
    // Zooms to `factor` about the widget's centre.
    void setZoom(double factor);
    // Moves the picture by `delta` widget pixels (leaves fitting).
    void panBy(const QPointF& delta);
    // The pixmap's orientation changes (mirrored first, then turned clockwise
    // by `rotation` degrees, as the playback manager delivers it): the picture
    // point at the centre of the view stays there, so that a zoomed view keeps
    // showing the same part of the frame.
    void setOrientation(bool flipHorizontal, bool flipVertical, int rotation);

    // Bytes of the scaled copies kept for repaints (the stored pixmap not
    // included: it is usually the playback manager's image, shared).
    int64_t scaledBytes() const;

public slots:
    // Fits the whole picture into the widget again.
    void fit();
    // Shows the picture at 1:1 about the widget's centre.
    void showActualPixels();
    // Stores a shared copy (no pixel copy) and schedules a repaint; a null
    // pixmap clears the display to black.
    void setPixmap(QPixmap pixmap);
    // Scales ahead of time a frame likely to be set next (the next step's), so
    // that its repaint only draws; keeps the scaled copy, not `next`.
    void prepare(const QPixmap& next);

signals:
    // A repaint drew a frame.
    void framePainted();
    // The fitting state or the zoom factor changed (zoomFactor()).
    void zoomChanged();
    // A pan with Space held began (the window takes that Space as the pan's,
    // not as a key of its own).
    void spacePanStarted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The scale of the fitted picture; 0 without a frame.
    double fittedScale() const;
    // Leaves fitting for a zoom of the same scale, centred as it was.
    void leaveFitting();
    // Keeps the view's centre on the picture.
    void clampCentre();
    void drawZoomed(QPainter& painter);

    QPixmap m_pixmap;
    bool m_fitting = true;
    double m_zoom = 1.0;
    // The picture point shown at the widget's centre, as a share of the
    // pixmap's width and height (so that it survives a turn of the picture).
    QPointF m_centre{0.5, 0.5};
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    int m_rotation = 0;
    bool m_panning = false;
    QPointF m_lastPanPoint;
    bool m_spaceHeld = false; // watched on the application
    int m_wheelRest = 0;      // wheel travel short of a step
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
