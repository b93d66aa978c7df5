// A sound file attached to a clip in place of its own audio: which files can
// be attached, and the decoded sound at the times its offset puts it, from the
// start and after a seek.
#include "enginerig.h"
#include "soundfile.h"

#include <QTemporaryDir>
#include <QTest>
#include <fixtures.h>
#include <tools.h>

#include <cmath>
#include <vector>

namespace {

// Bursts of 200 ms at each whole second of the sound: twice as long as those
// of the clips' own audio, so that hearing the clip's sound instead shows.
constexpr double burstLength = 0.2;

QString burstSource(int rate)
{
    return QStringLiteral("aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,%1):s=%2:d=4,"
                          "aformat=channel_layouts=stereo")
        .arg(burstLength)
        .arg(rate);
}

int peak(const int16_t* samples, int count)
{
    int p = 0;
    for (int i = 0; i < count; ++i)
        p = std::max(p, std::abs(int(samples[i])));
    return p;
}

// Checks the decoded sound from `from` on: tone exactly where the sound's
// bursts fall once its time 0 is put at `origin` (playback seconds), silence
// elsewhere, allowing one decoded audio frame at each edge. Empty when it
// holds, else where it fails.
QString checkBursts(AudioFrameBuffer& buffer, int sampleRate, double origin, double from)
{
    const double slack = 1200.0 / sampleRate;
    const int window = sampleRate / 200;
    std::vector<int16_t> out(size_t(window) * 2);
    int checked = 0;
    int bursts = 0;
    for (double t = std::max(0.0, from); t + 0.02 < buffer.endTime(); t += 0.01) {
        const double soundTime = t - origin;
        const double phase = soundTime - std::floor(soundTime);
        const bool inBurst = soundTime >= 0 && phase < burstLength - 0.005;
        const bool nearEdge = std::fabs(soundTime) < slack + 0.005 || phase < slack ||
                              phase > 1.0 - slack - 0.005 ||
                              std::fabs(phase - burstLength) < slack + 0.005;
        if (nearEdge)
            continue;
        buffer.resetRead();
        buffer.read(out.data(), window, 2, sampleRate, t, 1.0);
        const bool loud = peak(out.data(), window * 2) > 4000;
        if (loud != inBurst)
            return QString("at %1 s: %2").arg(t, 0, 'f', 3).arg(loud ? "tone" : "silence");
        ++checked;
        bursts += inBurst ? 1 : 0;
    }
    if (checked < 50 || bursts < 5)
        return QString("only %1 places checked, %2 in bursts").arg(checked).arg(bursts);
    return {};
}

} // namespace

class TestSoundFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkRefusesWhatCannotPlay_data();
    void checkRefusesWhatCannotPlay();
    void soundAtItsOffset_data();
    void soundAtItsOffset();
    void unusableSoundLeavesTheClipSilent();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestSoundFile::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    QVERIFY(dir.isValid());
    const QString wav = burstSource(48000);
    QVERIFY(makeClip({"-f", "lavfi", "-i", wav, "-c:a", "pcm_s16le", path("bursts.wav")}));
    QVERIFY(makeClip({"-f", "lavfi", "-i", wav, "-c:a", "flac", path("bursts.flac")}));
    QVERIFY(makeClip(
        {"-f", "lavfi", "-i", burstSource(44100), "-c:a", "pcm_s16be", path("bursts.aiff")}));
    QVERIFY(makeClip({"-f", "lavfi", "-i", burstSource(44100), "-c:a", "libmp3lame", "-b:a", "128k",
                      path("bursts.mp3")}));
    QFile text(path("notes.wav"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a sound\n");
    text.close();
    QVERIFY(QFile(path("empty.flac")).open(QIODevice::WriteOnly));
    QVERIFY(QFile::copy(fixturePath("video_only.mp4"), path("pictures.mp3")));
    QVERIFY(QFile::copy(path("bursts.wav"), path("bursts.ogg")));
}

void TestSoundFile::checkRefusesWhatCannotPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("reasonHas");
    QTest::newRow("wav") << "bursts.wav" << true << "";
    QTest::newRow("flac") << "bursts.flac" << true << "";
    QTest::newRow("aiff") << "bursts.aiff" << true << "";
    QTest::newRow("mp3") << "bursts.mp3" << true << "";
    QTest::newRow("missing") << "gone.wav" << false << "not found";
    QTest::newRow("other suffix") << "bursts.ogg" << false << "Unsupported sound format: ogg";
    QTest::newRow("text") << "notes.wav" << false << "Cannot read the sound file";
    QTest::newRow("empty") << "empty.flac" << false << "Cannot read the sound file";
    QTest::newRow("no audio stream") << "pictures.mp3" << false << "no audio stream";
}

void TestSoundFile::checkRefusesWhatCannotPlay()
{
    QFETCH(QString, name);
    QFETCH(bool, usable);
    QFETCH(QString, reasonHas);
    QString reason;
    QCOMPARE(SoundFile::check(path(name), &reason), usable);
    if (!usable) {
        QVERIFY2(reason.contains(reasonHas), qPrintable(reason));
        QVERIFY2(reason.contains(name) || name == "bursts.ogg", qPrintable(reason));
    }
}

// The clip's own sound has 100 ms bursts at each whole second; the attached
// sound's 200 ms bursts start at frame 1 plus the offset, before and after a
// seek, whatever the sound file's format and rate.
void TestSoundFile::soundAtItsOffset_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<int>("offset");
    QTest::newRow("wav") << "bursts.wav" << 0;
    QTest::newRow("wav later") << "bursts.wav" << 12;
    QTest::newRow("flac earlier") << "bursts.flac" << -6;
    QTest::newRow("aiff 44.1 kHz") << "bursts.aiff" << 3;
    QTest::newRow("mp3") << "bursts.mp3" << 0;
}

void TestSoundFile::soundAtItsOffset()
{
    QFETCH(QString, sound);
    QFETCH(int, offset);
    const Fixture& clip = fixture("h264_24.mp4");
    EngineRig rig(clip.path, 2, path(sound), offset);
    QCOMPARE(rig.openResult, 0);
    QVERIFY(rig.audio);
    QVERIFY(rig.source->soundFormatContext);
    const int rate = rig.source->sampleRate;
    QCOMPARE(rate, sound.endsWith(".wav") || sound.endsWith(".flac") ? 48000 : 44100);
    const double origin = offset / clip.fps;

    rig.run(true, 3.0);
    QString failure = checkBursts(rig.source->audioFrames, rate, origin, 0.0);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // A seek back into the middle of a burst moves the sound with the pictures.
    const double target = 1.1 + origin;
    QVERIFY(rig.seek(target) >= 0);
    rig.run(true, 4.0);
    QVERIFY2(rig.source->audioFrames.firstTime() <= target + 0.001,
             qPrintable(QString::number(rig.source->audioFrames.firstTime())));
    QVERIFY(rig.source->audioFrames.endTime() > 3.0);
    failure = checkBursts(rig.source->audioFrames, rate, origin, target);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// A sound file that turns out unreadable when the clip opens: the pictures
// play as before, without sound (not the clip's own, which was replaced).
void TestSoundFile::unusableSoundLeavesTheClipSilent()
{
    const Fixture& clip = fixture("h264_24.mp4");
    EngineRig rig(clip.path, 2, path("notes.wav"));
    QCOMPARE(rig.openResult, 0);
    QCOMPARE(rig.source->audioStreamIndex, -1);
    QVERIFY(!rig.audio);
    QVERIFY(!rig.source->soundFormatContext);
    rig.run(false, 1.0);
    QCOMPARE(rig.numberAt(clip.timeOfFrame(20)), 20);
}

QTEST_GUILESS_MAIN(TestSoundFile)
#include "test_soundfile.moc"
