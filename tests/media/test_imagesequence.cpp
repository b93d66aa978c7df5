// Recognising and listing an image sequence from one of its files: which
// names count, how padded and unpadded numbers are told apart, what a gap
// leaves, and that the listing of a real folder gives the same answer.

#include "imagesequence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks ImageSequence in two ways: most tests pass a file name and a made-up list of names to
// fromNames, and one lets recognise read a temporary folder. The table-driven test compares one
// whole result per row, while the others probe frame mapping, single images and number formatting.
// Frames count from 1 at the lowest number found, whereas file numbers are those written in the
// names, and most expected values turn on that difference. The tests share no state and can run in
// any order.
Q_DECLARE_METATYPE(QVector<int64_t>)

class TestImageSequence : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the next by the _data suffix and runs the test once for each
    // row added here.
    void recognisesFromAListing_data();
    void recognisesFromAListing();
    void namesWithoutAFrameNumberOpenAlone();
    void mapsFramesToFilesAndBack();
    void listsARealFolderOnce();
    void writesNumbersAsRuns();
};

void TestImageSequence::recognisesFromAListing_data()
{
    // Each row must stream its values in this column order and with exactly these types, hence the
    // qint64(...) around plain literals.
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("width");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("openedFrame");
    QTest::addColumn<QVector<int64_t>>("missing");

    const QStringList padded = {"shot_1001.png", "shot_1002.png",  "shot_1003.png",
                                "shot_1001.jpg", "shot_01002.png", "shot_1004.png.bak",
                                "other_1005.png"};
    // The width comes from the opened name, four digits, so 01002 is left out although its value
    // lies near the range. File 1002 is frame 1002 - 1001 + 1 = 2.
    QTest::newRow("padded from 1001, other suffixes and widths left out")
        << "shot_1002.png" << padded << "shot_####.png" << 4 << qint64(1001) << qint64(1003) << 2
        << QVector<int64_t>{};
    // The opened name may carry a folder while the listing holds bare names. Numbers 1 to 7 give
    // seven frames: four present, three missing.
    QTest::newRow("a gap keeps its place")
        << "/r/comp.0005.exr"
        << QStringList{"comp.0001.exr", "comp.0002.exr", "comp.0005.exr", "comp.0007.exr"}
        << "comp.####.exr" << 4 << qint64(1) << qint64(7) << 5 << QVector<int64_t>{3, 4, 6};
    // Width 0 stands for unpadded. 012 has a leading zero, so it cannot belong to a run that also
    // holds 8 and 9.
    QTest::newRow("unpadded: widths mix, no leading zero")
        << "render-9.jpg"
        << QStringList{"render-8.jpg", "render-9.jpg", "render-10.jpg", "render-11.jpg",
                       "render-012.jpg"}
        << "render-#.jpg" << 0 << qint64(8) << qint64(11) << 2 << QVector<int64_t>{};
    // a_10 alone fits both readings; a_09 settles it as two digits wide, which then shuts out
    // a_100.
    QTest::newRow("a leading zero in the folder makes it padded")
        << "a_10.tif" << QStringList{"a_09.tif", "a_10.tif", "a_11.tif", "a_100.tif"} << "a_##.tif"
        << 2 << qint64(9) << qint64(11) << 2 << QVector<int64_t>{};
    // No name has a leading zero here, yet equal lengths still give width 2.
    QTest::newRow("digits right after the name, no separator")
        << "take12.dpx" << QStringList{"take10.dpx", "take12.dpx"} << "take##.dpx" << 2
        << qint64(10) << qint64(12) << 3 << QVector<int64_t>{11};
    QTest::newRow("only digits, suffix case kept")
        << "0002.TGA" << QStringList{"0001.TGA", "0002.TGA", "0003.tga"} << "####.TGA" << 4
        << qint64(1) << qint64(2) << 2 << QVector<int64_t>{};
    QTest::newRow("alone in its folder: one frame")
        << "x_0042.bmp" << QStringList{"x_0042.bmp"} << "x_####.bmp" << 4 << qint64(42)
        << qint64(42) << 1 << QVector<int64_t>{};
    // With number 9 absent from the list, the range covers only what was listed and the opened
    // frame falls back to 1.
    QTest::newRow("the opened file gone from the listing")
        << "s_0009.png" << QStringList{"s_0001.png", "s_0002.png"} << "s_####.png" << 4 << qint64(1)
        << qint64(2) << 1 << QVector<int64_t>{};
}

void TestImageSequence::recognisesFromAListing()
{
    QFETCH(QString, opened);
    QFETCH(QStringList, names);
    QFETCH(QString, display);
    QFETCH(int, width);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(int, openedFrame);
    QFETCH(QVector<int64_t>, missing);

    const ImageSequence sequence = ImageSequence::fromNames(opened, names);
    QVERIFY(sequence.isValid());
    QVERIFY(!sequence.isSingleImage());
    QCOMPARE(sequence.displayName(), display);
    QCOMPARE(sequence.numberWidth(), width);
    QCOMPARE(sequence.firstNumber(), first);
    QCOMPARE(sequence.lastNumber(), last);
    // Both ends count: 1001 to 1003 is three frames, gaps included.
    QCOMPARE(sequence.frameCount(), int(last - first + 1));
    QCOMPARE(sequence.openedFrame(), openedFrame);
    QCOMPARE(sequence.missingNumbers(), missing);
    QCOMPARE(sequence.presentNumbers().size() + missing.size(), sequence.frameCount());
}

void TestImageSequence::namesWithoutAFrameNumberOpenAlone()
{
    const ImageSequence plain = ImageSequence::fromNames("/r/poster.png", {"poster.png"});
    QVERIFY(plain.isValid());
    QVERIFY(plain.isSingleImage());
    QCOMPARE(plain.frameCount(), 1);
    QCOMPARE(plain.displayName(), QStringLiteral("poster.png"));
    QCOMPARE(plain.filePath(1), QStringLiteral("/r/poster.png"));
    QVERIFY(plain.isPresent(1));

    // The last argument asks for the file alone, so frame 1 is the opened s_0002.png and not its
    // lower-numbered neighbour.
    const ImageSequence alone =
        ImageSequence::fromNames("/r/s_0002.png", {"s_0001.png", "s_0002.png"}, true);
    QVERIFY(alone.isSingleImage());
    QCOMPARE(alone.frameCount(), 1);
    QCOMPARE(alone.filePath(1), QStringLiteral("/r/s_0002.png"));

    // Not an image, and digit runs too long to be frame numbers.
    QVERIFY(!ImageSequence::fromNames("/r/clip_0001.mov", {"clip_0001.mov"}).isValid());
    QVERIFY(!ImageSequence::hasFrameNumber("id_1234567890.png"));
    QVERIFY(ImageSequence::fromNames("/r/id_1234567890.png", {}).isSingleImage());
    QVERIFY(ImageSequence::hasFrameNumber("s.0001.JPEG"));
    QVERIFY(!ImageSequence::hasFrameNumber(".png"));
}

void TestImageSequence::mapsFramesToFilesAndBack()
{
    const ImageSequence padded =
        ImageSequence::fromNames("/shots/a_0137.png", {"a_0136.png", "a_0137.png", "a_0139.png"});
    QCOMPARE(padded.filePath(1), QStringLiteral("/shots/a_0136.png"));
    // A missing frame inside the range still gets the path its file would have; isPresent tells
    // the two apart.
    QCOMPARE(padded.filePath(3), QStringLiteral("/shots/a_0138.png"));
    QCOMPARE(padded.filePath(4), QStringLiteral("/shots/a_0139.png"));
    QCOMPARE(padded.filePath(5), QString());
    QCOMPARE(padded.filePath(0), QString());
    QCOMPARE(padded.fileNumber(3), int64_t(138));
    QCOMPARE(padded.frameOf(139), 4);
    // 0 is free to mean "outside the range" because frames start at 1.
    QCOMPARE(padded.frameOf(135), 0);
    QCOMPARE(padded.frameOf(140), 0);
    QVERIFY(padded.isPresent(2));
    QVERIFY(!padded.isPresent(3));
    QVERIFY(!padded.isPresent(5));
    QCOMPARE(padded.numberText(138), QStringLiteral("0138"));
    // The width is a minimum: longer numbers are written whole, never cut.
    QCOMPARE(padded.numberText(12345), QStringLiteral("12345"));

    const ImageSequence unpadded =
        ImageSequence::fromNames("/s/r_9.jpg", {"r_9.jpg", "r_11.jpg", "r_100.jpg"});
    // 100 - 9 + 1 = 92, though only three files are listed.
    QCOMPARE(unpadded.frameCount(), 92);
    QCOMPARE(unpadded.filePath(2), QStringLiteral("/s/r_10.jpg"));
    QCOMPARE(unpadded.numberText(7), QStringLiteral("7"));
}

void TestImageSequence::listsARealFolderOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Empty files are enough, since recognition goes by name. The .jpg does not fill number 3,
    // which must show up as missing.
    for (const char* name : {"s_0001.png", "s_0002.png", "s_0004.png", "s_0003.jpg"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("s_0005.png")); // a folder is no frame
    const ImageSequence sequence = ImageSequence::recognise(dir.filePath("s_0002.png"));
    QCOMPARE(sequence.folder(), QDir(dir.path()).absolutePath());
    QCOMPARE(sequence.frameCount(), 4);
    QCOMPARE(sequence.missingNumbers(), QVector<int64_t>{3});
    QCOMPARE(sequence.openedFrame(), 2);
    QVERIFY(ImageSequence::recognise(dir.filePath("s_0002.png"), true).isSingleImage());
}

void TestImageSequence::writesNumbersAsRuns()
{
    const ImageSequence padded = ImageSequence::fromNames("/a/f_0001.exr", {"f_0001.exr"});
    // The input is unsorted and repeats 138, and its numbers lie outside the sequence, which lends
    // only its width of four. A lone number such as 200 is written without a dash.
    QCOMPARE(padded.rangesText({140, 137, 138, 139, 200, 138, 202, 203}),
             QStringLiteral("0137-0140, 0200, 0202-0203"));
    QCOMPARE(padded.rangesText({}), QString());
}

QTEST_GUILESS_MAIN(TestImageSequence)
#include "test_imagesequence.moc"
