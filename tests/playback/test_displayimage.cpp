// The display conversion of cached frames: the same pixels as Qt's own
// conversion for every row length (the vector loop's tail, padded rows, frames
// large enough to be split into stripes), and a pixmap made from an earlier
// result left untouched by the conversions after it.

#include "displayimage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QRandomGenerator>
#include <QtTest>
#include <vector>

namespace {

// A frame as the cache holds it: rows padded to 4 bytes (plus `extra`),
// random pixels, the padding filled too so that reading it would show.
std::vector<uint8_t> frameBytes(int height, int stride, quint32 seed)
{
    std::vector<uint8_t> bytes(size_t(stride) * size_t(height));
    QRandomGenerator random(seed);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random.generate());
    return bytes;
}

// Frames with seeds 1 to `count`, rows of exactly 3 x width bytes.
std::vector<std::vector<uint8_t>> randomFrames(int count, int width, int height)
{
    std::vector<std::vector<uint8_t>> frames;
    for (quint32 seed = 1; seed <= quint32(count); ++seed)
        frames.push_back(frameBytes(height, width * 3, seed));
    return frames;
}

QImage expected(const std::vector<uint8_t>& bytes, int width, int height, int stride)
{
    return QImage(bytes.data(), width, height, stride, QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestDisplayImage : public QObject
{
    Q_OBJECT

private slots:
    void samePixelsAsQt_data();
    void samePixelsAsQt();
    void earlierPixmapsKeepTheirPixels();
    void preparedPicturesAreHandedOutByTheirKey();
    void unusableInputGivesANullImage();
    void steppingKeepsTwoImagesAtMost();
};

void TestDisplayImage::samePixelsAsQt_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("extra"); // bytes per row beyond the 4-byte padding
    QTest::newRow("1 x 1") << 1 << 1 << 0;
    QTest::newRow("5 x 3, padded rows") << 5 << 3 << 0;
    QTest::newRow("15 wide: no full vector round") << 15 << 2 << 0;
    QTest::newRow("16 wide: exactly one round") << 16 << 2 << 0;
    QTest::newRow("17 wide: one round and a tail") << 17 << 4 << 8;
    QTest::newRow("1366 x 768, in stripes") << 1366 << 768 << 0;
    QTest::newRow("1920 x 1080, in stripes") << 1920 << 1080 << 0;
    QTest::newRow("4 x 2000: tall and thin") << 4 << 2000 << 0;
}

void TestDisplayImage::samePixelsAsQt()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, extra);
    const int stride = (width * 3 + 3) / 4 * 4 + extra;
    const std::vector<uint8_t> bytes = frameBytes(height, stride, quint32(width * height));
    DisplayImageConverter converter;
    const QImage image = converter.convert(0, bytes.data(), width, height, stride);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image, expected(bytes, width, height, stride));
    // A second frame of the same size goes into another kept image.
    const std::vector<uint8_t> next = frameBytes(height, stride, 7);
    QCOMPARE(converter.convert(0, next.data(), width, height, stride),
             expected(next, width, height, stride));
}

void TestDisplayImage::earlierPixmapsKeepTheirPixels()
{
    const int width = 1280, height = 720, stride = width * 3;
    DisplayImageConverter converter;
    const std::vector<std::vector<uint8_t>> frames = randomFrames(4, width, height);

    // As the viewer holds it: the pixmap of frame 0 while frames 1 to 3 are
    // converted, one of them also held (a snapshot being taken, say).
    const QPixmap first =
        QPixmap::fromImage(converter.convert(0, frames[0].data(), width, height, stride));
    const QPixmap second =
        QPixmap::fromImage(converter.convert(0, frames[1].data(), width, height, stride));
    QPixmap latest;
    for (size_t i = 2; i < frames.size(); ++i) {
        latest = QPixmap::fromImage(converter.convert(0, frames[i].data(), width, height, stride));
        QCOMPARE(latest.toImage(), expected(frames[i], width, height, stride));
    }
    QCOMPARE(first.toImage(), expected(frames[0], width, height, stride));
    QCOMPARE(second.toImage(), expected(frames[1], width, height, stride));
    // The viewer keeps a scaled copy per pixmap cache key: a reused image must
    // not come back under an old key.
    QVERIFY(first.cacheKey() != latest.cacheKey());
    QVERIFY(second.cacheKey() != latest.cacheKey());

    // Released, the kept images are written again, still under new keys.
    const qint64 oldKey = latest.cacheKey();
    latest = QPixmap();
    const QPixmap again =
        QPixmap::fromImage(converter.convert(0, frames[0].data(), width, height, stride));
    QCOMPARE(again.toImage(), expected(frames[0], width, height, stride));
    QVERIFY(again.cacheKey() != oldKey);

    // Released (no media loaded): what is shown stays, and the next frame is
    // converted as before, helper threads and all.
    converter.release();
    QCOMPARE(again.toImage(), expected(frames[0], width, height, stride));
    const std::vector<uint8_t> large = frameBytes(1080, 1920 * 3, 9);
    QCOMPARE(converter.convert(0, large.data(), 1920, 1080, 1920 * 3),
             expected(large, 1920, 1080, 1920 * 3));
}

// The next step's picture is converted ahead of time into the kept image the
// viewer does not show; asked for by its key it comes as prepared, and any
// other key converts what it is given.
void TestDisplayImage::preparedPicturesAreHandedOutByTheirKey()
{
    const int width = 1280, height = 720, stride = width * 3;
    DisplayImageConverter converter;
    const std::vector<std::vector<uint8_t>> frames = randomFrames(4, width, height);
    auto picture = [&](uint64_t key, size_t frame) {
        return QPixmap::fromImage(
            converter.convert(key, frames[frame].data(), width, height, stride));
    };
    auto prepare = [&](uint64_t key, size_t frame) {
        converter.prepare(key, frames[frame].data(), width, height, stride);
    };

    QPixmap shown = picture(1, 0);
    prepare(2, 1);
    QCOMPARE(shown.toImage(), expected(frames[0], width, height, stride));
    QPixmap next = picture(2, 1);
    QCOMPARE(next.toImage(), expected(frames[1], width, height, stride));
    QVERIFY(next.cacheKey() != shown.cacheKey());

    // Both kept images held (the viewer's and a snapshot): nothing is written.
    prepare(3, 2);
    QCOMPARE(shown.toImage(), expected(frames[0], width, height, stride));
    QCOMPARE(next.toImage(), expected(frames[1], width, height, stride));

    // The step went elsewhere: the prepared image is written for that picture,
    // and the one prepared before comes anew when asked for.
    shown = QPixmap();
    prepare(3, 2);
    const QPixmap other = picture(4, 3);
    QCOMPARE(other.toImage(), expected(frames[3], width, height, stride));
    QCOMPARE(picture(3, 2).toImage(), expected(frames[2], width, height, stride));
    QCOMPARE(next.toImage(), expected(frames[1], width, height, stride));

    // Pictures with no key (0) are never taken for one another.
    const QPixmap unnamed = picture(0, 0);
    QCOMPARE(picture(0, 1).toImage(), expected(frames[1], width, height, stride));
    QCOMPARE(unnamed.toImage(), expected(frames[0], width, height, stride));
}

void TestDisplayImage::unusableInputGivesANullImage()
{
    DisplayImageConverter converter;
    const uint8_t pixel[4] = {1, 2, 3, 0};
    QVERIFY(converter.convert(0, nullptr, 1, 1, 4).isNull());
    QVERIFY(converter.convert(0, pixel, 0, 1, 4).isNull());
    QVERIFY(converter.convert(0, pixel, 1, -1, 4).isNull());
    QVERIFY(converter.convert(0, pixel, 2, 1, 4).isNull()); // rows shorter than the width
}

// Stepping on and back with the next step prepared each time, as the window
// does: the picture on screen is right at every step, a prepared step is
// handed out without being converted again, and never more than two images
// of the frame's size are kept (a third would be 33 MB more at 4K).
void TestDisplayImage::steppingKeepsTwoImagesAtMost()
{
    const int width = 640, height = 360, stride = width * 3;
    const int64_t imageBytes = int64_t(width) * height * 4;
    DisplayImageConverter converter;
    const std::vector<std::vector<uint8_t>> frames = randomFrames(6, width, height);
    QPixmap onScreen;
    const std::vector<int> steps = {0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4};
    for (size_t i = 0; i < steps.size(); ++i) {
        const int frame = steps[i];
        onScreen = QPixmap(); // the viewer lets go of the old picture as it takes the new one
        const QImage image = converter.convert(uint64_t(frame + 1), frames[size_t(frame)].data(),
                                               width, height, stride);
        onScreen = QPixmap::fromImage(image);
        QCOMPARE(onScreen.toImage(), expected(frames[size_t(frame)], width, height, stride));
        QVERIFY2(converter.keptBytes() <= 2 * imageBytes, qPrintable(QString::number(i)));
        const int direction = i + 1 < steps.size() && steps[i + 1] < frame ? -1 : 1;
        const int next = frame + direction;
        if (next < 0 || next >= int(frames.size()))
            continue;
        const QImage prepared = converter.prepare(uint64_t(next + 1), frames[size_t(next)].data(),
                                                  width, height, stride);
        QVERIFY(!prepared.isNull());
        QVERIFY2(converter.keptBytes() <= 2 * imageBytes, qPrintable(QString::number(i)));
        // Asked for by its key, the prepared picture comes as it was made: the
        // pixels passed (another picture's) are not read.
        if (i + 1 < steps.size() && steps[i + 1] == next)
            QCOMPARE(converter.convert(uint64_t(next + 1), frames[0].data(), width, height, stride),
                     expected(frames[size_t(next)], width, height, stride));
    }
}

QTEST_MAIN(TestDisplayImage)
#include "test_displayimage.moc"
