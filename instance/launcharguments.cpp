/*
 * Turns command-line words into a file name, a frame range and open options, and packs these into
 * a message for another process. The sender resolves the file against its own folder and writes
 * fixed positions: path, start, end, then options. The receiver peels the options off the end and
 * passes the rest through the same reader the sender used.
 */
#include "launcharguments.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

// A written "-1" parses to the same value as a missing or non-numeric word, so a placeholder reads
// back as not given.
int frameArgument(const QStringList& words, int index)
{
    if (index >= words.size())
        return -1;
    bool ok = false;
    const int value = words.at(index).toInt(&ok, 10);
    return ok ? value : -1;
}

QString resolved(const QString& path, const QString& baseDir)
{
    return QDir(baseDir).absoluteFilePath(path);
}

const QString singleWord = QStringLiteral("--single");
const QString fpsPrefix = QStringLiteral("--fps=");

} // namespace

LaunchArguments readLaunchArguments(const QStringList& words, const QString& baseDir)
{
    LaunchArguments launch;
    if (words.isEmpty() || words.first().isEmpty())
        return launch;
    // Longest first: for "shot 12 v3.mp4 10 20", five and four words name no file, three do, and
    // the range is 10 to 20.
    for (int count = words.size(); count >= 2; --count) {
        const QString joined = words.mid(0, count).join(QLatin1Char(' '));
        if (QFileInfo(resolved(joined, baseDir)).isFile()) {
            launch.fileName = joined;
            launch.rangeStart = frameArgument(words, count);
            launch.rangeEnd = frameArgument(words, count + 1);
            return launch;
        }
    }
    launch.fileName = words.first();
    launch.rangeStart = frameArgument(words, 1);
    launch.rangeEnd = frameArgument(words, 2);
    // The range was read before this join, so an unmatched "shot 12 v4" keeps start 12.
    if (!QFileInfo::exists(resolved(launch.fileName, baseDir)))
        launch.fileName = words.join(QLatin1Char(' '));
    return launch;
}

QStringList handOverArguments(const QStringList& arguments, const QString& baseDir,
                              const OpenOptions& options)
{
    QStringList message{arguments.value(0)};
    const LaunchArguments launch = readLaunchArguments(arguments.mid(1), baseDir);
    if (launch.fileName.isEmpty())
        return message;
    message << QDir::cleanPath(resolved(launch.fileName, baseDir));
    const bool withOptions = !(options == OpenOptions());
    // Values are positional: an end of 50 without a start goes out as "-1", "50".
    if (launch.rangeStart != -1 || launch.rangeEnd != -1 || withOptions)
        message << QString::number(launch.rangeStart);
    if (launch.rangeEnd != -1 || withOptions)
        message << QString::number(launch.rangeEnd);
    if (options.singleImage)
        message << singleWord;
    if (options.frameRate > 0.0)
        message << fpsPrefix +
                       QString::number(options.frameRate, 'g', QLocale::FloatingPointShortest);
    return message;
}

LaunchArguments readHandOverArguments(const QStringList& words, const QString& baseDir)
{
    // The first word is always the file, whatever it looks like.
    OpenOptions options;
    int count = words.size();
    while (count > 1) {
        const QString& word = words.at(count - 1);
        if (word == singleWord) {
            options.singleImage = true;
        } else if (word.startsWith(fpsPrefix)) {
            bool ok = false;
            const double fps = word.mid(fpsPrefix.size()).toDouble(&ok);
            if (ok && std::isfinite(fps) && fps > 0.0)
                options.frameRate = fps;
        } else {
            break;
        }
        --count;
    }
    LaunchArguments launch = readLaunchArguments(words.mid(0, count), baseDir);
    launch.options = options;
    return launch;
}
