// Proves the generated clips before any engine code reads them: every frame of
// every video clip, as the ffmpeg CLI decodes it, carries its own number.
#include "fixtures.h"
#include "framecode.h"
#include "tools.h"

#include <QPainter>
#include <QProcess>
#include <QtTest>

// Checks readFrameNumber() against pictures whose number is known. One test decodes each generated
// video clip with ffmpeg and expects frame i, counted from 0, to read as i + 1. The others paint
// the code themselves with drawCode() and then scale it, letterbox it, set it among window
// controls or blend it, to show what the reader must tolerate and what it must refuse with -1.
class FrameCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void everyFrameCarriesItsNumber_data()
    {
        QTest::addColumn<QString>("name");
        for (const Fixture& f : videoFixtures()) {
            QTest::newRow(qPrintable(f.name)) << f.name;
        }
    }

    void everyFrameCarriesItsNumber()
    {
        TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
        QFETCH(QString, name);
        const Fixture& f = fixture(name);

        QProcess ffmpeg;
        // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so the
        // position in the output is the frame's index in the clip.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", f.path, "-map", "0:v",
                      "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QByteArray raw = ffmpeg.readAllStandardOutput();
        const int frameBytes = f.width * f.height * 3;
        // Besides catching a wrong frame count, this guards the loop below, which points straight
        // into the buffer.
        QCOMPARE(raw.size(), frameBytes * f.frames);

        for (int i = 0; i < f.frames; ++i) {
            // The image uses the buffer without copying it, so raw must outlive it. The line
            // length is given because the rows are packed, while QImage would otherwise assume
            // rows padded to 4 bytes: at a width of 321 that is 963 against 964.
            const QImage image(reinterpret_cast<const uchar*>(raw.constData()) +
                                   qsizetype(i) * frameBytes,
                               f.width, f.height, f.width * 3, QImage::Format_RGB888);
            QCOMPARE(readFrameNumber(image), i + 1);
        }
    }

    void survivesScalingIntoALetterbox_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<QSize>("canvas");
        // The 4:3 picture becomes 133 x 100 here, with 33 black columns on its left. Frame 7 sets
        // bits 0 to 2, the first three blocks of the top row.
        QTest::newRow("small window, pillarbox") << 7 << QSize(200, 100);
        // 65535 sets all 16 bits, so no block is black. The picture shrinks to 300 x 225.
        QTest::newRow("tall window, letterbox") << 65535 << QSize(300, 700);
        QTest::newRow("enlarged") << 1234 << QSize(1900, 1000);
        // At 100 x 75 a block is only 20 x 11.25 pixels, so smooth scaling blurs a good part of
        // its edges.
        QTest::newRow("tiny") << 42 << QSize(100, 80);
    }

    void survivesScalingIntoALetterbox()
    {
        QFETCH(int, frame);
        QFETCH(QSize, canvas);
        const QImage picture = drawCode(frame, QSize(320, 240));
        // Reads the unscaled picture first, so that a failure further down can be put down to the
        // scaling.
        QCOMPARE(readFrameNumber(picture), frame);

        QImage window(canvas, QImage::Format_RGB32);
        window.fill(Qt::black);
        const QImage scaled = picture.scaled(canvas, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&window);
        painter.drawImage((canvas.width() - scaled.width()) / 2,
                          (canvas.height() - scaled.height()) / 2, scaled);
        painter.end();
        QCOMPARE(readFrameNumber(window), frame);
    }

    void findsThePictureInsideAWindow()
    {
        // A grab of the whole window: light menu texts above, a grey timeline
        // track below, a frame marker line crossing it, all touching the window
        // edges, and the picture letterboxed in between.
        QImage window(640, 520, QImage::Format_RGB32);
        window.fill(QColor(45, 45, 48));
        QPainter painter(&window);
        painter.fillRect(QRect(0, 40, 640, 400), Qt::black);
        // A 4:3 picture in the 640 x 400 black area is 533 wide, which leaves 53 columns at the
        // left. 321 is 256 + 64 + 1, so bits 0, 6 and 8 are white.
        painter.drawImage(QRect(53, 40, 533, 400), drawCode(321, QSize(320, 240)));
        for (int x = 4; x < 300; x += 12) { // menu texts
            painter.fillRect(QRect(x, 8, 7, 14), QColor(208, 208, 208));
        }
        painter.fillRect(QRect(0, 450, 640, 30), QColor(120, 120, 120));
        painter.fillRect(QRect(300, 445, 2, 70), QColor(230, 60, 60));
        painter.end();
        QCOMPARE(readFrameNumber(window), 321);
    }

    void refusesWhatIsNoCode()
    {
        QImage black(320, 240, QImage::Format_RGB32);
        black.fill(Qt::black);
        // Black all over must not pass for a code with no bit set, which would read as 0.
        QCOMPARE(readFrameNumber(black), -1);
        QImage grey(320, 240, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        QCOMPARE(readFrameNumber(grey), -1);
        QCOMPARE(readFrameNumber(QImage()), -1);
        // Half-way between two frames (a blend) is no clean number.
        QImage blend = drawCode(1, QSize(320, 240));
        // Frame 1 has only bit 0 white and frame 2 only bit 1. At half opacity both blocks turn
        // mid-grey, neither black nor white, while the other 14 stay black.
        QPainter painter(&blend);
        painter.setOpacity(0.5);
        painter.drawImage(0, 0, drawCode(2, QSize(320, 240)));
        painter.end();
        QCOMPARE(readFrameNumber(blend), -1);
    }

private:
    // The same layout as the clip generator.
    static QImage drawCode(int number, const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(128, 128, 128));
        QPainter painter(&image);
        // The grid spans 10 to 90 percent of the width and 10 to 70 percent of the height. At 320
        // x 240 a block is 64 x 36, and bit 6, in column 2 of row 1, starts at (160, 60).
        const double bw = size.width() * 0.2, bh = size.height() * 0.15;
        for (int bit = 0; bit < 16; ++bit) {
            const QRectF block(size.width() * 0.1 + (bit % 4) * bw,
                               size.height() * 0.1 + (bit / 4) * bh, bw, bh);
            painter.fillRect(block, (number >> bit) & 1 ? Qt::white : Qt::black);
        }
        return image;
    }
};

// No application object is created. Filling rectangles and drawing images on a QImage works
// without one; a test that draws text would need a QGuiApplication.
QTEST_APPLESS_MAIN(FrameCodeTest)
#include "test_framecode.moc"
