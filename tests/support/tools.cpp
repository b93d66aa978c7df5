/*
 * Prepares the surroundings of a test process by looking for external tools, running ffmpeg to
 * make clips, finding a free port and writing the settings file, which takes its path and, for
 * port 0, its port number from the helpers here.
 */
#include "tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

QString missingTool(const QString& program, const QString& package)
{
    if (!QStandardPaths::findExecutable(program).isEmpty()) {
        return QString();
    }
    return QStringLiteral("%1 is missing: install the Debian package %2 (scripts/setup.sh does)")
        .arg(program, package);
}

bool makeClip(const QStringList& arguments)
{
    QProcess process;
    process.start("ffmpeg",
                  QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + arguments);
    // A start that fails or a run past 60 seconds makes the wait return false, so both count as
    // failure.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

quint16 freeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    // The probe closes on return, which frees the port for the caller but does not reserve it.
    return probe.serverPort();
}

QString settingsFilePath()
{
    return QDir::homePath() + QStringLiteral("/.quellmark/tavella.ini");
}

bool writeSettingsFile(const QStringList& lines, quint16 port)
{
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text =
        "[preferences]\ntcpPort=" + QByteArray::number(port ? port : freeTcpPort()) + "\n";
    for (const QString& line : lines)
        text += line.toUtf8() + "\n";
    return file.write(text) == text.size();
}

void useOffscreenDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
