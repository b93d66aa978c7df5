// The media source and its demuxer: the playback clock, stream choice and the
// fields it fills, refusal of bad files, packet reading and seeks to 0.

#include "enginerig.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fixtures.h>
#include <logger/failurelog.h>
#include <tools.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

namespace {

// The stream time of the first picture that a plain decoder of the first
// video stream gives (one thread, every packet from the start decoded in
// order, drained at the end), NaN when none comes or it has no time.
double firstPictureDecoded(const QString& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return std::nan("");
    double time = std::nan("");
    const int index = avformat_find_stream_info(format, nullptr) < 0
                          ? -1
                          : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        index < 0 ? nullptr : avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    if (context && avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0) {
        const AVStream* stream = format->streams[index];
        context->pkt_timebase = stream->time_base;
        context->thread_count = 1;
        bool got = false;
        if (avcodec_open2(context, codec, nullptr) >= 0) {
            while (!got && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0)
                    got = avcodec_receive_frame(context, picture) >= 0;
                av_packet_unref(packet);
            }
            if (!got && avcodec_send_packet(context, nullptr) >= 0)
                got = avcodec_receive_frame(context, picture) >= 0;
        }
        if (got && picture->best_effort_timestamp != AV_NOPTS_VALUE)
            time = double(picture->best_effort_timestamp) * av_q2d(stream->time_base);
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return time;
}

} // namespace

class TestDemuxer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clock();
    void openFillsTheFieldsOfTheChosenStreams_data();
    void openFillsTheFieldsOfTheChosenStreams();
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void streamsWithoutADecoderAreSkipped();
    void frameRateFallsBackToTheStreamRate();
    void readPacketsCountsEveryStream();
    void readPacketsStopsForASeekOrAbort();
    void countedReadStopsAtAFullQueue();
    void timeOriginIsTheFirstPictureDecoded_data();
    void timeOriginIsTheFirstPictureDecoded();
    void seeksToTheStart_data();
    void seeksToTheStart();
    void seekPastTheEndLandsOnTheLastFrames_data();
    void seekPastTheEndLandsOnTheLastFrames();
    void frameCountIsThePicturesOfTheStream_data();
    void frameCountIsThePicturesOfTheStream();

private:
    QTemporaryDir dir;
};

void TestDemuxer::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestDemuxer::clock()
{
    MediaSource source("none");
    source.resetClock(-5.0);
    QVERIFY(source.clockTime(false) >= 0.0);
    QVERIFY(source.clockTime(false) < 0.01);

    // Paused, the clock keeps its time whatever is asked.
    source.resetClock(2.0);
    const double paused = source.clockTime(true);
    QVERIFY(paused >= 2.0 && paused < 2.01);
    QThread::msleep(30);
    QCOMPARE(source.clockTime(true), paused);

    // Playing at twice the speed: twice the wall time, and only when advanced.
    source.playing = true;
    source.speed = 2.0;
    QElapsedTimer wall;
    wall.start();
    source.resetClock(1.0);
    QThread::msleep(100);
    const double held = source.clockTime(false);
    QVERIFY(held < 1.01);
    const double advanced = source.clockTime(true) - 1.0;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    QVERIFY2(advanced > 1.5 * 0.1 && advanced <= 2.0 * elapsed + 0.001,
             qPrintable(QString("%1 s of clock in %2 s").arg(advanced).arg(elapsed)));
    QVERIFY(source.updateClock() >= 0);
}

void TestDemuxer::openFillsTheFieldsOfTheChosenStreams_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("audioIndex");
    QTest::addColumn<int>("videoIndex");
    QTest::newRow("audio only") << "audio_only.mp4" << 0 << -1;
    QTest::newRow("video only") << "video_only.mp4" << -1 << 0;
    QTest::newRow("both") << "h264_24.mp4" << 1 << 0;
}

void TestDemuxer::openFillsTheFieldsOfTheChosenStreams()
{
    QFETCH(QString, name);
    QFETCH(int, audioIndex);
    QFETCH(int, videoIndex);
    const Fixture& clip = fixture(name);
    MediaSource source(clip.path);
    MediaDemuxer demuxer(&source);
    QCOMPARE(demuxer.open(), 0);
    QCOMPARE(source.audioStreamIndex, audioIndex);
    QCOMPARE(source.videoStreamIndex, videoIndex);
    QCOMPARE(source.audioStreamCount, audioIndex < 0 ? 0 : 1);
    QCOMPARE(source.videoStreamCount, videoIndex < 0 ? 0 : 1);
    QCOMPARE(source.audioStream != nullptr, audioIndex >= 0);
    QCOMPARE(source.videoStream != nullptr, videoIndex >= 0);
    if (videoIndex < 0) {
        QCOMPARE(source.width, -1);
        QCOMPARE(source.height, -1);
        QCOMPARE(source.frameRate, -1.0);
        QCOMPARE(source.codecDelay, 0.0);
    } else {
        QCOMPARE(source.width, clip.width);
        QCOMPARE(source.height, clip.height);
        QCOMPARE(source.frameRate, clip.fps);
        QVERIFY(source.videoCodecContext);
    }
    if (audioIndex >= 0) {
        QCOMPARE(source.channels, 2);
        QCOMPARE(source.sampleRate, 48000);
        QCOMPARE(source.planar, 1); // AAC decodes to planar float
        QCOMPARE(source.bytesPerSample, 4);
        QVERIFY(source.audioCodecContext);
    } else {
        QVERIFY(!source.audioCodecContext);
    }
    // Each opened stream's queue is bounded in bytes too, from its bit rate.
    QCOMPARE(source.audioPackets.byteLimit() >= PacketQueue::minimumByteLimit, audioIndex >= 0);
    QCOMPARE(source.videoPackets.byteLimit() >= PacketQueue::minimumByteLimit, videoIndex >= 0);
    demuxer.close();
    QVERIFY(!source.formatContext);
    QVERIFY(!source.videoCodecContext && !source.audioCodecContext);
}

void TestDemuxer::badFilesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("libraryError"); // a negative library code rather than -1
    QTest::newRow("zero bytes") << fixturePath("empty.mp4") << true;
    QTest::newRow("truncated") << fixturePath("truncated.mp4") << true;
    QTest::newRow("text") << fixturePath("text.mp4") << true;
    QTest::newRow("missing") << dir.filePath("nothing-here.mp4") << true;
    // A container whose only stream is neither audio nor video.
    const QString subtitles = dir.filePath("subtitles.mkv");
    QFile srt(dir.filePath("text.srt"));
    if (srt.open(QIODevice::WriteOnly))
        srt.write("1\n00:00:00,000 --> 00:00:01,000\nhello\n\n");
    srt.close();
    if (missingTool("ffmpeg", "ffmpeg").isEmpty())
        makeClip({"-i", srt.fileName(), "-c:s", "srt", subtitles});
    QTest::newRow("no audio or video") << subtitles << false;
}

void TestDemuxer::badFilesAreRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, libraryError);
    QVERIFY2(QFile::exists(path) || path.endsWith("nothing-here.mp4"), qPrintable(path));
    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    QSignalSpy failures(&FailureLog::instance(), &FailureLog::reported);
    const int result = demuxer.open();
    if (libraryError)
        QVERIFY2(result < -1, qPrintable(QString::number(result)));
    else
        QCOMPARE(result, -1);
    // One line that names the operation, the file and a reason.
    QCOMPARE(failures.count(), 1);
    const QString line = failures.at(0).at(0).toString();
    QVERIFY2(line.startsWith("open \"" + path + "\": ") &&
                 line.size() > int(qstrlen("open \"\": ")) + path.size(),
             qPrintable(line));
    QCOMPARE(source.audioStreamIndex, -1);
    QCOMPARE(source.videoStreamIndex, -1);
    // Reading or seeking a refused file fails cleanly, and closing it frees all.
    QVERIFY(demuxer.readPackets(10) < 0 || result == -1);
    demuxer.close();
    QVERIFY(demuxer.readPackets(10) < 0);
    source.seekRequested = true;
    QVERIFY(demuxer.seek() < 0);
    QVERIFY(!source.seekRequested);
    source.seekTime = 2.5;
    QVERIFY(demuxer.seekAndFlush() < 0);
    QCOMPARE(failures.count(), 2);
    QVERIFY2(failures.at(1).at(0).toString().startsWith("seek to 2.5 s in \"" + path + "\": "),
             qPrintable(failures.at(1).at(0).toString()));
}

// An AVI with two copies of one video stream, whose codec tags are replaced
// by an unknown one in the first `unknown` stream headers: no decoder is found
// for those.
void TestDemuxer::streamsWithoutADecoderAreSkipped()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QString twice = dir.filePath("two_video.avi");
    QVERIFY(makeClip(
        {"-i", fixturePath("h264_24.mp4"), "-map", "0:v", "-map", "0:v", "-c", "copy", twice}));
    QFile file(twice);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();

    for (int unknown : {1, 2}) {
        QByteArray patched = original;
        // Each stream header names the codec twice (stream and format headers).
        int at = 0;
        for (int i = 0; i < 2 * unknown; ++i) {
            at = patched.indexOf("avc1", at);
            QVERIFY(at > 0 && at < 16384);
            patched.replace(at, 4, "XXXX");
        }
        const QString path = dir.filePath(QString("unknown_%1.avi").arg(unknown));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(patched);
        out.close();

        MediaSource source(path);
        MediaDemuxer demuxer(&source);
        const int result = demuxer.open();
        QCOMPARE(source.videoStreamCount, 2);
        if (unknown == 1) {
            QCOMPARE(result, 0);
            QCOMPARE(source.videoStreamIndex, 1);
        } else {
            QCOMPARE(result, -1);
            QCOMPARE(source.videoStreamIndex, -1);
            QCOMPARE(source.width, -1);
        }
        demuxer.close();
    }
}

void TestDemuxer::frameRateFallsBackToTheStreamRate()
{
    MediaSource source(fixturePath("h264_24.mp4"));
    MediaDemuxer demuxer(&source);
    QCOMPARE(demuxer.open(), 0);
    QCOMPARE(demuxer.openStream(-1), -1);
    QCOMPARE(demuxer.openStream(2), -1);
    AVStream* stream = source.formatContext->streams[0];
    stream->avg_frame_rate = AVRational{0, 1};
    stream->r_frame_rate = AVRational{25, 1};
    QCOMPARE(demuxer.openStream(0), 0);
    QCOMPARE(source.frameRate, 25.0);
    stream->avg_frame_rate = AVRational{30000, 1001};
    QCOMPARE(demuxer.openStream(0), 0);
    QCOMPARE(source.frameRate, 30000.0 / 1001.0);
    demuxer.close();
}

// readPackets(100) stops after 100 packets of any stream: packets of a stream
// that is not played count too.
void TestDemuxer::readPacketsCountsEveryStream()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QString path = dir.filePath("two_audio.mp4");
    QVERIFY(makeClip({"-i", fixturePath("h264_24.mp4"), "-map", "0:v", "-map", "0:a", "-map", "0:a",
                      "-c", "copy", path}));

    // The first 100 packets of the file, by stream.
    int chosen = 0;
    {
        ffmpeg::FormatContextPtr format;
        AVFormatContext* raw = nullptr;
        QCOMPARE(avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr), 0);
        format.reset(raw);
        AVPacket packet{};
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(av_read_frame(raw, &packet), 0);
            chosen += packet.stream_index < 2;
            av_packet_unref(&packet);
        }
    }
    QVERIFY(chosen < 100);

    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    QCOMPARE(demuxer.open(), 0);
    QCOMPARE(source.audioStreamCount, 2);
    QCOMPARE(source.audioStreamIndex, 1);
    QCOMPARE(demuxer.readPackets(100), 0);
    QCOMPARE(source.audioPackets.count() + source.videoPackets.count(), chosen);
    demuxer.close();
}

// Uncompressed 320 x 240 pictures (230 kB each): the video queue is full in
// bytes long before the 100 packets a load reads before the decoders start.
// The counted read then stops instead of waiting for room forever, and the
// packet that found no room is the first of the next read: none is lost.
void TestDemuxer::countedReadStopsAtAFullQueue()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    const QString path = dir.filePath("raw.avi");
    QVERIFY(makeClip({"-i", fixturePath("h264_24.mp4"), "-frames:v", "60", "-an", "-c:v",
                      "rawvideo", "-pix_fmt", "bgr24", path}));
    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    QCOMPARE(demuxer.open(), 0);
    const int64_t limit = source.videoPackets.byteLimit();
    QVERIFY(limit > 0);

    std::vector<int64_t> times;
    auto drain = [&] {
        AVPacket packet{};
        while (source.videoPackets.get(packet) == 0)
            times.push_back(packet.pts);
        av_packet_unref(&packet);
    };
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(demuxer.readPackets(100), 0);
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(source.videoPackets.count() < 60);
    QVERIFY(source.videoPackets.bytes() >= limit);
    int reads = 1;
    for (; reads < 20; ++reads) {
        drain();
        if (demuxer.readPackets(100) == AVERROR_EOF)
            break;
    }
    drain();
    QVERIFY(reads > 1);
    QCOMPARE(int(times.size()), 60);
    for (size_t i = 1; i < times.size(); ++i)
        QCOMPARE(times[i], times[i - 1] + 1);
    demuxer.close();
}

void TestDemuxer::readPacketsStopsForASeekOrAbort()
{
    EngineRig rig(fixturePath("h264_24.mp4"));
    QCOMPARE(rig.openResult, 0);
    rig.source->seekRequested = true;
    QCOMPARE(rig.demuxer.readPackets(0), 0);
    QCOMPARE(rig.source->videoPackets.count() + rig.source->audioPackets.count(), 0);
    rig.source->seekRequested = false;
    rig.source->abortRequested = true;
    QCOMPARE(rig.demuxer.readPackets(0), 0);
    QCOMPARE(rig.source->videoPackets.count() + rig.source->audioPackets.count(), 0);
    // Without a limit and without a flag, reading ends at the end of the file.
    rig.source->abortRequested = false;
    rig.source->videoPackets.clear();
    QCOMPARE(rig.run(), AVERROR_EOF);
}

void TestDemuxer::timeOriginIsTheFirstPictureDecoded_data()
{
    QTest::addColumn<QString>("path");
    for (const Fixture& clip : videoFixtures())
        QTest::newRow(qPrintable(clip.name)) << clip.path;
    // Cut at a keyframe of an open-GOP stream: the pictures after it in the
    // file that belong before it (their references are gone) start the file.
    static QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("open_gop_full.ts"));
    const QString cut = dir.filePath(QStringLiteral("open_gop_cut.ts"));
    const bool made = makeClip({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25", "-t", "4", "-c:v",
                                "libx264", "-x264-params",
                                "open-gop=1:keyint=12:min-keyint=12:scenecut=0:b-adapt=0:bframes=3",
                                "-f", "mpegts", full}) &&
                      makeClip({"-ss", "1.1", "-i", full, "-c", "copy", "-f", "mpegts", cut});
    if (made)
        QTest::newRow("open GOP, cut") << cut;
}

// The time origin is found without decoding every picture the decoder holds
// back where the first packet's picture must come out first; whichever way,
// it is the time a plain decode of the stream gives its first picture.
void TestDemuxer::timeOriginIsTheFirstPictureDecoded()
{
    QFETCH(QString, path);
    const double expected = firstPictureDecoded(path);
    if (std::isnan(expected))
        QSKIP("the stream's first picture has no time; the origin comes from elsewhere");
    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    QCOMPARE(demuxer.open(), 0);
    QCOMPARE(source.timeOrigin, expected);
}

void TestDemuxer::seeksToTheStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("clockRan"); // the backward flag is used only then
    for (const char* name : {"h264_24.mp4", "mpeg2_25.mpg", "vp9_24.webm"}) {
        QTest::newRow(qPrintable(QString("%1 clock at 0").arg(name))) << name << 0.0 << false;
        QTest::newRow(qPrintable(QString("%1 clock ran").arg(name))) << name << 0.0 << true;
        QTest::newRow(qPrintable(QString("%1 negative").arg(name))) << name << -3.0 << true;
    }
}

void TestDemuxer::seeksToTheStart()
{
    QFETCH(QString, name);
    QFETCH(double, time);
    QFETCH(bool, clockRan);
    const Fixture& clip = fixture(name);
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    // Read well into the clip first, so the container position is far from the start.
    rig.run(false, 2.0);
    if (clockRan)
        rig.source->resetClock(2.0);
    QCOMPARE(rig.source->clockTime(false) > 0, clockRan);

    QVERIFY(rig.seek(time) >= 0);
    QVERIFY(!rig.source->seekRequested);
    rig.run(false, clip.timeOfFrame(3));
    QCOMPARE(rig.source->videoFrames.startTime(), 0.0);
    for (int f = 1; f <= 3; ++f)
        QCOMPARE(rig.numberAt(clip.timeOfFrame(f)), f);
}

void TestDemuxer::seekPastTheEndLandsOnTheLastFrames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("time");
    QTest::newRow("mp4, just past") << "h264_24.mp4" << 10.5;
    QTest::newRow("mpg, just past") << "mpeg2_25.mpg" << 4.5;
    QTest::newRow("mpg, absurdly far") << "mpeg2_25.mpg" << 1e300;
}

// The clock stays at the end of the clip (a pause at the end), so the last
// frames are cached and shown, not nothing.
void TestDemuxer::seekPastTheEndLandsOnTheLastFrames()
{
    QFETCH(QString, name);
    QFETCH(double, time);
    const Fixture& clip = fixture(name);
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    QVERIFY(rig.seek(time) >= 0);
    rig.source->resetClock(clip.timeOfFrame(clip.frames));
    rig.run();
    QCOMPARE(rig.numberAt(clip.timeOfFrame(clip.frames)), clip.frames);
}

void TestDemuxer::frameCountIsThePicturesOfTheStream_data()
{
    QTest::addColumn<QString>("name");
    for (const Fixture& clip : allFixtures()) {
        if (clip.hasVideo && clip.kind != Fixture::Bad)
            QTest::newRow(qPrintable(clip.name)) << clip.name;
    }
}

// The frame count is the number of pictures ffprobe decodes, also where the
// container's duration is longer (sound beyond the last picture, times in
// milliseconds) and for a file cut short.
void TestDemuxer::frameCountIsThePicturesOfTheStream()
{
    QFETCH(QString, name);
    TAVELLA_REQUIRE_TOOL("ffprobe", "ffmpeg");
    const Fixture& clip = fixture(name);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", clip.path});
    QVERIFY(probe.waitForFinished(30000));
    // MPEG program streams add an empty field after the count.
    const QString output = QString::fromLatin1(probe.readAllStandardOutput());
    bool ok = false;
    const int decoded = output.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
    QVERIFY2(ok, qPrintable(output));
    if (clip.kind == Fixture::Good)
        QCOMPARE(decoded, clip.frames);

    MediaSource source(clip.path);
    MediaDemuxer demuxer(&source);
    QCOMPARE(demuxer.open(), 0);
    QCOMPARE(source.videoFrameCount, int64_t(decoded));
    demuxer.close();
}

QTEST_GUILESS_MAIN(TestDemuxer)
#include "test_demuxer.moc"
