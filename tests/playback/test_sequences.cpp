// Image sequences through the real engine: the generated frame-coded
// sequences (PNG from 1001, unpadded JPEG, 16-bit TIFF with a gap, an
// unreadable and a smaller file, log DPX, half-float EXR) open from any of
// their files, every frame shows its own number or the placeholder of its
// gap, the colours are converted as each format needs, seeks start at the
// frame asked for, and play runs through the gaps to the end.
#include "enginetestutil.h"
#include "fixtures.h"
#include "frametime.h"
#include "imagesequence.h"
#include "mediasource.h"
#include "sequenceplaceholder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

using PM = PlaybackManager;

namespace {

// A row of sequences.tsv, written by the fixture generator.
struct SequenceFixture
{
    QString folder;
    QString opened; // the file opened, inside the folder
    int frames = 0;
    int width = 0;
    int height = 0;
    QString colour;
    QVector<int64_t> missing, unreadable, resized; // file numbers

    QString path() const { return fixtureDirectory() + '/' + folder + '/' + opened; }
};

QVector<int64_t> numbers(const QString& cell)
{
    QVector<int64_t> list;
    if (cell != "-")
        for (const QString& n : cell.split(','))
            list << n.toLongLong();
    return list;
}

const QVector<SequenceFixture>& sequenceFixtures()
{
    static const QVector<SequenceFixture> list = [] {
        QVector<SequenceFixture> rows;
        QFile file(fixtureDirectory() + "/sequences.tsv");
        if (!file.open(QFile::ReadOnly | QFile::Text))
            qFatal("sequences.tsv is missing: run the test through ctest");
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QStringList c = in.readLine().split('\t');
            if (c.size() < 9)
                continue;
            rows.append({c[0], c[1], c[2].toInt(), c[3].toInt(), c[4].toInt(), c[5], numbers(c[6]),
                         numbers(c[7]), numbers(c[8])});
        }
        return rows;
    }();
    return list;
}

const SequenceFixture& sequenceFixture(const QString& folder)
{
    for (const SequenceFixture& s : sequenceFixtures())
        if (s.folder == folder)
            return s;
    qFatal("no sequence fixture %s", qPrintable(folder));
}

const char* colourName(SequenceColour colour)
{
    switch (colour) {
    case SequenceColour::LogToSrgb:
        return "LogToSrgb";
    case SequenceColour::LinearToSrgb:
        return "LinearToSrgb";
    case SequenceColour::AsStored:
        break;
    }
    return "AsStored";
}

bool isPlaceholder(const QImage& image)
{
    if (image.isNull())
        return false;
    for (const QPoint& p : {QPoint(1, 1), QPoint(image.width() - 2, image.height() - 2)})
        if (!SequencePlaceholder::isPlaceholderColour(image.pixel(p), 0))
            return false;
    return true;
}

// Seeks to `frame` and waits for its picture; the picture shown.
QImage pictureOf(Engine& e, int frame, bool force)
{
    e.manager.seek(force, frameRequestTime(frame, 1.0 / e.manager.frameRate()), 0.0);
    if (!QTest::qWaitFor(
            [&] { return e.manager.status() == PM::ReadyMedia && e.manager.shownFrame() == frame; },
            10000))
        return QImage();
    return e.viewer.pixmap().toImage();
}

} // namespace

class TestSequences : public QObject
{
    Q_OBJECT

private slots:
    void everyFrameShowsItsNumberOrItsPlaceholder_data();
    void everyFrameShowsItsNumberOrItsPlaceholder();
    void coloursAreConvertedForDisplay_data();
    void coloursAreConvertedForDisplay();
    void aSeekStartsAtTheFrameAskedFor();
    void playsThroughTheGapsToTheEnd();
    void oneImageOpensAlone();
    void unreadableSequencesAreRefused();
    void moviesStayMovies();
};

void TestSequences::everyFrameShowsItsNumberOrItsPlaceholder_data()
{
    QTest::addColumn<QString>("folder");
    for (const SequenceFixture& s : sequenceFixtures())
        QTest::newRow(qPrintable(s.folder)) << s.folder;
}

void TestSequences::everyFrameShowsItsNumberOrItsPlaceholder()
{
    QFETCH(QString, folder);
    const SequenceFixture& s = sequenceFixture(folder);
    Engine e;
    QSignalSpy noted(&e.manager, &PM::sequenceFilesNoted);
    QVERIFY(PM::canOpen(s.path()));
    QVERIFY(e.open(s.path()));
    QCOMPARE(e.manager.status(), PM::ReadyMedia);
    QCOMPARE(e.errors, QStringList());
    const std::shared_ptr<const ImageSequence> sequence = e.manager.imageSequence();
    QVERIFY(sequence);
    QCOMPARE(sequence->frameCount(), s.frames);
    QCOMPARE(sequence->missingNumbers(), s.missing);
    QCOMPARE(e.manager.frameRate(), 24.0);
    QCOMPARE(int(e.manager.duration() * 24.0 + 1.0), s.frames);
    QCOMPARE(e.manager.videoWidth(), s.width);
    QCOMPARE(e.manager.videoHeight(), s.height);
    QCOMPARE(colourName(e.manager.sequenceColour()), qPrintable(s.colour));
    QCOMPARE(e.manager.filename(), s.path());
    // Loaded at frame 1, like a movie, whichever file was opened.
    QCOMPARE(e.manager.shownFrame(), 1);

    // Backwards first, so that no frame comes from a cache filled ahead;
    // then forwards, from the cache.
    for (bool force : {true, false}) {
        for (int step = 0; step < s.frames; ++step) {
            const int frame = force ? s.frames - step : step + 1;
            const QImage picture = pictureOf(e, frame, force);
            QVERIFY2(!picture.isNull(), qPrintable(QString("frame %1 not shown").arg(frame)));
            QCOMPARE(picture.size(), QSize(s.width, s.height));
            const int64_t number = sequence->fileNumber(frame);
            const bool placeholder = s.missing.contains(number) || s.unreadable.contains(number);
            QVERIFY2(isPlaceholder(picture) == placeholder,
                     qPrintable(QString("frame %1 placeholder %2").arg(frame).arg(!placeholder)));
            QCOMPARE(readFrameNumber(picture), placeholder ? -1 : frame);
        }
    }
    QCOMPARE(e.manager.unreadableFileNumbers(), s.unreadable);
    QCOMPARE(e.manager.resizedFileNumbers(), s.resized);
    QCOMPARE(noted.size() > 0, !s.unreadable.isEmpty() || !s.resized.isEmpty());
    QVERIFY(e.unload());
    QVERIFY(!e.manager.imageSequence());
}

void TestSequences::coloursAreConvertedForDisplay_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("ground");
    // The grey ground of the picture is 130 in sRGB. Log DPX code 522 is
    // linear 0.278 after the film-scan curve: sRGB 144. The EXR holds that
    // grey's linear light (0.223), which the transfer turns back into 130.
    QTest::newRow("png as stored") << "seq_png" << 130;
    QTest::newRow("16-bit tiff as stored") << "seq_tiff" << 130;
    QTest::newRow("dpx log") << "seq_dpx" << 144;
    QTest::newRow("exr linear") << "seq_exr" << 130;
}

void TestSequences::coloursAreConvertedForDisplay()
{
    QFETCH(QString, folder);
    QFETCH(int, ground);
    Engine e;
    QVERIFY(e.open(sequenceFixture(folder).path()));
    const QImage picture = e.viewer.pixmap().toImage();
    const QRgb pixel = picture.pixel(4, 4);
    for (int component : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
        QVERIFY2(std::abs(component - ground) <= 3,
                 qPrintable(QString("ground %1, expected %2").arg(component).arg(ground)));
    QCOMPARE(readFrameNumber(picture), 1);
}

// A seek costs the decode of the frame asked for: the reader starts there,
// so the cache begins with it, not with the frames before.
void TestSequences::aSeekStartsAtTheFrameAskedFor()
{
    Engine e;
    QVERIFY(e.open(sequenceFixture("seq_png").path()));
    QCOMPARE(readFrameNumber(pictureOf(e, 20, true)), 20);
    QCOMPARE(int(std::lround(e.manager.cacheStartTime() * 24.0)), 19);
    // A second seek while the first is still being decoded ends at the last.
    e.manager.seek(true, frameRequestTime(5, 1 / 24.0), 0.0);
    QCOMPARE(readFrameNumber(pictureOf(e, 9, true)), 9);
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.videoCacheFrameCount(), 24 - 8, 10000);
}

void TestSequences::playsThroughTheGapsToTheEnd()
{
    const SequenceFixture& s = sequenceFixture("seq_tiff");
    Engine e;
    QVERIFY(e.open(s.path()));
    QSet<int> seen;
    QObject::connect(&e.manager, &PM::playbackTimeChanged,
                     [&] { seen.insert(e.manager.shownFrame()); });
    e.manager.play();
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.state() == PM::PausedState && e.settled(), 10000);
    QCOMPARE(e.manager.shownFrame(), s.frames);
    QCOMPARE(readFrameNumber(e.viewer.pixmap().toImage()), s.frames);
    // The placeholders are frames like the others: passed through, not over.
    QVERIFY(seen.contains(4) && seen.contains(5) && seen.contains(8));
}

void TestSequences::oneImageOpensAlone()
{
    const QString path = fixtureDirectory() + "/seq_png/shot_1005.png";
    Engine e;
    MediaOpenOptions options;
    options.singleImage = true;
    options.sequenceFrameRate = 25.0;
    QVERIFY(PM::canOpen(path, nullptr, options));
    QVERIFY(e.manager.setMedia(path, Engine::defaultCacheBytes, 0.7f, options));
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::ReadyMedia, 10000);
    QVERIFY(e.manager.imageSequence()->isSingleImage());
    QCOMPARE(e.manager.frameRate(), 25.0);
    QCOMPARE(int(e.manager.duration() * 25.0 + 1.0), 1);
    QCOMPARE(e.shownFrame(), 5);

    // The same file as its sequence, at another rate.
    options.singleImage = false;
    options.sequenceFrameRate = 30.0;
    QVERIFY(e.manager.setMedia(path, Engine::defaultCacheBytes, 0.7f, options));
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PM::ReadyMedia && e.manager.frameRate() == 30.0,
                             10000);
    QCOMPARE(e.manager.imageSequence()->frameCount(), 24);
}

void TestSequences::unreadableSequencesAreRefused()
{
    QTemporaryDir dir;
    for (const char* name : {"bad_0001.png", "bad_0002.png"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    QString reason;
    QVERIFY(!PM::canOpen(dir.filePath("bad_0002.png"), &reason));
    QCOMPARE(reason, QStringLiteral("Failed to open media. Invalid file."));
    Engine e;
    QVERIFY(e.manager.setMedia(dir.filePath("bad_0001.png"), Engine::defaultCacheBytes, 0.7f));
    QTRY_COMPARE_WITH_TIMEOUT(e.manager.status(), PM::NoMedia, 10000);
    QCOMPARE(e.errors, QStringList{"Failed to open media. Invalid file."});
}

void TestSequences::moviesStayMovies()
{
    Engine e;
    QVERIFY(e.open(fixturePath("video_only.mp4")));
    QVERIFY(!e.manager.imageSequence());
    QCOMPARE(e.manager.sequenceColour(), SequenceColour::AsStored);
    QCOMPARE(e.shownFrame(), 1);
}

QTEST_MAIN(TestSequences)
#include "test_sequences.moc"
