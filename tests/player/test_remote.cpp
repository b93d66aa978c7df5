// The window's side of the remote control's output bound: a client that asks
// for more answers than it reads is closed, the Console says so, and the
// others are served as before.
#include "playertestkit.h"
#include "tcpserver.h"

#include <QDir>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace playertest;

namespace {

// A client on a plain socket with a small receive buffer, so that what it
// does not read piles up in the player.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    bool send(const QByteArray& bytes) const
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Reads what is there without waiting; false once the player has closed.
    bool readAvailable(QByteArray& into) const
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                into.append(buffer, int(got));
            else
                return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

private:
    int m_fd = -1;
};

} // namespace

class TestRemote : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { writeSettings(); }
    void readerThatDoesNotReadIsClosedWithAConsoleNote();
};

void TestRemote::readerThatDoesNotReadIsClosedWithAConsoleNote()
{
    // A long path makes each status answer some 3 KB, so a few hundred
    // unread ones pass the bound.
    QTemporaryDir dir;
    QString folder = dir.path();
    for (int i = 0; i < 12; ++i)
        folder += QLatin1Char('/') + QString(250, QLatin1Char('a' + i));
    QVERIFY(QDir().mkpath(folder));
    const QString clip = folder + QStringLiteral("/clip.mp4");
    QVERIFY(QFile::copy(fixturePath("h264_24.mp4"), clip));

    auto player = makePlayer(clip);
    PLAYER_WAIT_READY(*player);
    const quint16 port = player->tcpServer()->serverPort();
    QVERIFY(port != 0);

    RawClient greedy(port);
    RawClient bystander(port);
    QVERIFY(greedy.connected() && bystander.connected());
    QByteArray requests = "notify on\n";
    for (int i = 0; i < 600; ++i)
        requests += "status\n";
    QVERIFY(greedy.send(requests));

    const QString note = QStringLiteral("WARNING: Remote control: a client left more than %1 bytes "
                                        "unread, connection closed")
                             .arg(TcpServer::maxPendingOutput);
    TAVELLA_WAIT_FOR(consoleText(*player).contains(note), 20000);
    QCOMPARE(consoleText(*player).count(note), 1);

    // The greedy client finds its connection closed once it reads what came.
    QByteArray received;
    TAVELLA_WAIT_FOR(!greedy.readAvailable(received), 10000);
    QVERIFY(received.startsWith("status "));
    QVERIFY(received.size() < 600 * 3000);

    // The other client is answered.
    QVERIFY(bystander.send("status\n"));
    QByteArray answer;
    TAVELLA_WAIT_FOR((bystander.readAvailable(answer), answer.endsWith('\n')), 10000);
    QVERIFY2(answer.startsWith("status 1 240 24 paused"), answer.constData());
    QVERIFY(answer.contains("/clip.mp4\""));
}

QTEST_MAIN(TestRemote)
#include "test_remote.moc"
