/*
 * Reads the process's memory, thread and descriptor counts from Linux's /proc; a count that cannot
 * be read stays 0.
 */
#include "enginedriver.h"

#include <QDir>
#include <QFile>

ProcessResources ProcessResources::now()
{
    ProcessResources r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QFile::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                // "VmRSS:  5120 kB" yields 5120.
                r.residentKb = line.mid(6).trimmed().split(' ').first().toLong();
            } else if (line.startsWith("Threads:")) {
                r.threads = line.mid(8).trimmed().toInt();
            }
        }
    }
    // System adds sockets and pipes, whose links name no regular file; status, still open, counts
    // too.
    r.openFiles =
        int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    return r;
}
