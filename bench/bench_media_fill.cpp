// Cache-fill rate: frames decoded and converted to RGB into the video frame
// cache per second, with one decoding thread, beside the rate of
//   ffmpeg -threads 1 -i CLIP -an -pix_fmt rgb24 -sws_flags bilinear -f null -
// on the same clip, and their ratio.
//   bench_media_fill <fixturesdir> <resultsdir>
// The clips come from tests/fixtures/make_fixtures.sh --bench.

#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Fill
{
    int frames = 0;
    double seconds = 0;
};

// The reader and the video decoder in turn on one thread, audio packets
// dropped, until the end of the stream; the cache evicts as it fills.
Fill fillCache(const QString& path)
{
    Fill result;
    QElapsedTimer timer;
    timer.start();
    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    if (demuxer.open() < 0 || source.videoStreamIndex < 0)
        return result;
    VideoDecoder decoder(&source);
    if (decoder.init() < 0)
        return result;
    source.videoFrames.setLimits(0, source.width * source.height * 3, 0.5f);

    bool endOfFile = false;
    bool done = false;
    while (!done) {
        if (!endOfFile && demuxer.readPackets(20) < 0) {
            endOfFile = true;
            source.videoPackets.putEndOfStream();
        }
        source.audioPackets.clear();
        while (source.videoPackets.count() > 0 && !done)
            done = decoder.decode() == VideoDecoder::EndOfStream;
    }
    result.seconds = timer.nsecsElapsed() / 1e9;
    // With the clock at 0 no picture is late, so every picture went into the
    // cache (the oldest evicted as it filled): the cache ends full.
    result.frames = source.videoFrames.frameCount();
    demuxer.close();
    return result;
}

// Pictures in the clip's video stream.
int frameCount(const QString& path)
{
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets",
                            "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(120000))
        return 0;
    return probe.readAllStandardOutput().trimmed().toInt();
}

double ffmpegSeconds(const QString& path)
{
    QProcess ffmpeg;
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start("ffmpeg",
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1", "-i", path,
                  "-an", "-pix_fmt", "rgb24", "-sws_flags", "bilinear", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0)
        return 0;
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_media_fill <fixturesdir> <resultsdir>\n");
        return 2;
    }
    const QDir fixtures(QString::fromLocal8Bit(argv[1]));
    QFile results(QDir(QString::fromLocal8Bit(argv[2])).filePath("media_fill.tsv"));
    if (!results.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(results.fileName()));
        return 1;
    }
    QTextStream out(&results);
    out << "clip\tframes\ttavella_fps\tffmpeg_fps\tratio\n";
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 1; // optional third argument

    int status = 0;
    for (const char* name : {"bench_1080p.mp4", "bench_4k.mp4"}) {
        const QString path = fixtures.filePath(name);
        if (!QFile::exists(path)) {
            std::printf("%s: missing (make_fixtures.sh --bench)\n", name);
            status = 1;
            continue;
        }
        const int frames = frameCount(path);
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            const Fill fill = fillCache(path);
            if (fill.frames == 0) {
                std::printf("%s: the engine did not decode it\n", name);
                status = 1;
                break;
            }
            ours.push_back(fill.seconds);
            theirs.push_back(ffmpegSeconds(path));
        }
        if (ours.size() < size_t(runs))
            continue;
        const double oursFps = frames / median(ours);
        const double theirsFps = median(theirs) > 0 ? frames / median(theirs) : 0;
        const double ratio = theirsFps > 0 ? oursFps / theirsFps : 0;
        std::printf("%s: %d frames, cache fill %.1f frames/s, ffmpeg -threads 1 %.1f frames/s, "
                    "ratio %.2f (target 0.90)\n",
                    name, frames, oursFps, theirsFps, ratio);
        out << name << '\t' << frames << '\t' << oursFps << '\t' << theirsFps << '\t' << ratio
            << '\n';
    }
    return status;
}
