// The harness itself: the private sound server really carries what PortAudio
// plays, and the real program really comes up on the virtual display.
#include "playerprocess.h"
#include "soundserver.h"
#include "tools.h"

#include <QtTest>

#include <portaudio.h>

#include <atomic>
#include <cmath>

namespace {

struct Tone
{
    double phase = 0;
    std::atomic<long> frames{0};
};

int toneCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* data)
{
    auto* tone = static_cast<Tone*>(data);
    auto* out = static_cast<qint16*>(output);
    for (unsigned long i = 0; i < frames; ++i) {
        const auto value = qint16(12000 * std::sin(tone->phase));
        tone->phase += 2 * M_PI * 440.0 / 48000.0;
        out[2 * i] = out[2 * i + 1] = value;
    }
    tone->frames += long(frames);
    return paContinue;
}

} // namespace

class HarnessTest : public QObject
{
    Q_OBJECT

private slots:
    void soundServerRecordsWhatIsPlayed()
    {
        PrivateSoundServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.startRecording());

        QCOMPARE(Pa_Initialize(), paNoError);
        QVERIFY(Pa_GetDefaultOutputDevice() != paNoDevice);
        Tone tone;
        PaStream* stream = nullptr;
        QCOMPARE(Pa_OpenDefaultStream(&stream, 0, 2, paInt16, 48000, paFramesPerBufferUnspecified,
                                      toneCallback, &tone),
                 paNoError);
        QCOMPARE(Pa_StartStream(stream), paNoError);
        // Through ALSA's pulse plugin the callback only starts to run after
        // most of a second; wait for 0.7 s of tone to have been produced.
        QTRY_VERIFY_WITH_TIMEOUT(tone.frames >= 33600, 10000);
        Pa_StopStream(stream);
        Pa_CloseStream(stream);
        Pa_Terminate();
        QTest::qWait(200);

        const QVector<qint16> samples = PrivateSoundServer::samples(server.stopRecording());
        int loud = 0;
        for (qint16 s : samples) {
            loud += std::abs(int(s)) > 6000;
        }
        // About a third of a 440 Hz sine's samples exceed half its peak; 0.7 s
        // of stereo at 48 kHz is 67,200 samples.
        QVERIFY2(loud > 10000,
                 qPrintable(QStringLiteral("%1 loud of %2").arg(loud).arg(samples.size())));
    }

    void programComesUpOnTheVirtualDisplay()
    {
        TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
        TAVELLA_REQUIRE_TOOL("import", "imagemagick");
        VirtualDisplay display;
        QVERIFY2(display.start(), qPrintable(display.errorString()));
        PlayerProcess player(display);
        QVERIFY2(player.start(), qPrintable(player.errorString()));
        QVERIFY(player.waitForWindow() != 0);
        QVERIFY(!player.windowTitle().isEmpty());
        const QImage grab = player.grabWindow();
        QVERIFY(!grab.isNull());
        QVERIFY(grab.width() >= 100 && grab.height() >= 100);
        QVERIFY(QFile::exists(player.settingsFile()));
    }
};

QTEST_GUILESS_MAIN(HarnessTest)
#include "test_harness.moc"
