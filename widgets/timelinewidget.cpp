/*
 * Draws a clip as a horizontal track with its playback range, cache, bookmarks, ticks and frame
 * markers, and turns mouse and menu input into requests. Frames count from 1;
 * clipPositionOfFrame() maps them to x, and frameAtPosition() maps back. Input does not change the
 * current frame or the range here: signals ask the owner, whose calls to setCurrentFrame() and
 * setRange() store the result and schedule a repaint. Text that changes width goes through
 * updateMargin() to updateLayout(), which places the track and ends by renewing the hit rectangles
 * that the mouse handlers test. Painting and the context menu both read the display options from
 * AppSettings.
 */
#include "timelinewidget.h"

#include "appsettings.h"
#include "bookmarkstore.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Products of a frame number and a pixel width overflow 32 bits for long clips
// (a ten-hour clip at 60 fps is over two million frames), so the mapping is
// done in 64 bits and brought back into int range at the end.
int toInt(qint64 value)
{
    // The cast is defined only for values an int can hold, so the clamp comes first. The result is
    // never INT_MIN itself.
    return static_cast<int>(std::clamp<qint64>(value, INT_MIN + 1, INT_MAX));
}

// Nearest integer, halves rounded up (0.5 -> 1, -0.5 -> 0).
int roundHalfUp(float value)
{
    // A cast alone cuts towards zero; floor goes down, so -1.2 gives floor(-0.7) = -1 and not 0.
    return static_cast<int>(std::floor(value + 0.5f));
}

// Pads to at least two digits: 7 gives "07" and 123 stays "123". Negative values show as "00".
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(std::max<qint64>(value, 0), 2, 10, QLatin1Char('0'));
}

void setPointSize(QPainter& painter, int size)
{
    QFont font = painter.font();
    font.setPointSize(size);
    painter.setFont(font);
}

} // namespace

// The setters fill in the clip's data later; until then the widget is laid out with the members'
// starting values.
TimelineWidget::TimelineWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setMinimumWidth(400);
    // updateLayout() at the end of the constructor reads height(), so the height has to be fixed
    // before it.
    setFixedHeight(m_fixedHeight);
    // Without tracking, Qt reports moves only while a button is held, and the hover branch of
    // mouseMoveEvent() would not run.
    setMouseTracking(true);

    // The two range actions carry their target frame in data(), which updateContextMenu() fills in
    // each time the menu opens.
    m_rangeStartAction = new QAction(tr("Range Start to Current"), this);
    m_rangeEndAction = new QAction(tr("Range End to Current"), this);
    m_resetRangeAction = new QAction(tr("Reset Playback Range"), this);
    m_frameNumbersAction = new QAction(tr("Frame Numbers"), this);
    m_timeCodeAction = new QAction(tr("Time Code"), this);
    m_secondsAction = new QAction(tr("Seconds"), this);
    m_sourceFramesAction = new QAction(tr("Source Frame Numbers"), this);
    m_positionAtTopAction = new QAction(tr("Position Timeline at Top"), this);
    m_frameBookmarksAction = new QAction(tr("Frame Bookmarks"), this);
    m_rangeBookmarksAction = new QAction(tr("Range Bookmarks"), this);
    m_cacheAction = new QAction(tr("Cache"), this);
    for (QAction* action :
         {m_frameNumbersAction, m_timeCodeAction, m_secondsAction, m_sourceFramesAction,
          m_positionAtTopAction, m_frameBookmarksAction, m_rangeBookmarksAction, m_cacheAction}) {
        // A checkable action passes its new state with triggered(bool); the display slots and
        // setPositionAtTop() take that as their argument.
        action->setCheckable(true);
    }

    connect(m_rangeStartAction, &QAction::triggered, this,
            &TimelineWidget::setRangeStartFromAction);
    connect(m_rangeEndAction, &QAction::triggered, this, &TimelineWidget::setRangeEndFromAction);
    connect(m_resetRangeAction, &QAction::triggered, this, &TimelineWidget::resetRange);
    for (QAction* action :
         {m_frameNumbersAction, m_timeCodeAction, m_secondsAction, m_sourceFramesAction}) {
        // The four display types share the slot without arguments, which tells them apart by
        // sender(); qOverload picks it from the two overloads.
        connect(action, &QAction::triggered, this, qOverload<>(&TimelineWidget::setDisplayType));
    }
    connect(m_positionAtTopAction, &QAction::triggered, this, &TimelineWidget::setPositionAtTop);
    connect(m_frameBookmarksAction, &QAction::triggered, this,
            &TimelineWidget::displayFrameBookmarks);
    connect(m_rangeBookmarksAction, &QAction::triggered, this,
            &TimelineWidget::displayRangeBookmarks);
    connect(m_cacheAction, &QAction::triggered, this, &TimelineWidget::displayCache);

    // With this policy Qt emits customContextMenuRequested instead of calling contextMenuEvent(),
    // so the connection below is what opens the menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TimelineWidget::contextMenu);

    // Uses the margin's starting value. The text is first measured when a setter or a font change
    // calls updateMargin().
    updateLayout();
}

// ---- Setters -------------------------------------------------------------------------------

void TimelineWidget::setCurrentFrame(int frame)
{
    if (frame == m_currentFrame)
        return;
    // dragRange() takes its step as the difference from this value, so a frame request has to be
    // answered here before the next mouse move, or the same step is applied twice.
    m_currentFrame = frame;
    update();
}

void TimelineWidget::setRange(int start, int end)
{
    if (start == m_rangeStart && end == m_rangeEnd)
        return;
    m_rangeStart = start;
    m_rangeEnd = end;
    // The handles sit at the range's ends, so the areas that react to the mouse must move with
    // them.
    updateHitRects();
    update();
}

void TimelineWidget::setCachedRange(int start, int end)
{
    if (start == m_cachedStart && end == m_cachedEnd)
        return;
    // Stored as given; drawPlaybackRange() cuts it to the clip. Nothing can be grabbed on the
    // cache band, so no hit area changes.
    m_cachedStart = start;
    m_cachedEnd = end;
    update();
}

void TimelineWidget::setFrameCount(int count)
{
    if (count == m_frameCount)
        return;
    m_frameCount = count;
    // The count is part of the length label, so more digits can widen the margin. updateMargin()
    // redoes the layout only if the margin really changes, so it does not replace the call below.
    updateMargin();
    // The owner sets the range before the count when a clip is loaded; without
    // this the hit areas would keep the previous clip's mapping until the next
    // range change or resize.
    updateHitRects();
    update();
}

void TimelineWidget::setFrameRate(double fps)
{
    if (fps == m_frameRate)
        return;
    m_frameRate = fps;
    // In seconds and time code the length label is computed from the rate, and a first valid rate
    // turns an empty label into a visible one.
    updateMargin();
    update();
}

void TimelineWidget::setActualFrameRate(double fps)
{
    if (fps == m_actualFrameRate)
        return;
    m_actualFrameRate = fps;
    update();
}

void TimelineWidget::setSpeedMultiplier(double multiplier)
{
    if (multiplier == m_speedMultiplier)
        return;
    m_speedMultiplier = multiplier;
    update();
}

void TimelineWidget::setFirstSourceFrame(int number)
{
    if (number == m_firstSourceFrame)
        return;
    m_firstSourceFrame = number;
    // The length label here does not use this number, but requiredMargin() is virtual and an
    // override may measure labels that do.
    updateMargin();
    update();
}

void TimelineWidget::setBookmarks(const BookmarkStore* bookmarks)
{
    if (bookmarks == m_bookmarks)
        return;
    // Only the pointer is kept, so the store must outlive its use here; null means no bookmarks. A
    // change inside the same store schedules no repaint through this setter.
    m_bookmarks = bookmarks;
    update();
}

// ---- Labels and mapping ------------------------------------------------------------------

QString TimelineWidget::frameToString(int frame) const
{
    // Written as a negation so that NaN is caught along with zero and negative rates. The empty
    // result applies to every display type, plain frame numbers included.
    if (!(m_frameRate > 0.0))
        return QString();

    switch (m_displayType) {
    case SECONDS:
        // Frame 1 is time zero: at 25 frames per second, frame 26 reads "1.00".
        return QString::number((frame - 1) / m_frameRate, 'f', 2);
    case TIME_CODE: {
        // Infinity passes the check for a positive rate, but llround() has no defined result for
        // it.
        if (!std::isfinite(m_frameRate))
            return QString();
        // Time code counts whole frames per second. At 29.97 the rate becomes 30, so frame 1801
        // has n = 1800 and reads "01:00:00", with no frame numbers dropped.
        const qint64 rate = std::llround(m_frameRate);
        // A positive rate below 0.5 rounds to no frames per second at all.
        if (rate <= 0)
            return QString();
        // Frames elapsed since frame 1. For frame 0 this is -1, which the divisions and
        // twoDigits() turn into "00:00:00".
        const qint64 n = qint64(frame) - 1;
        const qint64 hours = n / (rate * 3600);
        const qint64 minutes = (n / (rate * 60)) % 60;
        const qint64 seconds = (n / rate) % 60;
        const qint64 frames = n % rate;
        QString text;
        // Hours appear only once they are reached: at 25 frames per second, frame 90001 has n =
        // 90000 and reads "01:00:00:00".
        if (hours > 0)
            text += twoDigits(hours) + QLatin1Char(':');
        text += twoDigits(minutes) + QLatin1Char(':');
        text += twoDigits(seconds) + QLatin1Char(':');
        text += twoDigits(frames);
        return text;
    }
    case SOURCE_FRAME_NUMBERS:
        // Frame 1 shows m_firstSourceFrame itself. The sum is made in 64 bits, so a large source
        // number cannot overflow it.
        return QString::number(qint64(frame) - 1 + m_firstSourceFrame);
    case FRAME_NUMBERS:
    default:
        return QString::number(frame);
    }
}

// Spreads frame 1 to the last frame from the track's left edge to left + trackWidth(). With a
// width of 1000 and 101 frames, frame 51 lies at 50 * 1000 / 100 = 500 pixels from the left.
int TimelineWidget::clipPositionOfFrame(int frame) const
{
    const int left = m_trackRect.x();
    // With a single frame the divisor below would be zero.
    if (m_frameCount == 1)
        return left;
    // A count of 0 (no media yet) divides by -1: a meaningless but harmless x.
    return toInt((qint64(frame) - 1) * trackWidth() / (m_frameCount - 1) + left);
}

// The mapping that subclasses may replace. Markers, ticks, bookmarks and the cache band use it,
// while rangeStartX() and rangeEndX() call clipPositionOfFrame() directly and stay on the scale of
// the whole clip.
int TimelineWidget::positionOfFrame(int frame) const
{
    return clipPositionOfFrame(frame);
}

// The inverse of clipPositionOfFrame(), rounded to the nearest frame. With a width of 1000 and 101
// frames, 504 pixels from the left give 50.4, rounded to 50, so frame 51. Points beside the track
// give the first or last frame, so a drag may run past the ends.
int TimelineWidget::frameAtPosition(const QPoint& pos) const
{
    const int d = pos.x() - m_trackRect.x();
    if (d < 1)
        return 1;
    // Also catches a track of no width, since d is at least 1 here; the division below then never
    // sees zero.
    if (d >= trackWidth())
        return m_frameCount;
    const qint64 product = (qint64(m_frameCount) - 1) * d;
    return roundHalfUp(float(product) / float(trackWidth())) + 1;
}

bool TimelineWidget::isOverTrack(const QPoint& pos) const
{
    // The track counts as wider by one label gap on each side, so that its end frames are easy to
    // hit. Both bounds are inclusive, hence the -1 on the right.
    const int left = m_trackRect.x() - m_labelGap;
    const int right = m_trackRect.x() + trackWidth() + m_labelGap - 1;
    return pos.x() >= left && pos.x() <= right && pos.y() >= 0 && pos.y() < height();
}

bool TimelineWidget::isFrameBookmark(int frame) const
{
    return m_bookmarks && m_bookmarks->isFrameBookmark(frame);
}

int TimelineWidget::rangeStartX() const
{
    if (m_frameCount == 1)
        return m_trackRect.x();
    return clipPositionOfFrame(std::max(m_rangeStart, 1));
}

int TimelineWidget::rangeEndX() const
{
    // On a one-frame clip both ends would map to the same x. Here the end goes to the far side of
    // the track, so the range fills it.
    if (m_frameCount == 1)
        return m_trackRect.x() + trackWidth();
    return clipPositionOfFrame(std::min(m_rangeEnd, m_frameCount));
}

// ---- Geometry ------------------------------------------------------------------------------

int TimelineWidget::verticalCentre(int h) const
{
    // Centres an item of height h in the area below the top band: with a band of 20 and a widget
    // height of 60, an item of height 10 starts at 20 + 15 = 35.
    return static_cast<int>(m_topBand + (height() - m_topBand - h) * 0.5f);
}

// Derives the fixed geometry from the widget's size, the margin and the item heights. It has to
// run again after a change to any of these, or painting and hit testing use old positions.
void TimelineWidget::updateLayout()
{
    const int w = width();
    const int h = height();
    m_leftLabelRect = QRect(0, m_topBand, m_margin - m_labelGap, h - m_topBand);
    // The margin is taken off on both sides: a width of 800 and a margin of 100 give a track from
    // x = 100 that is 600 wide.
    m_trackRect = QRect(m_margin, verticalCentre(m_trackHeight), w - 2 * m_margin, m_trackHeight);
    m_rightLabelRect = QRect(w - m_margin + m_labelGap, m_topBand, m_margin, h - m_topBand);
    m_rangeBarY = verticalCentre(m_rangeBarHeight);
    m_markerY = verticalCentre(m_markerHeight);
    m_handleY = verticalCentre(m_handleHeight);
    m_cacheBandY = m_trackRect.y() + 3;
    m_leftRangeStop = QRect(m_margin, m_handleY, m_rangeEdgeWidth, m_handleHeight);
    m_rightRangeStop = QRect(w - m_margin, m_handleY, m_rangeEdgeWidth, m_handleHeight);
    // Negative, because it is added to a marker's x to centre the label box on it.
    m_labelBoxOffset = -static_cast<int>(m_labelBoxWidth * 0.5);
    m_tickBottom = m_ticksOnTrack ? m_trackRect.y() - 1 : m_markerY - 1;
    // Comes last, since the hit areas are computed from the track rectangle and the handle's y set
    // above.
    updateHitRects();
}

void TimelineWidget::updateHitRects()
{
    if (m_frameCount < 2)
        return;
    const int xs = rangeStartX();
    const int xe = rangeEndX();
    const int top = m_handleY - 1;
    const int bottom = m_handleY + m_handleHeight;
    // QRect built from two points includes both corners. With xs = 100 and a handle width of 8 the
    // start handle covers x 92 to 101, mostly outside the range, and the end handle mirrors this
    // to the right.
    m_startHandleRect = QRect(QPoint(xs - m_handleWidth, top), QPoint(xs + 1, bottom));
    m_endHandleRect = QRect(QPoint(xe, top), QPoint(xe + m_handleWidth + 1, bottom));
    // Spans both handles as well, so callers must test the handles first to tell an end from the
    // range's body.
    m_rangeRect = QRect(QPoint(xs - m_handleWidth, top), QPoint(xe + m_handleWidth + 1, bottom));
}

void TimelineWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void TimelineWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMargin();
}

// Measures the text as if each digit were the font's widest one, so the width depends on the
// number of digits and not on their values. The margin then does not shift between, say, 1111 and
// 1888 frames.
int TimelineWidget::widestTextWidth(const QString& text, int pointSize) const
{
    QFont f = font();
    f.setPointSize(pointSize);
    const QFontMetrics metrics(f);
    QChar widest = QLatin1Char('0');
    for (char digit = '0'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    }
    QString shape = text;
    for (QChar& c : shape) {
        if (c.isDigit())
            c = widest;
    }
    return metrics.horizontalAdvance(shape);
}

QString TimelineWidget::lengthLabelText() const
{
    const QString length = frameToString(m_frameCount);
    // Without a valid rate there is no label; requiredMargin() then measures an empty text.
    if (length.isEmpty())
        return length;
    // The length is a count, not a position: source numbers do not apply.
    if (m_displayType == SOURCE_FRAME_NUMBERS)
        return tr("%1 frames").arg(m_frameCount);
    if (m_displayType == FRAME_NUMBERS)
        return tr("%1 frames").arg(length);
    if (m_displayType == SECONDS)
        return tr("%1 sec").arg(length);
    return length;
}

int TimelineWidget::requiredMargin() const
{
    // The length label starts one label gap in from the left edge; 2 pixels
    // keep its last glyph off the track.
    return widestTextWidth(lengthLabelText(), m_sideLabelFontSize) + m_labelGap + 2;
}

void TimelineWidget::updateMargin()
{
    // The minimum keeps short labels from shrinking the margin. Callers are the places where the
    // label's text or font can change.
    const int margin = std::max(m_minimumMargin, requiredMargin());
    if (margin == m_margin)
        return;
    m_margin = margin;
    updateLayout();
    update();
}

// ---- Painting ------------------------------------------------------------------------------

void TimelineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Later calls paint over earlier ones, so the order below is the stacking order.
    drawTrack(painter);
    drawFrameTicks(painter, 1, m_frameCount);
    drawPlaybackRange(painter);
    drawRangeBookmarks(painter);
    // Bookmarks under the markers: the current-frame marker stays whole on a
    // bookmarked frame, and the bookmark's flag shows below it.
    drawFrameBookmarks(painter);
    drawHoverFrame(painter);
    drawCurrentFrame(painter);
    drawLengthLabel(painter);
    drawRateLabel(painter);
}

void TimelineWidget::drawTrack(QPainter& painter)
{
    painter.fillRect(m_trackRect, m_trackColor);
}

void TimelineWidget::drawPlaybackRange(QPainter& painter)
{
    // This pen outlines the rounded handles further down; fillRect() does not use it.
    painter.setPen(QPen(m_highlightColor, 2));
    const int xs = rangeStartX();
    const int xe = rangeEndX();
    // The highlight is drawn first and one pixel taller above and below, so the bar painted over
    // it leaves a thin outline.
    if (m_overRange && !m_overStartHandle && !m_overEndHandle) {
        painter.fillRect(QRect(xs, m_rangeBarY - 1, xe - xs, m_rangeBarHeight + 2),
                         m_highlightColor);
    }
    painter.fillRect(QRect(xs, m_rangeBarY, xe - xs, m_rangeBarHeight), m_rangeColor);

    if (AppSettings::timelineShowCache) {
        // The cached range is cut to the clip before mapping. An empty or reversed result fails
        // the x2 > x1 test and draws nothing.
        const int x1 = positionOfFrame(std::max(m_cachedStart, 1));
        const int x2 = positionOfFrame(std::min(m_frameCount, m_cachedEnd));
        if (x2 > x1)
            painter.fillRect(QRect(x1, m_cacheBandY, x2 - x1, m_cacheBandHeight), m_cacheColor);
    }

    // The edges are drawn after the cache band, which could otherwise cover them.
    painter.fillRect(QRect(xs, m_handleY, m_rangeEdgeWidth, m_handleHeight), m_rangeColor);
    painter.fillRect(QRect(xe, m_handleY, m_rangeEdgeWidth, m_handleHeight), m_rangeColor);

    // Handles are drawn only while the pointer is over them or the range.
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    // The handles lie outside the range, the start one ending at the left edge bar and the end one
    // starting just inside the right bar, in line with the areas from updateHitRects().
    const QRectF startHandle(xs + 1 - m_handleWidth, m_handleY, m_handleWidth, m_handleHeight);
    const QRectF endHandle(xe + 1, m_handleY, m_handleWidth, m_handleHeight);
    if (m_overStartHandle) {
        painter.drawRoundedRect(startHandle, 1.0, 1.0);
    } else if (m_overEndHandle) {
        painter.drawRoundedRect(endHandle, 1.0, 1.0);
    } else if (m_overRange) {
        painter.drawRoundedRect(startHandle, 1.0, 1.0);
        painter.drawRoundedRect(endHandle, 1.0, 1.0);
    }
}

void TimelineWidget::drawRangeBookmarks(QPainter& painter)
{
    if (!AppSettings::timelineShowRangeBookmarks || !m_bookmarks)
        return;
    // The track's bottom row; at two pixels high, the line also takes the row below the track.
    const int y = m_trackRect.y() + m_trackHeight - 1;
    for (const RangeBookmark& bookmark : m_bookmarks->rangeBookmarks()) {
        // Bookmarks outside the clip stay in the store but have no place here.
        const int first = std::max(std::min(bookmark.start, bookmark.end), 1);
        const int last = std::min(std::max(bookmark.start, bookmark.end), m_frameCount);
        // True for a bookmark wholly outside the clip: 300 to 400 in a clip of 250 frames gives
        // first = 300 and last = 250.
        if (first > last)
            continue;
        const int x1 = positionOfFrame(first);
        const int x2 = positionOfFrame(last);
        painter.fillRect(QRect(x1, y, x2 - x1, 2), m_rangeBookmarkColor);
    }
}

void TimelineWidget::drawHoverFrame(QPainter& painter)
{
    // A drag can carry the pointer outside the widget without clearing m_pointerInside, so the
    // position is checked too.
    if (!m_pointerInside || !rect().contains(m_pointerPos))
        return;
    // While the left button is held the current-frame marker follows the
    // pointer, and a second marker would only flicker beside it.
    if (QGuiApplication::mouseButtons() == Qt::LeftButton)
        return;
    const int frame = frameAtPosition(m_pointerPos);
    // Mapped back from the frame, so the marker snaps to where that frame is drawn and does not
    // sit at the raw pointer position.
    const int x = positionOfFrame(frame);
    if (x == offScale)
        return;
    const QColor color = isFrameBookmark(frame) ? m_bookmarkColor : m_hoverColor;
    painter.fillRect(QRect(x, m_markerY, m_markerWidth, m_markerHeight), color);
    // On the current frame its own label says it all.
    if (frame == m_currentFrame)
        return;
    setPointSize(painter, m_frameLabelFontSize);
    const QString text = frameToString(frame);
    QRect box = frameLabelRect(x, text);
    const int xc = positionOfFrame(m_currentFrame);
    if (xc != offScale) {
        // Near the playhead the two labels would overlap: the hover label steps
        // aside, to the pointer's side, or to the other side at a widget edge.
        const QRect current = frameLabelRect(xc, frameToString(m_currentFrame));
        const int gap = 6;
        // Widened by the gap, so labels closer than 6 pixels count as overlapping even if they do
        // not touch.
        if (box.adjusted(-gap, 0, gap, 0).intersects(current)) {
            QRect right = box;
            // right() is the last pixel inside the rectangle, so a label ending at 110 puts the
            // next one at 117, with 111 to 116 left free.
            right.moveLeft(current.right() + 1 + gap);
            QRect left = box;
            left.moveRight(current.left() - 1 - gap);
            const bool rightFits = right.right() < width();
            const bool leftFits = left.left() >= 0;
            // Right is taken when the pointer is at or right of the playhead and there is room, or
            // when the left side has no room; if neither side fits, the label goes right.
            box = (x >= xc && rightFits) || !leftFits ? right : left;
        }
    }
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
}

// A box as wide as the text itself plus 2 pixels, used for the overlap test. The font size must
// match the one the labels are painted with, or the test is off.
QRect TimelineWidget::frameLabelRect(int x, const QString& text) const
{
    QFont f = font();
    f.setPointSize(m_frameLabelFontSize);
    const int w = QFontMetrics(f).horizontalAdvance(text) + 2;
    return QRect(x - w / 2, 0, w, m_topBand);
}

void TimelineWidget::drawCurrentFrame(QPainter& painter)
{
    const bool bookmarked = isFrameBookmark(m_currentFrame);
    const int x = positionOfFrame(m_currentFrame);
    if (x == offScale)
        return;
    // The marker keeps its own colour on a bookmarked frame; the label and the
    // bookmark's flag below say that the frame is bookmarked.
    painter.fillRect(QRect(x, m_markerY, m_markerWidth, m_markerHeight), m_markerColor);
    setPointSize(painter, m_frameLabelFontSize);
    painter.setPen(bookmarked ? m_bookmarkColor : m_labelColor);
    painter.drawText(QRect(x + m_labelBoxOffset, 0, m_labelBoxWidth, m_topBand), Qt::AlignCenter,
                     frameToString(m_currentFrame));
}

void TimelineWidget::drawFrameBookmarks(QPainter& painter)
{
    if (!AppSettings::timelineShowFrameBookmarks || !m_bookmarks)
        return;
    painter.setPen(m_bookmarkColor);
    // Needed beside lastX because 0 is a possible position for a real marker.
    bool drawnAny = false;
    int lastX = 0;
    // The map is sorted by frame, so bookmarks that share a pixel follow one another and comparing
    // with the last x is enough.
    const QMap<int, int>& frames = m_bookmarks->frameBookmarks();
    // Only frames of the clip are drawn: one far beyond it (2147483647 in a
    // hand-made file) would put its marker outside any rectangle an int holds.
    const auto end = frames.upperBound(m_frameCount);
    // With a frame count of 0 both bounds point to the same entry, so the loop does not run.
    for (auto it = frames.lowerBound(1); it != end; ++it) {
        const int x = positionOfFrame(it.key());
        // Several bookmarks on one pixel make one marker.
        if (drawnAny && x == lastX)
            continue;
        painter.fillRect(QRect(x, m_markerY, 1, m_markerHeight), m_bookmarkColor);
        drawBookmarkFlag(painter, x);
        lastX = x;
        drawnAny = true;
    }
}

void TimelineWidget::drawBookmarkFlag(QPainter& painter, int x)
{
    // Rows of 1, 3 and 5 pixels, the point touching the marker's foot.
    const int top = m_markerY + m_markerHeight;
    for (int row = 0; row < 3; ++row)
        painter.fillRect(QRect(x - row, top + row, 2 * row + 1, 1), m_bookmarkColor);
}

void TimelineWidget::drawFrameTicks(QPainter& painter, int firstFrame, int lastFrame)
{
    const int span = lastFrame - firstFrame;
    // Guards the division below and leaves clips of fewer than two frames without ticks.
    if (span <= 0 || trackWidth() <= 0)
        return;
    const double frameSpacing = double(trackWidth()) / span;
    // Seconds as the time code counts them (29.97 frames per second as 30).
    const qint64 rate =
        m_frameRate > 0.0 && std::isfinite(m_frameRate) ? std::llround(m_frameRate) : 0;
    // Ticks of both lengths share the bottom row m_tickBottom and grow upwards from it. Frames
    // without a position are skipped.
    const auto tick = [&](int frame, int length) {
        const int x = positionOfFrame(frame);
        if (x != offScale)
            painter.fillRect(QRect(x, m_tickBottom - length + 1, 1, length), m_tickColor);
    };
    const int frameTick = 2;
    const int secondTick = 4;
    // Frame ticks are drawn only if they are far enough apart, otherwise ticks for seconds,
    // otherwise none. This also keeps a long clip from looping over all its frames. Seconds begin
    // at frames 1, 1 + rate and so on, hence the test on frame - 1.
    if (frameSpacing >= minimumTickSpacing) {
        for (int frame = firstFrame; frame <= lastFrame; ++frame)
            tick(frame, rate > 0 && (frame - 1) % rate == 0 ? secondTick : frameTick);
    } else if (rate > 0 && frameSpacing * rate >= minimumTickSpacing) {
        // The first frame of each second in the span.
        qint64 frame = ((qint64(firstFrame) - 1 + rate - 1) / rate) * rate + 1;
        // The start is rounded up to a whole second: from frame 30 at a rate of 25, (29 + 24) / 25
        // = 2 gives frame 51. The 64-bit counter cannot wrap when a step passes the last frame.
        for (; frame <= lastFrame; frame += rate)
            tick(int(frame), secondTick);
    }
}

void TimelineWidget::drawLengthLabel(QPainter& painter)
{
    // The same text that requiredMargin() measures, so the margin has room for it.
    const QString text = lengthLabelText();
    setPointSize(painter, m_sideLabelFontSize);
    painter.setPen(m_sideTextColor);
    painter.drawText(QRect(m_labelGap, m_topBand + 2, m_margin - m_labelGap, height() - m_topBand),
                     Qt::AlignLeft, text);
}

void TimelineWidget::drawRateLabel(QPainter& painter)
{
    setPointSize(painter, m_sideLabelFontSize);
    painter.setPen(m_sideTextColor);
    const int x = width() - m_margin + m_labelGap;
    const int y = m_topBand + 2;
    const int h = height() - m_topBand;
    painter.drawText(QRect(x, y, m_margin, h), Qt::AlignLeft, QString::number(m_frameRate, 'f', 2));
    // The columns are shares of the margin, so they spread as it grows: a margin of 100 puts the
    // second at 36 and the unit at 65. At any speed but 1 the multiplier takes the place of the
    // measured rate and the unit.
    const QRect second(x + static_cast<int>(m_margin * 0.36), y, m_margin, h);
    if (m_speedMultiplier == 1.0) {
        painter.drawText(second, Qt::AlignLeft, QString::number(m_actualFrameRate, 'f', 1));
        painter.drawText(QRect(x + static_cast<int>(m_margin * 0.65), y, m_margin, h),
                         Qt::AlignLeft, QStringLiteral("fps"));
    } else {
        painter.setPen(m_labelColor);
        painter.drawText(second, Qt::AlignLeft,
                         QString::number(m_speedMultiplier, 'f', 2) + QLatin1Char('x'));
    }
}

// ---- Mouse ---------------------------------------------------------------------------------

void TimelineWidget::trackPointer(const QPoint& pos)
{
    // drawHoverFrame() reads both values at the next repaint; leaving the widget or closing the
    // menu clears the flag.
    m_pointerInside = true;
    m_pointerPos = pos;
}

void TimelineWidget::requestFrameAt(const QPoint& pos, bool audioScrub)
{
    emit frameChangeRequest(frameAtPosition(pos), audioScrub);
}

void TimelineWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->localPos().toPoint();
    trackPointer(pos);
    // A range that covers the whole clip has no room to move, so a press inside it scrubs instead.
    const bool wholeClip = m_rangeStart == 1 && m_rangeEnd == m_frameCount;
    if (m_startHandleRect.contains(pos)) {
        m_draggingStart = true;
        // Moves the current frame to the grabbed end first, so that the first step in dragRange()
        // is measured from that end and the range does not jump.
        emit frameChangeRequest(m_rangeStart, false);
    } else if (m_endHandleRect.contains(pos)) {
        m_draggingEnd = true;
        emit frameChangeRequest(m_rangeEnd, false);
    } else if (!wholeClip && m_rangeRect.contains(pos)) {
        m_draggingRange = true;
        // The length to return to after the range was pushed against an end of the clip and
        // shortened.
        m_savedRangeLength = m_rangeEnd - m_rangeStart;
        requestFrameAt(pos, false);
    } else {
        m_scrubbing = true;
        requestFrameAt(pos, false);
    }
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->localPos().toPoint();
    trackPointer(pos);
    // The hover flags change only while no button is held, so a drag keeps the highlight it began
    // with.
    if (event->buttons() == Qt::NoButton) {
        const bool wholeClip = m_rangeStart == 1 && m_rangeEnd == m_frameCount;
        m_overRange = !wholeClip && m_rangeRect.contains(pos);
        m_overStartHandle = m_startHandleRect.contains(pos);
        m_overEndHandle = m_endHandleRect.contains(pos);
        // The hover marker follows the pointer, so repaint on every move.
        update();
    } else if (event->buttons() == Qt::LeftButton) {
        // The press set one of these flags, and it decides the whole drag even when the pointer
        // leaves the handle. Moving the range or scrubbing asks for audio; dragging a single end
        // does not.
        if (m_draggingStart)
            dragRange(pos, true, false, false);
        else if (m_draggingEnd)
            dragRange(pos, false, true, false);
        else if (m_draggingRange)
            dragRange(pos, true, true, true);
        else if (m_scrubbing)
            requestFrameAt(pos, true);
    } else {
        QWidget::mouseMoveEvent(event);
    }
}

void TimelineWidget::dragRange(const QPoint& pos, bool moveStart, bool moveEnd, bool audioScrub)
{
    // The receiver of the previous request has already made the frame under
    // the pointer the current frame, so the difference is this move's step.
    const int frame = frameAtPosition(pos);
    // With the current frame at 50 and the pointer at frame 60, the chosen ends move by 10.
    const int delta = frame - m_currentFrame;
    int start = m_rangeStart + (moveStart ? delta : 0);
    if (start < 1)
        start = 1;
    int end = m_rangeEnd + (moveEnd ? delta : 0);
    if (end > m_frameCount)
        end = m_frameCount;

    if (moveStart && moveEnd) {
        const int length = end - start;
        const int saved = m_savedRangeLength;
        // The range was shortened at an end of the clip and now touches neither. In a clip of 100
        // frames, 80 to 90 pushed right by 15 becomes 95 to 100; 8 back gives 87 to 92, and the
        // end is moved to 97 to restore the length of 10.
        if (start != 1 && length < saved && end != m_frameCount) {
            // Off both ends of the clip again: grow back to the length at the press.
            if (m_squeezedAtStart) {
                // Squeezed at the start, the range regrows towards the left. If 5 to 15 was pushed
                // to 1 to 5, a move right by 9 gives 10 to 14, and the start is set to 14 - 10 =
                // 4; a move by 6 ends at 11 and the start stays at 1.
                const int s = std::max(m_rangeEnd - saved, 1);
                start = (end - s > saved) ? end - saved : s;
            } else {
                end = std::min(start + saved, m_frameCount);
            }
        } else if (length < saved) {
            // Remembers which end of the clip shortened the range, since that decides which end of
            // the range regrows later.
            m_squeezedAtStart = (start == 1);
        }
    }

    // Neither request is applied here; the next move starts from whatever the owner has stored
    // through setRange() and setCurrentFrame() by then.
    emit rangeChangeRequest(start, end);
    emit frameChangeRequest(frame, audioScrub);
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // All four are cleared without asking which drag was active, so none can carry over into the
    // next press.
    m_scrubbing = false;
    m_draggingRange = false;
    m_draggingStart = false;
    m_draggingEnd = false;
    // The window ends its scrub on the release, so let the event reach it.
    event->ignore();
}

void TimelineWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_overRange = false;
    m_pointerInside = false;
    update();
}

// ---- Slots and context menu ----------------------------------------------------------------

void TimelineWidget::setDisplayType(DISPLAY_TYPE type)
{
    if (type != m_displayType) {
        m_displayType = type;
        updateMargin();
        update();
    }
    // Written even if the type is unchanged, so the setting always matches the type last asked
    // for.
    AppSettings::timelineDisplayType = type;
}

void TimelineWidget::setDisplayType()
{
    // sender() is valid only while a signal is being delivered; in a direct call it is null,
    // matches no action and leaves the type alone.
    const QObject* action = sender();
    if (action == m_frameNumbersAction)
        setDisplayType(FRAME_NUMBERS);
    else if (action == m_timeCodeAction)
        setDisplayType(TIME_CODE);
    else if (action == m_secondsAction)
        setDisplayType(SECONDS);
    else if (action == m_sourceFramesAction)
        setDisplayType(SOURCE_FRAME_NUMBERS);
}

void TimelineWidget::setPositionAtTop(bool top)
{
    emit positionChangeRequest(top);
}

void TimelineWidget::displayFrameBookmarks(bool display)
{
    // The setting takes effect when drawFrameBookmarks() reads it; update() repaints this widget
    // only.
    AppSettings::timelineShowFrameBookmarks = display;
    update();
}

void TimelineWidget::displayRangeBookmarks(bool display)
{
    AppSettings::timelineShowRangeBookmarks = display;
    update();
}

void TimelineWidget::displayCache(bool display)
{
    AppSettings::timelineShowCache = display;
    update();
}

void TimelineWidget::setRangeStartFromAction()
{
    // The frame was fixed when the menu opened, so it stays right even if playback moves the
    // current frame while the menu is up.
    emit rangeChangeRequest(m_rangeStartAction->data().toInt(), m_rangeEnd);
}

void TimelineWidget::setRangeEndFromAction()
{
    emit rangeChangeRequest(m_rangeStart, m_rangeEndAction->data().toInt());
}

void TimelineWidget::resetRange()
{
    emit rangeChangeRequest(1, m_frameCount);
}

void TimelineWidget::updateContextMenu(const QPoint& pos)
{
    // setChecked() does not emit triggered, so no slot runs here. Clicking the type already in use
    // unticks its action, and this puts the tick back the next time the menu opens.
    m_frameNumbersAction->setChecked(m_displayType == FRAME_NUMBERS);
    m_timeCodeAction->setChecked(m_displayType == TIME_CODE);
    m_secondsAction->setChecked(m_displayType == SECONDS);
    m_sourceFramesAction->setChecked(m_displayType == SOURCE_FRAME_NUMBERS);

    // Where the current frame's marker is drawn (off scale: nowhere).
    const int xc = positionOfFrame(m_currentFrame);
    const int frame = frameAtPosition(pos);
    // On a long clip one pixel spans many frames (100 with 100001 frames on 1000 pixels), so
    // hitting the current one exactly would be luck; 6 pixels to either side count as it. The
    // frame comparison below covers short clips, where a frame is wider than that.
    const bool nearCurrent = xc != offScale && pos.x() >= xc - 6 && pos.x() <= xc + 6;
    if (nearCurrent || frame == m_currentFrame) {
        m_rangeStartAction->setText(tr("Range Start to Current"));
        m_rangeEndAction->setText(tr("Range End to Current"));
        m_rangeStartAction->setData(m_currentFrame);
        m_rangeEndAction->setData(m_currentFrame);
    } else {
        const QString label = frameToString(frame);
        m_rangeStartAction->setText(tr("Range Start to ") + label);
        m_rangeEndAction->setText(tr("Range End to ") + label);
        // The number travels in data() because the label may be a time code or seconds, which
        // cannot be turned back into a frame reliably.
        m_rangeStartAction->setData(frame);
        m_rangeEndAction->setData(frame);
    }

    m_positionAtTopAction->setChecked(AppSettings::timelinePositionAtTop);
    m_frameBookmarksAction->setChecked(AppSettings::timelineShowFrameBookmarks);
    m_rangeBookmarksAction->setChecked(AppSettings::timelineShowRangeBookmarks);
    m_cacheAction->setChecked(AppSettings::timelineShowCache);
}

void TimelineWidget::contextMenu(const QPoint& pos)
{
    // Must come before exec(), since it gives the range actions their frames and labels for this
    // position.
    updateContextMenu(pos);

    // The menu lives only for this call; the actions belong to the widget, so they and their
    // connections remain for the next opening.
    QMenu menu(this);
    menu.addAction(m_rangeStartAction);
    menu.addAction(m_rangeEndAction);
    menu.addAction(m_resetRangeAction);
    menu.addSeparator();
    menu.addAction(m_frameNumbersAction);
    menu.addAction(m_timeCodeAction);
    menu.addAction(m_secondsAction);
    menu.addAction(m_sourceFramesAction);
    menu.addSeparator();
    QMenu* display = menu.addMenu(QStringLiteral("Display"));
    display->addAction(m_positionAtTopAction);
    display->addSeparator();
    display->addAction(m_frameBookmarksAction);
    if (m_offersRangeBookmarks)
        display->addAction(m_rangeBookmarksAction);
    display->addAction(m_cacheAction);
    // Blocks until the menu closes; the slot of a chosen action has run by the time it returns.
    menu.exec(mapToGlobal(pos));
    // The pointer is wherever the menu left it, and no leave event reported
    // that it went: the hover marker waits for the next move over the widget.
    m_pointerInside = false;
    m_overRange = m_overStartHandle = m_overEndHandle = false;
    update();
}
