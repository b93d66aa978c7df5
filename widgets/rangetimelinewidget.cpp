/*
 * Shows the playback range alone stretched over the whole track, and lets the mouse scrub along it
 * or drag the labels at its sides to move the range ends. positionOfFrame() and frameAtPosition()
 * map between frames and pixels in the two directions. A label drag only emits requests, so the
 * range moves once a receiver sets it. Display options live in AppSettings: the slots write them
 * and painting reads them afresh each time.
 */
#include "rangetimelinewidget.h"

#include "appsettings.h"
#include "bookmarkstore.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

RangeTimelineWidget::RangeTimelineWidget(QWidget* parent, Qt::WindowFlags flags)
    : TimelineWidget(parent, flags)
{
    m_fixedHeight = 46;
    m_minimumMargin = 50;
    m_margin = 50;
    m_labelGap = 6;
    m_topBand = 14;
    m_trackHeight = 1;
    m_markerHeight = 24;
    m_handleHeight = 23;
    m_cacheBandHeight = 1;
    m_frameLabelFontSize = 12;
    m_offersRangeBookmarks = false;
    m_ticksOnTrack = true;
    // Kept for subclasses and style; the track itself is painted in Qt::gray.
    m_trackColor = QColor(190, 190, 190);
    setFixedHeight(m_fixedHeight);
    updateLayout();
}

// ---- Mapping -------------------------------------------------------------------------------

int RangeTimelineWidget::positionOfFrame(int frame) const
{
    // Callers must expect offScale for a frame outside the range; it is not a pixel to draw at.
    if (frame < m_rangeStart || frame > m_rangeEnd)
        return offScale;
    // A range of one frame has no length to divide by; that frame sits at the left edge.
    if (m_rangeStart == m_rangeEnd)
        return m_trackRect.x();
    // Multiplied in 64 bits before dividing, so long clips neither overflow nor lose the fraction
    // early. With range 101 to 201 on a 500 pixel track, frame 151 lies 50 * 500 / 100 = 250
    // pixels in.
    const qint64 x =
        (qint64(frame) - m_rangeStart) * trackWidth() / (qint64(m_rangeEnd) - m_rangeStart);
    return static_cast<int>(std::min<qint64>(x + m_trackRect.x(), INT_MAX));
}

// Rounds to the nearest frame and holds positions beyond the track at the range ends. With range
// 101 to 201 on 500 pixels, 252 pixels in gives 50.4 and frame 151, while 253 gives 50.6 and frame
// 152. The two edge tests also keep a zero track width away from the division.
int RangeTimelineWidget::frameAtPosition(const QPoint& pos) const
{
    const int d = pos.x() - m_trackRect.x();
    if (d < 1)
        return m_rangeStart;
    if (d >= trackWidth())
        return m_rangeEnd;
    const qint64 product = (qint64(m_rangeEnd) - m_rangeStart) * d;
    return m_rangeStart + static_cast<int>(std::floor(float(product) / float(trackWidth()) + 0.5f));
}

// ---- Settings-backed slots -----------------------------------------------------------------

void RangeTimelineWidget::setDisplayType(DISPLAY_TYPE type)
{
    if (type != m_displayType) {
        m_displayType = type;
        updateMargin();
        update();
    }
    // Outside the test, so the setting is stored even when the widget already had this type.
    AppSettings::rangeTimelineDisplayType = type;
}

void RangeTimelineWidget::displayFrameBookmarks(bool display)
{
    AppSettings::rangeTimelineShowFrameBookmarks = display;
    update();
}

// Does nothing, as this timeline paints no range bookmarks; no setting is touched either.
void RangeTimelineWidget::displayRangeBookmarks(bool) {}

void RangeTimelineWidget::displayCache(bool display)
{
    AppSettings::rangeTimelineShowCache = display;
    update();
}

void RangeTimelineWidget::updateContextMenu(const QPoint& pos)
{
    // The base goes first, so that the check marks set below from this timeline's own settings
    // have the last word.
    TimelineWidget::updateContextMenu(pos);
    m_positionAtTopAction->setChecked(AppSettings::rangeTimelinePositionAtTop);
    m_frameBookmarksAction->setChecked(AppSettings::rangeTimelineShowFrameBookmarks);
    m_cacheAction->setChecked(AppSettings::rangeTimelineShowCache);
}

// ---- Painting ------------------------------------------------------------------------------

void RangeTimelineWidget::paintEvent(QPaintEvent*)
{
    // Later calls paint over earlier ones, so the current frame covers the hover mark, bookmarks
    // and ticks where they meet.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    drawTrack(painter);
    drawFrameTicks(painter, m_rangeStart, m_rangeEnd);
    drawFrameBookmarks(painter);
    drawHoverFrame(painter);
    drawCurrentFrame(painter);
    drawRangeLabels(painter);
}

void RangeTimelineWidget::drawTrack(QPainter& painter)
{
    const int left = m_trackRect.x();
    const int y = m_trackRect.y();
    painter.fillRect(QRect(left, y, trackWidth(), 1), Qt::gray);

    if (AppSettings::rangeTimelineShowCache && m_cachedEnd > m_cachedStart) {
        // Cut to the visible range: frames 50 to 150 cached with range 101 to 201 colour the track
        // from 101 to 150.
        const int s = std::max(m_cachedStart, m_rangeStart);
        const int e = std::min(m_rangeEnd, m_cachedEnd);
        // A cached span wholly before or after the range shows nothing; without
        // this check both ends would fall back to the track's edges and the
        // whole range would look cached.
        if (s <= e) {
            int x1 = positionOfFrame(s);
            int x2 = positionOfFrame(e);
            if (x1 == offScale)
                x1 = left;
            if (x2 == offScale)
                x2 = left + trackWidth();
            if (x2 > x1)
                painter.fillRect(QRect(x1, y, x2 - x1, 1), m_cacheColor);
        }
    }

    painter.fillRect(m_leftRangeStop, m_rangeStopColor);
    painter.fillRect(m_rightRangeStop, m_rangeStopColor);
}

void RangeTimelineWidget::drawFrameBookmarks(QPainter& painter)
{
    // The range order matters to the loop below: with start after end, the first iterator could
    // lie beyond the last one and the loop would never meet it.
    if (!AppSettings::rangeTimelineShowFrameBookmarks || !m_bookmarks || m_rangeStart > m_rangeEnd)
        return;
    painter.setPen(m_bookmarkColor);
    const QMap<int, int>& frames = m_bookmarks->frameBookmarks();
    bool drawnAny = false;
    int lastX = 0;
    // Only the bookmarks inside the range have a place on this track.
    const auto last = frames.upperBound(m_rangeEnd);
    for (auto it = frames.lowerBound(m_rangeStart); it != last; ++it) {
        const int x = positionOfFrame(it.key());
        // Bookmarks come in frame order, so those sharing a pixel column are neighbours and
        // comparing with the last one drawn is enough. drawnAny is needed because 0 can be a real
        // column.
        if (drawnAny && x == lastX)
            continue;
        painter.fillRect(QRect(x, m_markerY, 1, m_markerHeight), m_bookmarkColor);
        drawBookmarkFlag(painter, x);
        lastX = x;
        drawnAny = true;
    }
}

int RangeTimelineWidget::requiredMargin() const
{
    // Range ends are clip frames, so the clip's last frame gives the longest
    // label; 2 pixels keep it off the widget's edge.
    return widestTextWidth(frameToString(m_frameCount), m_sideLabelFontSize) + m_labelGap + 2;
}

void RangeTimelineWidget::drawRangeLabels(QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(m_sideLabelFontSize);
    painter.setFont(font);
    painter.setPen(m_sideTextColor);
    painter.drawText(m_leftLabelRect, Qt::AlignRight | Qt::AlignVCenter,
                     frameToString(m_rangeStart));
    painter.drawText(m_rightLabelRect, Qt::AlignLeft | Qt::AlignVCenter, frameToString(m_rangeEnd));
}

// ---- Mouse ---------------------------------------------------------------------------------

void RangeTimelineWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->localPos().toPoint();
    trackPointer(pos);
    // The track wins where a label's rectangle overlaps it. The anchor is kept in screen
    // coordinates, which do not depend on where the widget lies.
    if (!isOverTrack(pos) && m_leftLabelRect.contains(pos)) {
        m_draggingStartLabel = true;
        m_dragAnchor = qRound(event->screenPos().x());
    } else if (!isOverTrack(pos) && m_rightLabelRect.contains(pos)) {
        m_draggingEndLabel = true;
        m_dragAnchor = qRound(event->screenPos().x());
    } else {
        // On the track, or in the band beside it above the labels.
        m_scrubbing = true;
        requestFrameAt(pos, false);
    }
}

void RangeTimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->localPos().toPoint();
    trackPointer(pos);
    // With no button down only the hover mark needs repainting. Otherwise the mode chosen at the
    // press holds until release, wherever the pointer goes.
    if (event->buttons() == Qt::NoButton) {
        update();
    } else if (m_scrubbing) {
        requestFrameAt(pos, true);
    } else if (m_draggingStartLabel || m_draggingEndLabel) {
        stepRangeEnd(event);
    }
}

// Turns pointer travel since the anchor into whole frames for the dragged end. Control slows the
// drag to 20 pixels a frame, Shift speeds it up to ten frames a pixel, and both together give the
// normal 2 pixels. At that rate 7 pixels move the end 3 frames, and -7 move it -3.
void RangeTimelineWidget::stepRangeEnd(QMouseEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool control = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    float step = 2.0f; // pixels per frame
    if (control && !shift)
        step = 20.0f;
    else if (shift && !control)
        step = 0.1f;

    const int x = qRound(event->screenPos().x());
    const int dx = x - m_dragAnchor;
    // The anchor stays put here, so slow movements add up until they make a whole frame.
    if (-step < dx && dx < step)
        return;
    // What is left below one frame is dropped with the old anchor.
    const int frames = static_cast<int>(float(dx) / step);
    m_dragAnchor = x;

    if (m_draggingStartLabel) {
        // Sent without clamping: 3 frames to the left of start 2 asks for -1, so the receiver has
        // to limit it. The range goes out before the frame, and a current frame left outside the
        // range is asked to follow the moved end.
        const int start = m_rangeStart + frames;
        emit rangeChangeRequest(start, m_rangeEnd);
        if (start > m_currentFrame)
            emit frameChangeRequest(start, false);
    } else {
        const int end = m_rangeEnd + frames;
        emit rangeChangeRequest(m_rangeStart, end);
        if (end < m_currentFrame)
            emit frameChangeRequest(end, false);
    }
}

void RangeTimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // All three are cleared, whichever the press had set. Releasing another button returns above
    // and leaves a left-button drag running.
    m_scrubbing = false;
    m_draggingStartLabel = false;
    m_draggingEndLabel = false;
    // Ignored, so the release is also offered to the parent widget.
    event->ignore();
}
