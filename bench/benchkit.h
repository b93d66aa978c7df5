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
#include <waiting.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

// One clip of make_fixtures.sh --bench: name and frame rate; frames as made.
struct Clip
{
    QString name;
    double fps;
    int frames;
    QString path;
};

// The clips of bench.tsv that exist in the fixture directory, in its order.
inline std::vector<Clip> clips(const QString& fixtureDir)
{
    std::vector<Clip> result;
    QFile tsv(QDir(fixtureDir).filePath(QStringLiteral("bench.tsv")));
    if (!tsv.open(QFile::ReadOnly | QFile::Text))
        return result;
    for (const QByteArray& line : tsv.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() < 3)
            continue;
        const QString path = QDir(fixtureDir).filePath(QString::fromUtf8(cells[0]));
        if (QFileInfo::exists(path))
            result.push_back({QString::fromUtf8(cells[0]), cells[1].toDouble(), cells[2].toInt(), path});
    }
    return result;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Nearest-rank percentile, p from 0 to 1.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// Wall time of one run of a tool, in seconds; NaN when it failed or hung.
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
        return NAN;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return NAN;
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
    enum Better { HigherIsBetter, LowerIsBetter };

    Figures(const QString& resultsDir, const QString& program)
        : path(QDir(resultsDir).filePath(program + QStringLiteral(".tsv")))
    {
        QDir().mkpath(resultsDir);
    }
    ~Figures() { save(); }

    // `reference` names what `referenceValue` was measured with (a command, a
    // budget); the ratio is tavella / reference. `target` is the goal as text.
    void add(const QString& figure, const QString& clip, const QString& unit, double value,
             const QString& reference, double referenceValue, const QString& target = QString())
    {
        const double ratio = referenceValue > 0 && std::isfinite(value) ? value / referenceValue : NAN;
        rows << QStringList{figure, clip, unit, number(value), reference, number(referenceValue),
                            number(ratio, 3), target};
        std::printf("%-44s %-17s tavella %10s %-7s | %-28s %10s | ratio %6s %s\n", qPrintable(figure),
                    qPrintable(clip), qPrintable(number(value)), qPrintable(unit),
                    qPrintable(reference), qPrintable(number(referenceValue)),
                    qPrintable(number(ratio, 3)), qPrintable(target));
        std::fflush(stdout);
    }

    // A line of explanation that goes with the figures (printed and saved).
    void note(const QString& text)
    {
        rows << QStringList{QStringLiteral("# ") + text};
        std::printf("  %s\n", qPrintable(text));
        std::fflush(stdout);
    }

    void save()
    {
        QFile file(path);
        if (!file.open(QFile::WriteOnly | QFile::Truncate | QFile::Text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return;
        }
        QTextStream out(&file);
        out << "figure\tclip\tunit\ttavella\treference\treference_value\tratio\ttarget\n";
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
    QString path;
    QList<QStringList> rows;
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
    arguments.ok = QFileInfo(QDir(arguments.fixtures).filePath(QStringLiteral("bench.tsv"))).exists();
    if (!arguments.ok)
        std::fprintf(stderr, "%s: no bench.tsv in %s (make_fixtures.sh --bench)\n", program, argv[1]);
    return arguments;
}

} // namespace bench
