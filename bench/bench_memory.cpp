// Resident memory of the engine after filling a 512 MB and a 2048 MB video
// cache with the 1080p clip, beside the budget (the cache size plus 64 MB for
// everything else: libraries, decoder, queues, audio). Each cache size is
// measured in a fresh process of its own (this program run with a third
// argument), so one measurement leaves nothing behind for the next.
//   bench_memory <fixturesdir> <resultsdir> [cache megabytes]

#include "enginerig.h"

namespace {

constexpr double OverheadMB = 64.0;

// In the child: fills the cache, prints "rss baseline frames bytes".
int measure(const QString& clip, int cacheMB)
{
    const double baseline = bench::residentMiB();
    bench::EngineRig rig;
    if (!rig.open(clip, int64_t(cacheMB) * AppSettings::bytesPerCacheMB,
                  bench::defaultTrailingShare))
        return 1;
    // Full when it holds its capacity, or when nothing more comes for 2 s
    // (the clip is shorter than the cache).
    const int capacity = rig.manager.currentSource()->videoFrames.capacity();
    int last = -1;
    QElapsedTimer still;
    still.start();
    bench::waitFor(
        [&] {
            const int n = rig.manager.videoCacheFrameCount();
            if (n != last) {
                last = n;
                still.restart();
            }
            return n >= capacity || still.elapsed() > 2000;
        },
        180000);
    // Let the allocator and the workers settle.
    bench::waitFor([] { return false; }, 500);
    const double rss = bench::residentMiB() * 1.048576; // MB, as the budget
    std::printf("%f %f %d %f\n", rss, baseline * 1.048576, rig.manager.videoCacheFrameCount(),
                rig.manager.videoCacheBytes() / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenDisplay();
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_memory");
    if (!arguments.ok)
        return 2;
    QString clip;
    for (const bench::Clip& c : bench::clips(arguments.fixtures))
        if (c.name.contains(QLatin1String("1080p")))
            clip = c.path;
    if (clip.isEmpty())
        return 2;
    if (argc > 3) {
        PrivateSoundServer sound;
        sound.start();
        return measure(clip, atoi(argv[3]));
    }

    bench::Figures figures(arguments.results, QStringLiteral("bench_memory"));
    figures.note(QStringLiteral("resident memory (MB) of the whole process with a full cache; "
                                "the reference is the cache size + 64 MB"));
    int status = 0;
    for (int cacheMB : {512, 2048}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {arguments.fixtures, arguments.results, QString::number(cacheMB)});
        const QList<QByteArray> values =
            child.waitForFinished(240000) && child.exitCode() == 0
                ? child.readAllStandardOutput().trimmed().split('\n').last().split(' ')
                : QList<QByteArray>();
        if (values.size() < 4) {
            figures.note(QStringLiteral("%1 MB cache: the measurement failed").arg(cacheMB));
            status = 1;
            continue;
        }
        figures.add(QStringLiteral("resident memory, %1 MB cache").arg(cacheMB),
                    QFileInfo(clip).fileName(), "MB", values[0].toDouble(),
                    QStringLiteral("cache + 64 MB"), cacheMB + OverheadMB, "target <= 1.0");
        figures.note(QStringLiteral("%1 MB cache: %2 frames, %3 MB of frames; %4 MB before opening")
                         .arg(cacheMB)
                         .arg(values[2].toInt())
                         .arg(values[3].toDouble(), 0, 'f', 0)
                         .arg(values[1].toDouble(), 0, 'f', 0));
    }
    return status;
}
