#pragma once

// Shared pieces of the timeline tests: an owner that carries out the
// timeline's requests the way the player window does (clamping the range and
// reflecting both back), and real mouse input through the window system layer,
// so that QGuiApplication::mouseButtons() and the implicit grab behave as with
// a real pointer.

#include "timelinewidget.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QTest>
#include <QWindow>

#include <algorithm>

class TimelineOwner : public QObject
{
public:
    explicit TimelineOwner(TimelineWidget& timeline) : m_timeline(timeline)
    {
        connect(&timeline, &TimelineWidget::frameChangeRequest, this,
                [this](int frame, bool scrub) {
                    frames.append({frame, scrub});
                    m_timeline.setCurrentFrame(frame);
                });
        connect(&timeline, &TimelineWidget::rangeChangeRequest, this, [this](int s, int e) {
            ranges.append({s, e});
            // The window's range clamp: start into 1..last, end into start..last.
            const int last = m_timeline.frameCount();
            const int start = s > 0 ? std::min(s, last) : 1;
            const int end = last < e ? last : std::max(start, e);
            m_timeline.setRange(start, end);
        });
    }

    QPair<int, int> range() const { return {m_timeline.rangeStart(), m_timeline.rangeEnd()}; }

    QList<QPair<int, bool>> frames; // every frameChangeRequest (frame, audioScrub)
    QList<QPair<int, int>> ranges;  // every rangeChangeRequest as sent

private:
    TimelineWidget& m_timeline;
};

namespace mouse {

inline QWindow* windowOf(QWidget* widget)
{
    return widget->window()->windowHandle();
}

inline QPoint inWindow(QWidget* widget, const QPoint& pos)
{
    return widget->mapTo(widget->window(), pos);
}

inline void press(QWidget* w, const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(windowOf(w), button, mods, inWindow(w, pos));
}

inline void move(QWidget* w, const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mouseEvent(QTest::MouseMove, windowOf(w), Qt::NoButton, mods, inWindow(w, pos));
}

inline void release(QWidget* w, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(windowOf(w), button, Qt::NoModifier, inWindow(w, pos));
}

} // namespace mouse
