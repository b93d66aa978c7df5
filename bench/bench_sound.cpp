// Sound under a heavy load: with one busy loop per allowed core (as a render
// keeps them), the engine plays the 1080p clip at 1x for a few seconds while
// the private sound server's output is recorded; then mpv plays the same clip
// through the same server, the same ALSA path
//   mpv --no-config --vo=null --ao=alsa --length=S CLIP
// in turn, 20 runs each (BENCH_SOUND_RUNS). The clip sounds a tone burst at
// every whole second, so a run of S seconds from the start holds S bursts: a
// burst missing between two others, or fewer bursts heard than that (sound
// missing at the start or the end of the run), is a lost burst (the output
// ran dry, or the engine's read skipped past it), and one more than a tenth
// of a second off its place is counted as a slip.
//   bench_sound <fixturesdir> <resultsdir>

#include "enginerig.h"

namespace {

constexpr int Rate = 48000;
constexpr int Loud = 4000; // the bursts peak near 11600
constexpr double PlaySeconds = 6.0;

struct Heard
{
    int bursts = 0;
    int lost = 0;
    int slips = 0;
};

// Bursts are loud stretches of the left channel more than 0.3 s apart.
Heard judge(const QVector<qint16>& interleaved)
{
    std::vector<int> starts;
    int lastLoud = -Rate;
    for (int i = 0; i * 2 < interleaved.size(); ++i) {
        if (std::abs(int(interleaved[i * 2])) <= Loud)
            continue;
        if (i - lastLoud > Rate * 3 / 10)
            starts.push_back(i);
        lastLoud = i;
    }
    Heard heard;
    heard.bursts = int(starts.size());
    for (size_t i = 1; i < starts.size(); ++i) {
        const double seconds = double(starts[i] - starts[i - 1]) / Rate;
        const double whole = std::round(seconds);
        heard.lost += std::max(0, int(whole) - 1);
        if (std::fabs(seconds - whole) > 0.1)
            ++heard.slips;
    }
    // Gaps between bursts heard miss what was lost before the first or after
    // the last: the run's whole seconds are the bursts due.
    heard.lost = std::max(heard.lost, int(PlaySeconds) - heard.bursts);
    return heard;
}

Heard playTavella(PrivateSoundServer& sound, const bench::Clip& clip)
{
    bench::EngineRig rig;
    if (!rig.open(clip.path) || !sound.startRecording(Rate, 2))
        return Heard{-1, 0, 0};
    // The stream's callback starts to run about a second after the stream.
    waitFor([] { return false; }, 1500);
    rig.manager.play();
    waitFor([&] { return rig.manager.currentTime() >= PlaySeconds; }, 30000);
    rig.manager.pause();
    waitFor([] { return false; }, 800); // what was written reaches the sink
    return judge(PrivateSoundServer::samples(sound.stopRecording()));
}

Heard playMpv(PrivateSoundServer& sound, const bench::Clip& clip)
{
    if (!sound.startRecording(Rate, 2))
        return Heard{-1, 0, 0};
    const double seconds =
        bench::timeTool(QStringLiteral("mpv"),
                        {"--no-config", "--really-quiet", "--vo=null", "--ao=alsa",
                         QStringLiteral("--length=%1").arg(PlaySeconds), clip.path},
                        60000);
    waitFor([] { return false; }, 800);
    const Heard heard = judge(PrivateSoundServer::samples(sound.stopRecording()));
    return std::isfinite(seconds) ? heard : Heard{-1, 0, 0};
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenDisplay();
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_sound");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_sound"));
    PrivateSoundServer sound;
    if (!sound.start()) {
        figures.note(QStringLiteral("no private sound server: ") + sound.errorString());
        return 1;
    }
    const int runs = qEnvironmentVariableIsSet("BENCH_SOUND_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("BENCH_SOUND_RUNS"))
                         : 20;
    int status = 0;
    for (const bench::Clip& clip : bench::clips(arguments.fixtures)) {
        if (clip.name != QLatin1String("bench_1080p.mp4"))
            continue;
        bench::BusyLoad load;
        figures.note(QStringLiteral("%1 runs of %2 s at 1x under %3 busy loops")
                         .arg(runs)
                         .arg(PlaySeconds)
                         .arg(bench::allowedCores()));
        Heard ours, theirs;
        int oursRunsLosing = 0, theirsRunsLosing = 0;
        for (int run = 0; run < runs; ++run) {
            const Heard a = playTavella(sound, clip);
            const Heard b = playMpv(sound, clip);
            if (a.bursts < 0 || b.bursts < 0) {
                figures.note(QStringLiteral("run %1: %2 did not play")
                                 .arg(run + 1)
                                 .arg(a.bursts < 0 ? "tavella" : "mpv"));
                status = 1;
                continue;
            }
            figures.note(QStringLiteral("run %1: tavella %2 bursts, %3 lost, %4 slips; mpv %5 "
                                        "bursts, %6 lost, %7 slips")
                             .arg(run + 1)
                             .arg(a.bursts)
                             .arg(a.lost)
                             .arg(a.slips)
                             .arg(b.bursts)
                             .arg(b.lost)
                             .arg(b.slips));
            ours.lost += a.lost;
            ours.slips += a.slips;
            theirs.lost += b.lost;
            theirs.slips += b.slips;
            oursRunsLosing += a.lost > 0 ? 1 : 0;
            theirsRunsLosing += b.lost > 0 ? 1 : 0;
        }
        figures.add(QStringLiteral("1x under load, bursts lost in %1 runs").arg(runs), clip.name,
                    "bursts", ours.lost, QStringLiteral("mpv --ao=alsa"), theirs.lost,
                    QStringLiteral("target 0"));
        figures.add(QStringLiteral("1x under load, runs that lost a burst"), clip.name, "runs",
                    oursRunsLosing, QStringLiteral("mpv --ao=alsa"), theirsRunsLosing,
                    QStringLiteral("target 0"));
        figures.add(QStringLiteral("1x under load, bursts off their place"), clip.name, "bursts",
                    ours.slips, QStringLiteral("mpv --ao=alsa"), theirs.slips);
    }
    return figures.exitStatus(status);
}
