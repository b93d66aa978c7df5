#include "softwareviewer.h"

#include <QImage>
#include <QPainter>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>

class TestSoftwareViewer : public QObject
{
    Q_OBJECT

private slots:
    void fitArithmetic_data();
    void fitArithmetic();
    void paintsLetterboxedFrame();
    void nullPixmapIsBlackAndZeroSized();
    void repaintsDrawTheCurrentFrameAtTheCurrentSize();
    void placeholderShowsOnlyWithoutAFrame();
    void zoomSteps_data();
    void zoomSteps();
    void wheelZoomsAboutThePointer_data();
    void wheelZoomsAboutThePointer();
    void middleOrSpaceDragPansLeftDragDoesNot();
    void orientationKeepsTheInspectedPixel_data();
    void orientationKeepsTheInspectedPixel();
};

namespace {

// A picture whose every pixel names itself: red is 4 x column, green 4 x row.
// A grab then says which picture pixel each screen pixel shows, and a colour
// that is not on the grid of 4 is a blend of neighbours (a smooth scale).
QImage coordinatePicture(int width = 60, int height = 40)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(4 * x, 4 * y, 200));
    return image;
}

// The picture pixel a screen colour names; (-1, -1) for a blend or black.
QPoint namedPixel(QRgb colour)
{
    if (qBlue(colour) != 200 || qRed(colour) % 4 || qGreen(colour) % 4)
        return {-1, -1};
    return {qRed(colour) / 4, qGreen(colour) / 4};
}

// Every screen pixel on a grid over the viewer shows the pixel of `image`
// that pictureAt() names for it, or black outside the picture. At a zoom that
// is not a whole number a picture pixel's edge can fall inside a screen pixel,
// which may then show either side. Returns the first mismatch, or an empty
// string.
QString drawnAsMapped(SoftwareViewer& viewer, const QImage& image)
{
    const QImage shot = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto colourAt = [&](const QPointF& screen) {
        const QPointF at = viewer.pictureAt(screen);
        const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
        return image.rect().contains(pixel) ? image.pixel(pixel) : qRgb(0, 0, 0);
    };
    for (int y = 1; y < shot.height(); y += 7) {
        for (int x = 1; x < shot.width(); x += 7) {
            const QRgb shown = shot.pixel(x, y);
            bool matches = false;
            for (const QPointF& corner : {QPointF(x + 0.5, y + 0.5), QPointF(x + 0.02, y + 0.02),
                                          QPointF(x + 0.98, y + 0.02), QPointF(x + 0.02, y + 0.98),
                                          QPointF(x + 0.98, y + 0.98)})
                matches = matches || shown == colourAt(corner);
            if (!matches)
                return QStringLiteral("screen (%1, %2) shows %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(shown, 0, 16)
                    .arg(colourAt(QPointF(x + 0.5, y + 0.5)), 0, 16);
        }
    }
    return {};
}

void sendMouse(QWidget& widget, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
               Qt::MouseButtons held, bool* accepted = nullptr)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
    if (accepted)
        *accepted = event.isAccepted();
}

} // namespace

void TestSoftwareViewer::fitArithmetic_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRect>("expected");
    // Wider than the target: full width, bands above and below.
    QTest::newRow("wide") << QSize(400, 100) << QSize(200, 200) << QRect(0, 75, 200, 50);
    // Taller: full height, bands left and right.
    QTest::newRow("tall") << QSize(100, 400) << QSize(200, 200) << QRect(75, 0, 50, 200);
    // Smaller than the target is scaled up, not drawn at its own size.
    QTest::newRow("scaled up") << QSize(32, 24) << QSize(640, 480) << QRect(0, 0, 640, 480);
    // Odd remainders: 101 - 100 = 1 and 51 - 50 = 1 go to the right and bottom.
    QTest::newRow("odd width") << QSize(100, 100) << QSize(101, 100) << QRect(0, 0, 100, 100);
    QTest::newRow("odd height") << QSize(200, 100) << QSize(200, 101) << QRect(0, 0, 200, 100);
    QTest::newRow("odd band") << QSize(4, 3) << QSize(203, 120) << QRect(21, 0, 160, 120);
    // 160x60 fits 301x200 as 301x112, whose own aspect fit is 298x112.
    QTest::newRow("refit rounds") << QSize(160, 60) << QSize(301, 200) << QRect(1, 44, 298, 112);
    QTest::newRow("empty frame") << QSize(0, 0) << QSize(200, 200) << QRect();
}

void TestSoftwareViewer::fitArithmetic()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, target);
    QFETCH(QRect, expected);
    QCOMPARE(SoftwareViewer::fittedRect(frame, target), expected);
}

// A white frame drawn into a viewer of another aspect ratio: the painted
// picture covers exactly the fitted rectangle, the bands are black, and the
// displayed size is the size drawn.
void TestSoftwareViewer::paintsLetterboxedFrame()
{
    SoftwareViewer viewer;
    QCOMPARE(viewer.minimumSize(), QSize(100, 100));
    QCOMPARE(viewer.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    viewer.resize(301, 200);

    QImage white(160, 60, QImage::Format_RGB888);
    white.fill(Qt::white);
    viewer.setPixmap(QPixmap::fromImage(white));
    QCOMPARE(viewer.pixmap().size(), QSize(160, 60));

    const QImage shot = viewer.grab().toImage();
    const QRect fitted = SoftwareViewer::fittedRect(QSize(160, 60), QSize(301, 200));
    QCOMPARE(viewer.displayedWidth(), fitted.width());
    QCOMPARE(viewer.displayedHeight(), fitted.height());

    auto isBlack = [&](int x, int y) { return shot.pixelColor(x, y) == QColor(Qt::black); };
    auto isWhite = [&](int x, int y) { return shot.pixelColor(x, y).lightness() > 240; };
    QVERIFY(isBlack(150, 0));
    QVERIFY(isBlack(150, fitted.top() - 1));
    QVERIFY(isBlack(150, fitted.bottom() + 1));
    QVERIFY(isBlack(0, 199));
    QVERIFY(isBlack(0, 100));   // one-pixel band left
    QVERIFY(isBlack(299, 100)); // two-pixel band right
    QVERIFY(isBlack(300, 100));
    QVERIFY(isWhite(fitted.left(), fitted.top() + 1));
    QVERIFY(isWhite(fitted.right(), fitted.bottom() - 1));
    QVERIFY(isWhite(150, 100));
}

void TestSoftwareViewer::nullPixmapIsBlackAndZeroSized()
{
    SoftwareViewer viewer;
    viewer.resize(120, 120);
    QImage red(50, 50, QImage::Format_RGB888);
    red.fill(Qt::red);
    viewer.setPixmap(QPixmap::fromImage(red));
    viewer.grab();
    QCOMPARE(viewer.displayedWidth(), 120);

    viewer.setPixmap(QPixmap());
    QCOMPARE(viewer.displayedWidth(), 0);
    QCOMPARE(viewer.displayedHeight(), 0);
    const QImage shot = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            QCOMPARE(shot.pixel(x, y), qRgb(0, 0, 0));
}

// Ink (non-black pixels) of a grab.
static int inkPixels(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            ink += qGray(rgb.pixel(x, y)) > 40;
    return ink;
}

// The empty picture area says how to start; a frame replaces the hint, and
// taking the frame away brings it back.
void TestSoftwareViewer::placeholderShowsOnlyWithoutAFrame()
{
    SoftwareViewer viewer;
    viewer.resize(400, 200);
    QCOMPARE(inkPixels(viewer.grab().toImage()), 0);
    viewer.setPlaceholderText(QStringLiteral("Open a clip\nor drop a file here."));
    const QImage hint = viewer.grab().toImage();
    QVERIFY(inkPixels(hint) > 50);
    // In the middle, away from the edges.
    QCOMPARE(inkPixels(hint.copy(0, 0, 400, 40)), 0);
    QCOMPARE(inkPixels(hint.copy(0, 160, 400, 40)), 0);

    QImage black(40, 20, QImage::Format_RGB888);
    black.fill(Qt::black);
    viewer.setPixmap(QPixmap::fromImage(black));
    QCOMPARE(inkPixels(viewer.grab().toImage()), 0);
    viewer.setPixmap(QPixmap());
    QCOMPARE(viewer.grab().toImage(), hint);
}

// The viewer keeps its last scaled copy for repaints: whatever it draws must
// be what a fresh viewer draws for the same frame and size, whether the frame,
// the size or neither changed in between.
void TestSoftwareViewer::repaintsDrawTheCurrentFrameAtTheCurrentSize()
{
    auto picture = [](QColor colour) {
        QImage image(64, 48, QImage::Format_RGB888);
        image.fill(colour);
        // A gradient, so that a scale from another size would show.
        QPainter painter(&image);
        painter.fillRect(0, 0, 32, 48, QLinearGradient(0, 0, 32, 0));
        return QPixmap::fromImage(image);
    };
    auto fresh = [](const QPixmap& pixmap, const QSize& size) {
        SoftwareViewer viewer;
        viewer.resize(size);
        viewer.setPixmap(pixmap);
        return viewer.grab().toImage();
    };
    const QPixmap red = picture(Qt::red);
    const QPixmap blue = picture(Qt::blue);
    SoftwareViewer viewer;
    viewer.resize(301, 200);
    viewer.setPixmap(red);
    const QImage first = viewer.grab().toImage();
    QCOMPARE(first, fresh(red, QSize(301, 200)));
    QCOMPARE(viewer.grab().toImage(), first); // the same frame at the same size
    viewer.setPixmap(blue);                   // another frame of the same size
    QCOMPARE(viewer.grab().toImage(), fresh(blue, QSize(301, 200)));
    viewer.resize(160, 250);
    QCOMPARE(viewer.grab().toImage(), fresh(blue, QSize(160, 250)));
    viewer.resize(301, 200);
    QCOMPARE(viewer.grab().toImage(), fresh(blue, QSize(301, 200)));
    viewer.setPixmap(red); // back to the first frame
    QCOMPARE(viewer.grab().toImage(), first);

    // Scaled ahead of time (the next step's frame), a frame draws the same;
    // one prepared but not set next, or prepared at another size, changes
    // nothing.
    viewer.show();
    const QPixmap green = picture(Qt::green);
    viewer.prepare(green);
    viewer.setPixmap(blue);
    QCOMPARE(viewer.grab().toImage(), fresh(blue, QSize(301, 200)));
    viewer.setPixmap(green);
    QCOMPARE(viewer.grab().toImage(), fresh(green, QSize(301, 200)));
    viewer.prepare(red);
    viewer.resize(160, 250);
    viewer.setPixmap(red);
    QCOMPARE(viewer.grab().toImage(), fresh(red, QSize(160, 250)));
}

void TestSoftwareViewer::zoomSteps_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("expected");
    QTest::newRow("1:1 up") << 1.0 << 1 << 1.5;
    QTest::newRow("1:1 down") << 1.0 << -1 << 2.0 / 3;
    QTest::newRow("between steps up") << 2.25 << 1 << 3.0;
    QTest::newRow("between steps down") << 2.25 << -1 << 2.0;
    QTest::newRow("three up") << 2.0 << 3 << 6.0;
    QTest::newRow("top stays") << 32.0 << 1 << 32.0;
    QTest::newRow("bottom stays") << 1.0 / 8 << -1 << 1.0 / 8;
    QTest::newRow("far up stops at 32") << 1.0 << 100 << 32.0;
    QTest::newRow("far down stops at 1/8") << 1.0 << -100 << 1.0 / 8;
    QTest::newRow("rounded 1/3 moves on") << 0.3333333333 << 1 << 0.5;
}

void TestSoftwareViewer::zoomSteps()
{
    QFETCH(double, factor);
    QFETCH(int, steps);
    QFETCH(double, expected);
    QCOMPARE(SoftwareViewer::steppedZoom(factor, steps), expected);
}

void TestSoftwareViewer::wheelZoomsAboutThePointer_data()
{
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<int>("notches");
    QTest::addColumn<double>("zoom");
    // The 60 x 40 picture fits the 240 x 160 viewer at 4x.
    QTest::newRow("in at the centre") << QPointF(120.5, 80.5) << 1 << 6.0;
    QTest::newRow("in near a corner") << QPointF(9.5, 150.5) << 2 << 8.0;
    QTest::newRow("in off centre, far") << QPointF(200.5, 30.5) << 5 << 24.0;
    QTest::newRow("out about a point") << QPointF(50.5, 60.5) << -3 << 1.5;
    QTest::newRow("out below 1:1") << QPointF(130.5, 70.5) << -6 << 0.5;
}

// The picture pixel under the pointer stays under it; what is drawn matches
// the mapping; beyond 1:1 every screen pixel is one picture pixel's colour
// (nearest neighbour), below it the scale is smooth.
void TestSoftwareViewer::wheelZoomsAboutThePointer()
{
    QFETCH(QPointF, anchor);
    QFETCH(int, notches);
    QFETCH(double, zoom);
    SoftwareViewer viewer;
    viewer.resize(240, 160);
    const QImage picture = coordinatePicture();
    viewer.setPixmap(QPixmap::fromImage(picture));
    QSignalSpy zoomed(&viewer, &SoftwareViewer::zoomChanged);
    QCOMPARE(viewer.zoomFactor(), 4.0);
    const QPointF before = viewer.pictureAt(anchor);

    QWheelEvent wheel(anchor, viewer.mapToGlobal(anchor.toPoint()), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&viewer, &wheel);
    QVERIFY(!viewer.fitting());
    QCOMPARE(viewer.zoomFactor(), zoom);
    QCOMPARE(zoomed.count(), 1);
    // Within the rounding of the picture's place to whole screen pixels.
    const QPointF after = viewer.pictureAt(anchor);
    QVERIFY2(std::abs(after.x() - before.x()) * zoom <= 1.0 &&
                 std::abs(after.y() - before.y()) * zoom <= 1.0,
             qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)")
                            .arg(before.x())
                            .arg(before.y())
                            .arg(after.x())
                            .arg(after.y())));

    if (zoom > 1.0) {
        const QString mismatch = drawnAsMapped(viewer, picture);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        const QImage shot = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(namedPixel(shot.pixel(anchor.toPoint())),
                 QPoint(int(std::floor(before.x())), int(std::floor(before.y()))));
    } else {
        const QImage shot = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect shown = viewer.pictureRect().toRect();
        QCOMPARE(shown.size(), QSize(30, 20));
        int blends = 0;
        for (int x = shown.left(); x <= shown.right(); ++x)
            blends += namedPixel(shot.pixel(x, shown.center().y())) == QPoint(-1, -1);
        QVERIFY2(blends > 10, "a picture at half size is not scaled smoothly");
    }
}

// A middle drag, and a left drag with Space held, move the picture with the
// pointer; a plain left drag is left to the window (its scrub).
void TestSoftwareViewer::middleOrSpaceDragPansLeftDragDoesNot()
{
    SoftwareViewer viewer;
    viewer.resize(240, 160);
    const QImage picture = coordinatePicture();
    viewer.setPixmap(QPixmap::fromImage(picture));
    viewer.setZoom(8.0);
    QSignalSpy spacePans(&viewer, &SoftwareViewer::spacePanStarted);

    auto drag = [&](Qt::MouseButton button, QPointF from, QPointF to, bool* taken) {
        sendMouse(viewer, QEvent::MouseButtonPress, from, button, button, taken);
        sendMouse(viewer, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        sendMouse(viewer, QEvent::MouseMove, to, Qt::NoButton, button);
        sendMouse(viewer, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    };
    const QPointF from(100, 90);
    const QPointF to(140, 60);
    bool taken = false;

    const QRectF start = viewer.pictureRect();
    drag(Qt::MiddleButton, from, to, &taken);
    QVERIFY(taken);
    QCOMPARE(viewer.pictureRect().topLeft(), start.topLeft() + (to - from));
    QString mismatch = drawnAsMapped(viewer, picture);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(spacePans.count(), 0);

    const QRectF panned = viewer.pictureRect();
    drag(Qt::LeftButton, to, from, &taken);
    QVERIFY(!taken);
    QCOMPARE(viewer.pictureRect(), panned);

    QTest::keyPress(&viewer, Qt::Key_Space);
    drag(Qt::LeftButton, to, from, &taken);
    QTest::keyRelease(&viewer, Qt::Key_Space);
    QVERIFY(taken);
    QCOMPARE(spacePans.count(), 1);
    QCOMPARE(viewer.pictureRect().topLeft(), start.topLeft());

    // Space let go: a left drag is the window's again.
    drag(Qt::LeftButton, from, to, &taken);
    QVERIFY(!taken);

    // A pan stops with the picture's edge at the middle of the view.
    drag(Qt::MiddleButton, QPointF(0, 0), QPointF(5000, 5000), &taken);
    QCOMPARE(viewer.pictureRect().topLeft(), QPointF(120, 80));
}

void TestSoftwareViewer::orientationKeepsTheInspectedPixel_data()
{
    QTest::addColumn<bool>("flipHorizontal");
    QTest::addColumn<bool>("flipVertical");
    QTest::addColumn<int>("rotation");
    QTest::newRow("mirrored") << true << false << 0;
    QTest::newRow("upside down") << false << true << 0;
    QTest::newRow("turned clockwise") << false << false << 90;
    QTest::newRow("turned counter-clockwise") << false << false << 270;
    QTest::newRow("mirrored and turned") << true << false << 90;
    QTest::newRow("both flips and turned") << true << true << 270;
}

// Zoomed in on one picture pixel away from the middle, the picture is flipped
// and turned as the playback manager delivers it (mirrored, then turned): the
// same picture pixel stays in the middle of the view, and back again.
void TestSoftwareViewer::orientationKeepsTheInspectedPixel()
{
    QFETCH(bool, flipHorizontal);
    QFETCH(bool, flipVertical);
    QFETCH(int, rotation);
    SoftwareViewer viewer;
    viewer.resize(240, 160);
    const QImage picture = coordinatePicture();
    viewer.setPixmap(QPixmap::fromImage(picture));
    // The view's middle on picture pixel (10, 30) at 8x.
    const QPointF inspected = viewer.pictureRect().topLeft() + QPointF(10.5, 30.5) * 4.0;
    viewer.zoomAbout(inspected, 2);
    QCOMPARE(viewer.zoomFactor(), 8.0);
    viewer.panBy(QPointF(120, 80) - inspected);
    const QPoint middle(120, 80);
    auto shownInTheMiddle = [&] {
        return namedPixel(
            viewer.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(middle));
    };
    QCOMPARE(shownInTheMiddle(), QPoint(10, 30));

    const QImage turned = picture.mirrored(flipHorizontal, flipVertical)
                              .transformed(QTransform().rotate(rotation), Qt::FastTransformation);
    viewer.setOrientation(flipHorizontal, flipVertical, rotation);
    viewer.setPixmap(QPixmap::fromImage(turned));
    QCOMPARE(shownInTheMiddle(), QPoint(10, 30));
    const QString mismatch = drawnAsMapped(viewer, turned);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    viewer.setOrientation(false, false, 0);
    viewer.setPixmap(QPixmap::fromImage(picture));
    QCOMPARE(shownInTheMiddle(), QPoint(10, 30));
}

QTEST_MAIN(TestSoftwareViewer)
#include "test_softwareviewer.moc"
