// Image sequences in the real program on a virtual display, through the
// routes a pipeline uses: the command line (with a range, --fps, --single),
// the hand-over of a second launch, the remote file command with fps= and a
// bookmark file. The images are cut from a frame-coded clip, so the picture
// of image n carries the code n; the frame rate is read back with --status.

#include "bookmarkstore.h"
#include "fixtures.h"
#include "framecode.h"
#include "imagesequence.h"
#include "playerprocess.h"
#include "tools.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// As in the other end-to-end tests: the window shows the picture alone, so
// that its code is read from the whole grab, and the console stays shut.
const QStringList quietSettings = {"[console]",
                                   "displayConsoleOnType=0",
                                   "[main]",
                                   "showTimeline=false",
                                   "showRangeTimeline=false",
                                   "showMenuBar=false",
                                   "showBottomToolbar=false",
                                   "[playback]",
                                   "autoplay=false",
                                   "[audio]",
                                   "audioScrub=false",
                                   "[preferences]",
                                   "resizeToFit=false"};

// The share of the picture in the placeholder's magenta stripes.
double placeholderShare(const QImage& image)
{
    int hits = 0;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            ++samples;
            const bool ground =
                qAbs(c.red() - 232) < 16 && c.green() < 16 && qAbs(c.blue() - 160) < 16;
            const bool stripe =
                qAbs(c.red() - 150) < 16 && c.green() < 16 && qAbs(c.blue() - 104) < 16;
            hits += ground || stripe ? 1 : 0;
        }
    }
    return samples ? double(hits) / samples : 0.0;
}

} // namespace

class TestSequenceEndToEnd : public QObject
{
    Q_OBJECT

    VirtualDisplay m_display;
    QTemporaryDir m_dir;
    std::unique_ptr<PlayerProcess> m_player;
    QString m_lastSeen;

    QString at(const QString& name) const { return m_dir.filePath(name); }

    // The words of the running player's status line.
    QStringList status()
    {
        QByteArray out, err;
        if (m_player->launchAnother({"--status"}, &out, &err) != 0)
            return {QString::fromUtf8(err)};
        return QString::fromUtf8(out).trimmed().split(QLatin1Char(' '));
    }

    // Waits until the title names `frame` and the picture carries `code`.
    bool waitForPicture(const QString& title, int code)
    {
        if (!m_player->waitForTitle(title)) {
            m_lastSeen = QStringLiteral("title \"%1\"").arg(m_player->windowTitle());
            return false;
        }
        QDeadlineTimer deadline(20000);
        int shown = -1;
        while (!deadline.hasExpired()) {
            shown = readFrameNumber(m_player->grabWindow());
            if (shown == code)
                return true;
            QThread::msleep(200);
        }
        m_lastSeen = QStringLiteral("picture shows %1").arg(shown);
        return false;
    }

private slots:
    void initTestCase()
    {
        TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
        TAVELLA_REQUIRE_TOOL("import", "imagemagick");
        QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
        const QString clip = fixturePath("h264_24.mp4");
        QVERIFY(makeClip(
            {"-i", clip, "-frames:v", "12", "-start_number", "1001", at("shot_%04d.png")}));
        QVERIFY(makeClip({"-i", clip, "-frames:v", "8", "-start_number", "1", at("gap_%04d.tif")}));
        QVERIFY(QFile::remove(at("gap_0004.tif")));
        m_player = std::make_unique<PlayerProcess>(m_display);
        m_player->setSettingsLines(quietSettings);
    }

    void cleanupTestCase()
    {
        if (m_player && m_player->process().state() != QProcess::NotRunning)
            QCOMPARE(m_player->close(), 0);
    }

    void commandLineWithRate()
    {
        QVERIFY2(m_player->start({"--fps", "25", at("shot_1005.png")}),
                 qPrintable(m_player->errorString()));
        QVERIFY2(m_player->waitForFrame("shot_####.png", 5, 20000, &m_lastSeen),
                 qPrintable(m_lastSeen));
        const QStringList words = status();
        QCOMPARE(words.mid(0, 4), (QStringList{"status", "5", "12", "25"}));
    }

    void handOverOfOneImageAlone()
    {
        QCOMPARE(m_player->launchAnother({"--single", at("shot_1007.png")}), 0);
        QVERIFY2(waitForPicture("shot_1007.png -- Frame 1", 7), qPrintable(m_lastSeen));
        QCOMPARE(status().mid(1, 2), (QStringList{"1", "1"}));
    }

    void handOverWithARange()
    {
        QCOMPARE(m_player->launchAnother({at("shot_1001.png"), "4", "9"}), 0);
        QVERIFY2(m_player->waitForFrame("shot_####.png", 4, 20000, &m_lastSeen),
                 qPrintable(m_lastSeen));
        const QStringList words = status();
        QCOMPARE(words.value(3), QStringLiteral("24")); // the Preferences' rate
        QCOMPARE(words.mid(6, 2), (QStringList{"4", "9"}));
    }

    // The remote file command with a rate; the gap shows a placeholder, not
    // a neighbour's picture.
    void remoteFileWithRateAndAGap()
    {
        QVERIFY(
            m_player->sendLines({QStringLiteral("file \"%1\" fps=48").arg(at("gap_0002.tif"))}));
        QVERIFY2(m_player->waitForFrame("gap_####.tif", 2, 20000, &m_lastSeen),
                 qPrintable(m_lastSeen));
        QCOMPARE(status().mid(2, 2), (QStringList{"8", "48"}));
        QVERIFY(m_player->sendLines({"frame 4"}));
        QVERIFY(m_player->waitForTitle("gap_####.tif -- Frame 4"));
        QDeadlineTimer deadline(20000);
        QImage grab;
        while (!deadline.hasExpired()) {
            grab = m_player->grabWindow();
            if (placeholderShare(grab) > 0.4)
                break;
            QThread::msleep(200);
        }
        QVERIFY2(placeholderShare(grab) > 0.4, qPrintable(QString::number(placeholderShare(grab))));
        QCOMPARE(readFrameNumber(grab), -1);
        QVERIFY(m_player->sendLines({"frame 5"}));
        QVERIFY2(m_player->waitForFrame("gap_####.tif", 5, 20000, &m_lastSeen),
                 qPrintable(m_lastSeen));
    }

    // The fixture generator's sequences (PNG from 1001, unpadded JPEG, TIFF
    // with gaps and an unreadable file, DPX, EXR, one with a sound file):
    // handed over at the file the generator names, then frame by frame over
    // the remote control, each picture is its own frame or a placeholder.
    void generatorSequencesFrameByFrame_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QList<int>>("placeholders"); // frames, not file numbers
        const QVector<QStringList> rows = generatedSequences();
        QVERIFY(rows.size() >= 5);
        for (const QStringList& row : rows) {
            const QString path = fixtureDirectory() + '/' + row[0] + '/' + row[1];
            const ImageSequence sequence = ImageSequence::recognise(path);
            QList<int> placeholders;
            for (const QString& field : {row[6], row[7]}) {
                for (const QString& number : field.split(',', Qt::SkipEmptyParts)) {
                    if (number != "-")
                        placeholders << sequence.frameOf(number.toLongLong());
                }
            }
            QTest::newRow(qPrintable(row[0])) << path << row[2].toInt() << placeholders;
        }
    }

    void generatorSequencesFrameByFrame()
    {
        QFETCH(QString, path);
        QFETCH(int, frames);
        QFETCH(QList<int>, placeholders);
        const ImageSequence sequence = ImageSequence::recognise(path);
        const QString name = sequence.displayName();
        QCOMPARE(m_player->launchAnother({path}), 0);
        QVERIFY2(m_player->waitForFrame(name, sequence.openedFrame(), 20000, &m_lastSeen),
                 qPrintable(m_lastSeen));
        QCOMPARE(status().value(2), QString::number(frames));
        // Every frame of a short sequence, every fifth of a longer one.
        for (int frame = 1; frame <= frames; frame += frames > 12 ? 5 : 1) {
            QVERIFY(m_player->sendLines({QStringLiteral("frame %1").arg(frame)}));
            if (!placeholders.contains(frame)) {
                QVERIFY2(m_player->waitForFrame(name, frame, 20000, &m_lastSeen),
                         qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(m_lastSeen)));
                continue;
            }
            QVERIFY(m_player->waitForTitle(QStringLiteral("%1 -- Frame %2").arg(name).arg(frame)));
            QDeadlineTimer deadline(20000);
            QImage grab;
            do {
                grab = m_player->grabWindow();
            } while (placeholderShare(grab) <= 0.4 && !deadline.hasExpired());
            QVERIFY2(placeholderShare(grab) > 0.4, qPrintable(QString::number(frame)));
        }
    }

    void bookmarkFile()
    {
        BookmarkStore store;
        store.setMediaPath(at("shot_1003.png"));
        store.addRangeBookmark(6, 10, QStringLiteral("take"));
        store.setCurrentRangeBookmark(6, 10);
        store.setImageOpening(30.0, false);
        QVERIFY(store.save(at("review.bmk")));
        QCOMPARE(m_player->launchAnother({at("review.bmk")}), 0);
        QVERIFY2(m_player->waitForFrame("shot_####.png", 6, 20000, &m_lastSeen),
                 qPrintable(m_lastSeen));
        const QStringList words = status();
        QCOMPARE(words.value(3), QStringLiteral("30"));
        QCOMPARE(words.mid(6, 2), (QStringList{"6", "10"}));
    }
};

QTEST_MAIN(TestSequenceEndToEnd)
#include "test_sequence_e2e.moc"
