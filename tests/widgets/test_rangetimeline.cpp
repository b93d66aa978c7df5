// The range timeline, offscreen. Most cases use a 700-pixel widget (margin 50,
// track 50..649, 600 pixels) showing the range 100..200 of a 1000-frame clip,
// so frame f of the range sits at x = (f - 100) * 6 + 50.

#include "appsettings.h"
#include "bookmarkstore.h"
#include "paintrecorder.h"
#include "rangetimelinewidget.h"
#include "timelinetesting.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Expected pixel colours. Black is the widget's background and litColumns() compares against it
// exactly, so one faintly tinted background pixel would already show up in its result.
const QColor Black(0, 0, 0);
const QColor Gray(160, 160, 164); // Qt::gray
const QColor Stop(140, 140, 140);
const QColor Marker(200, 200, 200);

// Source-over blending on an opaque background: each channel is over * a + under * (1 - a), and
// adding 0.5 before the cast rounds to nearest. For (0, 54, 143) with alpha 127 on Gray, a is
// 0.498 and the result is (80, 107, 154).
QColor blend(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    return QColor(int(over.red() * a + under.red() * (1 - a) + 0.5),
                  int(over.green() * a + under.green() * (1 - a) + 0.5),
                  int(over.blue() * a + under.blue() * (1 - a) + 0.5));
}

// Up to 3 steps of difference per channel pass, because the painter may round a blend differently
// from blend(). Alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// x of every non-black pixel of one row.
QList<int> litColumns(const QImage& image, int y)
{
    // Columns come out in ascending order without duplicates, so a test can compare the whole list
    // and catch an extra column as well as a missing one.
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        // The comparison is exact, unlike near(), so antialiased edges count as lit.
        if (image.pixelColor(x, y) != Black)
            columns << x;
    }
    return columns;
}

// Lists one menu level only: a submenu appears as its title and its entries are not included.
// Separators become "-", so their places are checked too.
QStringList menuTexts(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Depth-first search that returns the first match. A submenu's own title is tested before its
// entries, and nullptr means that no level has the text. The callers use the result directly, so a
// missing action there is a null dereference rather than a failed check.
QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = findAction(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// The timer has to be queued before contextMenu() is called: it fires inside the open menu's own
// event loop, and closing the menu there lets contextMenu() return. A failed check inside
// `inspect` returns from that lambda only, so the close still runs.
void withContextMenu(TimelineWidget& timeline, const QPoint& pos,
                     const std::function<void(QMenu*)>& inspect)
{
    bool seen = false;
    QTimer::singleShot(0, &timeline, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = true;
            inspect(menu);
            menu->close();
        }
    });
    // Blocks until the timer above has closed the menu, which is why `seen` can be a local
    // captured by reference and read on the next line.
    timeline.contextMenu(pos);
    QVERIFY2(seen, "no context menu opened");
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and once per row for those
// with a matching _data() slot. All of them run on the same object, so m_bookmarks and the static
// AppSettings carry over unless init() resets them.
class TestRangeTimeline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void geometry();
    void positionOfFrame_data();
    void positionOfFrame();
    void frameAtPosition_data();
    void frameAtPosition();

    void pressScrubsAndMovesRequestAudio();
    void labelDragSteps_data();
    void labelDragSteps();
    void labelDragCarriesTheCurrentFrame();
    void releaseReachesTheParent();

    void drawsNothingOutOfRange();
    void rangeLabels();
    void cacheSpanClippedToTheRange_data();
    void cacheSpanClippedToTheRange();

    void contextMenu();

private:
    // The defaults are the 100..200 range on which the x values in most tests are computed.
    void show(RangeTimelineWidget& timeline, int start = 100, int end = 200);
    BookmarkStore m_bookmarks;
};

// The bookmark setting is on for this widget and off for the main timeline. A widget that read the
// main timeline's value would therefore draw no bookmarks, and drawsNothingOutOfRange() would
// notice.
void TestRangeTimeline::init()
{
    AppSettings::resetToInitialValues();
    AppSettings::rangeTimelineShowFrameBookmarks = true;
    AppSettings::rangeTimelineShowCache = false;
    AppSettings::timelineShowFrameBookmarks = false;
    AppSettings::timelineShowCache = false;
    m_bookmarks = BookmarkStore();
}

// A failed check returns from the test at once, possibly between a press and its release, and the
// held button would then reach the next test. The test's local widget is already destroyed here,
// so the window list can be empty and is checked before first() is taken.
void TestRangeTimeline::cleanup()
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton &&
        QGuiApplication::topLevelWindows().size())
        QTest::mouseRelease(QGuiApplication::topLevelWindows().first(), Qt::LeftButton);
}

// Loads the clip with the full range first and narrows the range only after the frame count is
// known. The current frame is 150 whatever the range, so for a range such as 120..120 it lies
// outside. A failed exposure check returns from this helper, not from the calling test.
void TestRangeTimeline::show(RangeTimelineWidget& timeline, int start, int end)
{
    timeline.resize(700, 46);
    timeline.setFrameRate(25.0);
    timeline.setRange(1, 1000);
    timeline.setCurrentFrame(1);
    timeline.setFrameCount(1000);
    timeline.setRange(start, end);
    timeline.setCurrentFrame(150);
    // Passed by pointer: drawsNothingOutOfRange() edits the store after this call and expects the
    // next painting to show the edit.
    timeline.setBookmarks(&m_bookmarks);
    timeline.show();
    // The mouse helpers need a window that is really on screen, so the tests wait here before
    // sending any input.
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
}

void TestRangeTimeline::geometry()
{
    RangeTimelineWidget timeline;
    show(timeline);
    QCOMPARE(timeline.height(), 46);
    const QImage image = timeline.grab().toImage();
    // Track: one row at y 29. Range stops: x 50..51 and 650..651, y 18..40.
    QCOMPARE(image.pixelColor(300, 29), Gray);
    // The rows directly above and below are black, which proves that the track is a single row
    // high.
    QCOMPARE(image.pixelColor(300, 28), Black);
    QCOMPARE(image.pixelColor(300, 30), Black);
    // Row 18 is the top row of the stops and of the marker. Each is two pixels wide: frame 150 is
    // at (150 - 100) * 6 + 50 = 350 and covers 350 and 351.
    QCOMPARE(litColumns(image, 18), QList<int>({50, 51, 350, 351, 650, 651}));
    QCOMPARE(image.pixelColor(51, 40), Stop);
    QCOMPARE(image.pixelColor(51, 41), Black);
    // The current-frame marker reaches one row further, y 18..41.
    QCOMPARE(image.pixelColor(350, 41), Marker);
    QCOMPARE(image.pixelColor(350, 42), Black);
}

void TestRangeTimeline::positionOfFrame_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("x");
    QTest::newRow("range start") << 100 << 200 << 100 << 50;
    QTest::newRow("middle") << 100 << 200 << 150 << 350;
    // A range of 100..200 has 100 steps of 6 pixels, so its last frame lands at 650, one past the
    // last track pixel 649.
    QTest::newRow("range end") << 100 << 200 << 200 << 650;
    QTest::newRow("next frame") << 100 << 200 << 101 << 56;
    // The fraction is cut off, not rounded: 50 + 8.57 gives 58, where rounding would give 59.
    QTest::newRow("truncated") << 100 << 170 << 101 << 58; // 600 / 70 = 8.57
    // Frames outside the range are not clamped to an end. They get the offScale value, which keeps
    // them apart from the frames that really sit at 50 or 650.
    QTest::newRow("before the range") << 100 << 200 << 99 << int(TimelineWidget::offScale);
    QTest::newRow("after the range") << 100 << 200 << 201 << int(TimelineWidget::offScale);
    // With start equal to end the number of steps is zero and cannot be divided by. The one frame
    // sits at the left margin, and any other frame is still off the scale.
    QTest::newRow("single frame") << 120 << 120 << 120 << 50;
    QTest::newRow("single frame, other") << 120 << 120 << 121 << int(TimelineWidget::offScale);
}

void TestRangeTimeline::positionOfFrame()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, frame);
    QFETCH(int, x);
    RangeTimelineWidget timeline;
    show(timeline, start, end);
    QCOMPARE(timeline.positionOfFrame(frame), x);
}

void TestRangeTimeline::frameAtPosition_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("frame");
    QTest::newRow("at the margin") << 100 << 200 << 50 << 100;
    QTest::newRow("left of the track") << 100 << 200 << 20 << 100;
    // Pixel to frame rounds to nearest, unlike the truncation of positionOfFrame(): x 51 is 1 / 6
    // = 0.17 of a frame and stays at 100, while x 53 is exactly 0.5 and goes up to 101.
    QTest::newRow("sixth of a frame") << 100 << 200 << 51 << 100;
    QTest::newRow("half a frame rounds up") << 100 << 200 << 53 << 101;
    QTest::newRow("middle") << 100 << 200 << 350 << 150;
    QTest::newRow("track end") << 100 << 200 << 650 << 200;
    // Positions beside the track are clamped to the nearer end of the range, so a drag that leaves
    // the track still names a valid frame.
    QTest::newRow("right of the track") << 100 << 200 << 690 << 200;
    // With a one-frame range there is nothing to interpolate, and both ends of the track give that
    // frame.
    QTest::newRow("single frame, left") << 120 << 120 << 60 << 120;
    QTest::newRow("single frame, right") << 120 << 120 << 640 << 120;
}

void TestRangeTimeline::frameAtPosition()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, x);
    QFETCH(int, frame);
    RangeTimelineWidget timeline;
    show(timeline, start, end);
    QCOMPARE(timeline.frameAtPosition(QPoint(x, 29)), frame);

    // A press there selects the same frame.
    QSignalSpy frames(&timeline, &TimelineWidget::frameChangeRequest);
    // Row 10 keeps the press away from the range labels. At x 20 or 690 a press lower down could
    // start a label drag, as labelDragSteps() does at row 30, and then no frame would be
    // requested.
    mouse::press(&timeline, {x, 10});
    mouse::release(&timeline, {x, 10});
    // Exactly one request: the release adds none. The "middle" row also shows that pressing on the
    // current frame, 150, still sends a request.
    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.first().first().toInt(), frame);
}

void TestRangeTimeline::pressScrubsAndMovesRequestAudio()
{
    RangeTimelineWidget timeline;
    show(timeline);
    // Stands in for the widget's owner and collects its requests. Each entry of `frames` is the
    // frame and the flag that asks for audio.
    TimelineOwner owner(timeline);

    mouse::press(&timeline, {350, 29});
    mouse::move(&timeline, {356, 29});
    mouse::move(&timeline, {700 - 1, 29}); // beyond the track: the range end
    mouse::release(&timeline, {699, 29});
    // The band above the left label is not a label: a press there scrubs too.
    mouse::press(&timeline, {20, 5});
    mouse::release(&timeline, {20, 5});

    // The press at 350 asks for frame 150 without audio. The moves to 356 and 699 ask for 151 and
    // the clamped 200 with audio. The second press, left of the track, is clamped to 100. Neither
    // release adds an entry.
    const QList<QPair<int, bool>> expected{{150, false}, {151, true}, {200, true}, {100, false}};
    QCOMPARE(owner.frames, expected);
    QVERIFY(owner.ranges.isEmpty());
}

// Without a modifier a label moves its end one frame for every 2 pixels, with Ctrl one frame for
// every 20 pixels, with Shift 10 frames for each pixel. Ctrl and Shift together cancel out to the
// plain step.
void TestRangeTimeline::labelDragSteps_data()
{
    QTest::addColumn<bool>("startLabel");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("moves");   // screen x offsets from the press, in order
    QTest::addColumn<QList<int>>("results"); // the dragged end after each move

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int both = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("10 px is 5 frames") << true << none << QList<int>{10} << QList<int>{105};
    QTest::newRow("1 px is nothing") << true << none << QList<int>{1, 2} << QList<int>{100, 101};
    // The reference point moves to the pointer only when a step is taken. Offset 3 gives one frame
    // and drops the odd pixel. Offset 4 is then 1 pixel further and does nothing, and offset 5 is
    // 2 pixels further and gives the second frame. Dividing the total offset would already give
    // 102 at offset 4.
    QTest::newRow("remainder dropped")
        << true << none << QList<int>{3, 4, 5} << QList<int>{101, 101, 102};
    QTest::newRow("left lowers the start") << true << none << QList<int>{-8} << QList<int>{96};
    // Small moves do add up as long as no step is taken: the reference stays at the press through
    // 10 and 19, and 20 completes one frame.
    QTest::newRow("ctrl: nothing below 20 px")
        << true << ctrl << QList<int>{10, 19, 20} << QList<int>{100, 100, 101};
    QTest::newRow("shift: 10 frames a pixel")
        << true << shift << QList<int>{1, 3} << QList<int>{110, 130};
    QTest::newRow("ctrl and shift: plain step")
        << true << both << QList<int>{10} << QList<int>{105};
    // The second move goes back to the right: from -10 to -6 is +4 pixels, two frames, so 195
    // becomes 197.
    QTest::newRow("end label") << false << none << QList<int>{-10, -6} << QList<int>{195, 197};
    QTest::newRow("end label, shift") << false << shift << QList<int>{-2} << QList<int>{180};
}

void TestRangeTimeline::labelDragSteps()
{
    QFETCH(bool, startLabel);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, moves);
    QFETCH(QList<int>, results);

    RangeTimelineWidget timeline;
    show(timeline);
    TimelineOwner owner(timeline);
    // Both points lie beside the track, on row 30 where the label texts are: left of x 50 for the
    // start and right of x 650 for the end.
    const QPoint pressAt = startLabel ? QPoint(20, 30) : QPoint(670, 30);

    mouse::press(&timeline, pressAt);
    QVERIFY(owner.frames.isEmpty()); // a label press selects no frame
    for (int i = 0; i < moves.size(); ++i) {
        // The offset is added to the press point, not to the previous position. The modifiers
        // travel as int in the data table and are turned back into flags here.
        mouse::move(&timeline, pressAt + QPoint(moves[i], 0), Qt::KeyboardModifiers(modifiers));
        const QPair<int, int> range = owner.range();
        QCOMPARE(startLabel ? range.first : range.second, results[i]);
        // The end that is not being dragged must keep its value after each move, not only when the
        // drag is over.
        QCOMPARE(startLabel ? range.second : range.first, startLabel ? 200 : 100);
    }
    mouse::release(&timeline, pressAt);
    // The current frame (150) stays inside the range, so it is left alone.
    QVERIFY(owner.frames.isEmpty());
}

void TestRangeTimeline::labelDragCarriesTheCurrentFrame()
{
    RangeTimelineWidget timeline;
    show(timeline);
    // Close to the range start, so that a short drag can push the start past it.
    timeline.setCurrentFrame(103);
    TimelineOwner owner(timeline);

    mouse::press(&timeline, {20, 30});
    mouse::move(&timeline, {24, 30}); // start 102: the current frame is still inside
    QVERIFY(owner.frames.isEmpty());
    mouse::move(&timeline, {34, 30}); // start 107: past the current frame, which follows
    QCOMPARE(owner.range(), qMakePair(107, 200));
    // Starting from x 24, 10 pixels are five frames, 102 to 107. The current frame is requested at
    // the new range end itself, and without audio, unlike a scrub.
    QCOMPARE(owner.frames, (QList<QPair<int, bool>>{{107, false}}));
    mouse::release(&timeline, {34, 30});

    timeline.setCurrentFrame(197);
    // Forgets the request of the first drag, so the comparison below sees only what the end label
    // causes.
    owner.frames.clear();
    mouse::press(&timeline, {670, 30});
    mouse::move(&timeline, {660, 30}); // end 195, below the current frame
    // The start is still 107 from the first drag, so the two drags build on each other and their
    // order matters.
    QCOMPARE(owner.range(), qMakePair(107, 195));
    QCOMPARE(owner.frames, (QList<QPair<int, bool>>{{195, false}}));
    mouse::release(&timeline, {660, 30});
}

void TestRangeTimeline::releaseReachesTheParent()
{
    class Parent : public QWidget
    {
    public:
        int releases = 0;

    protected:
        // Runs only if the timeline leaves the release unaccepted, since Qt passes a mouse event
        // on to the parent widget only when the child ignores it.
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    } parent;
    parent.resize(700, 100);
    // Owned by `parent`, which deletes it when it goes out of scope.
    auto* timeline = new RangeTimelineWidget(&parent);
    timeline->setGeometry(0, 10, 700, 46);
    timeline->setFrameRate(25.0);
    timeline->setFrameCount(1000);
    timeline->setRange(100, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QSignalSpy ranges(timeline, &TimelineWidget::rangeChangeRequest);
    mouse::press(timeline, {350, 29});
    mouse::release(timeline, {350, 29});
    mouse::press(timeline, {20, 30});
    mouse::move(timeline, {30, 30});
    mouse::release(timeline, {30, 30});
    // One release ends a scrub and the other a label drag. Both must get through to the parent.
    QCOMPARE(parent.releases, 2);
    QCOMPARE(ranges.count(), 1);
    // The label drag ended with the release.
    mouse::move(timeline, {40, 30});
    // Going from 30 to 40 is worth five frames, so a drag still in progress would have raised the
    // count to 2.
    QCOMPARE(ranges.count(), 1);
}

void TestRangeTimeline::drawsNothingOutOfRange()
{
    RangeTimelineWidget timeline;
    m_bookmarks.addFrameBookmark(50);
    m_bookmarks.addFrameBookmark(150); // x 350
    m_bookmarks.addFrameBookmark(250);
    // This range bookmark lies wholly inside the shown range, yet no band is expected: row 30
    // further down is checked for it.
    m_bookmarks.addRangeBookmark(120, 180, "120 - 180");
    show(timeline);
    // Moves the current frame out of the range, which has to remove both its marker and its label.
    timeline.setCurrentFrame(300);

    QImage image = timeline.grab().toImage();
    // Only the range stops and the one bookmark in range.
    QCOMPARE(litColumns(image, 20), QList<int>({50, 51, 350, 650, 651}));
    // No current-frame label.
    for (int y = 0; y < 14; ++y)
        QVERIFY2(litColumns(image, y).isEmpty(), qPrintable(QString("row %1").arg(y)));
    // Row 30, below the track, is where a range-bookmark band would show.
    QList<int> belowTrack;
    for (int x : litColumns(image, 30)) {
        // Leaves out the two label areas, whose texts end before x 44 and begin at x 656 and would
        // otherwise add columns that depend on the font.
        if (x >= 44 && x < 656)
            belowTrack << x;
    }
    QCOMPARE(belowTrack, QList<int>({50, 51, 350, 650, 651}));
    QCOMPARE(image.pixelColor(400, 29), Gray);
    QCOMPARE(image.pixelColor(400, 31), Black);

    // Inside the range the marker is back.
    timeline.setCurrentFrame(180); // x 530
    image = timeline.grab().toImage();
    QCOMPARE(litColumns(image, 20), QList<int>({50, 51, 350, 530, 531, 650, 651}));

    // The layer is switched by its own setting, not by the main timeline's.
    AppSettings::rangeTimelineShowFrameBookmarks = false;
    // The two settings now have the opposite values from init(). If the widget followed the main
    // timeline's one, the line at 350 would stay.
    AppSettings::timelineShowFrameBookmarks = true;
    image = timeline.grab().toImage();
    QCOMPARE(litColumns(image, 20), QList<int>({50, 51, 530, 531, 650, 651}));

    // Several bookmarks on one pixel make one marker: 0.3 pixels a frame.
    AppSettings::rangeTimelineShowFrameBookmarks = true;
    m_bookmarks.clearFrameBookmarks();
    m_bookmarks.addFrameBookmark(11);
    m_bookmarks.addFrameBookmark(12);
    timeline.setRange(1, 2001);
    // Recorded drawing calls instead of pixels: two flags painted on the same spot look like one
    // in an image but are two entries here.
    auto drawn = PaintRecorder::record(timeline);
    QList<QRectF> flags; // the widest row of each bookmark's flag
    for (const QRectF& r : drawn->fillsOf(QColor(255, 176, 0))) {
        // A flag is filled row by row in different widths. Keeping only its 5-pixel row leaves one
        // entry for each flag drawn.
        if (r.width() == 5)
            flags << r;
    }
    // Frames 11 and 12 are 3.0 and 3.3 pixels into the track, so both truncate to x 53. The
    // 5-pixel row is centred there and starts at 51.
    QCOMPARE(flags, QList<QRectF>({QRectF(51, 44, 5, 1)}));
}

void TestRangeTimeline::rangeLabels()
{
    RangeTimelineWidget timeline;
    show(timeline);
    timeline.setCurrentFrame(300); // out of range: its label is not drawn

    auto drawn = PaintRecorder::record(timeline);
    QCOMPARE(drawn->textList(), QStringList({"100", "200"}));
    const RecordedText* start = drawn->findText("100");
    const RecordedText* end = drawn->findText("200");
    QCOMPARE(start->color, Stop);
    QCOMPARE(start->pointSize, 8);
    // The start label is right-aligned, so its origin depends on the text width of the font in use
    // and only bounds can be checked. The left-aligned end label has an exact origin.
    QVERIFY2(start->origin.x() > 10 && start->origin.x() < 44, "right-aligned before x 44");
    QCOMPARE(end->origin.x(), 656.0); // left-aligned at W - M + P

    timeline.setCurrentFrame(150);
    timeline.setDisplayType(SECONDS);
    drawn = PaintRecorder::record(timeline);
    // Frame 1 is at zero seconds, so at 25 fps frame 150 reads 149 / 25 = 5.96, and the ends read
    // 99 / 25 = 3.96 and 199 / 25 = 7.96. The list also fixes the painting order: current frame
    // first, then start and end.
    QCOMPARE(drawn->textList(), QStringList({"5.96", "3.96", "7.96"}));
    QCOMPARE(drawn->findText("5.96")->pointSize, 12);
    QCOMPARE(drawn->findText("5.96")->color, Marker);
}

void TestRangeTimeline::cacheSpanClippedToTheRange_data()
{
    QTest::addColumn<int>("cachedStart");
    QTest::addColumn<int>("cachedEnd");
    QTest::addColumn<int>("fromX"); // cached pixels fromX .. toX - 1; none when equal
    QTest::addColumn<int>("toX");
    QTest::newRow("inside") << 120 << 180 << 170 << 530;
    // The part before frame 100 is cut off at the left margin, and frame 150 ends the band at 350.
    QTest::newRow("begins before the range") << 50 << 150 << 50 << 350;
    QTest::newRow("ends after the range") << 150 << 400 << 350 << 650;
    QTest::newRow("covers the range") << 1 << 1000 << 50 << 650;
    // With fromX and toX both 0 no column counts as cached, so the whole track must keep its plain
    // colour.
    QTest::newRow("wholly before") << 10 << 60 << 0 << 0;
    QTest::newRow("wholly after") << 300 << 400 << 0 << 0;
    // The first and last cached frame share one x, which leaves a band of zero width.
    QTest::newRow("one frame") << 150 << 150 << 0 << 0;
    QTest::newRow("nothing cached") << -1 << -1 << 0 << 0;
}

void TestRangeTimeline::cacheSpanClippedToTheRange()
{
    QFETCH(int, cachedStart);
    QFETCH(int, cachedEnd);
    QFETCH(int, fromX);
    QFETCH(int, toX);
    RangeTimelineWidget timeline;
    show(timeline);
    // Out of range, so that the current-frame marker does not cover columns 350 and 351 of the
    // track.
    timeline.setCurrentFrame(300);
    timeline.setCachedRange(cachedStart, cachedEnd);
    AppSettings::rangeTimelineShowCache = true;

    const QImage image = timeline.grab().toImage();
    // The band is translucent and painted over the track, so the expected colour is the mix of the
    // two.
    const QColor cached = blend(QColor(0, 54, 143, 127), Gray);
    // The range stops cover x 50..51 and 650..651.
    for (int x = 52; x < 650; ++x) {
        const bool inSpan = x >= fromX && x < toX;
        const QColor pixel = image.pixelColor(x, 29);
        QVERIFY2(near(pixel, inSpan ? cached : Gray), qPrintable(QString("x %1").arg(x)));
    }

    // No setter is called between this change and the next grab, so the painting itself has to
    // read the setting.
    AppSettings::rangeTimelineShowCache = false;
    QCOMPARE(timeline.grab().toImage().pixelColor(350, 29), Gray);
}

void TestRangeTimeline::contextMenu()
{
    RangeTimelineWidget timeline;
    show(timeline); // current frame 150 at x 350
    QSignalSpy ranges(&timeline, &TimelineWidget::rangeChangeRequest);
    QSignalSpy position(&timeline, &TimelineWidget::positionChangeRequest);
    // The two timelines get opposite values for position and cache. An action that read or wrote
    // the wrong timeline's setting would show in the check marks here or in the last comparisons.
    AppSettings::rangeTimelinePositionAtTop = true;
    AppSettings::rangeTimelineShowCache = false;
    AppSettings::timelinePositionAtTop = false;
    AppSettings::timelineShowCache = true;

    // Next to the current frame's marker (frame 151 under the pointer).
    withContextMenu(timeline, {355, 29}, [](QMenu* menu) {
        // x 355 maps to frame 151 (305 / 6 = 50.8), but it is close enough to the marker at 350
        // for the menu to offer the current frame instead.
        QCOMPARE(menuTexts(menu).first(), QString("Range Start to Current"));
        QMenu* display = menu->actions().last()->menu();
        // This submenu has no "Range Bookmarks" entry, in line with the layer that this widget
        // does not draw.
        QCOMPARE(menuTexts(display),
                 QStringList({"Position Timeline at Top", "-", "Frame Bookmarks", "Cache"}));
        QVERIFY(findAction(menu, "Position Timeline at Top")->isChecked());
        QVERIFY(!findAction(menu, "Cache")->isChecked());
    });

    // Elsewhere the clicked frame, by this widget's mapping.
    withContextMenu(timeline, {400, 29}, [](QMenu* menu) {
        // (400 - 50) / 6 = 58.3, so the clicked frame is 100 + 58 = 158.
        QCOMPARE(menuTexts(menu).at(1), QString("Range End to 158"));
        menu->actions().at(1)->trigger();
        findAction(menu, "Cache")->trigger();
        findAction(menu, "Frame Bookmarks")->trigger();
        findAction(menu, "Time Code")->trigger();
        findAction(menu, "Position Timeline at Top")->trigger();
    });
    QCOMPARE(ranges.count(), 1);
    // Only the end changes, and the start is sent along as it was.
    QCOMPARE(ranges.first(), QVariantList({100, 158}));
    QCOMPARE(AppSettings::rangeTimelineShowCache, true);
    QCOMPARE(AppSettings::rangeTimelineShowFrameBookmarks, false);
    QCOMPARE(AppSettings::rangeTimelineDisplayType, int(TIME_CODE));
    QCOMPARE(position.count(), 1);
    // The setting was true when the menu opened, so triggering the action asks for false.
    QCOMPARE(position.first().first().toBool(), false);
    // The main timeline's values are untouched.
    QCOMPARE(AppSettings::timelineDisplayType, 0);
    QCOMPARE(AppSettings::timelineShowCache, true);
    QCOMPARE(AppSettings::timelineShowFrameBookmarks, false);
}

// The .moc file is included because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TestRangeTimeline)
#include "test_rangetimeline.moc"
