// The engine heard through a private sound server: what the output callback
// plays at 1x, at 2x, for a scrub slice and at other volumes.
#include "enginetestutil.h"
#include "fixtures.h"
#include "mediasource.h"
#include "soundbursts.h"
#include "soundserver.h"
#include "tools.h"

#include <QtTest>
#include <algorithm>
#include <memory>

using namespace soundtest;

class TestPlaybackSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void burstsOneSecondApartAndVolume();
    void silentAtDoubleSpeedExceptSlice();
    void allSpeedsKeepTheBurstsSpacingAndPitch_data();
    void allSpeedsKeepTheBurstsSpacingAndPitch();
    void audioOnlyLoads();
    void audioOnlyReplaysFromTheStart();
    void longAudioOnlyIsNotDecodedWhole();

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

void TestPlaybackSound::allSpeedsKeepTheBurstsSpacingAndPitch_data()
{
    QTest::addColumn<double>("speed");
    QTest::newRow("0.5x") << 0.5;
    QTest::newRow("2x") << 2.0;
}

// With sound at all speeds, the clip's bursts (one each second of the clip)
// are heard 1 / speed seconds apart within 10 ms, still at 1 kHz within 5 %.
void TestPlaybackSound::allSpeedsKeepTheBurstsSpacingAndPitch()
{
    QFETCH(double, speed);
    const auto pitch = [](const QVector<qint16>& interleaved, const Burst& b) {
        // Upward zero crossings over the middle half of the burst, placed
        // between samples.
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int i = b.start + b.length / 4 + 1; i < b.start + b.length * 3 / 4; ++i) {
            const int x = interleaved[(i - 1) * 2];
            const int y = interleaved[i * 2];
            if (x < 0 && y >= 0) {
                const double at = i - 1 + double(-x) / double(y - x);
                if (first < 0)
                    first = at;
                last = at;
                ++crossings;
            }
        }
        return crossings > 1 ? (crossings - 1) * double(Rate) / (last - first) : 0.0;
    };
    // What is wrong with a run, or an empty string.
    const auto judge = [&](const QVector<qint16>& samples, const QVector<Burst>& bursts) {
        // The last four: the first may be cut by the start of play.
        if (bursts.size() < 4)
            return QStringLiteral("too few bursts: ") + describe(bursts);
        const double period = Rate / speed;
        QStringList heard;
        QString wrong;
        for (int b = bursts.size() - 4; b < bursts.size(); ++b) {
            const double hz = pitch(samples, bursts[b]);
            if (std::abs(hz - 1000.0) > 50.0)
                wrong = QStringLiteral("%1 Hz").arg(hz);
            // A tenth of a second of the clip lasts a tenth / speed heard.
            if (std::abs(bursts[b].length - 0.1 * Rate / speed) > 0.03 * Rate / speed)
                wrong = QStringLiteral("a burst of %1 sample frames").arg(bursts[b].length);
            if (b == bursts.size() - 4)
                continue;
            const int interval = bursts[b].start - bursts[b - 1].start;
            if (std::abs(interval - period) > Rate * 10 / 1000)
                wrong = QStringLiteral("%1 apart").arg(interval);
            heard << QStringLiteral("%1 ms off, %2 Hz")
                         .arg((interval - period) * 1000.0 / Rate, 0, 'f', 1)
                         .arg(hz, 0, 'f', 1);
        }
        qInfo("%gx: %s", speed, qPrintable(heard.join(", ")));
        return wrong.isEmpty() ? wrong : wrong + QStringLiteral(": ") + describe(bursts);
    };
    // A loaded machine can hold the output callback up: the sound server then
    // plays silence between bursts, which moves the next one. A run that
    // fails is made again, up to three times; the last one is judged. A fault
    // of the stretch fails every run.
    QString wrong;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Engine e;
        e.manager.setSoundAtAllSpeeds(true);
        QVERIFY(e.open(fixturePath("h264_24.mp4")));
        e.manager.setSpeed(speed);
        QVERIFY(server->startRecording(Rate, 2));
        QVERIFY(waitForCallback(e.manager));
        QTest::qWait(1500);
        e.manager.play();
        // Bursts at 0, 1, 2, 3 and 4 s of the clip.
        QTRY_VERIFY_WITH_TIMEOUT(e.manager.currentTime() >= 4.3, int(4.3 / speed * 1000) + 10000);
        e.manager.pause();
        QTest::qWait(800);
        const QVector<qint16> samples = PrivateSoundServer::samples(server->stopRecording());
        wrong = judge(samples, findBursts(samples));
        if (wrong.isEmpty())
            break;
        qInfo("run %d: %s", attempt, qPrintable(wrong));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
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

QTEST_MAIN(TestPlaybackSound)
#include "test_playbacksound.moc"
