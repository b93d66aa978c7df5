// Opening a two-hour clip: MediaDemuxer::open with and without the read of the
// file's end that finds the last picture (containers that do not store a
// frame count), beside the whole run of
//   ffprobe -v error -show_streams CLIP
// which opens and probes the same file. The clips are made once into the
// results directory (small pictures: the cost of the end read does not depend
// on the picture size, only on where the file ends).
//   bench_open <fixturesdir> <resultsdir>

#include "benchkit.h"

#include "mediademuxer.h"
#include "mediasource.h"

namespace {

struct LongClip
{
    QString name;
    QStringList encoder;
};

constexpr int twoHours = 7200;
constexpr int runs = 5;

bool makeLongClip(const QString& path, const QStringList& encoder)
{
    if (QFileInfo::exists(path))
        return true;
    QStringList arguments = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                             "-i", QStringLiteral("testsrc2=s=160x120:r=24:d=%1").arg(twoHours),
                             // The sound runs half a second past the last picture.
                             "-f", "lavfi", "-i",
                             QStringLiteral("sine=f=1000:r=48000:d=%1.5").arg(twoHours)};
    // Made under another name (with the same suffix, which picks the
    // container) and renamed when whole.
    const QFileInfo info(path);
    const QString making = info.dir().filePath(QStringLiteral("making-") + info.fileName());
    arguments << encoder << making;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(30 * 60 * 1000) || ffmpeg.exitCode() != 0)
        return false;
    return QFile::rename(making, path);
}

// Milliseconds of one open (and close) of the clip; NaN when it fails.
double openMs(const QString& path, bool endRead, int64_t& frames)
{
    MediaSource source(path);
    MediaDemuxer demuxer(&source);
    demuxer.setEndRead(endRead);
    QElapsedTimer timer;
    timer.start();
    const int result = demuxer.open();
    const double ms = timer.nsecsElapsed() / 1e6;
    frames = source.videoFrameCount;
    demuxer.close();
    return result == 0 ? ms : NAN;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_open");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_open"));
    figures.note(QStringLiteral("open of a two-hour clip, median of %1 runs, ms; the end read "
                                "counts the pictures where the container does not")
                     .arg(runs));

    const std::vector<LongClip> clips = {
        {"two_hours.mkv",
         {"-c:v", "libx264", "-preset", "superfast", "-bf", "3", "-g", "48", "-crf", "30", "-c:a",
          "aac", "-b:a", "64k"}},
        {"two_hours.mpg",
         {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "8", "-c:a", "mp2", "-b:a",
          "128k"}},
        {"two_hours.wmv", {"-c:v", "wmv2", "-q:v", "8", "-c:a", "wmav2", "-b:a", "64k"}},
        {"two_hours.flv",
         {"-c:v", "flv", "-q:v", "8", "-c:a", "libmp3lame", "-b:a", "64k", "-ar", "44100"}},
    };
    int status = 0;
    for (const LongClip& clip : clips) {
        const QString path = QDir(arguments.results).filePath(clip.name);
        if (!makeLongClip(path, clip.encoder)) {
            figures.note(clip.name + QStringLiteral(": ffmpeg could not make it"));
            status = 1;
            continue;
        }
        std::vector<double> with, without, probe;
        int64_t counted = 0;
        int64_t unread = 0;
        for (int i = 0; i < runs; ++i) {
            with.push_back(openMs(path, true, counted));
            without.push_back(openMs(path, false, unread));
            probe.push_back(1000.0 * bench::timeTool(QStringLiteral("ffprobe"),
                                                     {"-v", "error", "-show_streams", path}));
        }
        const QString reference = QStringLiteral("ffprobe -show_streams");
        figures.add(QStringLiteral("open with the end read"), clip.name, QStringLiteral("ms"),
                    bench::median(with), reference, bench::median(probe));
        figures.add(QStringLiteral("open without the end read"), clip.name, QStringLiteral("ms"),
                    bench::median(without), reference, bench::median(probe));
        figures.add(QStringLiteral("end read added to the open"), clip.name, QStringLiteral("ms"),
                    bench::median(with) - bench::median(without), QStringLiteral("open without it"),
                    bench::median(without));
        figures.note(QStringLiteral("%1: %2 frames counted (%3 made)")
                         .arg(clip.name)
                         .arg(counted)
                         .arg(twoHours * 24));
        if (counted != twoHours * 24)
            status = 1;
    }
    return status;
}
