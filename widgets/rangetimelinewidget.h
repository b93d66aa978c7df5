// Where this fits: docs/architecture.md
#pragma once

#include "timelinewidget.h"

// A second timeline that shows only the playback range, stretched over the
// whole track, so that the frames of a short range can be scrubbed one by one.
//
// The side areas show the range start (left) and end (right); dragging
// horizontally on either label moves that end: 2 pixels per frame, 20 with
// Ctrl (fine), a tenth of a pixel with Shift (coarse). Frames outside the range
// have no position (offScale) and are not drawn.
//
// Display options come from the "rangeTimeline..." settings; there is no
// range-bookmark layer. GUI thread only, like TimelineWidget.
class RangeTimelineWidget : public TimelineWidget
{
    Q_OBJECT

public:
    explicit RangeTimelineWidget(QWidget* parent = nullptr,
                                 Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    void setDisplayType(DISPLAY_TYPE type) override;
    void displayFrameBookmarks(bool display) override;
    // The range timeline draws no range bookmarks: nothing to switch.
    void displayRangeBookmarks(bool display) override;
    void displayCache(bool display) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void drawTrack(QPainter& painter) override;
    void drawFrameBookmarks(QPainter& painter) override;

public:
    int frameAtPosition(const QPoint& pos) const override;
    int positionOfFrame(int frame) const override;

protected:
    void updateContextMenu(const QPoint& pos) override;
    int requiredMargin() const override;

private:
    void drawRangeLabels(QPainter& painter);
    // Moves the dragged range end by the whole frames the pointer moved since
    // the anchor (screen x).
    void stepRangeEnd(QMouseEvent* event);

    bool m_draggingStartLabel = false;
    bool m_draggingEndLabel = false;
    int m_dragAnchor = 0; // screen x
    QColor m_rangeStopColor{140, 140, 140};
};
