// Audio: the frame buffer's trimming, reading with drift correction, volume and
// clipping; the hand conversion of samples; and on the tone-burst clips, sound
// at exactly the times the bursts were recorded, in stereo and mixed to mono.

#include "enginerig.h"

#include <QTest>
#include <fixtures.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace {

constexpr int rate = 48000;

// A stereo frame whose sample frame i holds (base + i, -(base + i)).
DecodedAudioFrame* makeFrame(double pts, int base, int sampleFrames = 1024)
{
    auto* frame = new DecodedAudioFrame(sampleFrames * 2, sampleFrames, pts);
    for (int i = 0; i < sampleFrames; ++i) {
        frame->samples[2 * i] = int16_t(base + i);
        frame->samples[2 * i + 1] = int16_t(-(base + i));
    }
    return frame;
}

DecodedAudioFrame* makeConstantFrame(double pts, int16_t value, int sampleFrames = 64)
{
    auto* frame = new DecodedAudioFrame(sampleFrames * 2, sampleFrames, pts);
    for (int i = 0; i < sampleFrames * 2; ++i)
        frame->samples[i] = value;
    return frame;
}

// Reads `count` stereo sample frames at `time` from a fresh read position.
std::vector<int16_t> readAt(AudioFrameBuffer& buffer, double time, int count, double volume = 1.0)
{
    std::vector<int16_t> out(size_t(count) * 2, int16_t(12345));
    buffer.resetRead();
    const int written = buffer.read(out.data(), count, 2, rate, time, volume);
    if (written != count)
        out.clear();
    return out;
}

int peak(const int16_t* samples, int count)
{
    int result = 0;
    for (int i = 0; i < count; ++i)
        result = std::max(result, std::abs(int(samples[i])));
    return result;
}

} // namespace

class TestAudio : public QObject
{
    Q_OBJECT

private slots:
    void driftCorrectionSkipsTheLaggingStart();
    void readBeforeTheOldestFramePlaysItFromItsStart();
    void readIntoEmptyBufferIsSilent();
    void readContinuesAcrossCallsAndFillsPastTheEnd();
    void volumeScalesAndClips_data();
    void volumeScalesAndClips();
    void pushTrimsOneFramePerPushAndRelocatesTheReader();
    void blockedBufferDiscardsPushes();
    void handConversion_data();
    void handConversion();
    void burstsAtTheirTimes_data();
    void burstsAtTheirTimes();
    void stereoIsMixedDownForAMonoDevice();
    void handConversionStandsInForTheResampler();
};

// Frames at 1.9 s and 2.1 s; a read at 2.0 s starts in the first, 0.1 s
// behind: 4800 sample frames are to be skipped, more than the frame holds, so
// the read goes on with the second frame from its start.
void TestAudio::driftCorrectionSkipsTheLaggingStart()
{
    AudioFrameBuffer buffer;
    buffer.push(makeFrame(1.9, 1000), rate, 0.0);
    buffer.push(makeFrame(2.1, 5000), rate, 0.0);
    const std::vector<int16_t> out = readAt(buffer, 2.0, 512);
    QCOMPARE(int(out.size()), 1024);
    QCOMPARE(out[0], int16_t(5000));
    QCOMPARE(out[1], int16_t(-5000));
    QCOMPARE(out[1022], int16_t(5511));

    // A read 5 ms into a frame (under 10 ms) plays it from its start; one
    // 15.625 ms in skips those 750 sample frames.
    QCOMPARE(readAt(buffer, 1.905, 4)[0], int16_t(1000));
    QCOMPARE(readAt(buffer, 1.9 + 750.0 / rate, 4)[0], int16_t(1750));
    // A lag far beyond the buffer uses everything up (sanitizer builds check
    // that the skip does not overflow).
    QCOMPARE(peak(readAt(buffer, 50000.0, 4).data(), 8), 0);
}

void TestAudio::readBeforeTheOldestFramePlaysItFromItsStart()
{
    AudioFrameBuffer buffer;
    buffer.push(makeFrame(1.0, 100), rate, 0.0);
    const std::vector<int16_t> out = readAt(buffer, 0.5, 8);
    QCOMPARE(out[0], int16_t(100));
    QCOMPARE(out[14], int16_t(107));
}

void TestAudio::readIntoEmptyBufferIsSilent()
{
    AudioFrameBuffer buffer;
    const std::vector<int16_t> out = readAt(buffer, 1.0, 256);
    QCOMPARE(int(out.size()), 512);
    QCOMPARE(peak(out.data(), 512), 0);
}

void TestAudio::readContinuesAcrossCallsAndFillsPastTheEnd()
{
    AudioFrameBuffer buffer;
    buffer.push(makeFrame(0.0, 0, 100), rate, 0.0);
    buffer.push(makeFrame(100.0 / rate, 100, 100), rate, 0.0);
    std::vector<int16_t> out(300 * 2, 1);
    // Inside a frame the position runs on from the last call, whatever its
    // time says; the time is consulted again only at the next frame.
    QCOMPARE(buffer.read(out.data(), 60, 2, rate, 0.0, 1.0), 60);
    QCOMPARE(buffer.read(out.data() + 120, 240, 2, rate, 50.0 / rate, 1.0), 240);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(out[2 * i], int16_t(i));
    QCOMPARE(peak(out.data() + 400, 200), 0); // past the end: silence
}

void TestAudio::volumeScalesAndClips_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("expected");
    QTest::newRow("clipped high") << 20000 << 2.0 << 32767;
    QTest::newRow("clipped low") << -20000 << 2.0 << -32768;
    QTest::newRow("halved, truncated") << -3 << 0.5 << -1;
    QTest::newRow("unchanged") << 1234 << 1.0 << 1234;
    QTest::newRow("muted") << 30000 << 0.0 << 0;
}

void TestAudio::volumeScalesAndClips()
{
    QFETCH(int, sample);
    QFETCH(double, volume);
    QFETCH(int, expected);
    AudioFrameBuffer buffer;
    buffer.push(makeConstantFrame(0.0, int16_t(sample)), rate, 0.0);
    const std::vector<int16_t> out = readAt(buffer, 0.0, 16, volume);
    QCOMPARE(int(out[0]), expected);
    QCOMPARE(int(out[31]), expected);
}

void TestAudio::pushTrimsOneFramePerPushAndRelocatesTheReader()
{
    AudioFrameBuffer buffer;
    for (int i = 0; i < 4; ++i)
        buffer.push(makeFrame(i * 0.5, i * 1000, 100), rate, 0.0);
    QCOMPARE(buffer.count(), 4);
    QCOMPARE(buffer.totalSamples(), 800);
    QCOMPARE(buffer.firstTime(), 0.0);
    QCOMPARE(buffer.endTime(), 1.5 + 100.0 / rate);

    // Reading in the oldest frame, then it is trimmed: the rest of it is given
    // up and the next read finds its place from the time again.
    std::vector<int16_t> out(40);
    buffer.resetRead();
    buffer.read(out.data(), 10, 2, rate, 0.0, 1.0);
    QCOMPARE(out[0], int16_t(0));

    // The video cache starts 3 s in: one frame older than 1 s before it goes per push.
    buffer.push(makeFrame(2.0, 4000, 100), rate, 3.0);
    QCOMPARE(buffer.count(), 4);
    QCOMPARE(buffer.firstTime(), 0.5);
    buffer.push(makeFrame(2.5, 5000, 100), rate, 3.0);
    QCOMPARE(buffer.count(), 4);
    QCOMPARE(buffer.firstTime(), 1.0);
    QCOMPARE(buffer.totalSamples(), 800);
    buffer.read(out.data(), 10, 2, rate, 2.0, 1.0);
    QCOMPARE(out[0], int16_t(4000));
    // A trim time at most 1 s after the oldest keeps everything.
    buffer.push(makeFrame(3.0, 6000, 100), rate, 2.0);
    QCOMPARE(buffer.count(), 5);

    buffer.clear();
    QCOMPARE(buffer.count(), 0);
    QCOMPARE(buffer.totalSamples(), 0);
    QCOMPARE(peak(readAt(buffer, 2.0, 10).data(), 20), 0);
}

void TestAudio::blockedBufferDiscardsPushes()
{
    AudioFrameBuffer buffer;
    buffer.setBlocked(true);
    QVERIFY(buffer.push(makeFrame(0.0, 1), rate, 0.0));
    QCOMPARE(buffer.count(), 0);
    buffer.clear();
    QVERIFY(buffer.blocked()); // a clear keeps the flag
    buffer.setBlocked(false);
    buffer.push(makeFrame(0.0, 1), rate, 0.0);
    QCOMPARE(buffer.count(), 1);
}

void TestAudio::handConversion_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<QByteArray>("input"); // raw samples, stream order per plane
    QTest::addColumn<QVector<int>>("expected");

    auto bytes = [](const auto& values) {
        return QByteArray(reinterpret_cast<const char*>(values.data()),
                          int(values.size() * sizeof(values[0])));
    };
    const std::vector<uint8_t> u8{0, 128, 255, 64};
    const std::vector<int16_t> s16{-32768, 1, 32767, -2};
    const std::vector<float> flt{1.0f, -1.0f, 0.5f, -0.25f};
    QTest::newRow("u8 stereo") << int(AV_SAMPLE_FMT_U8) << 2 << 2 << bytes(u8)
                               << QVector<int>{-32768, 0, 32512, -16384};
    QTest::newRow("s16 stereo") << int(AV_SAMPLE_FMT_S16) << 2 << 2 << bytes(s16)
                                << QVector<int>{-32768, 1, 32767, -2};
    QTest::newRow("float stereo") << int(AV_SAMPLE_FMT_FLT) << 2 << 2 << bytes(flt)
                                  << QVector<int>{32767, -32767, 16383, -8191};
    // Planar: left plane (1.0, 0.5), right plane (-1.0, -0.25).
    QTest::newRow("float planar") << int(AV_SAMPLE_FMT_FLTP) << 2 << 2 << bytes(flt)
                                  << QVector<int>{32767, 16383, -32767, -8191};
    QTest::newRow("s16 stereo on mono keeps the first channel")
        << int(AV_SAMPLE_FMT_S16) << 2 << 1 << bytes(s16) << QVector<int>{-32768, 32767};
    QTest::newRow("u8 mono on stereo fills one channel")
        << int(AV_SAMPLE_FMT_U8) << 1 << 2 << bytes(u8)
        << QVector<int>{-32768, 0, 0, 0, 32512, 0, -16384, 0};
    const std::vector<double> dbl{0.5, 0.5};
    QTest::newRow("8-byte samples stay silent")
        << int(AV_SAMPLE_FMT_DBL) << 2 << 2 << bytes(dbl) << QVector<int>{0, 0};
}

void TestAudio::handConversion()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, outputChannels);
    QFETCH(QByteArray, input);
    QFETCH(QVector<int>, expected);

    const auto sampleFormat = AVSampleFormat(format);
    const int bytesPerSample = av_get_bytes_per_sample(sampleFormat);
    const bool planar = av_sample_fmt_is_planar(sampleFormat);
    ffmpeg::FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->nb_samples = input.size() / bytesPerSample / channels;
    av_channel_layout_default(&frame->ch_layout, channels);
    QCOMPARE(av_frame_get_buffer(frame.get(), 0), 0);
    const int planeBytes = input.size() / (planar ? channels : 1);
    for (int p = 0; p < (planar ? channels : 1); ++p)
        std::memcpy(frame->extended_data[p], input.constData() + p * planeBytes,
                    size_t(planeBytes));

    std::vector<int16_t> out(size_t(frame->nb_samples * outputChannels), 0);
    AudioDecoder::convertByHand(frame.get(), channels, planar, bytesPerSample, outputChannels,
                                out.data());
    QCOMPARE(int(out.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(int(out[size_t(i)]), expected[i]);
}

void TestAudio::burstsAtTheirTimes_data()
{
    QTest::addColumn<QString>("name");
    for (const Fixture& clip : allFixtures())
        if (clip.kind == Fixture::Good && clip.hasAudio)
            QTest::newRow(qPrintable(clip.name)) << clip.name;
}

// Each clip carries a 100 ms tone burst at the start of every whole second of
// its timeline (frame 1 at 0). Fresh reads of 5 ms across the clip find the
// tone exactly inside the bursts, allowing one decoded audio frame at each edge.
void TestAudio::burstsAtTheirTimes()
{
    QFETCH(QString, name);
    const Fixture& clip = fixture(name);
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    QVERIFY(rig.audio);
    QVERIFY(rig.audio->resamplerReady());
    rig.run(true);
    MediaSource& source = *rig.source;
    AudioFrameBuffer& buffer = source.audioFrames;
    QVERIFY(buffer.count() > 0);
    const int sampleRate = source.sampleRate;
    const double duration = buffer.endTime();
    // The sound lasts as long as the container, except where it was made to
    // stop a second in.
    const double length =
        name.startsWith("sound_shorter")
            ? 1.0
            : double(source.formatContext->duration) / AV_TIME_BASE - source.timeOrigin;
    QVERIFY2(duration > length - 0.05, qPrintable(QString("%1 of %2 s").arg(duration).arg(length)));
    const double slack = 1200.0 / sampleRate; // the longest audio frame of these codecs

    const int window = sampleRate / 200;
    std::vector<int16_t> out(size_t(window) * 2);
    int checked = 0;
    for (double t = 0.0; t + 0.02 < duration; t += 0.01) {
        const double phase = t - std::floor(t);
        const bool inBurst = phase < 0.1 - 0.005;
        const bool nearEdge =
            phase < slack || phase > 1.0 - slack - 0.005 || std::fabs(phase - 0.1) < slack + 0.005;
        if (nearEdge)
            continue;
        buffer.resetRead();
        buffer.read(out.data(), window, 2, sampleRate, t, 1.0);
        const bool loud = peak(out.data(), window * 2) > 4000;
        if (loud != inBurst)
            QFAIL(qPrintable(
                QString("at %1 s: %2").arg(t, 0, 'f', 3).arg(loud ? "tone" : "silence")));
        ++checked;
    }
    QVERIFY(checked > 0);
}

void TestAudio::stereoIsMixedDownForAMonoDevice()
{
    const Fixture& clip = fixture("h264_24.mp4");
    EngineRig rig(clip.path, 1);
    QCOMPARE(rig.openResult, 0);
    QCOMPARE(rig.source->channels, 2);
    QVERIFY(rig.audio->resamplerReady());
    rig.run(true);
    AudioFrameBuffer& buffer = rig.source->audioFrames;
    QVERIFY(buffer.count() > 0);
    // One value per sample frame, and the tone (equal in both channels) is
    // there in the middle of a burst, silence after it.
    std::vector<int16_t> out(480);
    buffer.resetRead();
    buffer.read(out.data(), 480, 1, 48000, 1.04, 1.0);
    QVERIFY(peak(out.data(), 480) > 8000);
    buffer.resetRead();
    buffer.read(out.data(), 480, 1, 48000, 1.5, 1.0);
    QVERIFY(peak(out.data(), 480) < 100);
    // One int16 value per sample frame: about 10 s x 48000, not twice that.
    QVERIFY(std::abs(buffer.totalSamples() - 480000) < 4096);
}

// More output channels than the resampler supports: it cannot start, and the
// samples are converted by hand, the stream's two channels into the first two.
void TestAudio::handConversionStandsInForTheResampler()
{
    const int channels = 65;
    const Fixture& clip = fixture("h264_24.mp4");
    EngineRig rig(clip.path, channels);
    QCOMPARE(rig.openResult, 0);
    QVERIFY(!rig.audio->resamplerReady());
    rig.run(true);
    AudioFrameBuffer& buffer = rig.source->audioFrames;
    QVERIFY(buffer.count() > 0);
    std::vector<int16_t> out(size_t(480 * channels));
    buffer.resetRead();
    buffer.read(out.data(), 480, channels, 48000, 2.04, 1.0);
    int left = 0, right = 0, other = 0;
    for (int i = 0; i < 480; ++i) {
        left = std::max(left, std::abs(int(out[size_t(i * channels)])));
        right = std::max(right, std::abs(int(out[size_t(i * channels + 1)])));
        for (int c = 2; c < channels; ++c)
            other = std::max(other, std::abs(int(out[size_t(i * channels + c)])));
    }
    QVERIFY(left > 8000); // the tone is at about 0.35 of full scale per channel
    QVERIFY(right > 8000);
    QCOMPARE(other, 0);
    buffer.resetRead();
    buffer.read(out.data(), 480, channels, 48000, 2.5, 1.0);
    QVERIFY(peak(out.data(), 480 * channels) < 100);
}

QTEST_GUILESS_MAIN(TestAudio)
#include "test_audio.moc"
