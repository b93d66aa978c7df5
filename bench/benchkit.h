#pragma once

// What every benchmark program shares: the clips, the figures (printed beside
// their reference from the same run, with the ratio, and saved as one TSV file
// per program in the results directory), timing of reference tools, and small
// statistics. Header only: each bench_*.cpp is a program of its own.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <fixtures.h>
#include <waiting.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sched.h>
#include <thread>
#include <vector>

namespace bench {

// One clip of make_fixtures.sh --bench, as bench.tsv lists it.
using Clip = Fixture;

// The clips of bench.tsv that exist in the fixture directory, in its order;
// BENCH_CLIPS=a,b keeps those whose names contain one of the words.
inline std::vector<Clip> clips(const QString& fixtureDir)
{
    std::vector<Clip> result;
    const QStringList wanted =
        QString::fromLocal8Bit(qgetenv("BENCH_CLIPS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const Clip& clip : readFixtureList(fixtureDir, QStringLiteral("bench.tsv"))) {
        const bool chosen = wanted.isEmpty() ||
                            std::any_of(wanted.begin(), wanted.end(),
                                        [&](const QString& w) { return clip.name.contains(w); });
        if (chosen && QFileInfo::exists(clip.path))
            result.push_back(clip);
    }
    return result;
}

// NaN when a value is (a failed run makes the figure fail, not vanish).
inline double median(std::vector<double> values)
{
    if (values.empty() ||
        std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }))
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Nearest-rank percentile, p from 0 to 1.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty() ||
        std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }))
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// How often every measurement is repeated: BENCH_RUNS, and never fewer than
// five, so that a median means something beside its min and max.
inline int runs()
{
    return std::max(5, qEnvironmentVariableIntValue("BENCH_RUNS"));
}

// The smallest and largest value; NaN when a run failed (a value is NaN).
inline double minimum(const std::vector<double>& values)
{
    double result = values.empty() ? NAN : values.front();
    for (double v : values)
        result = std::isfinite(v) && std::isfinite(result) ? std::min(result, v) : NAN;
    return result;
}
inline double maximum(const std::vector<double>& values)
{
    double result = values.empty() ? NAN : values.front();
    for (double v : values)
        result = std::isfinite(v) && std::isfinite(result) ? std::max(result, v) : NAN;
    return result;
}

// Says on the figures' stream that a reference tool failed, so that the
// failure is seen beside the figures (its own messages go to stderr).
inline void reportToolFailure(const QString& program, const QStringList& arguments,
                              const QString& why)
{
    std::printf("  FAILED: %s %s: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                qPrintable(why));
    std::fflush(stdout);
}

// Wall time of one run of a tool, in seconds; NaN (reported) when it failed
// or hung.
inline double timeTool(const QString& program, const QStringList& arguments, int timeoutMs = 300000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        reportToolFailure(program, arguments,
                          process.error() == QProcess::FailedToStart
                              ? QStringLiteral("did not start")
                              : QStringLiteral("timed out"));
        return NAN;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        reportToolFailure(program, arguments,
                          QStringLiteral("exit code %1").arg(process.exitCode()));
        return NAN;
    }
    return seconds;
}

// ffmpeg's decoder threads: "auto" is 0, as many as the machine (or the
// affinity mask) has cores.
inline QString threadsArgument(int threads)
{
    return QString::number(threads);
}

inline QString threadsLabel(int threads)
{
    return threads == 0 ? QStringLiteral("auto") : QString::number(threads);
}

// The processors this process may run on (taskset's list).
inline int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

// A heavy machine load while it lives: one busy loop per allowed core, as a
// render or an animation package keeps them, at the same priority as the
// programs measured.
class BusyLoad
{
public:
    explicit BusyLoad(bool on = true)
    {
        if (!on)
            return;
        for (int i = 0; i < allowedCores(); ++i)
            loops.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stopping.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyLoad()
    {
        stopping = true;
        for (std::thread& loop : loops)
            loop.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;
    bool active() const { return !loops.empty(); }

private:
    std::atomic<bool> stopping{false};
    std::vector<std::thread> loops;
};

// BENCH_LOAD=1: the benchmarks that say so run under a BusyLoad.
inline bool underLoad()
{
    return qEnvironmentVariableIntValue("BENCH_LOAD") == 1;
}

// Resident memory of this process in MiB.
inline double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QFile::ReadOnly))
        return NAN;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return NAN;
}

// The figures of one program. Each is printed when recorded and written to
// <resultsdir>/<program>.tsv when the program ends (or on save()).
class Figures
{
public:
    enum Better
    {
        HigherIsBetter,
        LowerIsBetter
    };

    Figures(const QString& resultsDir, const QString& program)
        : path(QDir(resultsDir).filePath(program + QStringLiteral(".tsv")))
    {
        QDir().mkpath(resultsDir);
    }
    ~Figures() { save(); }

    // `reference` names what `referenceValue` was measured with (a command, a
    // budget); the ratio is tavella / reference. `target` is the goal as text.
    // A figure that could not be measured on either side (NaN) counts as a
    // failure of the program: it has no ratio, never a ratio of 0.
    void add(const QString& figure, const QString& clip, const QString& unit, double value,
             const QString& reference, double referenceValue, const QString& target = QString())
    {
        addRow(figure, clip, unit, value, QString(), reference, referenceValue, QString(), target);
    }

    // The median of repeated runs on each side, with their min and max; any
    // failed run (NaN) fails the figure.
    void add(const QString& figure, const QString& clip, const QString& unit,
             const std::vector<double>& values, const QString& reference,
             const std::vector<double>& referenceValues, const QString& target = QString())
    {
        const bool ok = std::isfinite(minimum(values)) && std::isfinite(minimum(referenceValues));
        addRow(figure, clip, unit, ok ? median(values) : NAN, range(values), reference,
               ok ? median(referenceValues) : NAN, range(referenceValues), target);
    }
    // The same against a fixed reference (a target or a budget).
    void add(const QString& figure, const QString& clip, const QString& unit,
             const std::vector<double>& values, const QString& reference, double referenceValue,
             const QString& target = QString())
    {
        add(figure, clip, unit, values, reference, std::vector<double>{referenceValue}, target);
    }

    // Figures that could not be measured so far.
    int failures() const { return failed; }
    // The program's exit status: non-zero when `status` is, or a figure failed.
    int exitStatus(int status) const { return status != 0 || failed > 0 ? 1 : 0; }

    // A line of explanation that goes with the figures (printed and saved).
    void note(const QString& text)
    {
        rows << QStringList{QStringLiteral("# ") + text};
        std::printf("  %s\n", qPrintable(text));
        std::fflush(stdout);
    }

    static QString range(const std::vector<double>& values)
    {
        if (values.size() < 2)
            return QString();
        return number(minimum(values)) + QStringLiteral("..") + number(maximum(values));
    }

    void save()
    {
        QFile file(path);
        if (!file.open(QFile::WriteOnly | QFile::Truncate | QFile::Text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return;
        }
        QTextStream out(&file);
        out << "figure\tclip\tunit\ttavella\treference\treference_value\tratio\ttarget\t"
               "tavella_range\treference_range\n";
        for (const QStringList& row : rows)
            out << row.join(QLatin1Char('\t')) << '\n';
    }

    static QString number(double value, int decimals = -1)
    {
        if (!std::isfinite(value))
            return QStringLiteral("-");
        if (decimals < 0)
            decimals = std::fabs(value) >= 100 ? 1 : std::fabs(value) >= 10 ? 2 : 3;
        return QString::number(value, 'f', decimals);
    }

private:
    void addRow(const QString& figure, const QString& clip, const QString& unit, double value,
                const QString& valueRange, const QString& reference, double referenceValue,
                const QString& referenceRange, const QString& target)
    {
        const bool ok = std::isfinite(value) && std::isfinite(referenceValue);
        if (!ok)
            ++failed;
        const double ratio = ok && referenceValue > 0 ? value / referenceValue : NAN;
        rows << QStringList{figure,
                            clip,
                            unit,
                            number(value),
                            reference,
                            number(referenceValue),
                            number(ratio, 3),
                            ok ? target : QStringLiteral("FAILED"),
                            valueRange,
                            referenceRange};
        std::printf(
            "%-44s %-17s tavella %10s %-7s %s| %-28s %10s %s| ratio %6s %s\n", qPrintable(figure),
            qPrintable(clip), qPrintable(number(value)), qPrintable(unit),
            valueRange.isEmpty() ? "" : qPrintable(QStringLiteral("[%1] ").arg(valueRange)),
            qPrintable(reference), qPrintable(number(referenceValue)),
            referenceRange.isEmpty() ? "" : qPrintable(QStringLiteral("[%1] ").arg(referenceRange)),
            qPrintable(number(ratio, 3)), ok ? qPrintable(target) : "FAILED");
        std::fflush(stdout);
    }

    QString path;
    QList<QStringList> rows;
    int failed = 0;
};

// Arguments every benchmark takes: <fixturesdir> <resultsdir>.
struct Arguments
{
    QString fixtures;
    QString results;
    bool ok = false;
};

inline Arguments parseArguments(int argc, char** argv, const char* program)
{
    Arguments arguments;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <fixturesdir> <resultsdir>\n", program);
        return arguments;
    }
    arguments.fixtures = QString::fromLocal8Bit(argv[1]);
    arguments.results = QString::fromLocal8Bit(argv[2]);
    arguments.ok =
        QFileInfo(QDir(arguments.fixtures).filePath(QStringLiteral("bench.tsv"))).exists();
    if (!arguments.ok)
        std::fprintf(stderr, "%s: no bench.tsv in %s (make_fixtures.sh --bench)\n", program,
                     argv[1]);
    return arguments;
}

} // namespace bench
