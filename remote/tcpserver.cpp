#include "tcpserver.h"

#include "appsettings.h"
#include "logger/logger.h"
#include "remotecommand.h"

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>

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
        Logger::displayWarning(QStringLiteral("Remote control unavailable on port %1: %2")
                                   .arg(port)
                                   .arg(m_server->errorString()));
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
        const bool keepReading = execute(parseRemoteCommand(socket->readLine()));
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
    auto quietest =
        std::min_element(m_clients.begin(), m_clients.end(), [](const Client& a, const Client& b) {
            return a.lastActivity < b.lastActivity;
        });
    if (quietest == m_clients.end())
        return;
    Logger::displayWarning(
        QStringLiteral("Remote control: %1 clients open, closing the one silent longest")
            .arg(m_clients.size()));
    drop(quietest->socket);
}

bool TcpServer::execute(const RemoteCommand& command)
{
    switch (command.type) {
    case RemoteCommand::Type::None:
        break;
    case RemoteCommand::Type::Exit:
        return false;
    case RemoteCommand::Type::File:
        emit fileChanged(command.path, command.rangeStart, command.rangeEnd);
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
