// Resident memory of the engine beside the cache budget, and where it goes.
//
// Each case runs in a fresh process of its own (this program, started again
// with "--case NAME"), so one measurement leaves nothing behind for the next:
//   - 1080p h264 at 20 Mbit/s with a 512 MB and a 2048 MB cache, and a 4K
//     ProRes 422 mov with PCM sound with a 512 MB cache: at the end of a full
//     cache fill (before play), then after 60 s of 1x play (looping to the
//     start at the end, as a reviewer loops a shot). Target: resident memory
//     less the cache size at most 100 MB (h264) and 300 MB (ProRes).
//   - with BENCH_MEMORY_LONG=1 also an audio-only file and a two-hour 1080p
//     clip, each played for 10 minutes: resident memory after the first minute
//     and at the end must differ by less than 10 MB.
// BENCH_MEMORY_ONLY=h264-512,audio-10min runs only the cases named.
// Beside each clip: mpv's resident memory after 30 s of playing it (video and
// sound decoded, nothing shown or heard: --vo=null --ao=null).
// Each figure comes with the split: the cached frames (with those being
// freed), the decoders' pictures, the display images, the packet queues and
// the decoded sound as the engine counts them, the file-backed pages
// (libraries), and the rest (the decoders' own tables, the allocator's slack,
// Qt, the sound library).
//   bench_memory <fixturesdir> <resultsdir>
// The clips it needs beyond the benchmark set are made once into
// <fixturesdir>/memory/.

#include "enginerig.h"

#include <QThread>
#include <functional>
#include <map>

namespace {

constexpr int PlaySeconds = 60;
constexpr int LongPlaySeconds = 600;
constexpr int MpvSeconds = 30;

struct Case
{
    QString name;
    QString clip; // file name in the fixture dir (or memory/)
    int cacheMB;
    double targetBeyondMB; // resident - cache; < 0: a stability case instead
    bool longRun;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"h264-512", "bench_1080p.mp4", 512, 100, false},
        {"h264-2048", "bench_1080p.mp4", 2048, 100, false},
        {"prores4k-512", "memory/prores4k.mov", 512, 300, false},
        {"audio-10min", "memory/audio_11min.mp4", 512, -1, true},
        {"h264-2h-10min", "memory/h264_1080p_2h.mp4", 512, -1, true},
    };
    return all;
}

// Resident and file-backed memory of a process, MB of 10^6 bytes.
struct Resident
{
    double total = NAN;
    double file = NAN;
};

Resident residentOf(const QString& pid)
{
    Resident r;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QFile::ReadOnly))
        return r;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const double kB = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble();
        if (line.startsWith("VmRSS:"))
            r.total = kB * 1024 / 1e6;
        else if (line.startsWith("RssFile:"))
            r.file = kB * 1024 / 1e6;
    }
    return r;
}

int runTool(const QStringList& arguments, int timeoutMs = 600000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    if (!process.waitForFinished(timeoutMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Makes the clips of the memory cases that the benchmark set lacks.
bool makeClips(const QString& fixtures, bool longRuns)
{
    QDir dir(fixtures);
    dir.mkpath(QStringLiteral("memory"));
    const QString tone =
        QStringLiteral("aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1):s=48000:d=%1,"
                       "aformat=channel_layouts=stereo");
    auto make = [&](const QString& name, const std::function<bool(const QString&)>& recipe) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            return true;
        std::printf("  making %s\n", qPrintable(name));
        std::fflush(stdout);
        const QString partial = path + QStringLiteral(".part.") + QFileInfo(name).suffix();
        if (!recipe(partial))
            return false;
        return QFile::rename(partial, path);
    };
    // 10 s of 4K ProRes 422 with grain (about 2.5 MB a picture) and 16-bit PCM.
    bool ok = make("memory/prores4k.mov", [&](const QString& out) {
        return runTool({"-i",
                        dir.filePath(".master.nut"),
                        "-f",
                        "lavfi",
                        "-i",
                        tone.arg(10),
                        "-map",
                        "0:v",
                        "-map",
                        "1:a",
                        "-vf",
                        "trim=end_frame=240,setpts=N/(24*TB),scale=3840:2160:flags=neighbor,"
                        "noise=alls=12:allf=t",
                        "-r",
                        "24",
                        "-c:v",
                        "prores_ks",
                        "-profile:v",
                        "2",
                        "-c:a",
                        "pcm_s16le",
                        "-shortest",
                        out}) == 0;
    });
    if (!longRuns)
        return ok;
    ok = ok && make("memory/audio_11min.mp4", [&](const QString& out) {
             return runTool({"-f", "lavfi", "-i", tone.arg(660), "-c:a", "aac", "-b:a", "128k",
                             out}) == 0;
         });
    // One minute of 1080p h264 (long GOP, B-frames), repeated 120 times
    // without coding again: the index of a two-hour file, a modest size.
    ok = ok && make("memory/h264_1080p_2h.mp4", [&](const QString& out) {
             const QString minute = dir.filePath("memory/minute.mp4");
             if (!QFileInfo::exists(minute) &&
                 runTool({"-f",   "lavfi",   "-i",       "testsrc2=s=1920x1080:r=24:d=60",
                          "-f",   "lavfi",   "-i",       tone.arg(60),
                          "-c:v", "libx264", "-preset",  "ultrafast",
                          "-g",   "250",     "-bf",      "3",
                          "-b:v", "3M",      "-pix_fmt", "yuv420p",
                          "-c:a", "aac",     "-b:a",     "128k",
                          minute}) != 0)
                 return false;
             return runTool({"-stream_loop", "119", "-i", minute, "-c", "copy", out}) == 0;
         });
    return ok;
}

// ------------------------------------------------------------------ child

// One sample: resident memory and the engine's own split, MB.
QString sample(const char* label, bench::EngineRig& rig, double extra = NAN)
{
    const Resident r = residentOf(QStringLiteral("self"));
    const EngineMemory m = rig.manager.memoryUsage();
    auto mb = [](int64_t bytes) { return double(bytes) / 1e6; };
    return QStringLiteral("%1 rss=%2 file=%3 frames=%4 decoders=%5 display=%6 queues=%7 audio=%8 "
                          "cached=%9 rate=%10\n")
        .arg(QLatin1String(label))
        .arg(r.total)
        .arg(r.file)
        .arg(mb(m.cacheHeld + m.cacheRetained))
        .arg(mb(m.decoders))
        .arg(mb(m.display))
        .arg(mb(m.packetQueues))
        .arg(mb(m.audio))
        .arg(m.cachedFrames)
        .arg(extra);
}

// Plays at 1x for `seconds`, back to the start at the end; calls `at` after
// each whole second with the seconds played. Returns the pictures shown per
// second of wall time.
double play(bench::EngineRig& rig, int seconds, const std::function<void(int)>& at)
{
    qint64 key = rig.pixmapKey();
    int shown = 0;
    const QMetaObject::Connection shows =
        QObject::connect(&rig.manager, &PlaybackManager::playbackTimeChanged, [&](double) {
            if (rig.pixmapKey() != key) {
                key = rig.pixmapKey();
                ++shown;
            }
        });
    bool ended = false;
    const QMetaObject::Connection ends = QObject::connect(
        &rig.manager, &PlaybackManager::statusChanged, [&](PlaybackManager::Status s) {
            if (s == PlaybackManager::EndOfMedia)
                ended = true;
        });
    QElapsedTimer wall;
    wall.start();
    rig.manager.play();
    int reported = 0;
    bool restarting = false;
    waitFor(
        [&] {
            if (ended && rig.manager.state() == PlaybackManager::PausedState) {
                ended = false;
                restarting = true;
                rig.manager.seek(false, 0.0, 0.0);
            }
            if (restarting && rig.manager.status() == PlaybackManager::ReadyMedia) {
                restarting = false;
                rig.manager.play();
            }
            const int elapsed = int(wall.elapsed() / 1000);
            if (elapsed > reported) {
                reported = elapsed;
                if (at)
                    at(elapsed);
            }
            return elapsed >= seconds;
        },
        (seconds + 30) * 1000);
    const double rate = shown / (wall.nsecsElapsed() / 1e9);
    rig.manager.pause();
    QObject::disconnect(shows);
    QObject::disconnect(ends);
    return rate;
}

int measure(const QString& fixtures, const Case& c)
{
    PrivateSoundServer sound;
    sound.start();
    const Resident start = residentOf(QStringLiteral("self"));
    QString out = QStringLiteral("before rss=%1 file=%2\n").arg(start.total).arg(start.file);
    bench::EngineRig rig;
    const QString path = QDir(fixtures).filePath(c.clip);
    if (!rig.open(path, int64_t(c.cacheMB) * AppSettings::bytesPerCacheMB,
                  bench::defaultTrailingShare))
        return 1;
    if (c.targetBeyondMB >= 0) {
        // Full when it holds its capacity, or when nothing more comes for 2 s
        // (the clip is shorter than the cache).
        const int capacity = rig.manager.memoryUsage().cacheCapacity;
        int last = -1;
        QElapsedTimer still;
        still.start();
        waitFor(
            [&] {
                const int n = rig.manager.videoCacheFrameCount();
                if (n != last) {
                    last = n;
                    still.restart();
                }
                return n >= capacity || still.elapsed() > 2000;
            },
            180000);
        waitFor([] { return false; }, 500); // the workers settle
        out += sample("fill", rig);
        const double rate = play(rig, PlaySeconds, {});
        waitFor([] { return false; }, 500);
        out += sample("play", rig, rate);
    } else {
        bool minuteTaken = false;
        const double rate = play(rig, LongPlaySeconds, [&](int second) {
            if (second >= 60 && !minuteTaken) {
                minuteTaken = true;
                out += sample("minute", rig);
            }
        });
        out += sample("end", rig, rate);
    }
    std::fputs(qPrintable(out), stdout);
    return 0;
}

// ------------------------------------------------------------------ parent

using Sample = std::map<QString, double>;

// The child's lines, by label: "fill rss=1 file=2 ..." gives fill -> {rss: 1, ...}.
std::map<QString, Sample> runCase(const QString& fixtures, const QString& results, const Case& c)
{
    std::map<QString, Sample> samples;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {fixtures, results, QStringLiteral("--case"), c.name});
    const int timeoutMs = ((c.longRun ? LongPlaySeconds : PlaySeconds) + 300) * 1000;
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
        return samples;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() < 2)
            continue;
        Sample& s = samples[QString::fromUtf8(words[0])];
        for (int i = 1; i < words.size(); ++i) {
            const QList<QByteArray> kv = words[i].split('=');
            if (kv.size() == 2)
                s[QString::fromUtf8(kv[0])] = kv[1].toDouble();
        }
    }
    return samples;
}

// mpv playing the clip (looped) for 30 s: its resident memory then, MB.
double mpvResident(const QString& path)
{
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mpv.setStandardOutputFile(QProcess::nullDevice());
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--really-quiet", "--vo=null", "--ao=null", "--loop-file=inf", path});
    if (!mpv.waitForStarted(10000))
        return NAN;
    QThread::sleep(MpvSeconds);
    const double rss = residentOf(QString::number(mpv.processId())).total;
    mpv.kill();
    mpv.waitForFinished();
    return rss;
}

QString split(const Sample& s, double before)
{
    const double counted =
        s.at("frames") + s.at("decoders") + s.at("display") + s.at("queues") + s.at("audio");
    const double libraries = s.at("file");
    return QStringLiteral("frames %1, decoders %2, display %3, queues %4, audio %5, libraries "
                          "%6, other %7 (of which %8 before opening)")
        .arg(s.at("frames"), 0, 'f', 1)
        .arg(s.at("decoders"), 0, 'f', 1)
        .arg(s.at("display"), 0, 'f', 1)
        .arg(s.at("queues"), 0, 'f', 1)
        .arg(s.at("audio"), 0, 'f', 1)
        .arg(libraries, 0, 'f', 1)
        .arg(s.at("rss") - counted - libraries, 0, 'f', 1)
        .arg(before, 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenDisplay();
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_memory");
    if (!arguments.ok)
        return 2;
    if (argc > 4 && QLatin1String(argv[3]) == QLatin1String("--case")) {
        for (const Case& c : cases())
            if (c.name == QLatin1String(argv[4]))
                return measure(arguments.fixtures, c);
        return 2;
    }

    const bool longRuns = qEnvironmentVariableIntValue("BENCH_MEMORY_LONG") == 1;
    bench::Figures figures(arguments.results, QStringLiteral("bench_memory"));
    figures.note(QStringLiteral("resident memory (MB of 10^6 bytes) of the whole process; the "
                                "reference is the cache size; mpv: --vo=null --ao=null after %1 s")
                     .arg(MpvSeconds));
    if (!longRuns)
        figures.note(QStringLiteral("the 10-minute runs (audio only, two-hour clip) were left out: "
                                    "BENCH_MEMORY_LONG=1 runs them"));
    if (!makeClips(arguments.fixtures, longRuns)) {
        figures.note(QStringLiteral("the memory clips could not be made"));
        return 1;
    }
    const QStringList only =
        qEnvironmentVariable("BENCH_MEMORY_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    int status = 0;
    std::map<QString, double> mpvSeen;
    for (const Case& c : cases()) {
        if (c.longRun && !longRuns)
            continue;
        if (!only.isEmpty() && !only.contains(c.name))
            continue;
        const QString path = QDir(arguments.fixtures).filePath(c.clip);
        const std::map<QString, Sample> samples = runCase(arguments.fixtures, arguments.results, c);
        const QString clip = QFileInfo(c.clip).fileName();
        // Anonymous memory of the process before it opened anything (Qt, the
        // sound library's set-up): part of "other".
        const double before = samples.count("before")
                                  ? samples.at("before").at("rss") - samples.at("before").at("file")
                                  : NAN;
        if (c.targetBeyondMB >= 0 && samples.count("fill") && samples.count("play")) {
            for (const char* phase : {"fill", "play"}) {
                const Sample& s = samples.at(phase);
                const QString when = QLatin1String(phase) == QLatin1String("fill")
                                         ? QStringLiteral("cache filled")
                                         : QStringLiteral("after %1 s of 1x").arg(PlaySeconds);
                figures.add(QStringLiteral("resident - cache, %1 MB, %2").arg(c.cacheMB).arg(when),
                            clip, "MB", s.at("rss") - c.cacheMB, QStringLiteral("target"),
                            c.targetBeyondMB, QStringLiteral("target <= 1.0"));
                figures.note(QStringLiteral("  resident %1 MB, %2 frames cached; split: %3")
                                 .arg(s.at("rss"), 0, 'f', 1)
                                 .arg(int(s.at("cached")))
                                 .arg(split(s, before)));
            }
            figures.note(QStringLiteral("  pictures shown at 1x: %1 per second")
                             .arg(samples.at("play").at("rate"), 0, 'f', 2));
        } else if (c.targetBeyondMB < 0 && samples.count("minute") && samples.count("end")) {
            const Sample& minute = samples.at("minute");
            const Sample& end = samples.at("end");
            figures.add(QStringLiteral("resident growth, minute 1 to %1").arg(LongPlaySeconds / 60),
                        clip, "MB", end.at("rss") - minute.at("rss"), QStringLiteral("target"),
                        10.0, QStringLiteral("target < 1.0"));
            figures.note(QStringLiteral("  after 1 min: resident %1 MB; split: %2")
                             .arg(minute.at("rss"), 0, 'f', 1)
                             .arg(split(minute, before)));
            figures.note(QStringLiteral("  at the end: resident %1 MB; split: %2")
                             .arg(end.at("rss"), 0, 'f', 1)
                             .arg(split(end, before)));
        } else {
            figures.note(QStringLiteral("%1: the measurement failed").arg(c.name));
            status = 1;
            continue;
        }
        if (!mpvSeen.count(c.clip))
            mpvSeen[c.clip] = mpvResident(path);
        const Sample& last = samples.count("play") ? samples.at("play") : samples.at("end");
        figures.add(QStringLiteral("resident, %1 MB cache, beside mpv").arg(c.cacheMB), clip, "MB",
                    last.at("rss"), QStringLiteral("mpv resident after %1 s").arg(MpvSeconds),
                    mpvSeen[c.clip]);
    }
    return status;
}
