/*
 * Acts as a short-lived blocking client of the player. Both public functions take the same path:
 * connect over loopback, write the whole request, then read until a status line comes back. That
 * line marks the end of an exchange, since errors for earlier refused lines arrive ahead of it on
 * the same connection. Connecting, writing and each wait for an answer have their own time limit.
 */
#include "remoteclient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTextStream>

#include <algorithm>

namespace {

bool connectToPlayer(QTcpSocket& socket, quint16 port, QTextStream& err, int timeoutMs)
{
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (socket.waitForConnected(timeoutMs))
        return true;
    err << "tavella: no player is listening on 127.0.0.1:" << port << " (" << socket.errorString()
        << ")\n";
    err.flush();
    return false;
}

bool writeAll(QTcpSocket& socket, const QByteArray& data, int timeoutMs)
{
    socket.write(data);
    // One deadline covers the whole loop, so data that leaves in several pieces shares timeoutMs
    // instead of starting it afresh for each piece.
    QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

// Reads lines until the status answer; refusals go to `err` on the way, and
// notices (the lines may have asked for them) are passed over. Empty when the
// connection ended or the time ran out first.
QByteArray readStatusAnswer(QTcpSocket& socket, QTextStream& err, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines are used up before the connection state is checked below, so an answer
        // that came just before the player closed is still returned.
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine();
            if (line.startsWith("status "))
                return line;
            if (line.startsWith("error ")) {
                err << "tavella: the player answered: " << QString::fromUtf8(line);
                err.flush();
            }
        }
        if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return {};
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

} // namespace

int sendRemoteLines(quint16 port, const QStringList& lines, QTextStream& out, QTextStream& err,
                    int timeoutMs)
{
    Q_UNUSED(out);
    QTcpSocket socket;
    if (!connectToPlayer(socket, port, err, timeoutMs))
        return 1;
    // The first "status" makes the player answer refused lines on this
    // connection; the answer to the last one says that all were read.
    QByteArray data = "status\n";
    for (const QString& line : lines)
        data += line.toUtf8() + '\n';
    data += "status\n";
    if (!writeAll(socket, data, timeoutMs)) {
        err << "tavella: the lines could not be sent to 127.0.0.1:" << port << " ("
            << socket.errorString() << ")\n";
        err.flush();
        return 1;
    }
    // An empty first answer means the connection ended or the time ran out, so a second wait is
    // skipped. The result is 0 either way, since the lines were already written.
    if (!readStatusAnswer(socket, err, timeoutMs).isEmpty())
        readStatusAnswer(socket, err, timeoutMs);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return 0;
}

int printRemoteStatus(quint16 port, QTextStream& out, QTextStream& err, int timeoutMs)
{
    QTcpSocket socket;
    if (!connectToPlayer(socket, port, err, timeoutMs))
        return 1;
    if (!writeAll(socket, "status\n", timeoutMs)) {
        err << "tavella: the player at 127.0.0.1:" << port << " could not be asked ("
            << socket.errorString() << ")\n";
        err.flush();
        return 1;
    }
    const QByteArray answer = readStatusAnswer(socket, err, timeoutMs);
    socket.disconnectFromHost();
    if (answer.isEmpty()) {
        err << "tavella: the player at 127.0.0.1:" << port << " did not answer\n";
        err.flush();
        return 1;
    }
    // The answer still ends in the line feed that readLine keeps, so none is added.
    out << QString::fromUtf8(answer);
    out.flush();
    return 0;
}
