// Sound at other speeds and backward, without a device: a known signal in an
// audio buffer, rendered buffer by buffer against a clock that runs at the
// speed, as the output callback does. What comes out is judged by where its
// bursts fall against that clock, their pitch and their order.
#include "audioframebuffer.h"
#include "temporenderer.h"

#include <QtTest>
#include <cmath>
#include <vector>

namespace {
constexpr int Rate = 48000;
constexpr int Channels = 2;
constexpr int Loud = 4000;
constexpr double Seconds = 14.0;

// Each whole second k: a loud 1 kHz burst over [k, k + 0.1) (0.5 of full
// scale, as the test clips sound), then a quiet 1 kHz tail over
// [k + 0.1, k + 0.2) (0.08 of full scale). Played backward, the tail comes
// before the burst. Mono on both channels, in frames of 1024 sample frames.
void fillBursts(AudioFrameBuffer& sound)
{
    for (int start = 0; start < int(Seconds * Rate); start += 1024) {
        auto* frame = new DecodedAudioFrame(1024 * Channels, 1024, double(start) / Rate);
        for (int i = 0; i < 1024; ++i) {
            const double t = double(start + i) / Rate;
            const double within = std::fmod(t, 1.0);
            const double level = within < 0.1 ? 0.5 : within < 0.2 ? 0.08 : 0.0;
            const auto v = int16_t(std::lround(level * 32767 * std::sin(2 * M_PI * 1000 * t)));
            frame->samples[i * 2] = v;
            frame->samples[i * 2 + 1] = v;
        }
        sound.push(frame, Rate, 0.0);
    }
}

struct Played
{
    std::vector<int16_t> left; // the left channel
    std::vector<double> clock; // the clock at each sample frame
    double worstLag = 0.0;     // wall seconds
};

// Renders `wallSeconds` of output in buffers of `buffer` sample frames, the
// clock starting at `from` and running `speed` times wall time in
// `direction`; `clockRate` > 1 makes the clock run that much faster than the
// device (their rates never quite agree).
Played play(TempoRenderer& tempo, const AudioFrameBuffer& sound, double from, double speed,
            int direction, double wallSeconds, int buffer = 512, double clockRate = 1.0)
{
    Played played;
    std::vector<int16_t> out(size_t(buffer) * Channels);
    double clock = from;
    const double step = direction * speed * clockRate / Rate;
    for (int done = 0; done < int(wallSeconds * Rate); done += buffer) {
        tempo.render(sound, clock, speed, direction, 1.0, out.data(), buffer);
        for (int i = 0; i < buffer; ++i) {
            played.left.push_back(out[size_t(i) * Channels]);
            played.clock.push_back(clock + i * step);
        }
        clock += buffer * step;
        // After the first second: the start is allowed its own alignment.
        if (done > Rate)
            played.worstLag = std::max(played.worstLag, std::abs(tempo.lag(clock)) / speed);
    }
    return played;
}

struct Burst
{
    int start = 0; // sample frame of the first loud sample
    int end = 0;   // one past the last loud sample
};

// Loud stretches separated by at least `gap` s (of output) of quiet.
std::vector<Burst> findBursts(const std::vector<int16_t>& left, double gap)
{
    std::vector<Burst> bursts;
    int lastLoud = -Rate * 10;
    for (int i = 0; i < int(left.size()); ++i) {
        if (std::abs(int(left[size_t(i)])) <= Loud)
            continue;
        if (i - lastLoud > int(gap * Rate))
            bursts.push_back(Burst{i, i + 1});
        bursts.back().end = i + 1;
        lastLoud = i;
    }
    return bursts;
}

// The frequency of the tone over [from, to): upward zero crossings, placed
// between samples by interpolation.
double frequency(const std::vector<int16_t>& left, int from, int to)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i) {
        const int a = left[size_t(i - 1)];
        const int b = left[size_t(i)];
        if (a < 0 && b >= 0) {
            const double at = i - 1 + double(-a) / double(b - a);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * double(Rate) / (last - first) : 0.0;
}

// Largest magnitude over [from, to).
int peak(const std::vector<int16_t>& left, int from, int to)
{
    int p = 0;
    for (int i = std::max(0, from); i < std::min(int(left.size()), to); ++i)
        p = std::max(p, std::abs(int(left[size_t(i)])));
    return p;
}
} // namespace

class TestTempoSound : public QObject
{
    Q_OBJECT

private slots:
    void copyIsSampleExact_data();
    void copyIsSampleExact();
    void burstsFollowTheClockWithTheirPitch_data();
    void burstsFollowTheClockWithTheirPitch();
    void aClockJumpIsFollowedAtOnce();
};

void TestTempoSound::copyIsSampleExact_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("firstValue"); // -1: silence first
    QTest::addColumn<int>("silentFrames");
    QTest::newRow("start") << 0.0 << 0 << 0;
    QTest::newRow("inside a frame") << 100.0 / Rate << 100 << 0;
    QTest::newRow("across a frame edge") << 1000.0 / Rate << 1000 << 0;
    QTest::newRow("rounded time") << 2047.9999 / Rate << 2048 << 0;
    QTest::newRow("before the sound") << -10.0 / Rate << 0 << 10;
    QTest::newRow("past its end") << 4096.0 / Rate - 5.0 / Rate << 4091 << -1;
}

// The copy is the sound at exactly that time, across frames, and silent
// where the buffer holds none.
void TestTempoSound::copyIsSampleExact()
{
    QFETCH(double, time);
    QFETCH(int, firstValue);
    QFETCH(int, silentFrames);
    AudioFrameBuffer sound;
    for (int start = 0; start < 4096; start += 1024) {
        auto* frame = new DecodedAudioFrame(1024 * Channels, 1024, double(start) / Rate);
        for (int i = 0; i < 1024; ++i) {
            frame->samples[i * 2] = int16_t(start + i + 1); // 0 is silence
            frame->samples[i * 2 + 1] = int16_t(-(start + i + 1));
        }
        sound.push(frame, Rate, 0.0);
    }
    std::vector<int16_t> out(64 * Channels, 777);
    sound.copyAt(time, out.data(), 64, Channels, Rate);
    const int lead = std::max(0, silentFrames);
    for (int i = 0; i < 64; ++i) {
        const int expected = i < lead                             ? 0
                             : firstValue + (i - lead) + 1 > 4096 ? 0
                                                                  : firstValue + (i - lead) + 1;
        QCOMPARE(int(out[size_t(i) * 2]), expected);
        QCOMPARE(int(out[size_t(i) * 2 + 1]), -expected);
    }
}

void TestTempoSound::burstsFollowTheClockWithTheirPitch_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<double>("clockRate");
    QTest::addColumn<int>("intervalMs"); // allowed error of the bursts' spacing
    // The filter's placement error, a few milliseconds of sound, is four
    // times as long heard at 0.25x.
    QTest::newRow("0.25x") << 0.25 << 1 << 512 << 1.0 << 25;
    QTest::newRow("0.5x") << 0.5 << 1 << 512 << 1.0 << 10;
    QTest::newRow("0.75x, large buffers") << 0.75 << 1 << 4096 << 1.0 << 10;
    QTest::newRow("2x") << 2.0 << 1 << 512 << 1.0 << 10;
    QTest::newRow("4x") << 4.0 << 1 << 1024 << 1.0 << 10;
    QTest::newRow("0.5x, clock 0.1 % fast") << 0.5 << 1 << 512 << 1.001 << 10;
    QTest::newRow("2x, clock 0.1 % slow") << 2.0 << 1 << 512 << 0.999 << 10;
    QTest::newRow("1x backward") << 1.0 << -1 << 512 << 1.0 << 10;
    QTest::newRow("0.5x backward") << 0.5 << -1 << 512 << 1.0 << 10;
    QTest::newRow("2x backward, clock 0.1 % fast") << 2.0 << -1 << 1024 << 1.001 << 10;
}

// Each burst starts when the clock reaches its time (its start forward, its
// end backward) within 20 ms of wall time (the filter places its pieces of
// sound by their likeness, a few milliseconds either way, which a slow speed
// stretches), bursts come 1/speed s apart within 10 ms (at 0.5x ... 4x), sound at 1 kHz within
// 5 %, and backward the quiet tail comes first. The output never strays
// more than 20 ms from the clock, even when the clock runs at another rate
// than the device.
void TestTempoSound::burstsFollowTheClockWithTheirPitch()
{
    QFETCH(double, speed);
    QFETCH(int, direction);
    QFETCH(int, buffer);
    QFETCH(double, clockRate);
    QFETCH(int, intervalMs);
    AudioFrameBuffer sound;
    fillBursts(sound);
    TempoRenderer tempo;
    tempo.configure(Rate, Channels);
    // Forward from 0.5 s, backward from 13.5 s: at least four bursts heard.
    const double from = direction > 0 ? 0.5 : Seconds - 0.5;
    const double wall = std::min(4.6 / speed, (Seconds - 1.2) / speed);
    const Played played = play(tempo, sound, from, speed, direction, wall, buffer, clockRate);
    // Bursts are 1 / speed s apart, their quiet tails are a fifth of that.
    const std::vector<Burst> bursts = findBursts(played.left, 0.5 / speed);
    QVERIFY2(bursts.size() >= 4, qPrintable(QString::number(bursts.size())));
    QVERIFY2(played.worstLag < 0.020, qPrintable(QString::number(played.worstLag)));

    const double period = Rate / (speed * clockRate);
    for (size_t b = 0; b < bursts.size(); ++b) {
        const Burst& burst = bursts[b];
        // Where the clock was when the burst began: on a burst's start
        // forward, on its end (0.1 s later) backward.
        const double at = played.clock[size_t(burst.start)];
        const double due = direction > 0 ? std::round(at) : std::round(at - 0.1) + 0.1;
        QVERIFY2(std::abs(at - due) / speed <= 0.020,
                 qPrintable(QStringLiteral("burst %1 began at clock %2").arg(b).arg(at)));
        if (b > 0) {
            const int interval = burst.start - bursts[b - 1].start;
            QVERIFY2(std::abs(interval - period) <= Rate * intervalMs / 1000,
                     qPrintable(QStringLiteral("interval %1").arg(interval)));
        }
        // The middle of the burst, clear of the filter's blend at its edges.
        const int length = burst.end - burst.start;
        const double hz = frequency(played.left, burst.start + length / 4, burst.end - length / 4);
        QVERIFY2(std::abs(hz - 1000.0) <= 50.0, qPrintable(QStringLiteral("%1 Hz").arg(hz)));
        // The quiet tail (0.1 s of sound, 0.1 / speed s of output) comes
        // after the burst forward and before it backward.
        const int tail = int(0.1 * Rate / speed);
        if (burst.start < tail || burst.end + tail > int(played.left.size()))
            continue; // heard in part only, at an end of the recording
        const int before = peak(played.left, burst.start - tail + tail / 5, burst.start - tail / 5);
        const int after = peak(played.left, burst.end + tail / 5, burst.end + tail - tail / 5);
        const int& quietSide = direction > 0 ? after : before;
        const int& silentSide = direction > 0 ? before : after;
        QVERIFY2(quietSide > 1500 && quietSide <= Loud && silentSide < 300,
                 qPrintable(QStringLiteral("before %1, after %2").arg(before).arg(after)));
    }
}

// A seek moves the clock: the sound follows at once, not after its backlog.
void TestTempoSound::aClockJumpIsFollowedAtOnce()
{
    AudioFrameBuffer sound;
    fillBursts(sound);
    TempoRenderer tempo;
    tempo.configure(Rate, Channels);
    play(tempo, sound, 0.5, 2.0, 1, 1.0);
    // From 3.4 s to 7.95: the burst of 8 s is due 25 ms of wall time later.
    const Played played = play(tempo, sound, 7.95, 2.0, 1, 0.2);
    const std::vector<Burst> bursts = findBursts(played.left, 0.2);
    QVERIFY2(bursts.size() == 1, qPrintable(QString::number(bursts.size())));
    QVERIFY2(std::abs(bursts[0].start - Rate * 25 / 1000) <= Rate * 10 / 1000,
             qPrintable(QString::number(bursts[0].start)));
}

QTEST_MAIN(TestTempoSound)
#include "test_temposound.moc"
