#include "tools.h"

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
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

quint16 freeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}
