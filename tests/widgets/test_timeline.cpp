// The full-clip timeline, offscreen: mapping and labels, mouse input through
// the window system layer, the painted layers, the context menu.
//
// Most cases use a 600-pixel widget: margin 100, track 100..499 (400 pixels),
// and a 101-frame clip, so frame f sits at x = (f - 1) * 4 + 100.

#include "appsettings.h"
#include "bookmarkstore.h"
#include "paintrecorder.h"
#include "timelinetesting.h"
#include "timelinewidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Expected colours by role. RangeBar and SideText are the same grey but stand for different
// things, so a change to one need not touch the other.
const QColor Track(64, 64, 64);
const QColor Marker(200, 200, 200);
const QColor Bookmark(255, 176, 0);
const QColor RangeBar(140, 140, 140);
const QColor SideText(140, 140, 140);
const QColor Black(0, 0, 0);

// The tolerance applies to each channel separately and includes the limit itself. It absorbs
// rounding differences between blend() and the painter.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour `over` (with alpha) composed on an opaque background.
QColor blend(const QColor& over, const QColor& under)
{
    // Adding 0.5 before the cast rounds to nearest. The cache colour (0, 54, 143) with alpha 127
    // over Track gives (32, 59, 103), and over RangeBar a lighter mix, so the tests can tell what
    // lies under the band.
    const double a = over.alphaF();
    return QColor(int(over.red() * a + under.red() * (1 - a) + 0.5),
                  int(over.green() * a + under.green() * (1 - a) + 0.5),
                  int(over.blue() * a + under.blue() * (1 - a) + 0.5));
}

// Used for failure messages only, so that a wrong pixel is reported with both its real and its
// expected colour.
QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A macro and not a function, so that a failure is reported at the calling line and returns from
// the test itself. `image` is evaluated once, which makes it fine to pass
// timeline.grab().toImage(). The other arguments appear more than once and must have no side
// effects.
#define QCOMPARE_COLOR(image, x, y, expected)                                                      \
    do {                                                                                           \
        const QColor actual_ = (image).pixelColor((x), (y));                                       \
        QVERIFY2(near(actual_, (expected)), qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4") \
                                                           .arg(x)                                 \
                                                           .arg(y)                                 \
                                                           .arg(describe(actual_))                 \
                                                           .arg(describe(expected))));             \
    } while (0)

// Opens the context menu at pos, hands the open menu to `inspect`, then closes it.
void withContextMenu(TimelineWidget& timeline, const QPoint& pos,
                     const std::function<void(QMenu*)>& inspect)
{
    bool seen = false;
    // Queued before the menu opens and run by the menu's own event loop. By then the popup is the
    // active one, so it can be found without a pointer from the widget.
    QTimer::singleShot(0, &timeline, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu) {
            seen = true;
            // A failed check in here returns from the lambda alone. The menu is still closed
            // afterwards and the test goes on after withContextMenu().
            inspect(menu);
            menu->close();
        }
    });
    // Does not return until the menu is closed, so the locals captured by reference are still
    // alive when the timer fires.
    timeline.contextMenu(pos);
    QVERIFY2(seen, "no context menu opened");
}

// Searches submenus as well, so "Cache" is found from the top menu although it sits under
// "Display". The first match in menu order wins, and nullptr means that there is none.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = actionNamed(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// Describes one level of the menu, with "-" for separators, so a single comparison covers wording,
// order and grouping.
QStringList texts(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Counts real paint events for settersRepaintOnlyOnChange(). Qt merges several update() calls into
// one event, so the count says whether a repaint happened, not how many were requested.
class CountingTimeline : public TimelineWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        // The real painting still has to run, or the count would belong to a widget that behaves
        // differently from the tested one.
        TimelineWidget::paintEvent(event);
    }
};

} // namespace

// The same object serves all test functions, with init() and cleanup() run around each one and
// around each data row. Every test builds its own widget on the stack, and only the bookmark store
// and the static settings are shared.
class TestTimeline : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void positionOfFrame_data();
    void positionOfFrame();
    void frameAtPosition_data();
    void frameAtPosition();
    void frameLabels_data();
    void frameLabels();
    void lengthAndRateLabels();

    void pressOnTrackScrubsAndMovesRequestAudio();
    void handlePressJumpsToThatEndThenDragsIt();
    void wholeRangeDragKeepsAndRecoversItsLength();
    void wholeRangeDragSqueezedAtTheEnd();
    void handlesFollowANewClipsFrameCount();
    void releaseReachesTheParent();

    void layersWhereTheGeometryPutsThem();
    void hoverMarkerFollowsPointerButNotWhileLeftButtonHeld();
    void frameBookmarksDrawnOncePerPixel();
    void bookmarksOutsideTheClipAreNotDrawn();
    void settersRepaintOnlyOnChange();

    void contextMenuStructure();
    void contextMenuRangeActionsFollowTheClick();
    void contextMenuDisplayActionsWriteSettings();

private:
    void setUpClip(TimelineWidget& timeline, int frames, double fps = 25.0);
    // A member, so it outlives the local widgets that are given its address.
    BookmarkStore m_bookmarks;
};

// Settings are static and tests change them freely, so they go back to their initial values first.
// The bookmark layers are then on and the cache layer off, and a test that needs the cache band
// turns it on itself.
void TestTimeline::init()
{
    AppSettings::resetToInitialValues();
    AppSettings::timelineShowFrameBookmarks = true;
    AppSettings::timelineShowRangeBookmarks = true;
    AppSettings::timelineShowCache = false;
    m_bookmarks = BookmarkStore();
}

// Needed when a check fails between a press and its release. The test's widget is gone by then, so
// there may be no window left and the list is checked before first() is used.
void TestTimeline::cleanup()
{
    // Leave no button held in QTest's window-level mouse state.
    if (QGuiApplication::mouseButtons() != Qt::NoButton &&
        QGuiApplication::topLevelWindows().size())
        QTest::mouseRelease(QGuiApplication::topLevelWindows().first(), Qt::LeftButton);
}

// The owner's order when a clip has been loaded.
void TestTimeline::setUpClip(TimelineWidget& timeline, int frames, double fps)
{
    timeline.setFrameRate(fps);
    // The range goes in before the new frame count, so for a moment it is placed with the previous
    // clip's scale. The widget must place it again when the count arrives, and
    // handlesFollowANewClipsFrameCount() depends on this order.
    timeline.setRange(1, frames);
    timeline.setCurrentFrame(1);
    timeline.setFrameCount(frames);
}

// ---- Mapping and labels --------------------------------------------------------------------

void TestTimeline::positionOfFrame_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("x");
    QTest::newRow("one frame") << 1 << 1 << 100;
    // A one-frame clip has no step between frames to divide by, so even a frame number beyond the
    // clip is put at the left end.
    QTest::newRow("one frame, any frame at the left") << 1 << 7 << 100;
    QTest::newRow("two frames, first") << 2 << 1 << 100;
    // The track is divided into count - 1 steps, so the last frame is at 500, one past the last
    // track pixel 499.
    QTest::newRow("two frames, last") << 2 << 2 << 500;
    QTest::newRow("three frames, middle") << 3 << 2 << 300;
    QTest::newRow("101, first") << 101 << 1 << 100;
    QTest::newRow("101, middle") << 101 << 51 << 300;
    QTest::newRow("101, last") << 101 << 101 << 500;
    QTest::newRow("101, truncated") << 101 << 2 << 104;
    // The fraction is cut off: 100 + 66.67 gives 166, not 167.
    QTest::newRow("7 frames, truncated") << 7 << 2 << 166; // 400 / 6 = 66.67
    // 9,999,999 x 400 does not fit 32 bits.
    QTest::newRow("ten million, last") << 10000000 << 10000000 << 500;
    // 5,000,000 of 10,000,000 steps is exactly half of the track, so lost precision would show as
    // a shifted x.
    QTest::newRow("ten million, middle") << 10000001 << 5000001 << 300;
}

void TestTimeline::positionOfFrame()
{
    QFETCH(int, count);
    QFETCH(int, frame);
    QFETCH(int, x);
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, count);
    // The rows are for a 400-pixel track at x 100; long clips widen the label
    // areas, so the widget is sized to keep the track 400 pixels long.
    const int margin = timeline.positionOfFrame(1);
    // A margin of 100 gives back the 600-pixel width. The track is 400 pixels long as long as the
    // margin does not itself change with the width.
    timeline.resize(400 + 2 * margin, 40);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    // Compares distances from the track start, so a row holds whatever margin the clip ended up
    // with.
    QCOMPARE(timeline.positionOfFrame(frame) - margin, x - 100);
}

void TestTimeline::frameAtPosition_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("frame");
    // Positions off either end of the track are clamped to the first or last frame.
    QTest::newRow("left of the track") << 101 << 20 << 1;
    QTest::newRow("track start") << 101 << 100 << 1;
    // 4 pixels make a frame. One pixel is 0.25 and rounds to step 0, two pixels are 0.5 and round
    // up to step 1. Frames count from 1, so these are frames 1 and 2.
    QTest::newRow("quarter frame rounds down") << 101 << 101 << 1;
    QTest::newRow("half frame rounds up") << 101 << 102 << 2;
    QTest::newRow("middle") << 101 << 300 << 51;
    QTest::newRow("last pixel") << 101 << 499 << 101; // 99.75 -> 100
    QTest::newRow("track end") << 101 << 500 << 101;
    QTest::newRow("right of the track") << 101 << 590 << 101;
    // With a single frame there is no scale, and every position means that frame.
    QTest::newRow("one frame") << 1 << 300 << 1;
    // 199 of 400 pixels is just under half a step and stays at frame 1. One pixel more reaches the
    // half and gives frame 2.
    QTest::newRow("two frames, below half") << 2 << 299 << 1;
    QTest::newRow("two frames, half") << 2 << 300 << 2;
    QTest::newRow("million, middle") << 1000001 << 300 << 500001;
    // One pixel covers 2,500 frames here: 399 * 2,500 + 1 = 997,501. The last pixel therefore does
    // not reach the last frame, as it does in the 101-frame clip.
    QTest::newRow("million, near the end") << 1000001 << 499 << 997501;
}

void TestTimeline::frameAtPosition()
{
    QFETCH(int, count);
    QFETCH(int, x);
    QFETCH(int, frame);
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, count);
    const int margin = timeline.positionOfFrame(1); // as in positionOfFrame()
    timeline.resize(400 + 2 * margin, 40);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    // The table's x counts from a margin of 100 and is moved over to the real one.
    QCOMPARE(timeline.frameAtPosition(QPoint(x - 100 + margin, 30)), frame);
}

void TestTimeline::frameLabels_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("firstSource"); // the source number of frame 1

    QTest::newRow("number") << 24.0 << int(FRAME_NUMBERS) << 250 << "250" << 1;
    QTest::newRow("seconds, first frame") << 25.0 << int(SECONDS) << 1 << "0.00" << 1;
    // Time starts at zero on frame 1, so frame 250 reads 249 / 25 = 9.96 and not 10.00.
    QTest::newRow("seconds, 250 at 25") << 25.0 << int(SECONDS) << 250 << "9.96" << 1;
    QTest::newRow("seconds, 37 at 24") << 24.0 << int(SECONDS) << 37 << "1.50" << 1;
    // Seconds divide by the true rate, 1 / 0.4 = 2.50, so they work at rates too low for a time
    // code, as the last row shows.
    QTest::newRow("seconds, tiny rate") << 0.4 << int(SECONDS) << 2 << "2.50" << 1;

    QTest::newRow("24: frame 1") << 24.0 << int(TIME_CODE) << 1 << "00:00:00" << 1;
    // Time code is minutes, seconds and frames, counted from zero: frame 24 is the 24th frame of
    // second 0 and reads 23, and frame 25 starts second 1.
    QTest::newRow("24: frame 24") << 24.0 << int(TIME_CODE) << 24 << "00:00:23" << 1;
    QTest::newRow("24: frame 25") << 24.0 << int(TIME_CODE) << 25 << "00:01:00" << 1;
    QTest::newRow("24: one minute") << 24.0 << int(TIME_CODE) << 1441 << "01:00:00" << 1;
    // 86,399 frames after the first is 59 min 59 s and 23 frames. One frame later the hours field
    // appears in front, so short clips keep the shorter form.
    QTest::newRow("24: last frame below an hour")
        << 24.0 << int(TIME_CODE) << 86400 << "59:59:23" << 1;
    QTest::newRow("24: frame 86,401") << 24.0 << int(TIME_CODE) << 86401 << "01:00:00:00" << 1;
    QTest::newRow("24: nine hours") << 24.0 << int(TIME_CODE) << 777601 << "09:00:00:00" << 1;
    // The hours have at least two digits but are not limited to two.
    QTest::newRow("24: 100 hours") << 24.0 << int(TIME_CODE) << 8640001 << "100:00:00:00" << 1;
    QTest::newRow("25: frame 26") << 25.0 << int(TIME_CODE) << 26 << "00:01:00" << 1;
    QTest::newRow("25: one hour") << 25.0 << int(TIME_CODE) << 90001 << "01:00:00:00" << 1;
    // The rate is rounded to a whole number of frames per second, and no frame numbers are skipped
    // to make up for the difference: at 29.97 an hour is 30 * 3,600 = 108,000 frames.
    QTest::newRow("29.97 counts 30") << 29.97 << int(TIME_CODE) << 31 << "00:01:00" << 1;
    QTest::newRow("29.97: frame 30") << 29.97 << int(TIME_CODE) << 30 << "00:00:29" << 1;
    QTest::newRow("29.97: one hour") << 29.97 << int(TIME_CODE) << 108001 << "01:00:00:00" << 1;
    QTest::newRow("60: frame 60") << 60.0 << int(TIME_CODE) << 60 << "00:00:59" << 1;
    QTest::newRow("60: frame 61") << 60.0 << int(TIME_CODE) << 61 << "00:01:00" << 1;
    // Written as a sum: 3600 frames are a minute at 60 fps, 120 are two seconds, 3 are the odd
    // frames, and 1 is there because frames count from 1.
    QTest::newRow("60: one minute, 2 s, 3 f")
        << 60.0 << int(TIME_CODE) << (3600 + 120 + 3 + 1) << "01:02:03" << 1;
    // 0.6 rounds up to 1, so each frame is a second and the frames field stays 00. 61 seconds read
    // 01:01:00.
    QTest::newRow("one frame per second") << 0.6 << int(TIME_CODE) << 62 << "01:01:00" << 1;

    // Without a positive rate every display type gives an empty label, even the plain frame
    // number, which needs no rate to be computed.
    for (int type : {int(FRAME_NUMBERS), int(SECONDS), int(TIME_CODE)}) {
        const QByteArray t = QByteArray::number(type);
        QTest::newRow("no rate, type " + t) << 0.0 << type << 10 << "" << 1;
        QTest::newRow("negative rate, type " + t) << -25.0 << type << 10 << "" << 1;
    }
    // An image sequence numbered from 1001 labels frames by its file numbers.
    QTest::newRow("source, frame 1") << 24.0 << int(SOURCE_FRAME_NUMBERS) << 1 << "1001" << 1001;
    // The file number is first source + frame - 1, so 1001 + 240 - 1 = 1240.
    QTest::newRow("source, frame 240")
        << 24.0 << int(SOURCE_FRAME_NUMBERS) << 240 << "1240" << 1001;
    QTest::newRow("source of a movie") << 24.0 << int(SOURCE_FRAME_NUMBERS) << 250 << "250" << 1;
    QTest::newRow("source numbers from 0") << 24.0 << int(SOURCE_FRAME_NUMBERS) << 1 << "0" << 0;
    QTest::newRow("frame numbers ignore the source")
        << 24.0 << int(FRAME_NUMBERS) << 1 << "1" << 1001;
    QTest::newRow("no rate, source") << 0.0 << int(SOURCE_FRAME_NUMBERS) << 10 << "" << 1001;
    // Rounds to 0 frames per second: no time code can be formed.
    QTest::newRow("rate below 0.5, time code") << 0.4 << int(TIME_CODE) << 10 << "" << 1;
}

void TestTimeline::frameLabels()
{
    QFETCH(double, fps);
    QFETCH(int, type);
    QFETCH(int, frame);
    QFETCH(QString, label);
    QFETCH(int, firstSource);
    // No size and no window are needed: the label depends only on the rate, the first source
    // number and the display type.
    TimelineWidget timeline;
    timeline.setFrameRate(fps);
    timeline.setFirstSourceFrame(firstSource);
    // The data column holds a plain int, so it is cast back to the enum here.
    timeline.setDisplayType(DISPLAY_TYPE(type));
    QCOMPARE(timeline.frameToString(frame), label);
}

void TestTimeline::lengthAndRateLabels()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);

    // No media yet: no frame labels, the rate reads 0.00.
    {
        // The recorder collects the texts in painting order, so comparing the whole list also
        // proves that no frame or length label was drawn.
        auto drawn = PaintRecorder::record(timeline);
        QCOMPARE(drawn->textList(), QStringList({"0.00", "0.0", "fps"}));
    }

    setUpClip(timeline, 250, 25.0);
    // Has more decimals than the label shows: it is expected as "23.9" below, while the clip's own
    // rate keeps two, "25.00".
    timeline.setActualFrameRate(23.94);
    timeline.setFirstSourceFrame(1001);

    struct Case
    {
        DISPLAY_TYPE type;
        QString length;
    };
    // In seconds and time code the length is the label of the last frame, not the duration: 249 /
    // 25 = 9.96, and 249 frames are 9 s and 24 frames. Only the two numbered types give a count.
    for (const Case& c :
         {Case{FRAME_NUMBERS, "250 frames"}, Case{SECONDS, "9.96 sec"}, Case{TIME_CODE, "00:09:24"},
          // A count: not the last file number, 1250.
          Case{SOURCE_FRAME_NUMBERS, "250 frames"}}) {
        timeline.setDisplayType(c.type);
        auto drawn = PaintRecorder::record(timeline);
        const RecordedText* length = drawn->findText(c.length);
        // A missing label is reported together with all texts that were drawn, which shows at once
        // how the wording differs.
        QVERIFY2(length, qPrintable(drawn->textList().join(" | ")));
        QCOMPARE(length->origin.x(), 10.0); // label gap, left-aligned
        QCOMPARE(length->color, SideText);
        QCOMPARE(length->pointSize, 8);
    }

    // Rate columns at 510, 546 and 575 (W - M + P, then + 36 and + 65).
    timeline.setDisplayType(FRAME_NUMBERS);
    {
        auto drawn = PaintRecorder::record(timeline);
        const RecordedText* rate = drawn->findText("25.00");
        const RecordedText* actual = drawn->findText("23.9");
        const RecordedText* fps = drawn->findText("fps");
        // Guards the dereferences that follow: a label that is not found comes back as a null
        // pointer.
        QVERIFY(rate && actual && fps);
        QCOMPARE(rate->origin.x(), 510.0);
        QCOMPARE(actual->origin.x(), 546.0);
        QCOMPARE(fps->origin.x(), 575.0);
        QCOMPARE(actual->color, SideText);
    }

    // Another speed replaces the measured rate and "fps", in the label colour.
    timeline.setSpeedMultiplier(2.0);
    {
        auto drawn = PaintRecorder::record(timeline);
        const RecordedText* speed = drawn->findText("2.00x");
        QVERIFY2(speed, qPrintable(drawn->textList().join(" | ")));
        QCOMPARE(speed->origin.x(), 546.0);
        QCOMPARE(speed->color, Marker);
        QVERIFY(!drawn->findText("23.9"));
        QVERIFY(!drawn->findText("fps"));
        // The clip's own rate stays. Only the measured rate and the unit make room for the speed.
        QVERIFY(drawn->findText("25.00"));
    }
}

// ---- Input ---------------------------------------------------------------------------------

void TestTimeline::pressOnTrackScrubsAndMovesRequestAudio()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    // Attached after the clip is set up, so its lists hold only what the mouse input causes.
    TimelineOwner owner(timeline);

    // The range is the whole clip, so a press inside the range body scrubs.
    mouse::press(&timeline, {300, 30});
    mouse::move(&timeline, {340, 30});
    // Moving up to row 20 leaves the track, but a scrub that has begun goes on and only x counts.
    mouse::move(&timeline, {360, 20});
    mouse::release(&timeline, {360, 20});
    mouse::move(&timeline, {200, 30}); // no button: hover only

    // (300 - 100) / 4 + 1 = 51, then 61 and 66. Only the moves ask for audio, and the release and
    // the move without a button add nothing.
    const QList<QPair<int, bool>> expected{{51, false}, {61, true}, {66, true}};
    QCOMPARE(owner.frames, expected);
    QVERIFY(owner.ranges.isEmpty());
    // The widget only sends requests. It is at frame 66 because the owner passed each one back to
    // it.
    QCOMPARE(timeline.currentFrame(), 66);
}

void TestTimeline::handlePressJumpsToThatEndThenDragsIt()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.setRange(26, 51); // x 200 .. 300
    timeline.setCurrentFrame(40);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    TimelineOwner owner(timeline);

    // Start handle: x 192..201.
    mouse::press(&timeline, {196, 30});
    // By position x 196 would be frame 25, just before the range. A press on a handle asks for the
    // range end it belongs to instead, so grabbing it does not shift anything.
    QCOMPARE(owner.frames.last(), qMakePair(26, false));
    mouse::move(&timeline, {208, 30}); // frame 28
    QCOMPARE(owner.range(), qMakePair(28, 51));
    mouse::move(&timeline, {212, 30}); // frame 29
    QCOMPARE(owner.range(), qMakePair(29, 51));
    // The current frame goes along with the dragged end, without audio.
    QCOMPARE(owner.frames.last(), qMakePair(29, false));
    mouse::release(&timeline, {212, 30});

    // End handle: x 300..309 (after the drag: 29..51, end still at 300).
    owner.frames.clear();
    mouse::press(&timeline, {305, 30});
    // x 305 alone would round to frame 52, but the end handle stands for frame 51.
    QCOMPARE(owner.frames.last(), qMakePair(51, false));
    mouse::move(&timeline, {292, 30}); // frame 49
    QCOMPARE(owner.range(), qMakePair(29, 49));
    QCOMPARE(owner.frames.last(), qMakePair(49, false));
    // Past the other end: the widget does not stop it, the owner's clamp does.
    mouse::move(&timeline, {150, 30}); // frame 14
    // The raw request has its end before its start. `owner.ranges` keeps it as sent, while
    // `owner.range()` is the result after clamping.
    QCOMPARE(owner.ranges.last(), qMakePair(29, 14));
    QCOMPARE(owner.range(), qMakePair(29, 29));
    mouse::release(&timeline, {150, 30});
}

void TestTimeline::wholeRangeDragKeepsAndRecoversItsLength()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.setRange(26, 51); // length 25
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    TimelineOwner owner(timeline);

    mouse::press(&timeline, {250, 30}); // inside the range body, frame 39
    // 150 / 4 = 37.5 rounds up to 38, so the range is held at frame 39, 13 frames after its start.
    // The moves below are measured from this frame.
    QCOMPARE(owner.frames.last(), qMakePair(39, false));
    // Pressing alone must not ask for a range, or a plain click in the body would count as a
    // change.
    QVERIFY(owner.ranges.isEmpty());

    struct Step
    {
        int x;
        QPair<int, int> range;
    };
    // The rows are moves of one single drag. Each result is the original 26..51 shifted by (frame
    // - 39) and cut to the clip: at frame 9 that is -4..21, so 1..21. Shifting the already
    // squeezed range instead would lose frames for good, and the fourth row could not come back to
    // length 25.
    const Step steps[] = {
        {150, {1, 26}},  // frame 14: the start just reaches frame 1, length kept
        {130, {1, 21}},  // frame 9: squeezed against the start
        {140, {1, 23}},  // frame 11: back right, grows back from frame 1
        {170, {6, 31}},  // frame 19: off the start again with its length restored
        {210, {16, 41}}, // frame 29: an ordinary move
    };
    for (const Step& step : steps) {
        mouse::move(&timeline, {step.x, 30});
        QCOMPARE(owner.range(), step.range);
        QCOMPARE(owner.frames.last().second, true); // a range drag scrubs audio
    }
    mouse::release(&timeline, {210, 30});
}

void TestTimeline::wholeRangeDragSqueezedAtTheEnd()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.setRange(51, 76); // length 25
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    TimelineOwner owner(timeline);

    // 62.5 steps round up to 63, which is frame 64.
    mouse::press(&timeline, {350, 30}); // frame 64
    mouse::move(&timeline, {490, 30});  // frame 99: squeezed against the end
    // 35 frames to the right would be 86..111. The end stops at 101 while the start keeps moving,
    // so the range gets shorter.
    QCOMPARE(owner.range(), qMakePair(86, 101));
    mouse::move(&timeline, {450, 30}); // frame 89: length restored at the end
    // 25 frames from the press give 76..101, which just fits. The length is back as soon as there
    // is room for it.
    QCOMPARE(owner.range(), qMakePair(76, 101));
    mouse::move(&timeline, {400, 30}); // frame 76: off the end again
    QCOMPARE(owner.range(), qMakePair(63, 88));
    mouse::release(&timeline, {400, 30});
}

void TestTimeline::handlesFollowANewClipsFrameCount()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));

    // A shorter clip is loaded: the range is set while the old count still holds.
    setUpClip(timeline, 51);
    TimelineOwner owner(timeline);

    // Where the old mapping put the end (x 300) there is no handle any more.
    mouse::press(&timeline, {302, 30});
    mouse::move(&timeline, {310, 30});
    mouse::release(&timeline, {310, 30});
    // The press was inside the range body, and the range is the whole clip, so it scrubbed.
    QVERIFY(owner.ranges.isEmpty());
    // 202 / 8 = 25.25, so frame 26. A press on a leftover handle would have asked for the range
    // end, 51.
    QCOMPARE(owner.frames.first(), qMakePair(26, false));

    // The end handle sits at the end of the track.
    owner.frames.clear();
    mouse::press(&timeline, {503, 30});
    QCOMPARE(owner.frames.first(), qMakePair(51, false));
    // 300 / 8 = 37.5 rounds up to 38, which is frame 39.
    mouse::move(&timeline, {400, 30}); // frame 39
    mouse::release(&timeline, {400, 30});
    QCOMPARE(owner.range(), qMakePair(1, 39));
}

void TestTimeline::releaseReachesTheParent()
{
    class Parent : public QWidget
    {
    public:
        int releases = 0;

    protected:
        // Reached only if the timeline ignores the release event, because Qt stops at the first
        // widget that accepts it.
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    } parent;
    parent.resize(600, 80);
    // The parent owns the timeline and deletes it with itself.
    auto* timeline = new TimelineWidget(&parent);
    timeline->setGeometry(0, 20, 600, 40);
    setUpClip(*timeline, 101);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QSignalSpy frames(timeline, &TimelineWidget::frameChangeRequest);
    mouse::press(timeline, {300, 30});
    mouse::move(timeline, {320, 30});
    mouse::release(timeline, {320, 30});
    // One request for the press and one for the move. The release sends none, but it must still
    // reach the parent.
    QCOMPARE(frames.count(), 2);
    QCOMPARE(parent.releases, 1);

    // The drag has ended: a move with no button scrubs nothing.
    mouse::move(timeline, {340, 30});
    QCOMPARE(frames.count(), 2);
}

// ---- Painting ------------------------------------------------------------------------------

void TestTimeline::layersWhereTheGeometryPutsThem()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    // The range, current frame and bookmarks are spread along the track so that each layer has
    // columns of its own. Only the cached range covers everything, to show what it is painted
    // over.
    timeline.setRange(26, 51);                       // x 200 .. 300
    timeline.setCurrentFrame(76);                    // x 400
    timeline.setCachedRange(1, 101);                 // x 100 .. 500
    m_bookmarks.addFrameBookmark(91);                // x 460
    m_bookmarks.addRangeBookmark(81, 91, "81 - 91"); // x 420 .. 460
    timeline.setBookmarks(&m_bookmarks);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));

    // Off since init(). It is read when painting, so setting it just before the grab is enough.
    AppSettings::timelineShowCache = true;
    QImage image = timeline.grab().toImage();
    const QColor cache(0, 54, 143, 127);

    QCOMPARE_COLOR(image, 5, 5, Black);
    // Track at y 27..32; the range bar over it at y 26..33.
    QCOMPARE_COLOR(image, 150, 26, Black);
    QCOMPARE_COLOR(image, 150, 27, Track);
    QCOMPARE_COLOR(image, 150, 29, Track);
    QCOMPARE_COLOR(image, 150, 33, Black);
    // The bar is one row taller than the track on each side, so rows 26 and 33 tell the two apart.
    QCOMPARE_COLOR(image, 250, 26, RangeBar);
    QCOMPARE_COLOR(image, 250, 33, RangeBar);
    QCOMPARE_COLOR(image, 250, 25, Black);
    // The cache band, y 30..32, over the track and over the range bar.
    QCOMPARE_COLOR(image, 150, 30, blend(cache, Track));
    QCOMPARE_COLOR(image, 150, 32, blend(cache, Track));
    // The mix with RangeBar fixes the painting order: if the bar came after the cache, this pixel
    // would be plain grey.
    QCOMPARE_COLOR(image, 250, 31, blend(cache, RangeBar));
    // Range edges at 200..201 and 300..301, y 25..34; no handles without hover.
    QCOMPARE_COLOR(image, 200, 25, RangeBar);
    QCOMPARE_COLOR(image, 301, 34, RangeBar);
    QCOMPARE_COLOR(image, 199, 25, Black);
    QCOMPARE_COLOR(image, 302, 25, Black);
    // Current frame marker: x 400..401, y 25..34, and its label above.
    QCOMPARE_COLOR(image, 400, 25, Marker);
    QCOMPARE_COLOR(image, 401, 34, Marker);
    QCOMPARE_COLOR(image, 402, 25, Black);
    QCOMPARE_COLOR(image, 400, 35, Black);
    // Glyph shapes depend on the font, so any lit pixel above the marker counts as the label.
    bool labelDrawn = false;
    for (int y = 0; y < 20 && !labelDrawn; ++y) {
        for (int x = 370; x < 430 && !labelDrawn; ++x)
            labelDrawn = image.pixelColor(x, y) != Black;
    }
    QVERIFY(labelDrawn);
    // Range bookmark: a band of 2 rows along the bottom of the track, y 32..33.
    QCOMPARE_COLOR(image, 440, 33, blend(QColor(255, 255, 0, 150), Black));
    QCOMPARE_COLOR(image, 440, 34, Black);
    // Frame bookmark: a 1-pixel line at 460 and its flag under the markers.
    QCOMPARE_COLOR(image, 460, 26, Bookmark);
    QCOMPARE_COLOR(image, 461, 26, Black);
    QCOMPARE_COLOR(image, 460, 35, Bookmark);
    // The flag's widest row, 458 to 462, is centred on the line at 460.
    QCOMPARE_COLOR(image, 458, 37, Bookmark);
    QCOMPARE_COLOR(image, 462, 37, Bookmark);

    // Each layer switched off in the settings disappears.
    AppSettings::timelineShowCache = false;
    AppSettings::timelineShowRangeBookmarks = false;
    AppSettings::timelineShowFrameBookmarks = false;
    image = timeline.grab().toImage();
    // With the layers off, the pixels underneath must be back to the plain track, bar and
    // background.
    QCOMPARE_COLOR(image, 150, 30, Track);
    QCOMPARE_COLOR(image, 250, 31, RangeBar);
    QCOMPARE_COLOR(image, 440, 33, Black);
    QCOMPARE_COLOR(image, 460, 26, Black);
}

void TestTimeline::hoverMarkerFollowsPointerButNotWhileLeftButtonHeld()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.setRange(26, 51);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    // 200 * 90 / 255 is about 71 in each channel, well apart from both Black and the solid Marker.
    const QColor hover = blend(QColor(200, 200, 200, 90), Black);

    QCOMPARE_COLOR(timeline.grab().toImage(), 452, 25, Black);
    // The marker snaps to a frame and does not follow the raw pointer: 351 / 4 rounds to 88 steps,
    // and 88 * 4 + 100 = 452.
    mouse::move(&timeline, {451, 30}); // frame 89, drawn at x 452
    QImage image = timeline.grab().toImage();
    QCOMPARE_COLOR(image, 452, 25, hover);
    QCOMPARE_COLOR(image, 453, 34, hover);

    // Over the range body the highlight band and both handles appear.
    mouse::move(&timeline, {250, 30});
    image = timeline.grab().toImage();
    QCOMPARE_COLOR(image, 250, 25, Marker); // band: range bar y - 1
    // Row 30 of the track would be lighter here, so black proves that the filled handle covers it.
    QCOMPARE_COLOR(image, 195, 30, Black);  // inside the start handle (black fill)
    QCOMPARE_COLOR(image, 305, 30, Black);
    QCOMPARE_COLOR(image, 193, 25, Marker); // its outline
    QCOMPARE_COLOR(image, 308, 34, Marker);

    // Held left button: the scrub moves the current frame, no hover marker.
    mouse::move(&timeline, {451, 30});
    // No owner is attached, so the requested frame is not applied and the current-frame marker
    // stays at frame 1. Anything lit at 452 could only be the hover marker.
    mouse::press(&timeline, {451, 30});
    image = timeline.grab().toImage();
    QCOMPARE_COLOR(image, 452, 25, Black);
    mouse::release(&timeline, {451, 30});

    // Leaving takes the marker away.
    QEvent leave(QEvent::Leave);
    // Sent directly, because offscreen no real pointer ever leaves the widget. sendEvent()
    // delivers it before returning, so an event on the stack is enough.
    QApplication::sendEvent(&timeline, &leave);
    QCOMPARE_COLOR(timeline.grab().toImage(), 452, 25, Black);
}

void TestTimeline::frameBookmarksDrawnOncePerPixel()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 1001); // 0.4 pixels per frame
    // Puts the current-frame marker at x 499, far from the bookmarks under test.
    timeline.setCurrentFrame(1000);
    m_bookmarks.addFrameBookmark(11);  // x 104
    m_bookmarks.addFrameBookmark(12);  // x 104 as well
    m_bookmarks.addFrameBookmark(500); // x 299
    timeline.setBookmarks(&m_bookmarks);

    auto drawn = PaintRecorder::record(timeline);
    QList<qreal> lines;
    QList<qreal> flags;
    for (const QRectF& r : drawn->fillsOf(Bookmark)) {
        // A bookmark is several fills of one colour. The height of 10 picks its line and the width
        // of 5 the widest row of its flag, so each list has one entry for each bookmark drawn.
        if (r.height() == 10) {
            lines << r.x();
            QCOMPARE(r.y(), 25.0);
            QCOMPARE(r.width(), 1.0);
        } else if (r.width() == 5) {
            flags << r.x() + 2; // the flag's widest row, centred on the line
            QCOMPARE(r.y(), 37.0);
        }
    }
    // Three bookmarks but two lines: frames 11 and 12 are 4.0 and 4.4 pixels in and share x 104.
    // In an image the duplicate would not be visible.
    QCOMPARE(lines, QList<qreal>({104, 299}));
    QCOMPARE(flags, QList<qreal>({104, 299}));

    AppSettings::timelineShowFrameBookmarks = false;
    drawn = PaintRecorder::record(timeline);
    QVERIFY(drawn->fillsOf(Bookmark).isEmpty());

    // Without a store nothing is bookmarked and nothing is drawn.
    AppSettings::timelineShowFrameBookmarks = true;
    // A null store is a valid state and has to be handled by the painting code.
    timeline.setBookmarks(nullptr);
    drawn = PaintRecorder::record(timeline);
    QVERIFY(drawn->fillsOf(Bookmark).isEmpty());
}

// Marks a hand-made file puts beyond the clip stay in the store but are not
// drawn; the sanitizer build once aborted on the marker of frame 2147483647.
void TestTimeline::bookmarksOutsideTheClipAreNotDrawn()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 1001);
    // Frames 0 and 1002 are the nearest ones outside the clip on either side.
    m_bookmarks.addFrameBookmark(0);
    m_bookmarks.addFrameBookmark(500); // x 299
    m_bookmarks.addFrameBookmark(1002);
    m_bookmarks.addFrameBookmark(2147483647);
    m_bookmarks.addRangeBookmark(2000, 2147483647, "beyond");
    m_bookmarks.addRangeBookmark(900, 5000, "runs past the end"); // drawn to frame 1001
    timeline.setBookmarks(&m_bookmarks);

    auto drawn = PaintRecorder::record(timeline);
    QList<qreal> lines;
    for (const QRectF& r : drawn->fillsOf(Bookmark)) {
        if (r.height() == 10)
            lines << r.x();
    }
    // Looks at every fill, not only those in the bookmark colour, so the range bookmarks are
    // covered as well. At 0.4 pixels a frame, frame 2147483647 would be more than 800 million
    // pixels to the right.
    for (const RecordedFill& fill : drawn->fills())
        QVERIFY(fill.rect.right() <= timeline.width() + 5 && fill.rect.left() >= -5);
    // Frame 1002 would be at x 500, well inside the widget, so the bounds above could not catch it
    // and the list of lines has to.
    QCOMPARE(lines, QList<qreal>({299}));
    // Painting skips the outside marks but does not remove them from the store.
    QCOMPARE(m_bookmarks.frameBookmarks().size(), 4);
}

void TestTimeline::settersRepaintOnlyOnChange()
{
    CountingTimeline timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));

    // Each value has to differ from the one the widget has at that point, or the first call would
    // rightly cause no repaint and the test would fail. The setters run on one widget, so their
    // effects add up.
    const std::function<void()> setters[] = {
        [&] { timeline.setCurrentFrame(10); },     [&] { timeline.setRange(5, 50); },
        [&] { timeline.setCachedRange(1, 20); },   [&] { timeline.setFrameCount(200); },
        [&] { timeline.setFrameRate(30.0); },      [&] { timeline.setActualFrameRate(29.5); },
        [&] { timeline.setSpeedMultiplier(0.5); },
    };
    int index = 0;
    for (const auto& set : setters) {
        // Lets repaints that are still pending finish before the count is read.
        QTest::qWait(20);
        const int before = timeline.paints;
        set();
        // A repaint comes later through the event loop, so the check is retried until it arrives
        // or times out.
        QTRY_VERIFY2(timeline.paints > before, qPrintable(QString("setter %1").arg(index)));
        QTest::qWait(50);
        const int after = timeline.paints;
        set(); // the same value again
        // That nothing happens can only be shown by waiting, long enough for an unwanted repaint
        // to be counted.
        QTest::qWait(50);
        QVERIFY2(timeline.paints == after, qPrintable(QString("setter %1 repainted").arg(index)));
        ++index;
    }
}

// ---- Context menu --------------------------------------------------------------------------

void TestTimeline::contextMenuStructure()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));

    // x 100 is on the marker of the current frame, 1, so the first two entries say "Current" and
    // do not name a frame.
    withContextMenu(timeline, {100, 30}, [](QMenu* menu) {
        QCOMPARE(texts(menu),
                 QStringList({"Range Start to Current", "Range End to Current",
                              "Reset Playback Range", "-", "Frame Numbers", "Time Code", "Seconds",
                              "Source Frame Numbers", "-", "Display"}));
        QMenu* display = menu->actions().last()->menu();
        // Checked before use, because menu() is null for an action without a submenu.
        QVERIFY(display);
        QCOMPARE(texts(display), QStringList({"Position Timeline at Top", "-", "Frame Bookmarks",
                                              "Range Bookmarks", "Cache"}));
    });
}

void TestTimeline::contextMenuRangeActionsFollowTheClick()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.setRange(11, 91);
    timeline.setCurrentFrame(51); // x 300
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    // Only counts requests and applies none, so the range stays 11..91 and each case starts from
    // the same state.
    QSignalSpy ranges(&timeline, &TimelineWidget::rangeChangeRequest);

    struct Case
    {
        int x;
        QString start;
        QString end;
        QPair<int, int> fromStart; // request of the start action
        QPair<int, int> fromEnd;
    };
    // Up to 6 pixels on either side of the marker at 300 the menu means the current frame,
    // although 306 by itself would map to frame 53. From 307 on the clicked frame counts. The last
    // row sets the end onto the start, which gives a range of one frame.
    const Case cases[] = {
        {300, "Range Start to Current", "Range End to Current", {51, 91}, {11, 51}},
        {306, "Range Start to Current", "Range End to Current", {51, 91}, {11, 51}},
        {294, "Range Start to Current", "Range End to Current", {51, 91}, {11, 51}},
        {307, "Range Start to 53", "Range End to 53", {53, 91}, {11, 53}},
        {140, "Range Start to 11", "Range End to 11", {11, 91}, {11, 11}},
    };
    for (const Case& c : cases) {
        // The menu is opened anew for each action, so each request can be counted alone.
        for (bool startAction : {true, false}) {
            withContextMenu(timeline, {c.x, 30}, [&](QMenu* menu) {
                QCOMPARE(menu->actions().at(0)->text(), c.start);
                QCOMPARE(menu->actions().at(1)->text(), c.end);
                menu->actions().at(startAction ? 0 : 1)->trigger();
            });
            // Checked out here and not in the lambda, where a failure would leave only the lambda.
            QCOMPARE(ranges.count(), 1);
            const QPair<int, int> sent(ranges.first().at(0).toInt(), ranges.first().at(1).toInt());
            QCOMPARE(sent, startAction ? c.fromStart : c.fromEnd);
            // Without this the next round would count two requests and read the old one first.
            ranges.clear();
        }
    }

    // The label follows the display type; time code at 25 fps for frame 53.
    timeline.setDisplayType(TIME_CODE);
    withContextMenu(timeline, {307, 30}, [](QMenu* menu) {
        // Frame 53 is 52 frames after the first: two seconds of 25 and 2 frames.
        QCOMPARE(menu->actions().at(0)->text(), QString("Range Start to 00:02:02"));
        QVERIFY(actionNamed(menu, "Time Code")->isChecked());
        QVERIFY(!actionNamed(menu, "Frame Numbers")->isChecked());
        actionNamed(menu, "Reset Playback Range")->trigger();
    });
    QCOMPARE(ranges.count(), 1);
    // Reset asks for the whole clip, 1..101, and not for the range the test began with.
    QCOMPARE(ranges.first(), QVariantList({1, 101}));
}

void TestTimeline::contextMenuDisplayActionsWriteSettings()
{
    TimelineWidget timeline;
    timeline.resize(600, 40);
    setUpClip(timeline, 101);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    QSignalSpy position(&timeline, &TimelineWidget::positionChangeRequest);

    AppSettings::timelinePositionAtTop = false;
    AppSettings::timelineShowCache = false;
    withContextMenu(timeline, {200, 30}, [](QMenu* menu) {
        QVERIFY(!actionNamed(menu, "Position Timeline at Top")->isChecked());
        QVERIFY(actionNamed(menu, "Frame Bookmarks")->isChecked());
        QVERIFY(actionNamed(menu, "Range Bookmarks")->isChecked());
        QVERIFY(!actionNamed(menu, "Cache")->isChecked());
        // Triggering an action by code does not close the menu, so one open menu can serve all
        // five.
        actionNamed(menu, "Seconds")->trigger();
        actionNamed(menu, "Frame Bookmarks")->trigger();
        actionNamed(menu, "Range Bookmarks")->trigger();
        actionNamed(menu, "Cache")->trigger();
        actionNamed(menu, "Position Timeline at Top")->trigger();
    });
    QCOMPARE(AppSettings::timelineDisplayType, int(SECONDS));
    // The choice is saved and also applied to this widget at once. Checking the setting alone
    // would miss a widget that only changes after a restart.
    QCOMPARE(timeline.displayType(), SECONDS);
    QCOMPARE(AppSettings::timelineShowFrameBookmarks, false);
    QCOMPARE(AppSettings::timelineShowRangeBookmarks, false);
    QCOMPARE(AppSettings::timelineShowCache, true);
    QCOMPARE(position.count(), 1);
    // The action asks for the opposite of the stored value: false before, so true now.
    QCOMPARE(position.first().first().toBool(), true);
    // The position is the owner's to store: the widget only asks.
    QCOMPARE(AppSettings::timelinePositionAtTop, false);

    // The check marks are set from the settings each time the menu opens.
    AppSettings::timelinePositionAtTop = true;
    // The test takes the owner's part by storing the position itself, and the same widget must
    // show it in a newly opened menu.
    withContextMenu(timeline, {200, 30}, [](QMenu* menu) {
        QVERIFY(actionNamed(menu, "Seconds")->isChecked());
        QVERIFY(!actionNamed(menu, "Frame Numbers")->isChecked());
        QVERIFY(actionNamed(menu, "Position Timeline at Top")->isChecked());
        QVERIFY(!actionNamed(menu, "Frame Bookmarks")->isChecked());
        QVERIFY(actionNamed(menu, "Cache")->isChecked());
        actionNamed(menu, "Time Code")->trigger();
        // Now starts from a checked action, so the request must be false. Together with the first
        // menu this covers both directions.
        actionNamed(menu, "Position Timeline at Top")->trigger();
    });
    QCOMPARE(AppSettings::timelineDisplayType, int(TIME_CODE));
    QCOMPARE(position.count(), 2);
    QCOMPARE(position.last().first().toBool(), false);
}

// The .moc file has to be included because the class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestTimeline)
#include "test_timeline.moc"
