// Where this fits: docs/architecture.md
#pragma once

#include "displaytype.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

class BookmarkStore;
class QAction;
class QPainter;

// The strip that shows the whole clip as a track: current frame, playback
// range, cached frames, frame and range bookmarks, length and frame rate.
//
// The widget holds no media. It never changes anything itself: a press, a drag
// or a menu choice becomes a request signal, which the owner carries out and
// reflects back through the setters (each repaints only when its value changed).
// Frames run from 1 to the frame count; x coordinates are widget pixels.
//
// The display options (label type, which layers are drawn) live in AppSettings
// and are read at paint time and written when toggled. GUI thread only.
//
// RangeTimelineWidget derives from this class: it changes the geometry
// constants and colours (protected fields) and overrides the mapping, some of
// the layers and the input handlers.
class TimelineWidget : public QWidget
{
    Q_OBJECT

public:
    // Returned by positionOfFrame() for a frame that has no place on the track.
    static constexpr int offScale = -999999;

    explicit TimelineWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setCurrentFrame(int frame);
    // Rects for hit testing are recomputed here (and on resize) once the frame
    // count is at least 2.
    void setRange(int start, int end);
    // First and last cached frame; -1, -1 when nothing is cached.
    void setCachedRange(int start, int end);
    void setFrameCount(int count);
    void setFrameRate(double fps);
    // The source number of frame 1 (an image sequence's first file number);
    // frame f has the source number f - 1 + number. 1 for a movie.
    void setFirstSourceFrame(int number);
    int firstSourceFrame() const { return m_firstSourceFrame; }
    // Measured playback rate, shown beside the nominal rate at speed 1.0.
    void setActualFrameRate(double fps);
    // Playback speed; shown instead of the measured rate when not 1.0.
    void setSpeedMultiplier(double multiplier);
    // Not owned; the owner keeps the store alive for the widget's lifetime. While
    // it is null no bookmarks are drawn and no frame counts as bookmarked.
    void setBookmarks(const BookmarkStore* bookmarks);
    const BookmarkStore* bookmarks() const { return m_bookmarks; }

    int currentFrame() const { return m_currentFrame; }
    int rangeStart() const { return m_rangeStart; }
    int rangeEnd() const { return m_rangeEnd; }
    int frameCount() const { return m_frameCount; }
    double actualFrameRate() const { return m_actualFrameRate; }
    DISPLAY_TYPE displayType() const { return m_displayType; }

    // The label of a frame in the current display type; empty while the frame
    // rate is not positive.
    QString frameToString(int frame) const;

    // The track widened by the label gap on both sides, over the whole height.
    bool isOverTrack(const QPoint& pos) const;

signals:
    // Show this frame; audioScrub asks for the sound at that frame.
    void frameChangeRequest(int frame, bool audioScrub);
    // Make this the playback range. Neither ordered nor clamped here: the
    // receiver clamps the start into 1..frame count and the end into start..count.
    void rangeChangeRequest(int start, int end);
    // Place this timeline above (true) or below the video.
    void positionChangeRequest(bool top);

public slots:
    virtual void setDisplayType(DISPLAY_TYPE type);
    // For the display-type actions: maps the sending action to its type.
    void setDisplayType();
    void setPositionAtTop(bool top);
    virtual void displayFrameBookmarks(bool display);
    virtual void displayRangeBookmarks(bool display);
    virtual void displayCache(bool display);
    void setRangeStartFromAction();
    void setRangeEndFromAction();
    void resetRange();
    // Runs the context menu modally at pos (widget coordinates).
    void contextMenu(const QPoint& pos);

protected:
    // Painting layers, each given the open painter.
    virtual void drawTrack(QPainter& painter);
    virtual void drawPlaybackRange(QPainter& painter);
    virtual void drawCurrentFrame(QPainter& painter);
    virtual void drawHoverFrame(QPainter& painter);
    virtual void drawFrameBookmarks(QPainter& painter);
    virtual void drawRangeBookmarks(QPainter& painter);
    virtual void drawLengthLabel(QPainter& painter);
    virtual void drawRateLabel(QPainter& painter);
    // A tick per frame and a longer one at each second, each kind only while
    // its ticks are at least minimumTickSpacing pixels apart.
    void drawFrameTicks(QPainter& painter, int firstFrame, int lastFrame);
    // A bookmark's flag: a small triangle under the marker line at x, so that
    // it stays visible under the current-frame marker.
    void drawBookmarkFlag(QPainter& painter, int x);

public:
    // Frame under a widget point, and x of a frame (offScale: not on the track).
    virtual int frameAtPosition(const QPoint& pos) const;
    virtual int positionOfFrame(int frame) const;

protected:
    // Retitles the two range actions for a menu opened at pos and sets the check
    // marks from the settings.
    virtual void updateContextMenu(const QPoint& pos);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Width the side label areas need for the widest label the clip can
    // produce in the current display type, with the current font.
    virtual int requiredMargin() const;
    // Widens (or narrows back to the default) the label areas when the clip,
    // the display type or the font changed.
    void updateMargin();
    // The length label: the frame count's label with its unit.
    QString lengthLabelText() const;
    // Width of the widest text of this shape: digits count as the widest digit.
    int widestTextWidth(const QString& text, int pointSize) const;

    void requestFrameAt(const QPoint& pos, bool audioScrub);
    // Moves one or both range ends by the frames between the pointer and the
    // current frame; a whole-range drag keeps (and recovers) its length.
    void dragRange(const QPoint& pos, bool moveStart, bool moveEnd, bool audioScrub);

    bool isFrameBookmark(int frame) const;
    // Remembers where the pointer is, for the hover marker.
    void trackPointer(const QPoint& pos);
    // Recomputes every derived rectangle from the constants and the widget size.
    void updateLayout();
    int trackWidth() const { return m_trackRect.width(); }

    // Geometry constants (pixels, point sizes); the subclass changes some of them
    // before calling updateLayout(). m_margin follows the labels, never below
    // m_minimumMargin.
    int m_fixedHeight = 40;
    int m_minimumMargin = 100;
    int m_margin = 100;
    int m_labelGap = 10;
    int m_topBand = 20;
    int m_trackHeight = 6;
    int m_rangeBarHeight = 8;
    int m_handleWidth = 8;
    int m_handleHeight = 10;
    int m_markerWidth = 2;
    int m_markerHeight = 10;
    int m_labelBoxWidth = 200;
    int m_cacheBandHeight = 3;
    int m_rangeEdgeWidth = 2;
    int m_frameLabelFontSize = 15;
    int m_sideLabelFontSize = 8;
    bool m_offersRangeBookmarks = true;
    // Frame ticks end just above the markers, or (range timeline) on the track line.
    bool m_ticksOnTrack = false;
    static constexpr int minimumTickSpacing = 4;

    QColor m_trackColor{64, 64, 64};
    QColor m_markerColor{200, 200, 200};
    QColor m_labelColor{200, 200, 200};
    QColor m_hoverColor{200, 200, 200, 90};
    QColor m_rangeColor{140, 140, 140};
    QColor m_highlightColor{200, 200, 200};
    // Apart from the light grey of the markers, so that a bookmark on the
    // current frame can be told from the marker.
    QColor m_bookmarkColor{255, 176, 0};
    QColor m_tickColor{110, 110, 110};
    QColor m_rangeBookmarkColor{255, 255, 0, 150};
    QColor m_sideTextColor{140, 140, 140};
    QColor m_cacheColor{0, 54, 143, 127};

    // Derived geometry (updateLayout()).
    QRect m_leftLabelRect;
    QRect m_trackRect;
    QRect m_rightLabelRect;
    QRect m_leftRangeStop;
    QRect m_rightRangeStop;
    int m_rangeBarY = 0;
    int m_markerY = 0;
    int m_handleY = 0;
    int m_cacheBandY = 0;
    int m_labelBoxOffset = 0;
    int m_tickBottom = 0; // last row of the ticks

    // State set by the owner.
    int m_currentFrame = 1;
    int m_frameCount = 0;
    int m_rangeStart = 1;
    int m_rangeEnd = 100;
    int m_cachedStart = -1;
    int m_cachedEnd = -1;
    double m_frameRate = 0.0;
    int m_firstSourceFrame = 1;
    double m_actualFrameRate = 0.0;
    double m_speedMultiplier = 1.0;
    const BookmarkStore* m_bookmarks = nullptr;
    DISPLAY_TYPE m_displayType = FRAME_NUMBERS;

    // What the current left-button drag does; at most one is set.
    bool m_scrubbing = false;
    bool m_draggingRange = false;
    bool m_draggingStart = false;
    bool m_draggingEnd = false;
    // Hover state while no button is held.
    bool m_overRange = false;
    bool m_overStartHandle = false;
    bool m_overEndHandle = false;
    bool m_pointerInside = false;
    QPoint m_pointerPos;
    // Whole-range drag: the length at the press, and which end of the clip the
    // range was last squeezed against.
    int m_savedRangeLength = 0;
    bool m_squeezedAtStart = false;

    QRect m_startHandleRect;
    QRect m_endHandleRect;
    QRect m_rangeRect;

    QAction* m_rangeStartAction = nullptr;
    QAction* m_rangeEndAction = nullptr;
    QAction* m_resetRangeAction = nullptr;
    QAction* m_frameNumbersAction = nullptr;
    QAction* m_timeCodeAction = nullptr;
    QAction* m_secondsAction = nullptr;
    QAction* m_sourceFramesAction = nullptr;
    QAction* m_positionAtTopAction = nullptr;
    QAction* m_frameBookmarksAction = nullptr;
    QAction* m_rangeBookmarksAction = nullptr;
    QAction* m_cacheAction = nullptr;

private:
    void updateHitRects();
    // Where a frame label of this text is drawn for a marker at x.
    QRect frameLabelRect(int x, const QString& text) const;
    // x of the start and end of the range on the track.
    int rangeStartX() const;
    int rangeEndX() const;
    // x of a frame in the whole-clip mapping.
    int clipPositionOfFrame(int frame) const;
    int verticalCentre(int height) const;
};
