// Where this fits: docs/architecture.md
#pragma once

#include "socketbatch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <vector>

class QTcpServer;
struct RemoteCommand;

// Where the player is, as a "status" line reports it. The window fills it in;
// the default is the answer with nothing loaded.
struct RemoteStatus
{
    enum class State
    {
        Playing,
        Paused,
        Stopped,
    };

    int frame = 0; // shown frame, from 1; 0 with nothing loaded
    int frameCount = 0;
    double fps = 0.0;
    State state = State::Stopped;
    double speed = 1.0;
    int rangeStart = 0; // playback range, frames from 1; 0 0 with nothing loaded
    int rangeEnd = 0;
    QString path;
};

// "playing", "paused" or "stopped".
QString remoteStateName(RemoteStatus::State state);
// The answer to "status", line feed included:
// status <frame> <frame-count> <fps> <state> <speed> <range-start> <range-end> "<path>"
QByteArray remoteStatusLine(const RemoteStatus& status);

// Remote control of the player: other applications (an animation package, a
// pipeline script) connect over TCP on the loopback address and send text
// commands, one per line. Each command becomes one of the signals below; the
// window connects them to its own slots.
//
// A connection is answered only once it asks: "status" gets one status line
// (from the status source the window sets), "notify on" subscribes it to the
// notices the window feeds in through the notify slots, and from then on a
// refused line gets `error "<why>"`. A connection that never asks gets no byte.
// Output never waits for a reader: a frame notice that finds the previous
// output still unsent replaces the frame notice held back, so a slow reader
// skips only frames that are past already, and other output beyond
// maxPendingOutput bytes unsent closes that connection with a warning.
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
    // Open clients served at once: room for a few dozen observers beside the
    // scripts that come and go.
    static constexpr int maxClients = 64;
    // Output a client may leave unread before its connection is closed.
    static constexpr qint64 maxPendingOutput = 1024 * 1024;
    // The system's send buffer for a connection that takes notices: a few
    // thousand frame notices, so that a reader that falls behind is soon
    // given the newest frame instead of old ones.
    static constexpr qint64 notifySendBufferSize = 32 * 1024;

    explicit TcpServer(QObject* parent = nullptr);
    ~TcpServer() override;

    // Starts listening on 127.0.0.1 at the tcpPort setting (AppSettings).
    // False when already listening or when the port cannot be bound.
    bool listen();

    bool isListening() const;
    quint16 serverPort() const; // 0 when not listening
    int connectionCount() const;

    // What "status" answers; without a source it answers as with nothing loaded.
    void setStatusSource(std::function<RemoteStatus()> source);

public slots:
    // Notices for the connections that asked for them. Frames from 1. A state
    // or range equal to the one announced last is not announced again; after
    // a load, the range and the frame are announced afresh.
    void notifyFrame(int frame);
    void notifyState(RemoteStatus::State state);
    void notifyLoaded(int frameCount, double fps, const QString& path);
    void notifyError(const QString& message);
    void notifyRange(int start, int end);

signals:
    // Something the user should see in the Console (a connection closed by the
    // server, for instance).
    void warning(const QString& message);

    // Frames and range values are 1-based frame numbers; -1 for a range value
    // the client did not give. frameRate: an image sequence's rate in frames
    // per second, 0 when the client did not give one.
    void fileChanged(const QString& file, int rangeStart, int rangeEnd, double frameRate = 0.0);
    void bookmarksFileChanged(const QString& file, int rangeStart, int rangeEnd);
    void frameChanged(int frame);
    void frameChangedRelative(int frame);
    void rangeStartChanged(int start);
    void rangeEndChanged(int end);
    // `sound "<path>" [offset-frames]`: the offset is 0 when not given.
    void soundChanged(const QString& file, int offsetFrames);

private slots:
    void createConnection();
    void breakConnection();
    void readData();
    void writeHeldFrame();

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        quint64 lastActivity = 0; // m_activityCount when it connected or last sent data
        bool reading = false;     // inside readLines(), guards against re-entry
        bool peerGone = false;    // disconnected while being read; released after
        bool answered = false;    // has sent "status" or "notify on": refusals are answered
        bool notify = false;      // receives notices
        int heldFrame = -1;       // newest frame notice, waiting for the socket to drain
    };

    Client* findClient(const QObject* socket);
    void readLines(QTcpSocket* socket);
    // False when the command ends the reading of this client ("exit").
    bool execute(QTcpSocket* socket, const RemoteCommand& command);
    // Writes a line that must arrive whole, after a held frame notice; closes
    // the connection instead when the unsent output would pass the bound.
    void send(QTcpSocket* socket, const QByteArray& line);
    void sendFrame(Client& client, int frame);
    // Sends to every client that asked for notices.
    void broadcast(const QByteArray& line);
    void dropQuietestClient();
    // Lets go of the client and closes its connection at once.
    void drop(QTcpSocket* socket);
    // Forgets the client: no more reading, the socket deleted later.
    void release(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    std::vector<Client> m_clients;
    quint64 m_activityCount = 0;
    std::function<RemoteStatus()> m_statusSource;
    // What the notices announced last, so that repeats are left out.
    int m_lastFrame = -1;
    RemoteStatus::State m_lastState = RemoteStatus::State::Stopped;
    int m_lastRangeStart = -1;
    int m_lastRangeEnd = -1;
    SocketBatch m_batch; // frame notices to every observer at once
};
