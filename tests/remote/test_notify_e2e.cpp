// The answering side of the remote protocol on the real program: status and
// notices through real sockets while the window opens, seeks, sets the range
// and plays, a connection that never asks receiving nothing at all, and the
// command-line client (--send, --status).

#include "fixtures.h"
#include "playerprocess.h"
#include "soundserver.h"
#include "tools.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One connection and every line the player has written to it.
class Peer
{
public:
    explicit Peer(quint16 port)
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_socket.waitForConnected(5000);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray& lines)
    {
        m_socket.write(lines);
        while (m_socket.bytesToWrite() > 0 && m_socket.waitForBytesWritten(5000)) {
        }
    }

    // Waits for a line (from the first one not yet taken) that matches, and
    // takes the lines up to it. Empty when none came in time.
    QByteArray waitFor(const std::function<bool(const QByteArray&)>& matches, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_socket.canReadLine())
                m_lines << m_socket.readLine().trimmed();
            while (m_next < m_lines.size()) {
                const QByteArray& line = m_lines.at(m_next++);
                if (matches(line))
                    return line;
            }
            if (deadline.hasExpired())
                return {};
            m_socket.waitForReadyRead(50);
        }
    }
    QByteArray waitFor(const QByteArray& line, int timeoutMs = 20000)
    {
        return waitFor([&line](const QByteArray& l) { return l == line; }, timeoutMs);
    }
    QByteArray waitForPrefix(const QByteArray& prefix, int timeoutMs = 20000)
    {
        return waitFor([&prefix](const QByteArray& l) { return l.startsWith(prefix); }, timeoutMs);
    }
    // Waits until each of these lines has come, in any order.
    bool waitForAll(const QList<QByteArray>& wanted, int timeoutMs = 20000)
    {
        QList<QByteArray> seen;
        return !waitFor(
                    [&](const QByteArray& line) {
                        seen << line;
                        return std::all_of(wanted.begin(), wanted.end(),
                                           [&](const QByteArray& w) { return seen.contains(w); });
                    },
                    timeoutMs)
                    .isEmpty();
    }
    QByteArray status()
    {
        send("status\n");
        return waitForPrefix("status ");
    }
    // The lines taken by the last waits, from `from` on.
    QList<QByteArray> lines(int from = 0) const { return m_lines.mid(from, m_next - from); }
    int position() const { return m_next; }

    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QList<QByteArray> m_lines;
    int m_next = 0;
};

QByteArray quoted(const QString& path)
{
    return '"' + path.toUtf8() + '"';
}

} // namespace

class TestNotifyEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void answersStatusWithNothingLoaded();
    void followsTheWindowFrameByFrame();
    void reportsOpenFailuresAndRefusedLines();
    void sendsAndAsksFromTheCommandLine();
    void aSilentConnectionGotNothingAtAll();
    void saysWhenNoPlayerListens();

private:
    void pressKeys(const QString& keys);

    PrivateSoundServer m_sound;
    VirtualDisplay m_display;
    std::unique_ptr<PlayerProcess> m_player;
    // Open from the start to the end, sending old commands only.
    std::unique_ptr<Peer> m_silent;
};

void TestNotifyEndToEnd::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    QVERIFY2(m_sound.start(), qPrintable(m_sound.errorString()));
    QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
    m_player = std::make_unique<PlayerProcess>(m_display);
    m_player->setSettingsLines({"[playback]", "autoplay=false", "loop=false", "[preferences]",
                                "continuePlayingAfterSeek=false"});
    m_player->process().setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY2(m_player->start(), qPrintable(m_player->errorString()));
    QVERIFY2(m_player->waitForWindow() != 0, "the player window did not appear");
    m_silent = std::make_unique<Peer>(m_player->tcpPort());
    QVERIFY(m_silent->isConnected());
}

void TestNotifyEndToEnd::cleanupTestCase()
{
    m_silent.reset();
    if (m_player)
        m_player->close();
}

void TestNotifyEndToEnd::pressKeys(const QString& keys)
{
    QVERIFY(m_player->sendKeysToWindow(keys));
}

void TestNotifyEndToEnd::answersStatusWithNothingLoaded()
{
    Peer peer(m_player->tcpPort());
    QCOMPARE(peer.status(), QByteArray("status 0 0 0 stopped 1 0 0 \"\""));
}

void TestNotifyEndToEnd::followsTheWindowFrameByFrame()
{
    const Fixture& clip = fixture("h264_24.mp4");
    const QByteArray count = QByteArray::number(clip.frames);
    Peer observer(m_player->tcpPort());
    observer.send("notify on\n");
    QCOMPARE(observer.status(), QByteArray("status 0 0 0 stopped 1 0 0 \"\""));

    m_silent->send("file " + quoted(clip.path) + "\n");
    const int loadedAt = observer.position();
    QCOMPARE(observer.waitForPrefix("loaded "), "loaded " + count + " 24 " + quoted(clip.path));
    // Nothing before "loaded"; the range, the paused state and the first
    // frame after it, in whatever order the window settles them.
    const QList<QByteArray> wanted{"frame 1", "range 1 " + count, "state paused"};
    QVERIFY(observer.waitForAll(wanted));
    QList<QByteArray> settled = observer.lines(loadedAt + 1);
    std::sort(settled.begin(), settled.end());
    QCOMPARE(settled, wanted);
    QCOMPARE(observer.status(),
             "status 1 " + count + " 24 paused 1 1 " + count + " " + quoted(clip.path));

    // Seeks and range changes from another connection, as a script would.
    m_silent->send("frame 30\nrstart 10\nrend 40\n");
    // The range is set at once, the frame notice comes once the seek is done.
    QVERIFY(observer.waitForAll({"frame 30", "range 10 " + count, "range 10 40"}));
    m_silent->send("frameRelative 1\n");
    QVERIFY(!observer.waitFor("frame 10").isEmpty());
    QCOMPARE(observer.status(), "status 10 " + count + " 24 paused 1 10 40 " + quoted(clip.path));

    // Play to the end of the range: every frame notice comes in order, then
    // the window pauses on frame 40.
    const int playFrom = observer.position();
    pressKeys("space");
    QVERIFY(!observer.waitFor("state playing").isEmpty());
    QVERIFY(!observer.waitFor("state paused").isEmpty());
    QList<int> frames{10};
    for (const QByteArray& line : observer.lines(playFrom)) {
        if (line.startsWith("frame "))
            frames << line.mid(6).toInt();
        else
            QVERIFY2(line.startsWith("state "), line.constData());
    }
    // The window pauses on the first tick at or past the range end; a late
    // tick on a busy machine may be one frame on.
    QVERIFY2(frames.last() == 40 || frames.last() == 41,
             qPrintable(QString::number(frames.last())));
    QVERIFY(std::adjacent_find(frames.begin(), frames.end(), std::greater_equal<int>()) ==
            frames.end());
    // A loaded machine may skip a picture; most must come.
    QVERIFY2(frames.size() >= 20, qPrintable(QString::number(frames.size())));
    // The status names the frame the last notice named.
    QCOMPARE(observer.status(), "status " + QByteArray::number(frames.last()) + ' ' + count +
                                    " 24 paused 1 10 40 " + quoted(clip.path));

    // Off, the connection gets nothing more.
    observer.send("notify off\nframe 12\n");
    QVERIFY(observer.waitFor("frame 12", 2000).isEmpty());
}

void TestNotifyEndToEnd::reportsOpenFailuresAndRefusedLines()
{
    Peer observer(m_player->tcpPort());
    observer.send("notify on\n");
    QVERIFY(!observer.status().isEmpty()); // subscribed by now
    const QString missing = QStringLiteral("/nowhere/shot \"7\".mov");
    m_silent->send("file '" + missing.toUtf8() + "'\nframe abc\nfrme 2\n");
    QCOMPARE(observer.waitForPrefix("error "),
             QByteArray("error \"File not found: /nowhere/shot \\\"7\\\".mov\""));
    // A file that cannot be played, with the clip under review kept.
    QTemporaryDir dir;
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    m_silent->send("file " + quoted(notes.fileName()) + "\n");
    QCOMPARE(observer.waitForPrefix("error "), QByteArray("error \"Unsupported format: txt\""));
    // The silent connection's own refusals go nowhere; this one's come back.
    observer.send("frame abc\nnotify\n");
    QCOMPARE(observer.waitForPrefix("error "),
             QByteArray("error \"frame: not a frame number: abc\""));
    QCOMPARE(observer.waitForPrefix("error "), QByteArray("error \"notify takes on or off\""));
    // The clip under review stays, on the frame the last test left it.
    QVERIFY(observer.status().startsWith("status 12 "));
}

void TestNotifyEndToEnd::sendsAndAsksFromTheCommandLine()
{
    Peer observer(m_player->tcpPort());
    observer.send("notify on\n");
    QVERIFY(!observer.status().isEmpty());
    QByteArray out, err;
    QCOMPARE(m_player->launchAnother({"--send", "frame 20", "rend 30"}, &out, &err), 0);
    QCOMPARE(out, QByteArray());
    QCOMPARE(err, QByteArray());
    QVERIFY(observer.waitForAll({"frame 20", "range 10 30"}));

    QCOMPARE(m_player->launchAnother({"--status"}, &out, &err), 0);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^status 20 \\d+ 24 paused 1 10 30 \".*h264_24.mp4\"\n$"))
            .match(QString::fromUtf8(out))
            .hasMatch(),
        out.constData());
    QCOMPARE(err, QByteArray());

    // Refused lines are delivered too; the player's answer is passed on.
    QCOMPARE(m_player->launchAnother({"--send", "frme 3"}, &out, &err), 0);
    QCOMPARE(err, QByteArray("tavella: the player answered: error \"unknown command: frme\"\n"));
}

void TestNotifyEndToEnd::aSilentConnectionGotNothingAtAll()
{
    m_silent->send("exit\n");
    TAVELLA_WAIT_FOR(m_silent->socket().state() == QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(m_silent->socket().readAll(), QByteArray());
    m_silent.reset();
}

void TestNotifyEndToEnd::saysWhenNoPlayerListens()
{
    QCOMPARE(m_player->close(), 0);
    QByteArray out, err;
    for (const QStringList& arguments :
         {QStringList{"--status"}, QStringList{"--send", "frame 3"}}) {
        QCOMPARE(m_player->launchAnother(arguments, &out, &err), 1);
        QCOMPARE(out, QByteArray());
        QVERIFY2(err.startsWith("tavella: no player is listening on 127.0.0.1:" +
                                QByteArray::number(m_player->tcpPort())),
                 err.constData());
    }
}

QTEST_GUILESS_MAIN(TestNotifyEndToEnd)
#include "test_notify_e2e.moc"
