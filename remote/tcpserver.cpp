#include "tcpserver.h"

#include "appsettings.h"
#include "logger/logger.h"
#include "remotecommand.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>

namespace {

QByteArray frameLine(int frame)
{
    return "frame " + QByteArray::number(frame) + '\n';
}

// Short and exact enough for a peer's clock: 23.976, 29.97, 60, 0.5.
QByteArray decimal(double value)
{
    return QByteArray::number(value, 'g', 6);
}

} // namespace

QString remoteStateName(RemoteStatus::State state)
{
    switch (state) {
    case RemoteStatus::State::Playing:
        return QStringLiteral("playing");
    case RemoteStatus::State::Paused:
        return QStringLiteral("paused");
    case RemoteStatus::State::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

QByteArray remoteStatusLine(const RemoteStatus& status)
{
    return "status " + QByteArray::number(status.frame) + ' ' +
           QByteArray::number(status.frameCount) + ' ' + decimal(status.fps) + ' ' +
           remoteStateName(status.state).toLatin1() + ' ' + decimal(status.speed) + ' ' +
           QByteArray::number(status.rangeStart) + ' ' + QByteArray::number(status.rangeEnd) + ' ' +
           quoteRemoteText(status.path).toUtf8() + '\n';
}

TcpServer::TcpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpServer::createConnection);
}

TcpServer::~TcpServer()
{
    // The client sockets are children of m_server and abort (emitting
    // disconnected) when they are destroyed; by then this object is gone.
    for (const Client& client : m_clients) {
        if (client.socket)
            disconnect(client.socket, nullptr, this, nullptr);
    }
    m_clients.clear();
}

bool TcpServer::listen()
{
    if (m_server->isListening())
        return false;
    if (AppSettings::tcpPort < 0 || AppSettings::tcpPort > 65535)
        return false;
    const quint16 port = quint16(AppSettings::tcpPort);
    // Loopback only: the protocol has no authentication, so it must not be
    // reachable from other machines.
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        // Said once the event loop runs: a second launch that hands its
        // arguments to the running player (which holds the port) is gone by
        // then, and must not warn about a failure that is none.
        const QString text = QStringLiteral("Remote control unavailable on port %1: %2")
                                 .arg(port)
                                 .arg(m_server->errorString());
        QTimer::singleShot(0, this, [text]() { Logger::displayWarning(text); });
        return false;
    }
    return true;
}

bool TcpServer::isListening() const
{
    return m_server->isListening();
}

quint16 TcpServer::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

int TcpServer::connectionCount() const
{
    return int(m_clients.size());
}

void TcpServer::setStatusSource(std::function<RemoteStatus()> source)
{
    m_statusSource = std::move(source);
}

void TcpServer::notifyFrame(int frame)
{
    if (frame == m_lastFrame)
        return;
    m_lastFrame = frame;
    // The observers with nothing unsent get the line together; the others
    // hold it until they drain. By socket, not by reference: a client closed
    // on the way leaves the list.
    std::vector<QTcpSocket*> ready;
    std::vector<int> descriptors;
    std::vector<QTcpSocket*> behind;
    for (Client& client : m_clients) {
        if (!client.notify || !client.socket ||
            client.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (client.socket->bytesToWrite() == 0) {
            client.heldFrame = -1;
            ready.push_back(client.socket);
            descriptors.push_back(int(client.socket->socketDescriptor()));
        } else {
            behind.push_back(client.socket);
        }
    }
    const QByteArray line = frameLine(frame);
    const std::vector<qint64> taken = m_batch.write(descriptors, line);
    for (size_t i = 0; i < ready.size(); ++i) {
        // What the system did not take waits in the socket's buffer, first in line.
        if (taken[i] < line.size() && findClient(ready[i])) {
            ready[i]->write(line.constData() + taken[i], line.size() - taken[i]);
            ready[i]->flush();
        }
    }
    for (QTcpSocket* socket : behind) {
        if (Client* client = findClient(socket))
            sendFrame(*client, frame);
    }
}

void TcpServer::notifyState(RemoteStatus::State state)
{
    if (state == m_lastState)
        return;
    m_lastState = state;
    broadcast("state " + remoteStateName(state).toLatin1() + '\n');
}

void TcpServer::notifyLoaded(int frameCount, double fps, const QString& path)
{
    m_lastFrame = -1;
    m_lastRangeStart = -1;
    m_lastRangeEnd = -1;
    broadcast("loaded " + QByteArray::number(frameCount) + ' ' + decimal(fps) + ' ' +
              quoteRemoteText(path).toUtf8() + '\n');
}

void TcpServer::notifyError(const QString& message)
{
    broadcast("error " + quoteRemoteText(message).toUtf8() + '\n');
}

void TcpServer::notifyRange(int start, int end)
{
    if (start == m_lastRangeStart && end == m_lastRangeEnd)
        return;
    m_lastRangeStart = start;
    m_lastRangeEnd = end;
    broadcast("range " + QByteArray::number(start) + ' ' + QByteArray::number(end) + '\n');
}

void TcpServer::broadcast(const QByteArray& line)
{
    std::vector<QTcpSocket*> sockets;
    for (const Client& client : m_clients) {
        if (client.notify && client.socket)
            sockets.push_back(client.socket);
    }
    for (QTcpSocket* socket : sockets) {
        if (findClient(socket))
            send(socket, line);
    }
}

void TcpServer::send(QTcpSocket* socket, const QByteArray& line)
{
    Client* client = findClient(socket);
    // A peer that closed still has its last lines carried out, but nothing
    // can reach it any more.
    if (!client || !socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out;
    if (client->heldFrame >= 0) {
        // The frame shown before this line was said, so it goes first.
        out = frameLine(client->heldFrame);
        client->heldFrame = -1;
    }
    out += line;
    if (socket->bytesToWrite() + out.size() > maxPendingOutput) {
        const QString note =
            QStringLiteral("Remote control: a client left more than %1 bytes unread, "
                           "connection closed")
                .arg(maxPendingOutput);
        Logger::displayWarning(note);
        drop(socket);
        emit warning(note);
        return;
    }
    socket->write(out);
    // Straight to the system, not at the next turn of the event loop: a
    // notice should leave as the frame is shown.
    socket->flush();
}

void TcpServer::sendFrame(Client& client, int frame)
{
    if (client.socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (client.socket->bytesToWrite() > 0) {
        // The reader is behind: only the newest frame is worth sending once
        // the socket drains.
        client.heldFrame = frame;
        return;
    }
    client.heldFrame = -1;
    client.socket->write(frameLine(frame));
    client.socket->flush();
}

void TcpServer::writeHeldFrame()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    Client* client = findClient(socket);
    if (!client || client->heldFrame < 0 || socket->bytesToWrite() > 0)
        return;
    sendFrame(*client, client->heldFrame);
}

void TcpServer::createConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            continue;
        }
        if (int(m_clients.size()) >= maxClients)
            dropQuietestClient();
        // The socket stops taking data from the system once this much waits
        // unread, so an endless line cannot grow the buffer.
        socket->setReadBufferSize(maxLineLength);
        connect(socket, &QTcpSocket::disconnected, this, &TcpServer::breakConnection);
        connect(socket, &QTcpSocket::readyRead, this, &TcpServer::readData);
        // Queued: the signal also comes from inside write and flush calls.
        connect(socket, &QTcpSocket::bytesWritten, this, &TcpServer::writeHeldFrame,
                Qt::QueuedConnection);
        m_clients.push_back(Client{socket, ++m_activityCount});
    }
}

void TcpServer::breakConnection()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    Client* client = findClient(socket);
    if (!client)
        return;
    client->peerGone = true;
    // Inside a handler's nested event loop the reading loop further up lets
    // go of the client once it has read what is left.
    if (client->reading)
        return;
    // A client that sends its last commands and closes at once must still have
    // them carried out: read the complete lines that are left, then let go.
    readLines(socket);
    release(socket);
}

void TcpServer::readData()
{
    readLines(qobject_cast<QTcpSocket*>(sender()));
}

TcpServer::Client* TcpServer::findClient(const QObject* socket)
{
    if (!socket)
        return nullptr;
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [socket](const Client& client) { return client.socket == socket; });
    return it == m_clients.end() ? nullptr : &*it;
}

void TcpServer::readLines(QTcpSocket* socket)
{
    Client* client = findClient(socket);
    // A signal handler may run a nested event loop that delivers this socket's
    // readyRead again; the outer call keeps reading, in order.
    if (!client || client->reading)
        return;
    client->reading = true;
    client->lastActivity = ++m_activityCount;

    const QPointer<QTcpSocket> guard(socket);
    while (socket->canReadLine()) {
        const bool keepReading = execute(socket, parseRemoteCommand(socket->readLine()));
        // The handlers of the signal may have released this client (or added
        // others, moving it in memory): look it up again. While it is listed,
        // its socket is alive.
        client = findClient(guard);
        if (!client)
            return;
        if (!keepReading) {
            // "exit": nothing more is read from this client.
            release(socket);
            socket->disconnectFromHost();
            return;
        }
    }
    client->reading = false;

    if (client->peerGone) {
        release(socket);
    } else if (socket->bytesAvailable() >= maxLineLength) {
        Logger::displayWarning(
            QStringLiteral("Remote control: line longer than %1 bytes, connection closed")
                .arg(maxLineLength));
        drop(socket);
    }
}

void TcpServer::dropQuietestClient()
{
    // Observers are quiet by nature; a leaked script connection goes first.
    auto quietest =
        std::min_element(m_clients.begin(), m_clients.end(), [](const Client& a, const Client& b) {
            if (a.notify != b.notify)
                return !a.notify;
            return a.lastActivity < b.lastActivity;
        });
    if (quietest == m_clients.end())
        return;
    Logger::displayWarning(
        QStringLiteral("Remote control: %1 clients open, closing the one silent longest")
            .arg(m_clients.size()));
    drop(quietest->socket);
}

bool TcpServer::execute(QTcpSocket* socket, const RemoteCommand& command)
{
    switch (command.type) {
    case RemoteCommand::Type::None:
        if (!command.refusal.isEmpty()) {
            const Client* client = findClient(socket);
            if (client && client->answered)
                send(socket, "error " + quoteRemoteText(command.refusal).toUtf8() + '\n');
        }
        break;
    case RemoteCommand::Type::Status:
        if (Client* client = findClient(socket)) {
            client->answered = true;
            send(socket, remoteStatusLine(m_statusSource ? m_statusSource() : RemoteStatus()));
        }
        break;
    case RemoteCommand::Type::NotifyOn:
        if (Client* client = findClient(socket)) {
            client->answered = true;
            client->notify = true;
            // The system would otherwise let megabytes of frame notices wait
            // for a slow reader, which then reads frames long past; with a
            // small buffer the newest frame is held back instead.
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption,
                                    int(notifySendBufferSize));
            // Each notice goes out as it is written, not held back until the
            // reader has acknowledged the one before.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        break;
    case RemoteCommand::Type::NotifyOff:
        if (Client* client = findClient(socket)) {
            client->notify = false;
            client->heldFrame = -1;
        }
        break;
    case RemoteCommand::Type::Exit:
        return false;
    case RemoteCommand::Type::File:
        emit fileChanged(command.path, command.rangeStart, command.rangeEnd, command.frameRate);
        break;
    case RemoteCommand::Type::BookmarksFile:
        emit bookmarksFileChanged(command.path, command.rangeStart, command.rangeEnd);
        break;
    case RemoteCommand::Type::Frame:
        emit frameChanged(command.number);
        break;
    case RemoteCommand::Type::FrameRelative:
        emit frameChangedRelative(command.number);
        break;
    case RemoteCommand::Type::RangeStart:
        emit rangeStartChanged(command.number);
        break;
    case RemoteCommand::Type::RangeEnd:
        emit rangeEndChanged(command.number);
        break;
    case RemoteCommand::Type::Sound:
        emit soundChanged(command.path, command.number);
        break;
    }
    return true;
}

void TcpServer::drop(QTcpSocket* socket)
{
    // Released first, so that the disconnection abort() reports does not come
    // back here; the unread data goes with the socket.
    release(socket);
    if (socket)
        socket->abort();
}

void TcpServer::release(QTcpSocket* socket)
{
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [socket](const Client& client) { return client.socket == socket; });
    if (it == m_clients.end())
        return; // released already
    m_clients.erase(it);
    if (!socket)
        return;
    // Nothing more from this socket reaches the server.
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}
