// The audio output callback's slice logic, driven directly on a source whose
// audio buffer holds a known ramp: what a scrub makes audible.
#include "audiomanager.h"
#include "mediasource.h"

#include <QtTest>
#include <vector>

namespace {
constexpr int Rate = 48000;
constexpr int Channels = 2;

// 2 s of audio whose sample frame i carries the value i % 30000 (left) and
// its negation (right), in frames of 1024 sample frames.
void fillRamp(MediaSource& source)
{
    source.sampleRate = Rate;
    source.outputChannels = Channels;
    for (int start = 0; start < 2 * Rate; start += 1024) {
        auto* frame = new DecodedAudioFrame(1024 * Channels, 1024, double(start) / Rate);
        for (int i = 0; i < 1024; ++i) {
            frame->samples[i * 2] = int16_t((start + i) % 30000);
            frame->samples[i * 2 + 1] = int16_t(-((start + i) % 30000));
        }
        source.audioFrames.push(frame, Rate, 0.0);
    }
}

// Runs the callback in buffers of `buffer` sample frames until `total` are out.
std::vector<int16_t> render(MediaSource& source, int buffer, int total)
{
    std::vector<int16_t> out(size_t(total) * Channels, 12345);
    for (int done = 0; done < total; done += buffer)
        AudioManager::renderOutput(&source, out.data() + done * Channels, buffer);
    return out;
}
} // namespace

class TestAudioSlice : public QObject
{
    Q_OBJECT

private slots:
    void sliceForwardAndReversed_data();
    void sliceForwardAndReversed();
    void silentWithoutSliceOrAtOtherSpeed();
    void longSliceIsCut();
};

void TestAudioSlice::sliceForwardAndReversed_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("forward") << true;
    QTest::newRow("reversed") << false;
}

// One frame at 25 fps and 48 kHz is 1920 sample frames; through 512-frame
// buffers it takes four callbacks, the last with 384 slice frames and 128
// silent ones, and is then silent until the next request.
void TestAudioSlice::sliceForwardAndReversed()
{
    QFETCH(bool, forward);
    MediaSource source(QStringLiteral("ramp"));
    fillRamp(source);
    const int first = 24 * 1024; // a frame start: the read begins exactly there
    const double at = double(first) / Rate;
    source.resetClock(at);
    source.sliceForward = forward;
    source.sliceSamples = int(Rate * (1.0 / 25));
    QCOMPARE(source.sliceSamples.load(), 1920);
    source.resetAudioRead = true;
    source.sliceRequested = true;

    const std::vector<int16_t> out = render(source, 512, 2048);
    for (int i = 0; i < 1920; ++i) {
        const int expected = first + (forward ? i : 1919 - i);
        QCOMPARE(int(out[i * 2]), expected);
        QCOMPARE(int(out[i * 2 + 1]), -expected);
    }
    for (int i = 1920; i < 2048; ++i)
        QCOMPARE(int(out[i * 2]), 0);
    QVERIFY(!source.sliceRequested);
    QCOMPARE(source.sliceSamples.load(), 0);
    QVERIFY(source.fillSlice);

    const std::vector<int16_t> after = render(source, 512, 1024);
    QVERIFY(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
}

void TestAudioSlice::silentWithoutSliceOrAtOtherSpeed()
{
    MediaSource source(QStringLiteral("ramp"));
    fillRamp(source);
    source.resetClock(0.25);
    std::vector<int16_t> out = render(source, 256, 1024);
    QVERIFY(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));

    // Playing at another speed is silent too; at speed 1 the ramp is heard.
    source.playing = true;
    source.speed = 2.0;
    out = render(source, 256, 1024);
    QVERIFY(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    source.speed = 1.0;
    source.resetAudioRead = true;
    out = render(source, 256, 1024);
    QVERIFY(std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; }));
}

// A slice longer than the slice buffer plays only what fits in it.
void TestAudioSlice::longSliceIsCut()
{
    MediaSource source(QStringLiteral("ramp"));
    fillRamp(source);
    source.resetClock(0.0);
    source.sliceSamples = Rate; // 1 s: 96000 values, the buffer holds 100000
    source.sliceRequested = true;
    std::vector<int16_t> out = render(source, 1000, Rate);
    QCOMPARE(int(out[(Rate - 1) * 2]), (Rate - 1) % 30000);

    source.sliceSamples = 2 * Rate; // 2 s would overrun it: cut to 50000 frames
    source.sliceRequested = true;
    source.resetAudioRead = true;
    source.resetClock(0.0);
    out = render(source, 1000, 2 * Rate);
    QCOMPARE(int(out[49999 * 2]), 49999 % 30000);
    QCOMPARE(int(out[50000 * 2]), 0);
    QVERIFY(!source.sliceRequested);
}

QTEST_APPLESS_MAIN(TestAudioSlice)
#include "test_audioslice.moc"
