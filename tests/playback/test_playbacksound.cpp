// The engine heard through a private sound server: what the output callback
// plays at 1x, at 2x, for a scrub slice and at other volumes.
#include "enginetestutil.h"
#include "fixtures.h"
#include "mediasource.h"
#include "soundserver.h"
#include "tools.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {
constexpr int Rate = 48000;
constexpr int Loud = 4000; // the bursts peak near 11600

struct Burst
{
    int start = 0;  // sample frame of the first loud sample
    int length = 0; // sample frames from the first to the last loud sample
    int peak = 0;   // largest magnitude, left channel
    // Sample frames of silence inside the burst: what the sound server fills in
    // when a busy machine starves it. A 1 kHz tone is quiet for at most 6
    // frames around each zero crossing; longer quiet stretches count here.
    int gaps = 0;
    int sounding() const { return length - gaps; }
};

// Loud stretches of the left channel, separated by at least 0.3 s of quiet.
QVector<Burst> findBursts(const QVector<qint16>& interleaved)
{
    QVector<Burst> bursts;
    int lastLoud = -Rate;
    for (int i = 0; i * 2 < interleaved.size(); ++i) {
        const int v = std::abs(int(interleaved[i * 2]));
        if (v <= Loud)
            continue;
        if (i - lastLoud > Rate * 3 / 10)
            bursts.append(Burst{i, 0, 0, 0});
        else if (i - lastLoud - 1 > 12)
            bursts.last().gaps += i - lastLoud - 1;
        bursts.last().length = i - bursts.last().start + 1;
        bursts.last().peak = std::max(bursts.last().peak, v);
        lastLoud = i;
    }
    return bursts;
}

QString describe(const QVector<Burst>& bursts)
{
    QStringList parts;
    for (const Burst& b : bursts)
        parts << QString("%1(+%2, gaps %3, peak %4)")
                     .arg(b.start)
                     .arg(b.length)
                     .arg(b.gaps)
                     .arg(b.peak);
    return parts.join(' ');
}

bool starved(const QVector<Burst>& bursts)
{
    return std::any_of(bursts.begin(), bursts.end(), [](const Burst& b) { return b.gaps > 0; });
}
// Through the pulse plugin the stream's callback starts to run late, and what
// it writes reaches the sink later still. The callback clears resetAudioRead,
// which shows that it runs.
bool waitForCallback(PlaybackManager& manager)
{
    MediaSource* source = manager.currentSource();
    if (!source)
        return false;
    source->resetAudioRead = true;
    return QTest::qWaitFor([source] { return !source->resetAudioRead; }, 15000);
}
} // namespace

class TestPlaybackSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void burstsOneSecondApartAndVolume();
    void silentAtDoubleSpeedExceptSlice();
    void audioOnlyLoads();
    void audioOnlyReplaysFromTheStart();
    void longAudioOnlyIsNotDecodedWhole();
    void attachedSoundLinesUpWithFrames_data();
    void attachedSoundLinesUpWithFrames();
    void unusableSoundIsRefused();

private:
    std::unique_ptr<PrivateSoundServer> server;
};

void TestPlaybackSound::initTestCase()
{
    // Before the first engine object: PortAudio must find this server.
    server = std::make_unique<PrivateSoundServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
}

// At 1x the tone bursts of the clip come out one second apart; volume 50
// halves a burst and 300 drives it into the 16-bit limit.
void TestPlaybackSound::burstsOneSecondApartAndVolume()
{
    // A recording in which the starved sound server filled silence into a
    // burst has its bursts shifted too: the run is made again, up to three
    // times, and the last one is judged.
    QVector<Burst> bursts;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Engine e;
        QVERIFY(e.open(fixturePath("h264_24.mp4")));
        QCOMPARE(e.errors, QStringList());
        QVERIFY(server->startRecording(Rate, 2));
        QVERIFY(waitForCallback(e.manager));
        QTest::qWait(1500); // and what it writes takes a while more to reach the sink
        e.manager.play();
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= 1.5, 5000);
        QCOMPARE(e.manager.setVolume(50), 50);
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= 2.5, 5000);
        QCOMPARE(e.manager.setVolume(300), 300);
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= 3.5, 5000);
        e.manager.pause();
        QTest::qWait(800); // what was written reaches the sink
        bursts = findBursts(PrivateSoundServer::samples(server->stopRecording()));
        // The three bursts judged (the first, where playback starts, may
        // have a gap as the stream gets going).
        if (bursts.size() >= 3 && !starved(bursts.mid(bursts.size() - 3)))
            break;
        qInfo("the sound server was starved: %s", qPrintable(describe(bursts)));
    }

    QVERIFY2(bursts.size() >= 3, qPrintable(describe(bursts)));
    const Burst& full = bursts[bursts.size() - 3];
    const Burst& half = bursts[bursts.size() - 2];
    const Burst& clipped = bursts[bursts.size() - 1];
    for (const Burst* b : {&half, &clipped}) {
        const int interval = b->start - (b - 1)->start;
        QVERIFY2(std::abs(interval - Rate) <= Rate * 8 / 1000, qPrintable(describe(bursts)));
    }
    // The clip's tone is a mono 0.5 full-scale sine spread over two channels
    // at -3 dB: about 11600 per channel.
    QVERIFY2(full.peak > 10500 && full.peak < 12700, qPrintable(describe(bursts)));
    QVERIFY2(std::abs(half.peak * 2 - full.peak) <= full.peak / 20, qPrintable(describe(bursts)));
    QVERIFY2(clipped.peak >= 32767, qPrintable(describe(bursts)));
}

// At 2x nothing is heard; the slice of a scrub afterwards is.
void TestPlaybackSound::silentAtDoubleSpeedExceptSlice()
{
    // A starved sound server fills silence into the recording and can lose
    // samples after it, so a recording with gaps says nothing about the
    // slice's length: the run is made again, up to three times.
    QVector<Burst> bursts;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Engine e;
        QVERIFY(e.open(fixturePath("h264_24.mp4")));
        e.manager.setSpeed(2.0);
        QVERIFY(server->startRecording(Rate, 2));
        QVERIFY(waitForCallback(e.manager));
        QTest::qWait(1500);
        e.manager.play();
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= 3.2, 5000); // bursts at 0, 1, 2 and 3
        e.manager.seek(false, 1.0001, 0.1); // back into a burst: 4800 sample frames, reversed
        QCOMPARE(e.manager.state(), PlaybackManager::PausedState);
        QTest::qWait(800);
        bursts = findBursts(PrivateSoundServer::samples(server->stopRecording()));
        QVERIFY2(bursts.size() == 1, qPrintable(describe(bursts)));
        if (!starved(bursts))
            break;
        qInfo("the sound server was starved: %s", qPrintable(describe(bursts)));
    }
    // Never longer than the slice, whatever the load.
    QVERIFY2(bursts[0].sounding() <= 4800, qPrintable(describe(bursts)));
    if (!starved(bursts))
        QVERIFY2(bursts[0].sounding() > 4000, qPrintable(describe(bursts)));
}

void TestPlaybackSound::audioOnlyLoads()
{
    Engine e;
    QVERIFY(e.open(fixturePath("audio_only.mp4")));
    QCOMPARE(e.entries("status:"), (QStringList{"LoadingMedia", "LoadedMedia", "ReadyMedia"}));
    QCOMPARE(e.errors, QStringList());
    QCOMPARE(e.manager.videoWidth(), -1);
    QVERIFY(std::abs(e.manager.duration() - 4.0) < 0.05);
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.audioBufferSamples() > 0, 5000);
    QVERIFY(e.viewer.pixmap().isNull());
}

// Sound alone played to its end and again from the start, as Loop does: the
// second run has every second's burst in place, one second apart. The sound
// decoded for the end no longer holds the start.
void TestPlaybackSound::audioOnlyReplaysFromTheStart()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QString clip = QDir::temp().filePath("bursts_15s.mp4");
    QVERIFY(makeClip({"-f", "lavfi", "-i",
                      "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1):s=48000:d=15", "-c:a",
                      "aac", "-b:a", "96k", clip}));
    QVector<Burst> bursts;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Engine e;
        QVERIFY(e.open(clip));
        e.manager.seek(false, 12.0, 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PlaybackManager::ReadyMedia, 10000);
        QVERIFY(server->startRecording(Rate, 2));
        QVERIFY(waitForCallback(e.manager));
        QTest::qWait(1500);
        e.manager.play();
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.state() == PlaybackManager::PausedState, 10000);
        e.manager.seek(false, 0.0, 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.status() == PlaybackManager::ReadyMedia, 10000);
        e.manager.play();
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= 4.5, 10000);
        e.manager.pause();
        QTest::qWait(800);
        bursts = findBursts(PrivateSoundServer::samples(server->stopRecording()));
        if (bursts.size() >= 7 && !starved(bursts.mid(bursts.size() - 3)))
            break;
        qInfo("the sound server was starved: %s", qPrintable(describe(bursts)));
    }
    // Bursts at 13 and 14 s of the first run (the one at 12 may come before
    // the stream plays), then at 0 to 4 s, a second apart (the stream
    // starting again can cut the start of the one at 0). The sound of the
    // first run's end played again in place of the start would give three
    // bursts, then silence.
    QVERIFY2(bursts.size() >= 7, qPrintable(describe(bursts)));
    for (int i = bursts.size() - 2; i < bursts.size(); ++i) {
        const int interval = bursts[i].start - bursts[i - 1].start;
        QVERIFY2(std::abs(interval - Rate) <= Rate * 8 / 1000, qPrintable(describe(bursts)));
    }
}

// Two minutes of sound alone: decoded only some seconds ahead of the
// playhead, and given up a second behind it, not piled up whole in memory.
void TestPlaybackSound::longAudioOnlyIsNotDecodedWhole()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QString clip = QDir::temp().filePath("long_audio.mp4");
    QVERIFY(makeClip({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=120",
                      "-c:a", "aac", "-b:a", "24k", clip}));

    Engine e;
    QVERIFY(e.open(clip));
    const AudioFrameBuffer& sound = e.manager.currentSource()->audioFrames;
    const double ahead = AudioManager::decodeAheadSeconds;
    // Paused at the start: the decoder gets to its limit and stays there (it
    // decodes this clip several hundred times faster than it plays).
    QTRY_VERIFY_WITH_TIMEOUT(sound.endTime() >= ahead, 10000);
    QTest::qWait(500);
    QVERIFY2(sound.endTime() < ahead + 1.0, qPrintable(QString::number(sound.endTime())));

    e.manager.play();
    QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() > 3.0, 10000);
    e.manager.pause();
    const double now = e.manager.currentTime();
    QVERIFY2(sound.firstTime() > now - 2.0 && sound.firstTime() <= now,
             qPrintable(QString("kept from %1 s at %2 s").arg(sound.firstTime()).arg(now)));
    QVERIFY(sound.endTime() < now + ahead + 1.0);
}

// A sound file attached to pictures without sound of their own: a movie, and
// an image sequence with the sound file of its base name (100 ms bursts at
// each whole second). Each step slice is the sound of its frame: of four
// slices, the first and the last fall in a burst once the offset is counted,
// and the two between would without it, so the bursts heard are 1.5 s apart
// (three waits), not 0.5 s. At 1x the bursts come one
// second apart within the movie test's tolerance, as long as the file's.
void TestPlaybackSound::attachedSoundLinesUpWithFrames_data()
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

void TestPlaybackSound::attachedSoundLinesUpWithFrames()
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
void TestPlaybackSound::unusableSoundIsRefused()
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

QTEST_MAIN(TestPlaybackSound)
#include "test_playbacksound.moc"
