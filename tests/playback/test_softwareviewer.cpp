#include "softwareviewer.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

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
};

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

QTEST_MAIN(TestSoftwareViewer)
#include "test_softwareviewer.moc"
