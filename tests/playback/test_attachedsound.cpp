// A sound file attached to pictures, heard through a private sound server:
// the slice of each step and playback at 1x line up with the frames, for a
// movie and for an image sequence; a file that cannot play is refused.
#include "enginetestutil.h"
#include "fixtures.h"
#include "mediasource.h"
#include "soundbursts.h"
#include "soundserver.h"
#include "tools.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace soundtest;

class TestAttachedSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void attachedSoundLinesUpWithFrames_data();
    void attachedSoundLinesUpWithFrames();
    void unusableSoundIsRefused();

private:
    std::unique_ptr<PrivateSoundServer> server;
};

void TestAttachedSound::initTestCase()
{
    // Before the first engine object: PortAudio must find this server.
    server = std::make_unique<PrivateSoundServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
}

// A sound file attached to pictures without sound of their own: a movie, and
// an image sequence with the sound file of its base name (100 ms bursts at
// each whole second). Each step slice is the sound of its frame: of four
// slices, the first and the last fall in a burst once the offset is counted,
// and the two between would without it, so the bursts heard are 1.5 s apart
// (three waits), not 0.5 s. At 1x the bursts come one
// second apart within the movie test's tolerance, as long as the file's.
void TestAttachedSound::attachedSoundLinesUpWithFrames_data()
{
    QTest::addColumn<QString>("pictures");
    QTest::addColumn<QString>("sound"); // empty: a burst file made here
    QTest::addColumn<int>("offset");
    QTest::addColumn<QList<int>>("slices"); // sounding, silent, silent, sounding
    QTest::addColumn<double>("burstLength");
    QTest::addColumn<double>("playUntil");
    // 25 fps, the sound at frame 6 (0.2 s): frames 33, 26, 51 and 58 are
    // sound times 1.08, 0.8, 1.8 and 2.08 (without the offset 1.28, 1.0, 2.0
    // and 2.28).
    QTest::newRow("movie") << fixturePath("video_only.mp4") << QString() << 5
                           << QList<int>{33, 26, 51, 58} << 0.2 << 3.5;
    // 24 fps, the sound at frame 4 (0.125 s): frames 28, 25, 1 and 4 are
    // sound times 1.0, 0.875, before the sound and 0 (without the offset
    // 1.125, 1.0, 0 and 0.125).
    QTest::newRow("sequence") << fixtureDirectory() + "/seq_sound/shot_0001.png"
                              << fixtureDirectory() + "/seq_sound/shot.wav" << 3
                              << QList<int>{28, 25, 1, 4} << 0.1 << 1.9;
}

void TestAttachedSound::attachedSoundLinesUpWithFrames()
{
    QFETCH(QString, pictures);
    QFETCH(QString, sound);
    QFETCH(int, offset);
    QFETCH(QList<int>, slices);
    QFETCH(double, burstLength);
    QFETCH(double, playUntil);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (sound.isEmpty()) {
        sound = dir.filePath("bursts.wav");
        QVERIFY(makeClip({"-f", "lavfi", "-i",
                          "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.2):s=48000:d=4,"
                          "aformat=channel_layouts=stereo",
                          "-c:a", "pcm_s16le", sound}));
    }
    QVector<Burst> sliced;
    QVector<Burst> played;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Engine e;
        QVERIFY(e.manager.setSound(sound, offset));
        QVERIFY(e.open(pictures));
        QCOMPARE(e.errors, QStringList());
        QVERIFY(e.manager.playsSoundFile());
        const double frameDuration = e.manager.frameDuration();
        QVERIFY(server->startRecording(Rate, 2));
        QVERIFY(waitForCallback(e.manager));
        QTest::qWait(1500);
        for (int frame : slices) {
            e.manager.seek(false, (frame - 1) * frameDuration + 0.0001, frameDuration);
            QTest::qWait(500);
        }
        sliced = findBursts(PrivateSoundServer::samples(server->stopRecording()));

        QVERIFY(server->startRecording(Rate, 2));
        e.manager.seek(false, 0.0, 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PlaybackManager::ReadyMedia, 5000);
        QTest::qWait(500);
        e.manager.play();
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= playUntil, 8000);
        e.manager.pause();
        QTest::qWait(800);
        played = findBursts(PrivateSoundServer::samples(server->stopRecording()));
        // A burst cut by the start of the recording says nothing of its time.
        while (!played.isEmpty() && played.first().start < Rate / 10)
            played.removeFirst();
        // A burst cut short lost samples to a busy machine (the sound server
        // starved, or the callback ran late and skipped the lagging start).
        const auto whole = [&](const QVector<Burst>& bursts) {
            return std::all_of(bursts.begin(), bursts.end(), [&](const Burst& b) {
                return b.gaps == 0 && std::abs(b.length - int(burstLength * Rate)) <= Rate / 100;
            });
        };
        if (!starved(sliced) && played.size() >= 2 && whole(played.mid(played.size() - 3)))
            break;
        qInfo("the sound server was starved: %s / %s", qPrintable(describe(sliced)),
              qPrintable(describe(played)));
    }
    QVERIFY2(sliced.size() == 2, qPrintable(describe(sliced)));
    QVERIFY2(std::abs(sliced[1].start - sliced[0].start - Rate * 3 / 2) < Rate / 5,
             qPrintable(describe(sliced)));
    for (const Burst& b : sliced)
        QVERIFY2(b.sounding() <= 2100, qPrintable(describe(sliced))); // one frame's slice

    QVERIFY2(played.size() >= 2, qPrintable(describe(played)));
    for (int i = std::max(1, played.size() - 2); i < played.size(); ++i) {
        const int interval = played[i].start - played[i - 1].start;
        QVERIFY2(std::abs(interval - Rate) <= Rate * 8 / 1000, qPrintable(describe(played)));
        QVERIFY2(std::abs(played[i].length - int(burstLength * Rate)) <= Rate / 100,
                 qPrintable(describe(played)));
    }
}

// A sound file that cannot be played is refused with a message that says
// why, and the sound attached before stays.
void TestAttachedSound::unusableSoundIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString text = dir.filePath("notes.wav");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a sound\n");
    file.close();
    Engine e;
    const QString good = fixturePath("audio_only.mp4");
    QVERIFY(!e.manager.setSound(good, 0)); // a movie's suffix is no sound file's
    QVERIFY(e.manager.setSound(QString(), 0));
    QVERIFY(!e.manager.setSound(text, 3));
    QCOMPARE(e.errors.size(), 2);
    QVERIFY2(e.errors.last().contains("Cannot read the sound file") &&
                 e.errors.last().contains("notes.wav"),
             qPrintable(e.errors.last()));
    QCOMPARE(e.manager.soundFilename(), QString());
    QVERIFY(e.open(fixturePath("h264_24.mp4")));
    QVERIFY(!e.manager.playsSoundFile());
}

QTEST_MAIN(TestAttachedSound)
#include "test_attachedsound.moc"
