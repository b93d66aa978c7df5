// What a reviewer must be able to see on the two timelines, checked on grabs
// of the real widgets: no stale hover marker after a context menu, whole range
// labels, a bookmark on the current frame told apart from the marker, the hover
// and current-frame labels side by side, and frame ticks where they fit.
//
// Text is drawn without antialiasing here, so every text pixel has its pen's
// colour and labels can be told apart by brightness.

#include "appsettings.h"
#include "bookmarkstore.h"
#include "rangetimelinewidget.h"
#include "timelinetesting.h"
#include "timelinewidget.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>

namespace {

const QColor Black(0, 0, 0);
const QColor Marker(200, 200, 200);
const QColor Bookmark(255, 176, 0);

QFont crispFont()
{
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void prepare(TimelineWidget& timeline, int frames, double fps, int width, int height)
{
    timeline.setFont(crispFont());
    timeline.resize(width, height);
    timeline.setFrameRate(fps);
    timeline.setRange(1, frames);
    timeline.setCurrentFrame(1);
    timeline.setFrameCount(frames);
    timeline.show();
}

QImage grab(QWidget& widget)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("TAVELLA_KEEP_GRABS"))
        image.save(QStringLiteral("%1/%2.png")
                       .arg(qEnvironmentVariable("TAVELLA_KEEP_GRABS"))
                       .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
    return image;
}

// Pixels whose grey level lies in [low, high], within a rectangle.
QList<QPoint> pixelsIn(const QImage& image, const QRect& area, int low, int high)
{
    QList<QPoint> found;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            if (grey >= low && grey <= high)
                found << QPoint(x, y);
        }
    }
    return found;
}

QPair<int, int> columnSpan(const QList<QPoint>& pixels)
{
    int left = INT_MAX;
    int right = INT_MIN;
    for (const QPoint& p : pixels) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
    }
    return {left, right};
}

// The ink of a text drawn alone in the same font, at the resolution of the
// widget's screen: pixel count and width.
QPair<int, int> inkOf(const QWidget& widget, const QString& text, int pointSize)
{
    QImage image(400, 40, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(widget.logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(widget.logicalDpiY() / 0.0254));
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font = crispFont();
    font.setPointSize(pointSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    const QList<QPoint> ink = pixelsIn(image, image.rect(), 128, 255);
    const auto span = columnSpan(ink);
    return {ink.size(), span.second - span.first + 1};
}

} // namespace

class TestTimelineLooks : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AppSettings::resetToInitialValues();
        AppSettings::timelineShowFrameBookmarks = true;
        AppSettings::rangeTimelineShowFrameBookmarks = true;
        AppSettings::timelineShowCache = false;
        AppSettings::rangeTimelineShowCache = false;
        m_bookmarks = BookmarkStore();
    }

    // After a choice in the context menu the pointer has gone elsewhere without
    // a leave event; the hover marker must not stay where the menu opened.
    void contextMenuLeavesNoHoverMarker_data()
    {
        QTest::addColumn<bool>("range");
        QTest::newRow("timeline") << false;
        QTest::newRow("range timeline") << true;
    }

    void contextMenuLeavesNoHoverMarker()
    {
        QFETCH(bool, range);
        std::unique_ptr<TimelineWidget> timeline(range ? new RangeTimelineWidget
                                                       : new TimelineWidget);
        prepare(*timeline, 101, 25.0, 600, range ? 46 : 40);
        QVERIFY(QTest::qWaitForWindowExposed(timeline.get()));
        const QPoint at(451, 30);
        const int x = timeline->positionOfFrame(timeline->frameAtPosition(at));
        const int markerRow = range ? 30 : 25; // clear of the range bar

        // Moves to where the pointer already is are dropped: come from aside.
        mouse::move(timeline.get(), at - QPoint(40, 0));
        mouse::move(timeline.get(), at);
        QVERIFY(qGray(grab(*timeline).pixel(x, markerRow)) > 30); // the hover marker

        bool chosen = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (action->text() == QLatin1String("Seconds")) {
                    chosen = true;
                    action->trigger();
                }
            }
            menu->close();
        });
        mouse::press(timeline.get(), at, Qt::NoModifier, Qt::RightButton);
        mouse::release(timeline.get(), at, Qt::RightButton);
        QVERIFY(chosen);
        QCOMPARE(timeline->displayType(), SECONDS);
        const QImage after = grab(*timeline);
        QCOMPARE(after.pixelColor(x, markerRow), Black);
        QCOMPARE(after.pixelColor(x + 1, range ? 40 : 34), Black);
        // Labels stay in the top band: no hover label was drawn either.
        QVERIFY(pixelsIn(after, QRect(x - 60, 0, 120, range ? 14 : 20), 30, 255).isEmpty());
    }

    // Range labels are sized to the widest label of the clip, with the font in
    // use: two hours of time code do not fit the default 44 pixels.
    void rangeLabelsAreWhole_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("frames");
        QTest::newRow("time code, two hours") << int(TIME_CODE) << 2 * 3600 * 24 + 1;
        QTest::newRow("seconds, ten hours") << int(SECONDS) << 10 * 3600 * 24 + 1;
        QTest::newRow("frame numbers, ten million") << int(FRAME_NUMBERS) << 10000000;
        QTest::newRow("time code, ten seconds") << int(TIME_CODE) << 240;
        QTest::newRow("frame numbers, ten seconds") << int(FRAME_NUMBERS) << 240;
    }

    void rangeLabelsAreWhole()
    {
        QFETCH(int, type);
        QFETCH(int, frames);
        RangeTimelineWidget timeline;
        timeline.setDisplayType(DISPLAY_TYPE(type));
        prepare(timeline, frames, 24.0, 700, 46);
        timeline.setRange(frames - 100, frames);
        timeline.setCurrentFrame(frames - 50);
        QVERIFY(QTest::qWaitForWindowExposed(&timeline));
        const QImage image = grab(timeline);

        const int trackLeft = timeline.positionOfFrame(frames - 100);
        const int trackRight = timeline.positionOfFrame(frames);
        const QList<QPoint> left = pixelsIn(image, QRect(0, 14, trackLeft - 1, 32), 100, 255);
        const QList<QPoint> right =
            pixelsIn(image, QRect(trackRight + 3, 14, 700 - trackRight - 3, 32), 100, 255);
        const auto leftInk = inkOf(timeline, timeline.frameToString(frames - 100), 8);
        const auto rightInk = inkOf(timeline, timeline.frameToString(frames), 8);
        // Every pixel of each label is there: a cut label loses some.
        QCOMPARE(left.size(), leftInk.first);
        QCOMPARE(right.size(), rightInk.first);
        QVERIFY(columnSpan(left).first >= 1);
        QVERIFY(columnSpan(right).second <= 698);
        // Short clips keep the default label areas.
        if (type == FRAME_NUMBERS && frames == 240)
            QCOMPARE(trackLeft, 50);
    }

    // The same holds for the clip length at the left of the full timeline.
    void lengthLabelIsWhole()
    {
        TimelineWidget timeline;
        prepare(timeline, 10000000, 24.0, 700, 40);
        QVERIFY(QTest::qWaitForWindowExposed(&timeline));
        const QImage image = grab(timeline);
        const int trackLeft = timeline.positionOfFrame(1);
        const QList<QPoint> ink = pixelsIn(image, QRect(0, 20, trackLeft - 1, 20), 100, 255);
        QCOMPARE(ink.size(), inkOf(timeline, QStringLiteral("10000000 frames"), 8).first);
    }

    // A bookmark on the current frame: the whole marker in its own colour and
    // the bookmark's flag below it, so that both can be seen at once.
    void bookmarkOnTheCurrentFrameShowsBoth_data()
    {
        QTest::addColumn<bool>("range");
        QTest::newRow("timeline") << false;
        QTest::newRow("range timeline") << true;
    }

    void bookmarkOnTheCurrentFrameShowsBoth()
    {
        QFETCH(bool, range);
        std::unique_ptr<TimelineWidget> timeline(range ? new RangeTimelineWidget
                                                       : new TimelineWidget);
        prepare(*timeline, 101, 25.0, 600, range ? 46 : 40);
        m_bookmarks.addFrameBookmark(51);
        m_bookmarks.addFrameBookmark(71);
        timeline->setBookmarks(&m_bookmarks);
        timeline->setCurrentFrame(51);
        QVERIFY(QTest::qWaitForWindowExposed(timeline.get()));
        const QImage image = grab(*timeline);
        const int x = timeline->positionOfFrame(51);
        const int top = range ? 18 : 25;
        const int bottom = range ? 41 : 34;
        for (int y = top; y <= bottom; ++y) {
            QCOMPARE(image.pixelColor(x, y), Marker);
            QCOMPARE(image.pixelColor(x + 1, y), Marker);
        }
        // The flag: rows of 1, 3 and 5 pixels under the marker.
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(image.pixelColor(x - row, bottom + 1 + row), Bookmark);
            QCOMPARE(image.pixelColor(x + row, bottom + 1 + row), Bookmark);
        }
        // The label says the frame is bookmarked.
        const QRect band(x - 40, 0, 80, range ? 14 : 20);
        QVERIFY(!pixelsIn(image, band, 0, 255).isEmpty());
        bool bookmarkLabel = false;
        for (const QPoint& p : pixelsIn(image, band, 1, 255))
            bookmarkLabel = bookmarkLabel || image.pixelColor(p) == Bookmark;
        QVERIFY(bookmarkLabel);
        // A bookmark elsewhere is the line and the flag, told from a marker.
        const int xb = timeline->positionOfFrame(71);
        QCOMPARE(image.pixelColor(xb, top), Bookmark);
        QCOMPARE(image.pixelColor(xb + 1, top), Black);
        QCOMPARE(image.pixelColor(xb, bottom + 1), Bookmark);
    }

    // The pointer near the playhead: the hover label steps aside, whole, and
    // neither label covers the other.
    void hoverLabelStepsAsideOfTheCurrentLabel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("offset"); // pointer x relative to the playhead
        QTest::newRow("frames, right") << int(FRAME_NUMBERS) << 6;
        QTest::newRow("frames, left") << int(FRAME_NUMBERS) << -6;
        QTest::newRow("time code, right") << int(TIME_CODE) << 20;
        QTest::newRow("time code, left") << int(TIME_CODE) << -30;
    }

    void hoverLabelStepsAsideOfTheCurrentLabel()
    {
        QFETCH(int, type);
        QFETCH(int, offset);
        TimelineWidget timeline;
        timeline.setDisplayType(DISPLAY_TYPE(type));
        prepare(timeline, 1001, 25.0, 700, 40);
        timeline.setCurrentFrame(501);
        QVERIFY(QTest::qWaitForWindowExposed(&timeline));
        const int xc = timeline.positionOfFrame(501);
        const QPoint at(xc + offset, 30);
        const int hovered = timeline.frameAtPosition(at);
        QVERIFY(hovered != 501);
        mouse::move(&timeline, at + QPoint(0, 5));
        mouse::move(&timeline, at);
        const QImage image = grab(timeline);

        const QRect band(0, 0, 700, 20);
        const QList<QPoint> current = pixelsIn(image, band, 150, 255);
        const QList<QPoint> hover = pixelsIn(image, band, 40, 110);
        QCOMPARE(current.size(), inkOf(timeline, timeline.frameToString(501), 15).first);
        QCOMPARE(hover.size(), inkOf(timeline, timeline.frameToString(hovered), 15).first);
        const auto c = columnSpan(current);
        const auto h = columnSpan(hover);
        QVERIFY2(h.second < c.first || h.first > c.second,
                 qPrintable(QStringLiteral("hover %1..%2, current %3..%4")
                                .arg(h.first)
                                .arg(h.second)
                                .arg(c.first)
                                .arg(c.second)));
        // It steps to the pointer's side.
        QCOMPARE(h.first > c.second, offset > 0);
    }

    // A tick per frame while frames are at least 4 pixels apart, longer at each
    // second; second ticks alone when only they fit; none when they would merge.
    // On the range timeline the current-frame marker covers the tick under it,
    // which the counts leave out.
    void frameTicks_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("rangeStart");
        QTest::addColumn<int>("rangeEnd");
        QTest::addColumn<int>("shortTicks");
        QTest::addColumn<int>("longTicks");
        QTest::newRow("48 frames") << 48 << 1 << 48 << 46 << 2;
        QTest::newRow("1001 frames: seconds only") << 1001 << 1 << 1001 << 0 << 42;
        QTest::newRow("100000 frames: none") << 100000 << 1 << 100000 << 0 << 0;
        QTest::newRow("range of 30 frames in a long clip") << 100000 << 20 << 49 << 27 << 2;
    }

    void frameTicks()
    {
        QFETCH(int, frames);
        QFETCH(int, rangeStart);
        QFETCH(int, rangeEnd);
        QFETCH(int, shortTicks);
        QFETCH(int, longTicks);
        const bool range = rangeStart != 1 || rangeEnd != frames;
        std::unique_ptr<TimelineWidget> timeline(range ? new RangeTimelineWidget
                                                       : new TimelineWidget);
        prepare(*timeline, frames, 24.0, 600, range ? 46 : 40);
        timeline->setRange(rangeStart, rangeEnd);
        timeline->setCurrentFrame(rangeStart);
        QVERIFY(QTest::qWaitForWindowExposed(timeline.get()));
        const QImage image = grab(*timeline);
        const QColor tick(110, 110, 110);
        // Tick rows end at the markers' top (24), or on the range track (28).
        const int bottom = range ? 28 : 24;
        int shortCount = 0;
        int longCount = 0;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, bottom) != tick)
                continue;
            QCOMPARE(image.pixelColor(x, bottom - 1), tick);
            const bool tall = image.pixelColor(x, bottom - 2) == tick;
            if (tall)
                QCOMPARE(image.pixelColor(x, bottom - 3), tick);
            QVERIFY(image.pixelColor(x, bottom - (tall ? 4 : 2)) != tick);
            (tall ? longCount : shortCount)++;
            // Ticks are apart, never merged into a band.
            QVERIFY(image.pixelColor(x + 1, bottom) != tick);
        }
        QCOMPARE(shortCount, shortTicks);
        QCOMPARE(longCount, longTicks);
    }

private:
    BookmarkStore m_bookmarks;
};

QTEST_MAIN(TestTimelineLooks)
#include "test_timelinelooks.moc"
