// Broken and hostile media through the real engine: every damaged file either
// loads and plays to its end or is refused, the engine never hangs or
// crashes, stays within its memory budget, and opens a good file afterwards.
#include "enginedriver.h"
#include "fixtures.h"
#include "framecode.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <random>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void putLE32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
    }
}

// Damage in the ways files really get damaged: flipped bits, a cut-off end,
// and whole chunks in the wrong place.
QByteArray damage(const QByteArray& clean, std::mt19937& random, int kind)
{
    QByteArray bytes = clean;
    std::uniform_int_distribution<int> anywhere(0, int(bytes.size()) - 1);
    switch (kind % 3) {
    case 0: // bit flips, skipping the first bytes so that the format is still recognised
        for (int i = 0; i < 40; ++i) {
            const int at = qMax(64, anywhere(random));
            bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
        }
        break;
    case 1: // truncated somewhere after the first tenth
        bytes.truncate(qMax(512, int(bytes.size() / 10) + anywhere(random) * 9 / 10));
        break;
    default: { // swapped 4 KiB chunks
        const int chunk = qMin(4096, int(bytes.size() / 8));
        std::uniform_int_distribution<int> start(256, int(bytes.size()) - chunk);
        for (int i = 0; i < 4; ++i) {
            const int a = start(random), b = start(random);
            const QByteArray first = bytes.mid(a, chunk);
            bytes.replace(a, chunk, bytes.mid(b, chunk));
            bytes.replace(b, chunk, first);
        }
        break;
    }
    }
    return bytes;
}

} // namespace

class HostileMediaTest : public QObject
{
    Q_OBJECT

private slots:
    void damagedFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        const int perKind = qMax(1, qEnvironmentVariableIntValue("TAVELLA_HOSTILE_COPIES"));
        for (const char* name :
             {"h264_24.mp4", "h264_23976.mov", "h264_24.mkv", "mpeg4_25.avi", "mjpeg_30.avi",
              "prores_24.mov", "vp8_30.webm", "vp9_24.webm", "mpeg2_25.mpg", "wmv2_24.wmv",
              "flv1_60.flv", "mpeg4_60.mpeg4", "audio_only.mp4"}) {
            for (int kind = 0; kind < 3 * perKind; ++kind) {
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 #%2").arg(QLatin1String(name)).arg(kind)))
                    << QString::fromLatin1(name) << kind;
            }
        }
    }

    void damagedFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const Fixture& clean = fixture(name);
        std::mt19937 random(quint32(qHash(name) + kind * 7919));
        const QString path = QDir::temp().filePath(
            QStringLiteral("damaged-%1-%2.%3")
                .arg(kind)
                .arg(QFileInfo(name).completeBaseName(), QFileInfo(name).suffix()));
        writeAll(path, damage(readAll(clean.path), random, kind));
        playThrough(path);
    }

    void hostileHeaders_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("30000 x 30000 pictures") << "huge";
        QTest::newRow("frame rate 0") << "rate0";
        QTest::newRow("frame rate 1/1000000") << "slow";
    }

    void hostileHeaders()
    {
        QFETCH(QString, what);
        QByteArray bytes = readAll(fixture(QStringLiteral("mjpeg_30.avi")).path);
        QVERIFY(bytes.size() > 1000);
        if (what == QLatin1String("huge")) {
            // Every JPEG frame header (SOF0: FF C0, length, precision, height,
            // width) and the AVI headers claim 30000 x 30000.
            for (int at = bytes.indexOf("\xff\xc0"); at >= 0;
                 at = bytes.indexOf("\xff\xc0", at + 2)) {
                if (at + 9 <= bytes.size()) {
                    bytes[at + 5] = char(30000 >> 8);
                    bytes[at + 6] = char(30000 & 0xff);
                    bytes[at + 7] = char(30000 >> 8);
                    bytes[at + 8] = char(30000 & 0xff);
                }
            }
            const int avih = bytes.indexOf("avih");
            QVERIFY(avih > 0);
            putLE32(bytes, avih + 8 + 32, 30000); // dwWidth
            putLE32(bytes, avih + 8 + 36, 30000); // dwHeight
            const int strf = bytes.indexOf("strf");
            QVERIFY(strf > 0);
            putLE32(bytes, strf + 8 + 4, 30000); // biWidth
            putLE32(bytes, strf + 8 + 8, 30000); // biHeight
        } else {
            // The video stream header's rate and scale (dwScale, dwRate).
            const int strh = bytes.indexOf("vids") - 8; // "strh", its size, then the type
            QVERIFY(strh > 0 && bytes.mid(strh, 4) == "strh");
            putLE32(bytes, strh + 8 + 20, what == QLatin1String("rate0") ? 1 : 1000000);
            putLE32(bytes, strh + 8 + 24, what == QLatin1String("rate0") ? 0 : 1);
        }
        const QString path = QDir::temp().filePath(QStringLiteral("hostile-%1.avi").arg(what));
        writeAll(path, bytes);
        playThrough(path);
    }

    void goodFileAfterwards()
    {
        EngineDriver driver;
        QVERIFY(driver.open(fixturePath(QStringLiteral("h264_24.mp4"))));
        QVERIFY(driver.ready());
        QVERIFY(waitFor([&] { return driver.shownFrame() == 1; }, 10000));
        QVERIFY(driver.unload());
    }

private:
    // Opens the file, and when it loads plays it fast to its end and seeks into
    // its middle; then unloads. Every step must finish, and the memory stay
    // within the cache budget plus the decoder's working set.
    void playThrough(const QString& path)
    {
        EngineDriver driver;
        QVERIFY2(driver.open(path), "the engine did not settle after opening");
        if (driver.ready()) {
            const double duration = driver.manager.duration();
            driver.manager.setSpeed(4.0);
            driver.manager.play(-1.0);
            // A damaged file may claim any duration; play at most a few seconds.
            const int playMs = int(qBound(0.0, duration / 4.0 * 1000.0, 3000.0)) + 2000;
            waitFor([&] { return driver.manager.state() != PlaybackManager::PlayingState; },
                    playMs);
            driver.manager.pause();
            QVERIFY(waitFor([&] { return driver.ready(); }, 20000));
            if (duration > 0 && duration < 1e6) {
                driver.manager.seek(true, duration / 2, 0.0);
                QVERIFY2(
                    waitFor(
                        [&] { return driver.manager.status() != PlaybackManager::SeekingMedia; },
                        20000),
                    "a seek did not finish");
            }
        }
        const long residentMb = ProcessResources::now().residentKb / 1024;
        QVERIFY2(residentMb < EngineDriver::cacheBytes / 1000000 + 600,
                 qPrintable(QStringLiteral("%1 MB resident").arg(residentMb)));
        QVERIFY2(driver.unload(), "the engine did not unload");
    }
};

QTEST_MAIN(HostileMediaTest)
#include "test_hostile_media.moc"
