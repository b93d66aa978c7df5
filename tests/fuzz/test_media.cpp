// The media open path on mutated clips: the demuxer and both decoders must
// take any damaged file without a crash, a hang or a bad read, refusing it or
// decoding what can be decoded. Seeds are real clips of several containers.
#include "fuzzing.h"

#include "audiodecoder.h"
#include "fixtures.h"
#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Opens the file and decodes a bounded number of its packets, as the reader
// and the two workers would. False only when a call breaks its contract.
bool openAndDecode(const QString& path)
{
    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    if (demuxer.open() != 0) {
        return true; // refused: fine for a damaged file
    }
    std::unique_ptr<VideoDecoder> video;
    if (source.videoStreamIndex >= 0) {
        video = std::make_unique<VideoDecoder>(&source);
        if (video->init() == 0) {
            source.videoFrames.setLimits(64 * 1000 * 1000, video->frameBytes(), 0.5f);
        } else {
            video.reset();
        }
    }
    std::unique_ptr<AudioDecoder> audio;
    if (source.audioStreamIndex >= 0) {
        audio = std::make_unique<AudioDecoder>(&source);
    }
    QElapsedTimer clock;
    clock.start();
    int result = 0;
    for (int round = 0; round < 40 && result >= 0 && clock.elapsed() < 3000; ++round) {
        result = demuxer.readPackets(10);
        while (video && source.videoPackets.count() > 0 &&
               video->decode() != VideoDecoder::EndOfStream) {
        }
        while (audio && source.audioPackets.count() > 0) {
            audio->decode();
        }
        source.videoPackets.clear();
        source.audioPackets.clear();
    }
    if (clock.elapsed() > 10000) {
        return false; // a damaged file must never hold a worker this long
    }
    // The cache never holds more frames than its limits allow.
    return source.videoFrames.frameCount() <= source.videoFrames.capacity() ||
           source.videoFrames.capacity() == 0;
}

} // namespace

class MediaFuzzTest : public QObject
{
    Q_OBJECT

private slots:
    void mutatedClips()
    {
        Fuzzer fuzzer(QStringLiteral("media"));
        for (const char* name :
             {"h264_24.mp4", "h264_24.mkv", "mpeg4_25.avi", "vp9_24.webm", "mpeg2_25.mpg",
              "wmv2_24.wmv", "flv1_60.flv", "prores_24.mov", "audio_only.mp4"}) {
            QFile file(fixturePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QFile::ReadOnly));
            fuzzer.addSeed(file.readAll());
        }
        const QString path = QDir::temp().filePath(QStringLiteral("fuzz-media.bin"));
        const long count = fuzzer.run([&path](const QByteArray& bytes) {
            QFile out(path);
            if (!out.open(QFile::WriteOnly | QFile::Truncate) || out.write(bytes) != bytes.size()) {
                return false;
            }
            out.close();
            return openAndDecode(path);
        });
        QVERIFY2(count > 0, "a damaged clip broke the open path; see fuzz-crash-media.bin");
        qInfo("%ld clips", count);
    }
};

QTEST_GUILESS_MAIN(MediaFuzzTest)
#include "test_media.moc"
