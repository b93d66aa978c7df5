// Playback engine figures on the 1080p long-GOP clip, each printed beside its
// reference from the same run:
//   seek latency to uncached frames   vs  ffmpeg -threads 1 -ss T ... -frames:v 1
//   step latency inside the cache     vs  the 2 ms target (median, p99)
//   frames delivered at 1x for 20 s   vs  frames due
//   resident memory, 512 MB cache     vs  the budget + 64 MB
// Usage: bench_playback <fixturesdir> <resultsdir>
#include "playbackmanager.h"
#include "softwareviewer.h"
#include "tools.h"
#include "waiting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double Fps = 24.0;
constexpr int64_t CacheBytes = 512000000;

QTextStream out(stdout);
// Filled by report() and written to the results file at the end of main(). Lines sent straight to
// out, such as the figures for each seek, reach the console only.
QStringList results;

void report(const QString& name, double value, const QString& unit, const QString& reference)
{
    const QString line = QString("%1: %2 %3   reference: %4")
                             .arg(name)
                             .arg(value, 0, 'f', 2)
                             .arg(unit)
                             .arg(reference);
    out << line << Qt::endl;
    results << line;
}

// Frames are numbered from 1. The extra 0.1 ms puts the time just inside the frame, so rounding
// cannot land on the one before: frame 73 gives 72 / 24 + 0.0001 = 3.0001 s.
double timeOfFrame(int frame)
{
    return (frame - 1) / Fps + 0.0001;
}

long residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QFile::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Takes a copy to sort, so the caller's order stays. An even count gives the upper of the two
// middle values: six seeks give the fourth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Must come before the index below, where size() - 1 is unsigned and would wrap around for an
    // empty list.
    if (v.empty())
        return 0.0;
    // Nearest rank, rounded: for the 80 steps and p = 0.99, 0.99 * 79 + 0.5 = 78.71 picks index
    // 78, the second slowest.
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

struct Rig
{
    // Declared before the manager so that it is destroyed after it: the manager holds work for
    // this viewer through the address given in the constructor.
    SoftwareViewer viewer;
    PlaybackManager manager;
    qint64 lastKey = 0;
    int deliveries = 0;

    Rig()
    {
        viewer.resize(960, 540);
        manager.setViewer(&viewer);
        QObject::connect(&manager, &PlaybackManager::playbackTimeChanged, [this](double) {
            const qint64 key = viewer.pixmap().cacheKey();
            // A time tick that leaves the same pixmap in place is no delivery; only a new cache
            // key on a pixmap that is not null counts.
            if (key != lastKey && !viewer.pixmap().isNull()) {
                lastKey = key;
                ++deliveries;
            }
        });
    }

    bool open(const QString& path)
    {
        if (!manager.setMedia(path, CacheBytes, 0.7f))
            return false;
        return waitFor([this] { return manager.status() == PlaybackManager::ReadyMedia; }, 30000);
    }
};

void seekLatency(const QString& clip)
{
    Rig rig;
    if (!rig.open(clip)) {
        out << "seek latency: the clip did not load" << Qt::endl;
        return;
    }
    // From the second time on, each jump is at least 5.5 s, the last one backwards. At 1920x1080
    // and 3 bytes a pixel the cache budget holds about 82 frames, or 3.4 s, so a jump leaves the
    // span cached around the previous time.
    const std::vector<double> times = {3.0, 9.0, 14.5, 21.0, 28.0, 6.0};
    std::vector<double> ours, theirs;
    for (double t : times) {
        const int frame = int(t * Fps + 1.0);
        // Read before the seek, which may deliver its picture before it returns.
        const int before = rig.deliveries;
        QElapsedTimer timer;
        timer.start();
        rig.manager.seek(true, timeOfFrame(frame), 0.0);
        const bool shown = waitFor(
            [&] {
                // A new picture alone does not end the timing: the engine must also be ready again
                // and the cached range must include the target.
                return rig.deliveries != before &&
                       rig.manager.status() == PlaybackManager::ReadyMedia &&
                       rig.manager.cacheStartTime() <= timeOfFrame(frame) &&
                       rig.manager.cacheEndTime() >= timeOfFrame(frame);
            },
            30000);
        const double ms = timer.nsecsElapsed() / 1e6;
        // A seek that timed out skips the ffmpeg run too, so both medians cover the same set of
        // times.
        if (!shown) {
            out << "seek to " << t << " s did not show a frame" << Qt::endl;
            continue;
        }
        ours.push_back(ms);

        QProcess ffmpeg;
        QElapsedTimer reference;
        // Started before the process, so the reference includes ffmpeg's start-up and its opening
        // of the clip as well as the decoding.
        reference.start();
        ffmpeg.start("ffmpeg",
                     {"-hide_banner", "-loglevel", "error", "-threads", "1", "-ss",
                      QString::number(t), "-i", clip, "-frames:v", "1", "-f", "null", "-"});
        ffmpeg.waitForFinished(60000);
        theirs.push_back(reference.nsecsElapsed() / 1e6);
        out << QString("  seek %1 s: %2 ms, ffmpeg %3 ms")
                   .arg(t)
                   .arg(ms, 0, 'f', 1)
                   .arg(theirs.back(), 0, 'f', 1)
            << Qt::endl;
    }
    report("seek latency, median", median(ours), "ms",
           QString("ffmpeg %1 ms (target: at most 1.5 x, ratio %2)")
               .arg(median(theirs), 0, 'f', 1)
               .arg(median(theirs) > 0 ? median(ours) / median(theirs) : 0.0, 0, 'f', 2));
}

void stepLatency(const QString& clip)
{
    Rig rig;
    if (!rig.open(clip))
        return;
    const int first = 100;
    rig.manager.seek(true, timeOfFrame(first), 0.0);
    waitFor(
        [&] {
            // Frame 145 lies five past the furthest step below, so the forward steps stay within
            // cached frames.
            return rig.manager.status() == PlaybackManager::ReadyMedia &&
                   rig.manager.cacheEndTime() > timeOfFrame(first + 45);
        },
        60000);
    std::vector<double> steps;
    auto step = [&](int frame) {
        QElapsedTimer timer;
        timer.start();
        rig.manager.seek(false, timeOfFrame(frame), 0.0); // delivers the pixmap before returning
        steps.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(); // let the viewer paint, as between two key presses
    };
    // Forward over 101 to 140, then back over 139 to 100: 80 steps, each exactly one frame from
    // the last.
    for (int f = first + 1; f <= first + 40; ++f)
        step(f);
    for (int f = first + 39; f >= first; --f)
        step(f);
    report("step latency, median", median(steps), "ms", "target p99 under 2 ms");
    report("step latency, p99", percentile(steps, 0.99), "ms", "target under 2 ms");
}

void playback(const QString& clip)
{
    Rig rig;
    if (!rig.open(clip))
        return;
    // Let the cache fill ahead before starting, as a reviewer would after opening.
    waitFor([&] { return rig.manager.cacheEndTime() > 2.0; }, 30000);
    const int before = rig.deliveries;
    const double start = rig.manager.currentTime();
    rig.manager.play();
    QElapsedTimer wall;
    wall.start();
    waitFor([&] { return wall.elapsed() >= 20000; }, 21000);
    rig.manager.pause();
    const double played = rig.manager.currentTime() - start;
    // Due frames follow the media clock, not the wall: 20 s played gives 480. A clock that runs
    // slow lowers this number instead of adding skipped frames.
    const int due = int(played * Fps);
    const int delivered = rig.deliveries - before;
    report("1x playback, frames delivered", delivered, "frames",
           QString("%1 due in %2 s, %3 skipped (target 0 with two free cores)")
               .arg(due)
               .arg(played, 0, 'f', 2)
               .arg(std::max(0, due - delivered)));
}

void memory(const QString& clip)
{
    // Taken before the engine exists, so the growth reported leaves out what Qt and the program
    // already used.
    const long base = residentKiB();
    Rig rig;
    if (!rig.open(clip))
        return;
    // Full once the cache is within two frames of its budget (or, on a machine
    // too busy to decode, once it has not grown for ten seconds).
    const double budget = CacheBytes * 0.99;
    const double frameBytes = rig.manager.videoWidth() * rig.manager.videoHeight() * 3.0;
    int last = -1;
    QElapsedTimer stable;
    stable.start();
    waitFor(
        [&] {
            const int n = rig.manager.videoCacheFrameCount();
            // Any change in the count restarts the ten seconds, so a slow fill goes on as long as
            // it makes progress, up to the limit of the wait.
            if (n != last) {
                last = n;
                stable.restart();
            }
            return rig.manager.videoCacheBytes() >= budget - 2 * frameBytes ||
                   stable.elapsed() > 10000;
        },
        300000);
    const long rss = residentKiB();
    const double budgetMB = budget / 1e6;
    report("resident memory with a 512 MB cache", (rss - base) / 1024.0, "MiB over start",
           QString("budget %1 MB + 64 MB; cache holds %2 frames, %3 MB; process %4 MiB")
               .arg(budgetMB, 0, 'f', 0)
               .arg(last)
               .arg(rig.manager.videoCacheBytes() / 1e6, 0, 'f', 0)
               .arg(rss / 1024.0, 0, 'f', 0));
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenDisplay();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_playback <fixturesdir> <resultsdir>\n");
        return 2;
    }
    const QString clip = QDir(QString::fromLocal8Bit(argv[1])).filePath("bench_1080p.mp4");
    if (!QFileInfo::exists(clip)) {
        std::fprintf(stderr, "bench_playback: %s is missing\n", qPrintable(clip));
        return 1;
    }
    // Runs first: memory the allocator kept from an earlier engine would raise the starting figure
    // and hide part of the growth.
    memory(clip);
    seekLatency(clip);
    stepLatency(clip);
    playback(clip);

    QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    QFile file(QDir(QString::fromLocal8Bit(argv[2])).filePath("bench_playback.txt"));
    if (file.open(QFile::WriteOnly | QFile::Text))
        file.write(results.join('\n').toUtf8() + '\n');
    return 0;
}
