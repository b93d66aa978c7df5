// The TCP server on real loopback sockets, the port taken from a private
// settings file.

#include "appsettings.h"
#include "tcpserver.h"
#include "tools.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

class TestTcpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsCommandsOfOnePacketInOrderUntilExit();
    void waitsForTheLineFeedOfALineSplitOverPackets();
    void readsABurstFarLargerThanTheLineLimit();
    void carriesOutLinesSentJustBeforeClosing();
    void servesTheNextClientAfterOneLeavesMidLine();
    void servesOverlappingClientsEachOnItsOwn();
    void keepsOrderWhenAHandlerRunsAnEventLoop();
    void makesRoomByClosingTheQuietestClient();
    void makesRoomByClosingAnObserverLast();
    void isNotReachableBeyondLoopback();
    void closesItsClientsWhenDestroyed();

    void silentConnectionsGetNoByte_data();
    void silentConnectionsGetNoByte();
    void answersStatusAndRefusalsOnceAsked();
    void sendsNoticesInOrderWithoutRepeats();
    void aSlowReaderMissesOnlyFramesThatArePast();
    void closesAClientThatLeavesAMegabyteUnread();

    void closesAClientThatSendsAnEndlessLine();
    void survivesRandomBytes();
    void survivesThousandsOfConnectionsInARow();

private:
    std::unique_ptr<QTcpSocket> connectClient();
    // Sends and waits until the data has left the client.
    static void send(QTcpSocket& client, const QByteArray& data);
    static void expectNothingWrittenBack(QTcpSocket& client);
    // Reads lines until `count` have come (or the time is up).
    static QList<QByteArray> readLines(QTcpSocket& client, int count, int timeoutMs = 5000);
    // A client that takes almost nothing off the wire until told to.
    std::unique_ptr<QTcpSocket> connectSlowReader();

    std::unique_ptr<TcpServer> m_server;
    quint16 m_port = 0;
    QStringList m_events; // one text per signal, in the order they came
};

void TestTcpServer::initTestCase()
{
    m_port = freeTcpPort();
    QVERIFY(m_port != 0);
    QVERIFY(writeSettingsFile({}, m_port));
    AppSettings::load();
    QCOMPARE(AppSettings::tcpPort, int(m_port));

    m_server = std::make_unique<TcpServer>();
    QVERIFY(m_server->listen());
    QCOMPARE(m_server->serverPort(), m_port);
    QVERIFY(!m_server->listen()); // already listening

    // A second server cannot take the same port and says so.
    TcpServer other;
    QVERIFY(!other.listen());
    QVERIFY(!other.isListening());

    TcpServer* s = m_server.get();
    connect(s, &TcpServer::fileChanged, this, [this](const QString& f, int a, int b) {
        m_events << QStringLiteral("file[%1] %2 %3").arg(f).arg(a).arg(b);
    });
    connect(s, &TcpServer::bookmarksFileChanged, this, [this](const QString& f, int a, int b) {
        m_events << QStringLiteral("bookmarks[%1] %2 %3").arg(f).arg(a).arg(b);
    });
    connect(s, &TcpServer::frameChanged, this,
            [this](int f) { m_events << QStringLiteral("frame %1").arg(f); });
    connect(s, &TcpServer::frameChangedRelative, this,
            [this](int f) { m_events << QStringLiteral("frameRelative %1").arg(f); });
    connect(s, &TcpServer::rangeStartChanged, this,
            [this](int f) { m_events << QStringLiteral("rstart %1").arg(f); });
    connect(s, &TcpServer::rangeEndChanged, this,
            [this](int f) { m_events << QStringLiteral("rend %1").arg(f); });
}

void TestTcpServer::init()
{
    m_events.clear();
}

void TestTcpServer::cleanup()
{
    // Every test closes its clients; the server must let go of all of them.
    TAVELLA_WAIT_FOR(m_server->connectionCount() == 0, 10000);
    QVERIFY(m_server->isListening());
}

std::unique_ptr<QTcpSocket> TestTcpServer::connectClient()
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    if (!client->waitForConnected(5000))
        qWarning("connection failed: %s", qPrintable(client->errorString()));
    return client;
}

void TestTcpServer::send(QTcpSocket& client, const QByteArray& data)
{
    client.write(data);
    while (client.bytesToWrite() > 0 && client.waitForBytesWritten(5000)) {
    }
}

void TestTcpServer::expectNothingWrittenBack(QTcpSocket& client)
{
    QTest::qWait(100);
    QCOMPARE(client.bytesAvailable(), qint64(0));
}

QList<QByteArray> TestTcpServer::readLines(QTcpSocket& client, int count, int timeoutMs)
{
    QList<QByteArray> lines;
    QDeadlineTimer deadline(timeoutMs);
    while (lines.size() < count && !deadline.hasExpired()) {
        while (lines.size() < count && client.canReadLine())
            lines << client.readLine();
        if (lines.size() < count)
            QTest::qWait(5);
    }
    return lines;
}

std::unique_ptr<QTcpSocket> TestTcpServer::connectSlowReader()
{
    auto client = connectClient();
    // Qt stops taking data from the system when its buffer holds this much,
    // and the system's own receive buffer is made small, so the server side
    // fills up soon.
    client->setReadBufferSize(1024);
    client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    return client;
}

void TestTcpServer::runsCommandsOfOnePacketInOrderUntilExit()
{
    auto client = connectClient();
    send(*client, "frame 1\nrstart 2\nrend 9\nfile \"/tmp/a b.mp4\" 3 4\n"
                  "frameRelative 2\nfile /tmp/r.bmk\nexit\nframe 99\n");
    TAVELLA_WAIT_FOR(client->state() == QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(m_events, QStringList({"frame 1", "rstart 2", "rend 9", "file[/tmp/a b.mp4] 3 4",
                                    "frameRelative 2", "bookmarks[/tmp/r.bmk] -1 -1"}));
    QCOMPARE(client->bytesAvailable(), qint64(0));
}

void TestTcpServer::waitsForTheLineFeedOfALineSplitOverPackets()
{
    auto client = connectClient();
    send(*client, "fra");
    QTest::qWait(150);
    send(*client, "me 7");
    QTest::qWait(150);
    QCOMPARE(m_events, QStringList());
    send(*client, "\nframe 8\r\nrst");
    TAVELLA_WAIT_FOR(m_events.size() == 2, 5000);
    send(*client, "art 3\n");
    TAVELLA_WAIT_FOR(m_events.size() == 3, 5000);
    QCOMPARE(m_events, QStringList({"frame 7", "frame 8", "rstart 3"}));
    expectNothingWrittenBack(*client);
}

// The read buffer is capped at the line limit; a stream of short lines that is
// much longer must still flow through whole and in order.
void TestTcpServer::readsABurstFarLargerThanTheLineLimit()
{
    const int lines = 30000;
    QByteArray burst;
    QStringList expected;
    for (int i = 1; i <= lines; ++i) {
        burst += "frame " + QByteArray::number(i) + '\n';
        expected << QStringLiteral("frame %1").arg(i);
    }
    QVERIFY(burst.size() > 3 * TcpServer::maxLineLength);
    auto client = connectClient();
    client->write(burst);
    TAVELLA_WAIT_FOR(m_events.size() == lines, 20000);
    QCOMPARE(m_events, expected);
}

void TestTcpServer::carriesOutLinesSentJustBeforeClosing()
{
    auto client = connectClient();
    client->write("frame 3\nframe 4\n");
    client->disconnectFromHost(); // sends what is buffered, then closes
    TAVELLA_WAIT_FOR(m_events.size() == 2, 5000);
    QCOMPARE(m_events, QStringList({"frame 3", "frame 4"}));
}

void TestTcpServer::servesTheNextClientAfterOneLeavesMidLine()
{
    {
        auto client = connectClient();
        send(*client, "frame 5");
        TAVELLA_WAIT_FOR(m_server->connectionCount() == 1, 5000);
        client->abort();
    }
    TAVELLA_WAIT_FOR(m_server->connectionCount() == 0, 5000);
    auto next = connectClient();
    send(*next, "frame 6\n");
    TAVELLA_WAIT_FOR(!m_events.isEmpty(), 5000);
    // The unfinished line of the first client is dropped, not glued to the next.
    QCOMPARE(m_events, QStringList({"frame 6"}));
}

// A new client does not cut off one that is already connected: both are read,
// each line as it comes, and "exit" ends only the client that sent it.
void TestTcpServer::servesOverlappingClientsEachOnItsOwn()
{
    auto first = connectClient();
    send(*first, "frame 1\nfra");
    TAVELLA_WAIT_FOR(m_events.size() == 1, 5000);
    auto second = connectClient();
    send(*second, "frame 2\n");
    TAVELLA_WAIT_FOR(m_events.size() == 2, 5000);
    send(*first, "me 3\n");
    TAVELLA_WAIT_FOR(m_events.size() == 3, 5000);
    send(*second, "exit\nframe 98\n");
    TAVELLA_WAIT_FOR(second->state() == QAbstractSocket::UnconnectedState, 5000);
    send(*first, "frame 4\n");
    TAVELLA_WAIT_FOR(m_events.size() == 4, 5000);
    QCOMPARE(m_events, QStringList({"frame 1", "frame 2", "frame 3", "frame 4"}));
    QCOMPARE(m_server->connectionCount(), 1);
    expectNothingWrittenBack(*first);
}

// The window may run a nested event loop inside a slot (a message box). Data
// and the disconnection of the same client that arrive meanwhile must neither
// reorder the lines nor free the socket under the reader.
void TestTcpServer::keepsOrderWhenAHandlerRunsAnEventLoop()
{
    auto client = connectClient();
    QTcpSocket* raw = client.get();
    const QMetaObject::Connection nested =
        connect(m_server.get(), &TcpServer::frameChanged, this, [raw](int frame) {
            if (frame == 1)
                send(*raw, "frame 3\nframe 4\n");
            if (frame == 3)
                raw->disconnectFromHost();
            if (frame == 1 || frame == 3)
                QTest::qWait(300); // runs the event loop, deferred deletions included
        });
    send(*client, "frame 1\nframe 2\n");
    TAVELLA_WAIT_FOR(m_events.size() == 4, 5000);
    disconnect(nested);
    QCOMPARE(m_events, QStringList({"frame 1", "frame 2", "frame 3", "frame 4"}));
}

// Beyond the limit, each newcomer closes the client that has been silent
// longest; one that keeps talking stays.
void TestTcpServer::makesRoomByClosingTheQuietestClient()
{
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < TcpServer::maxClients; ++i) {
        clients.push_back(connectClient());
        // Accepted as they come: more than the listen backlog are made here.
        QCoreApplication::processEvents();
    }
    TAVELLA_WAIT_FOR(m_server->connectionCount() == TcpServer::maxClients, 10000);
    send(*clients[1], "frame 1\n");
    TAVELLA_WAIT_FOR(m_events.size() == 1, 5000);

    // Client 1 spoke last, so the newcomers close 0, then 2, then 3.
    const QList<int> quietest{0, 2, 3};
    for (int victim : quietest) {
        clients.push_back(connectClient());
        // One at a time, so that the order of arrival is known.
        TAVELLA_WAIT_FOR(clients[victim]->state() == QAbstractSocket::UnconnectedState, 5000);
    }
    QCOMPARE(m_server->connectionCount(), TcpServer::maxClients);
    QList<int> closed;
    for (int i = 0; i < int(clients.size()); ++i) {
        if (clients[i]->state() == QAbstractSocket::UnconnectedState)
            closed << i;
    }
    QCOMPARE(closed, quietest);

    send(*clients[1], "frame 2\n");
    send(*clients.back(), "frame 3\n");
    TAVELLA_WAIT_FOR(m_events.size() == 3, 5000);
    QCOMPARE(m_events, QStringList({"frame 1", "frame 2", "frame 3"}));
}

// Observers only read, so they are always the quietest; a newcomer closes a
// silent script connection instead, and an observer only when all observe.
void TestTcpServer::makesRoomByClosingAnObserverLast()
{
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    clients.push_back(connectClient());
    send(*clients[0], "notify on\nstatus\n");
    QCOMPARE(readLines(*clients[0], 1).size(), 1);
    for (int i = 1; i < TcpServer::maxClients; ++i) {
        clients.push_back(connectClient());
        QCoreApplication::processEvents();
    }
    TAVELLA_WAIT_FOR(m_server->connectionCount() == TcpServer::maxClients, 10000);
    clients.push_back(connectClient());
    TAVELLA_WAIT_FOR(clients[1]->state() == QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(clients[0]->state(), QAbstractSocket::ConnectedState);
    m_server->notifyFrame(4321);
    QCOMPARE(readLines(*clients[0], 1), QList<QByteArray>({"frame 4321\n"}));
}

void TestTcpServer::isNotReachableBeyondLoopback()
{
    QList<QHostAddress> targets{QHostAddress(QHostAddress::LocalHostIPv6)};
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            targets << address;
    }
    if (targets.size() == 1)
        qInfo("no non-loopback IPv4 address on this machine; only ::1 is tried");
    for (const QHostAddress& address : targets) {
        QTcpSocket client;
        client.connectToHost(address, m_port);
        QVERIFY2(!client.waitForConnected(3000), qPrintable(address.toString()));
    }
    QCOMPARE(m_server->connectionCount(), 0);
}

// The window goes away with clients still connected, one of them in the
// middle of a line.
void TestTcpServer::closesItsClientsWhenDestroyed()
{
    const int mainPort = AppSettings::tcpPort;
    AppSettings::tcpPort = freeTcpPort();
    auto server = std::make_unique<TcpServer>();
    QVERIFY(server->listen());
    AppSettings::tcpPort = mainPort;
    int frames = 0;
    connect(server.get(), &TcpServer::frameChanged, this, [&frames] { ++frames; });

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), server->serverPort());
        QVERIFY(clients.back()->waitForConnected(5000));
    }
    send(*clients[0], "frame 1\nframe");
    TAVELLA_WAIT_FOR(server->connectionCount() == 3 && frames == 1, 5000);
    server.reset();
    for (const auto& client : clients)
        TAVELLA_WAIT_FOR(client->state() == QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(frames, 1);
}

// Every line a peer of the old one-way protocol may send, valid or not: the
// connection that sends it, then "exit", is closed without a byte written.
void TestTcpServer::silentConnectionsGetNoByte_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("file") << QByteArray("file \"/tmp/a b.mp4\" 10 250\n");
    QTest::newRow("file of bookmarks") << QByteArray("file '/tmp/r.bmk' 1 2\n");
    QTest::newRow("file without path") << QByteArray("file\n");
    QTest::newRow("frame") << QByteArray("frame 12.9\n");
    QTest::newRow("frame unreadable") << QByteArray("frame abc\n");
    QTest::newRow("frame without number") << QByteArray("frame\n");
    QTest::newRow("frameRelative") << QByteArray("frameRelative -3\n");
    QTest::newRow("rstart") << QByteArray("rstart 12\n");
    QTest::newRow("rstart not whole") << QByteArray("rstart 12.5\n");
    QTest::newRow("rend") << QByteArray("rend 40\r\n");
    QTest::newRow("rend beyond int") << QByteArray("rend 99999999999\n");
    QTest::newRow("unknown command") << QByteArray("play 3\n");
    QTest::newRow("empty and blank lines") << QByteArray("\n   \n\r\n");
    QTest::newRow("NUL inside") << QByteArray("frame 7\0 x\n", 11);
    QTest::newRow("notify off does not ask") << QByteArray("notify off\n");
    QTest::newRow("notify with a bad mode") << QByteArray("notify maybe\n");
    QTest::newRow("all of them at once")
        << QByteArray("file /tmp/a.mp4\nframe 3\nframeRelative 2\nrstart 1\nrend 9\n"
                      "frame x\nbogus\nnotify off\nnotify\n\n");
}

void TestTcpServer::silentConnectionsGetNoByte()
{
    QFETCH(QByteArray, lines);
    // A subscriber beside it gets the notices; the silent one must not.
    auto observer = connectClient();
    send(*observer, "notify on\nstatus\n");
    QCOMPARE(readLines(*observer, 1).size(), 1);

    auto client = connectClient();
    send(*client, lines + "exit\n");
    // Values new to the server each round, as it leaves out repeats.
    static int round = 0;
    ++round;
    m_server->notifyFrame(1000 + round);
    m_server->notifyState(RemoteStatus::State::Playing);
    m_server->notifyRange(round, round + 1);
    m_server->notifyError(QStringLiteral("nope"));
    TAVELLA_WAIT_FOR(client->state() == QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(client->readAll(), QByteArray());
    QCOMPARE(readLines(*observer, 4),
             QList<QByteArray>(
                 {"frame " + QByteArray::number(1000 + round) + '\n', "state playing\n",
                  "range " + QByteArray::number(round) + ' ' + QByteArray::number(round + 1) + '\n',
                  "error \"nope\"\n"}));
    m_server->notifyState(RemoteStatus::State::Stopped);
    QCOMPARE(readLines(*observer, 1), QList<QByteArray>({"state stopped\n"}));
}

void TestTcpServer::answersStatusAndRefusalsOnceAsked()
{
    QCOMPARE(remoteStatusLine(RemoteStatus()), QByteArray("status 0 0 0 stopped 1 0 0 \"\"\n"));
    RemoteStatus status;
    status.frame = 17;
    status.frameCount = 240;
    status.fps = 24000.0 / 1001.0;
    status.state = RemoteStatus::State::Playing;
    status.speed = 0.5;
    status.rangeStart = 10;
    status.rangeEnd = 200;
    status.path = QString::fromUtf8("/clips/\"quoted\" \\ café.mov");
    QCOMPARE(remoteStatusLine(status),
             QByteArray("status 17 240 23.976 playing 0.5 10 200 "
                        "\"/clips/\\\"quoted\\\" \\\\ caf\xc3\xa9.mov\"\n"));

    auto client = connectClient();
    // Before asking, a refused line is passed over in silence.
    send(*client, "frme 3\nstatus\n");
    QCOMPARE(readLines(*client, 1), QList<QByteArray>({"status 0 0 0 stopped 1 0 0 \"\"\n"}));

    int asked = 0;
    m_server->setStatusSource([&] {
        ++asked;
        return status;
    });
    send(*client, "frame \"x\\y\"\nstatus\nframe 5\nfrme\nnotify sideways\n");
    QCOMPARE(readLines(*client, 4),
             QList<QByteArray>({"error \"frame: not a frame number: x\\\\y\"\n",
                                remoteStatusLine(status), "error \"unknown command: frme\"\n",
                                "error \"notify takes on or off\"\n"}));
    m_server->setStatusSource({});
    QCOMPARE(asked, 1);
    QCOMPARE(m_events, QStringList({"frame 5"}));
    expectNothingWrittenBack(*client);
}

void TestTcpServer::sendsNoticesInOrderWithoutRepeats()
{
    auto client = connectClient();
    send(*client, "notify on\n");
    TAVELLA_WAIT_FOR(m_server->connectionCount() == 1, 5000);
    QTest::qWait(50); // the line is read

    m_server->notifyLoaded(48, 24.0, QStringLiteral("/clips/a \"b\".mp4"));
    m_server->notifyRange(1, 48);
    m_server->notifyState(RemoteStatus::State::Paused);
    m_server->notifyFrame(1);
    m_server->notifyFrame(1);                           // a repeat
    m_server->notifyState(RemoteStatus::State::Paused); // a repeat
    m_server->notifyRange(1, 48);                       // a repeat
    m_server->notifyFrame(2);
    m_server->notifyError(QStringLiteral("Unsupported format: txt"));
    // A new clip announces its range and first frame even when they match.
    m_server->notifyLoaded(48, 25.0, QStringLiteral("/clips/c.mov"));
    m_server->notifyRange(1, 48);
    m_server->notifyFrame(2);
    QCOMPARE(readLines(*client, 9),
             QList<QByteArray>({"loaded 48 24 \"/clips/a \\\"b\\\".mp4\"\n", "range 1 48\n",
                                "state paused\n", "frame 1\n", "frame 2\n",
                                "error \"Unsupported format: txt\"\n",
                                "loaded 48 25 \"/clips/c.mov\"\n", "range 1 48\n", "frame 2\n"}));

    send(*client, "notify off\n");
    QTest::qWait(50);
    m_server->notifyFrame(3);
    m_server->notifyState(RemoteStatus::State::Playing);
    expectNothingWrittenBack(*client);
    m_server->notifyState(RemoteStatus::State::Stopped);
}

// While the reader does not keep up, frame notices are replaced by the newest
// one instead of piling up, and every other notice still comes, in its place
// after the frame announced before it.
void TestTcpServer::aSlowReaderMissesOnlyFramesThatArePast()
{
    auto client = connectSlowReader();
    send(*client, "notify on\n");
    TAVELLA_WAIT_FOR(m_server->connectionCount() == 1, 5000);
    QTest::qWait(50);

    const int frames = 400000;
    QList<int> stateAfter; // the frame notified just before each state change
    bool playing = false;
    for (int frame = 1; frame <= frames; ++frame) {
        m_server->notifyFrame(frame);
        if (frame % 50000 == 0) {
            playing = !playing;
            m_server->notifyState(playing ? RemoteStatus::State::Playing
                                          : RemoteStatus::State::Paused);
            stateAfter << frame;
        }
        if (frame % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QCOMPARE(m_server->connectionCount(), 1); // not closed: frames never pile up

    client->setReadBufferSize(0);
    QList<int> seen;
    QList<int> before; // the frame seen last when each state line came
    QDeadlineTimer deadline(20000);
    while ((seen.isEmpty() || seen.last() != frames || before.size() < stateAfter.size()) &&
           !deadline.hasExpired()) {
        if (!client->canReadLine()) {
            QTest::qWait(2); // the server's side needs the event loop to drain
            continue;
        }
        const QByteArray line = client->readLine().trimmed();
        if (line.startsWith("frame "))
            seen << line.mid(6).toInt();
        else if (line.startsWith("state "))
            before << (seen.isEmpty() ? 0 : seen.last());
        else
            QFAIL(line.constData());
    }
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), frames);
    QVERIFY2(seen.size() < frames / 2, qPrintable(QString::number(seen.size())));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QVERIFY(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    QCOMPARE(before, stateAfter);
    m_server->notifyState(RemoteStatus::State::Stopped);
}

// Answers that must arrive whole (here: status lines with a long path) and
// are never read fill the bound: that client is closed, with a warning, and
// the others are served on.
void TestTcpServer::closesAClientThatLeavesAMegabyteUnread()
{
    RemoteStatus status;
    status.path = QLatin1Char('/') + QString(8000, QLatin1Char('p'));
    m_server->setStatusSource([&status] { return status; });
    QStringList warnings;
    const QMetaObject::Connection noted = connect(m_server.get(), &TcpServer::warning, this,
                                                  [&](const QString& m) { warnings << m; });
    auto bystander = connectClient();
    send(*bystander, "notify on\n");

    auto hog = connectSlowReader();
    QByteArray asks;
    for (int i = 0; i < 4000; ++i) // 32 MB of answers
        asks += "status\n";
    hog->write(asks);
    TAVELLA_WAIT_FOR(!warnings.isEmpty(), 20000);
    QCOMPARE(warnings.size(), 1);
    // Only the bystander is left.
    QCOMPARE(m_server->connectionCount(), 1);
    hog->abort();
    QVERIFY2(warnings.first().contains(QLatin1String("unread")), qPrintable(warnings.first()));

    m_server->notifyFrame(77);
    QCOMPARE(readLines(*bystander, 1), QList<QByteArray>({"frame 77\n"}));
    disconnect(noted);
    m_server->setStatusSource({});
}

void TestTcpServer::closesAClientThatSendsAnEndlessLine()
{
    auto bystander = connectClient();
    auto flooder = connectClient();
    flooder->write(QByteArray(10 * 1024 * 1024, 'a'));
    TAVELLA_WAIT_FOR(flooder->state() == QAbstractSocket::UnconnectedState, 20000);
    send(*bystander, "frame 11\n");
    TAVELLA_WAIT_FOR(m_events == QStringList({"frame 11"}), 5000);

    // A line just under the limit is still read.
    auto longLine = connectClient();
    QByteArray line = "file /" + QByteArray(TcpServer::maxLineLength - 20, 'p') + ".mp4\n";
    send(*longLine, line);
    TAVELLA_WAIT_FOR(m_events.size() == 2, 5000);
    QVERIFY(m_events.last().startsWith("file[/ppp"));
}

void TestTcpServer::survivesRandomBytes()
{
    QRandomGenerator random(17171);
    for (int round = 0; round < 4; ++round) {
        auto client = connectClient();
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        client->write(bytes);
        client->disconnectFromHost();
        TAVELLA_WAIT_FOR(m_server->connectionCount() == 0, 10000);
    }
    auto fresh = connectClient();
    send(*fresh, "frame 12\n");
    TAVELLA_WAIT_FOR(!m_events.isEmpty() && m_events.last() == "frame 12", 5000);
}

void TestTcpServer::survivesThousandsOfConnectionsInARow()
{
    const int connections = 2000;
    for (int i = 0; i < connections; ++i) {
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        QVERIFY2(client.waitForConnected(5000), qPrintable(client.errorString()));
        if (i % 2 == 0)
            client.write("rend 5\n");
        client.disconnectFromHost();
        if (client.state() != QAbstractSocket::UnconnectedState)
            client.waitForDisconnected(1000);
        QCoreApplication::processEvents();
    }
    // Every short-lived client's command was carried out.
    TAVELLA_WAIT_FOR(m_events.size() == connections / 2, 20000);
    TAVELLA_WAIT_FOR(m_server->connectionCount() == 0, 10000);
    auto fresh = connectClient();
    send(*fresh, "frame 13\n");
    TAVELLA_WAIT_FOR(m_events.last() == "frame 13", 5000);
}

QTEST_GUILESS_MAIN(TestTcpServer)
#include "test_tcpserver.moc"
