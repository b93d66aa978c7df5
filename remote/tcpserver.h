// Where this fits: docs/architecture.md
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <vector>

class QTcpServer;
struct RemoteCommand;

// Remote control of the player: other applications (an animation package, a
// pipeline script) connect over TCP on the loopback address and send text
// commands, one per line. Each command becomes one of the signals below; the
// window connects them to its own slots. Nothing is ever written back.
//
// Every open client is served, each with its own line reader, so a script that
// connects while a tool keeps its connection open does not cut the tool off.
// What clients can make the player hold stays bounded: a line longer than
// maxLineLength bytes closes the client that sent it, and a new client beyond
// maxClients open ones closes the one that has been silent longest (a leaked
// connection, most likely), so a fresh client is always heard.
//
// GUI thread only. Owned by its parent (the Player window); owns the listening
// socket and the client sockets.
class TcpServer : public QObject
{
    Q_OBJECT

public:
    // The longest line, line feed included, a client may send; a longer one
    // closes that client's connection.
    static constexpr qint64 maxLineLength = 64 * 1024;
    // Open clients served at once.
    static constexpr int maxClients = 32;

    explicit TcpServer(QObject* parent = nullptr);
    ~TcpServer() override;

    // Starts listening on 127.0.0.1 at the tcpPort setting (AppSettings).
    // False when already listening or when the port cannot be bound.
    bool listen();

    bool isListening() const;
    quint16 serverPort() const; // 0 when not listening
    int connectionCount() const;

signals:
    // Frames and range values are 1-based frame numbers; -1 for a range value
    // the client did not give.
    void fileChanged(const QString& file, int rangeStart, int rangeEnd);
    void bookmarksFileChanged(const QString& file, int rangeStart, int rangeEnd);
    void frameChanged(int frame);
    void frameChangedRelative(int frame);
    void rangeStartChanged(int start);
    void rangeEndChanged(int end);

private slots:
    void createConnection();
    void breakConnection();
    void readData();

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        quint64 lastActivity = 0; // m_activityCount when it connected or last sent data
        bool reading = false;     // inside readLines(), guards against re-entry
        bool peerGone = false;    // disconnected while being read; released after
    };

    Client* findClient(const QObject* socket);
    void readLines(QTcpSocket* socket);
    // False when the command ends the reading of this client ("exit").
    bool execute(const RemoteCommand& command);
    void dropQuietestClient();
    // Lets go of the client and closes its connection at once.
    void drop(QTcpSocket* socket);
    // Forgets the client: no more reading, the socket deleted later.
    void release(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    std::vector<Client> m_clients;
    quint64 m_activityCount = 0;
};
