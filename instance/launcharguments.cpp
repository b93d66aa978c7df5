#include "launcharguments.h"

#include <QDir>
#include <QFileInfo>

namespace {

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

} // namespace

LaunchArguments readLaunchArguments(const QStringList& words, const QString& baseDir)
{
    LaunchArguments launch;
    if (words.isEmpty() || words.first().isEmpty())
        return launch;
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
    if (!QFileInfo::exists(resolved(launch.fileName, baseDir)))
        launch.fileName = words.join(QLatin1Char(' '));
    return launch;
}

QStringList handOverArguments(const QStringList& arguments, const QString& baseDir)
{
    QStringList message{arguments.value(0)};
    const LaunchArguments launch = readLaunchArguments(arguments.mid(1), baseDir);
    if (launch.fileName.isEmpty())
        return message;
    message << QDir::cleanPath(resolved(launch.fileName, baseDir));
    if (launch.rangeStart != -1 || launch.rangeEnd != -1)
        message << QString::number(launch.rangeStart);
    if (launch.rangeEnd != -1)
        message << QString::number(launch.rangeEnd);
    return message;
}
