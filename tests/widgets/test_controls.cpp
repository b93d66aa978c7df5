// Transport buttons, the volume control and the click-to-position slider,
// offscreen with real mouse and key events.

#include "appsettings.h"
#include "playbackcontrolwidget.h"
#include "timelinetesting.h"
#include "volumewidget.h"
#include "zslider.h"

#include <QIcon>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

QImage iconImage(const QIcon& icon)
{
    // A fixed size and pixel format make two icons comparable, since QImage's equality looks at
    // both as well as at the pixels.
    return icon.pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool showsIcon(const QPushButton* button, const QString& resource)
{
    return iconImage(button->icon()) == iconImage(QIcon(resource));
}

// Rebuilds the option the slider draws itself with, since QSlider fills its own in a protected
// method. Passing invertedAppearance straight on as upsideDown fits a horizontal slider in a
// left-to-right layout, which the tests here rely on.
QRect handleRect(ZSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = slider->invertedAppearance();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                           slider);
}

// A window that records the keys and releases its children pass on.
class Window : public QWidget
{
public:
    // A key press climbs to the parent only when the child ignores it, so an entry here shows that
    // the slider left the key alone.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

} // namespace

// Each test slot runs between init() and cleanup(), and a slot ending in _data supplies the rows
// for the slot it is named after, which runs once per row. The widgets share the static
// AppSettings values, so a test that needs a stored value sets it before it builds the widget.
class TestControls : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonsEmitTheirSignals();
    void setPlayingSwapsTheIcon();

    void storedVolumeOnConstruction_data();
    void storedVolumeOnConstruction();
    void storedMuteOnConstruction();
    void muteAndUnmute();
    void draggingWhileMutedUnmutes();
    void setVolumeClamps_data();
    void setVolumeClamps();
    void keysReachTheWindow();

    void clickJumpsToThePosition_data();
    void clickJumpsToThePosition();
    void handlePressDragsNormally();
};

void TestControls::init()
{
    // The settings outlive each test, so what one test stored would otherwise reach the next. The
    // key test counts on the 100 set here.
    AppSettings::resetToInitialValues();
    AppSettings::volume = 100;
    AppSettings::muted = false;
}

void TestControls::cleanup()
{
    // A failed check returns from the test at once, possibly between a press and its release, and
    // the button would then stay down for the next test. The size is checked because first() needs
    // a list that is not empty.
    if (QGuiApplication::mouseButtons() != Qt::NoButton &&
        QGuiApplication::topLevelWindows().size())
        QTest::mouseRelease(QGuiApplication::topLevelWindows().first(), Qt::LeftButton);
}

// ---- Transport buttons ---------------------------------------------------------------------

void TestControls::buttonsEmitTheirSignals()
{
    PlaybackControlWidget controls;
    controls.resize(400, 42);
    controls.show();
    QVERIFY(QTest::qWaitForWindowExposed(&controls));

    QSignalSpy playForward(&controls, &PlaybackControlWidget::playForwardClicked);
    QSignalSpy playBackward(&controls, &PlaybackControlWidget::playBackwardClicked);
    QSignalSpy stepForward(&controls, &PlaybackControlWidget::stepForwardClicked);
    QSignalSpy stepBackward(&controls, &PlaybackControlWidget::stepBackwardClicked);
    QSignalSpy seekStart(&controls, &PlaybackControlWidget::seekStartClicked);
    QSignalSpy seekEnd(&controls, &PlaybackControlWidget::seekEndClicked);
    // Same order as the buttons on screen, so that index i names both a button and its signal.
    QSignalSpy* spies[] = {&seekStart,   &stepBackward, &playBackward,
                           &playForward, &stepForward,  &seekEnd};

    // Left to right: seek start, step back, play backward, play, step forward, seek end.
    const QList<QPushButton*> buttons = controls.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 6);
    QList<QPushButton*> ordered = buttons;
    std::sort(ordered.begin(), ordered.end(),
              [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    const QStringList icons{":/icons/seekstart", ":/icons/stepbwd", ":/icons/playbwd",
                            ":/icons/play",      ":/icons/stepfwd", ":/icons/seekend"};
    for (int i = 0; i < 6; ++i) {
        QPushButton* button = ordered[i];
        QCOMPARE(button->size(), QSize(30, 30));
        QVERIFY(button->text().isEmpty());
        QVERIFY2(showsIcon(button, icons[i]), qPrintable(icons[i]));

        QTest::mouseClick(button, Qt::LeftButton);
        // The click must raise its own signal once and none of the others; for i = 3 only
        // playForward counts 1. Clearing it afterwards lets the next round expect zeros again.
        for (int j = 0; j < 6; ++j)
            QCOMPARE(spies[j]->count(), i == j ? 1 : 0);
        spies[i]->clear();
    }
    // Centred in the row.
    const int leftGap = ordered.first()->x();
    // right() is the last pixel inside the button: one at x 290 and 30 wide ends at 319, which
    // leaves 400 - 319 - 1 = 80. An odd remainder cannot be split evenly, hence the tolerance of
    // 1.
    const int rightGap = controls.width() - ordered.last()->geometry().right() - 1;
    QVERIFY(std::abs(leftGap - rightGap) <= 1);
}

void TestControls::setPlayingSwapsTheIcon()
{
    PlaybackControlWidget controls;
    QPushButton* play = controls.findChild<QPushButton*>("playButton");
    QVERIFY(play);
    QVERIFY(showsIcon(play, ":/icons/play"));
    controls.setPlaying(true);
    QVERIFY(showsIcon(play, ":/icons/pause"));
    QVERIFY(!showsIcon(play, ":/icons/play"));
    controls.setPlaying(false);
    QVERIFY(showsIcon(play, ":/icons/play"));
    // Playing backward, the pause icon is on the play-backward button.
    QPushButton* back = controls.findChild<QPushButton*>("playBackwardButton");
    QVERIFY(back);
    // The direction is then turned from backward to forward without a stop in between, so that
    // call must also restore the icon of the other button.
    controls.setPlaying(true, -1);
    QVERIFY(showsIcon(back, ":/icons/pause"));
    QVERIFY(showsIcon(play, ":/icons/play"));
    controls.setPlaying(true, 1);
    QVERIFY(showsIcon(back, ":/icons/playbwd"));
    QVERIFY(showsIcon(play, ":/icons/pause"));
}

// ---- Volume control ------------------------------------------------------------------------

void TestControls::storedVolumeOnConstruction_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("expected");
    // A stored value outside 0 to 150 is replaced by 100 and not by the nearest end, unlike a
    // value passed to setVolume().
    QTest::newRow("200") << 200 << 100;
    QTest::newRow("151") << 151 << 100;
    QTest::newRow("150 stays") << 150 << 150;
    QTest::newRow("0 stays") << 0 << 0;
    QTest::newRow("negative") << -20 << 100;
}

void TestControls::storedVolumeOnConstruction()
{
    QFETCH(int, stored);
    QFETCH(int, expected);
    AppSettings::volume = stored;
    VolumeWidget widget;
    QCOMPARE(widget.volume(), expected);
    QCOMPARE(AppSettings::volume, expected);
    QCOMPARE(widget.findChild<ZSlider*>()->value(), expected);
    QVERIFY(!widget.isMuted());
    // Holds for the row with 0 too: silence by volume is not the muted state and keeps the normal
    // icon.
    QVERIFY(showsIcon(widget.findChild<QPushButton*>(), ":/icons/volume"));
}

void TestControls::storedMuteOnConstruction()
{
    AppSettings::volume = 80;
    AppSettings::muted = true;
    VolumeWidget widget;
    QVERIFY(widget.isMuted());
    QVERIFY(AppSettings::muted);
    // The slider rests at 0 while muted, but the stored 80 survives and is what the click on the
    // button brings back.
    QCOMPARE(widget.findChild<ZSlider*>()->value(), 0);
    QVERIFY(showsIcon(widget.findChild<QPushButton*>(), ":/icons/mute"));

    QSignalSpy volume(&widget, &VolumeWidget::volumeChanged);
    QTest::mouseClick(widget.findChild<QPushButton*>(), Qt::LeftButton);
    QCOMPARE(volume.count(), 1);
    QCOMPARE(volume.first().first().toInt(), 80);
}

void TestControls::muteAndUnmute()
{
    AppSettings::volume = 70;
    VolumeWidget widget;
    auto* slider = widget.findChild<ZSlider*>();
    auto* button = widget.findChild<QPushButton*>();
    QSignalSpy volume(&widget, &VolumeWidget::volumeChanged);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(widget.isMuted());
    QVERIFY(AppSettings::muted);
    QCOMPARE(slider->value(), 0);
    QVERIFY(showsIcon(button, ":/icons/mute"));
    QCOMPARE(volume.count(), 1); // only 0: moving the slider to 0 is not a user change
    QCOMPARE(volume.last().first().toInt(), 0);
    QCOMPARE(widget.volume(), 70);

    widget.setMuted(true); // no change, no signal
    QCOMPARE(volume.count(), 1);

    widget.toggleMute();
    QVERIFY(!widget.isMuted());
    QCOMPARE(slider->value(), 70);
    QVERIFY(showsIcon(button, ":/icons/volume"));
    QCOMPARE(volume.count(), 2);
    QCOMPARE(volume.last().first().toInt(), 70);
}

void TestControls::draggingWhileMutedUnmutes()
{
    QWidget window;
    window.resize(300, 60);
    auto* widget = new VolumeWidget(&window);
    widget->setGeometry(20, 20, 221, 19); // slider 200 wide after the button
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* slider = widget->findChild<ZSlider*>();
    QCOMPARE(slider->width(), 200);

    // Muting comes before the spy so that its signal is not counted. It also puts the handle at 0,
    // where the press has to land to start a drag.
    widget->toggleMute();
    QSignalSpy volume(widget, &VolumeWidget::volumeChanged);
    const QPoint handle = handleRect(slider).center();
    mouse::press(slider, handle);
    QVERIFY(slider->isSliderDown());
    // The slider maps 200 pixels to 0 to 150, so x = 100 gives 100 * 150 / 200 = 75 and x = 120
    // gives 90. Unmuting and the new level must arrive as one signal, with no 0 or old volume of
    // 100 in between.
    mouse::move(slider, {100, handle.y()});
    QVERIFY(!widget->isMuted());
    QCOMPARE(widget->volume(), 75);
    QCOMPARE(volume.count(), 1);
    QCOMPARE(volume.first().first().toInt(), 75);
    mouse::move(slider, {120, handle.y()});
    QCOMPARE(volume.last().first().toInt(), 90);
    mouse::release(slider, {120, handle.y()});
    QCOMPARE(AppSettings::volume, 90);
    QCOMPARE(AppSettings::muted, false);
}

void TestControls::setVolumeClamps_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");
    QTest::newRow("-5") << -5 << 0;
    QTest::newRow("300") << 300 << 150;
    QTest::newRow("150") << 150 << 150;
    QTest::newRow("42") << 42 << 42;
}

void TestControls::setVolumeClamps()
{
    QFETCH(int, requested);
    QFETCH(int, stored);
    VolumeWidget widget;
    widget.setVolume(requested);
    QCOMPARE(widget.volume(), stored);
    QCOMPARE(AppSettings::volume, stored);
    QCOMPARE(widget.findChild<ZSlider*>()->value(), stored);
}

void TestControls::keysReachTheWindow()
{
    Window window;
    auto* widget = new VolumeWidget(&window);
    widget->setGeometry(0, 0, 90, 19);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* slider = widget->findChild<ZSlider*>();
    slider->setFocus();
    QSignalSpy volume(widget, &VolumeWidget::volumeChanged);

    // Keys a plain QSlider would act on. The signal count also catches changes that cancel out,
    // such as Right followed by Left.
    const QList<int> keys{Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Home};
    for (int key : keys)
        QTest::keyClick(slider, Qt::Key(key));
    QCOMPARE(slider->value(), 100);
    QCOMPARE(widget->volume(), 100);
    QCOMPARE(volume.count(), 0);
    QCOMPARE(window.keys, keys);
}

// ---- ZSlider -------------------------------------------------------------------------------

void TestControls::clickJumpsToThePosition_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("value");
    // By plain proportion, 80 * 150 / 200 = 60.
    QTest::newRow("40 % along") << 200 << false << 80 << 60;
    QTest::newRow("half rounds up") << 200 << false << 198 << 149; // 148.5
    QTest::newRow("first pixel") << 200 << false << 0 << 0;
    // Proportion alone gives 199 * 150 / 200 = 149.25, so the expected 150 shows that a click on
    // the last pixel snaps to the maximum.
    QTest::newRow("last pixel") << 200 << false << 199 << 150;
    // Snapping wins over rounding near the ends: 4 * 150 / 1000 = 0.6 would round to 1, and 996
    // gives 149.4, yet 0 and 150 are expected. At 5 and 995 the rounded 0.75 and 149.25 count
    // again.
    QTest::newRow("inside the left half-percent") << 1000 << false << 4 << 0;
    QTest::newRow("just past it") << 1000 << false << 5 << 1;
    QTest::newRow("inside the right half-percent") << 1000 << false << 996 << 150;
    QTest::newRow("just before it") << 1000 << false << 995 << 149;
    // Inverted, the result is mirrored: 150 - 60 = 90.
    QTest::newRow("inverted, 40 % along") << 200 << true << 80 << 90;
    QTest::newRow("inverted, first pixel") << 200 << true << 0 << 150;
    QTest::newRow("inverted, last pixel") << 200 << true << 199 << 0;
}

void TestControls::clickJumpsToThePosition()
{
    QFETCH(int, width);
    QFETCH(bool, inverted);
    QFETCH(int, x);
    QFETCH(int, value);

    QWidget window;
    window.resize(width + 40, 40);
    auto* slider = new ZSlider(&window);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 150);
    slider->setInvertedAppearance(inverted);
    slider->setGeometry(20, 10, width, 20);
    // Keep the handle away from the click.
    slider->setValue(x < width / 2 ? (inverted ? 10 : 140) : (inverted ? 140 : 10));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A press on the handle would start a drag instead of a jump. For x = 80 the handle sits at
    // value 140, or at 10 when inverted, which is on the right both times.
    QVERIFY(!handleRect(slider).contains(QPoint(x, 10)));

    QSignalSpy moved(slider, &ZSlider::sliderPositionChanged);
    QSignalSpy changed(slider, &QSlider::valueChanged);
    mouse::press(slider, {x, 10});
    QCOMPARE(slider->value(), value);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!slider->isSliderDown()); // no paging, no drag
    mouse::release(slider, {x, 10});

    // The same place again changes nothing.
    mouse::press(slider, {x, 10});
    mouse::release(slider, {x, 10});
    QCOMPARE(moved.count(), 1);
}

void TestControls::handlePressDragsNormally()
{
    QWidget window;
    window.resize(400, 40);
    auto* slider = new ZSlider(&window);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 150);
    slider->setValue(75);
    slider->setGeometry(100, 10, 200, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy moved(slider, &ZSlider::sliderPositionChanged);

    const QRect handle = handleRect(slider);
    // Grabbed near its right edge, off centre, so a value that kept the grab offset would differ
    // from the expected one.
    const QPoint grab(handle.right() - 1, handle.center().y());
    mouse::press(slider, grab);
    QVERIFY(slider->isSliderDown());
    QCOMPARE(slider->value(), 75);
    QCOMPARE(moved.count(), 0);

    // The value follows the pointer's x, not the offset it was grabbed at.
    struct Step
    {
        int x;
        int value;
    };
    // 40 * 150 / 200 = 30 and 160 gives 120; outside the slider the value stops at 0 and 150. At
    // 199 a drag yields the rounded 149.25, without the snap that a click there gets.
    const Step steps[] = {{40, 30}, {160, 120}, {-60, 0}, {250, 150}, {199, 149}};
    for (const Step& step : steps) {
        mouse::move(slider, {step.x, grab.y()});
        QCOMPARE(slider->value(), step.value);
    }
    QCOMPARE(moved.count(), int(std::size(steps)));
    mouse::release(slider, {199, grab.y()});
    QVERIFY(!slider->isSliderDown());
    QCOMPARE(slider->value(), 149);
}

QTEST_MAIN(TestControls)
#include "test_controls.moc"
