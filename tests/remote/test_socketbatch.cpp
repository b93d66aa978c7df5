// The batch write of one line to many sockets: every socket gets the whole
// line once, a full or closed one takes what it can and never holds up or
// breaks the others.
#include "socketbatch.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

struct Pair
{
    int writer = -1;
    int reader = -1;
    Pair()
    {
        std::array<int, 2> fds{};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) == 0) {
            writer = fds[0];
            reader = fds[1];
            ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pair()
    {
        closeReader();
        if (writer >= 0)
            ::close(writer);
    }
    void closeReader()
    {
        if (reader >= 0)
            ::close(reader);
        reader = -1;
    }
    QByteArray readAll() const
    {
        QByteArray all;
        char buffer[65536];
        ssize_t got;
        while ((got = ::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            all.append(buffer, int(got));
        return all;
    }
    // Writes until the system takes no more; the bytes written.
    qint64 fill() const
    {
        const QByteArray block(4096, 'x');
        qint64 total = 0;
        ssize_t put;
        while ((put = ::send(writer, block.constData(), size_t(block.size()), MSG_DONTWAIT)) > 0)
            total += put;
        return total;
    }
};

} // namespace

class TestSocketBatch : public QObject
{
    Q_OBJECT
private slots:
    void everySocketGetsTheLineOnce_data();
    void everySocketGetsTheLineOnce();
    void fullAndClosedSocketsHoldUpNoOther();
};

void TestSocketBatch::everySocketGetsTheLineOnce_data()
{
    QTest::addColumn<int>("sockets");
    QTest::addColumn<int>("lines");
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("fifty, three lines") << 50 << 3;
    // More sockets than the batch takes at once.
    QTest::newRow("hundred") << 100 << 2;
}

void TestSocketBatch::everySocketGetsTheLineOnce()
{
    QFETCH(int, sockets);
    QFETCH(int, lines);
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<int> descriptors;
    for (int i = 0; i < sockets; ++i) {
        pairs.push_back(std::make_unique<Pair>());
        QVERIFY(pairs.back()->writer >= 0);
        descriptors.push_back(pairs.back()->writer);
    }
    SocketBatch batch;
    QByteArray expected;
    for (int n = 1; n <= lines; ++n) {
        const QByteArray line = "frame " + QByteArray::number(n) + '\n';
        expected += line;
        const std::vector<qint64> taken = batch.write(descriptors, line);
        QCOMPARE(taken, std::vector<qint64>(size_t(sockets), line.size()));
    }
    for (const auto& pair : pairs)
        QCOMPARE(pair->readAll(), expected);
}

void TestSocketBatch::fullAndClosedSocketsHoldUpNoOther()
{
    Pair before;
    Pair full;
    Pair closed;
    Pair after;
    QVERIFY(full.fill() > 0);
    closed.closeReader();
    SocketBatch batch;
    const QByteArray line("frame 7\n");
    const std::vector<qint64> taken =
        batch.write({before.writer, full.writer, closed.writer, after.writer}, line);
    // The closed one fails without a signal that would end the process.
    QCOMPARE(taken, (std::vector<qint64>{line.size(), 0, 0, line.size()}));
    QCOMPARE(before.readAll(), line);
    QCOMPARE(after.readAll(), line);
    const QByteArray drained = full.readAll();
    QVERIFY(!drained.contains("frame"));
}

QTEST_MAIN(TestSocketBatch)
#include "test_socketbatch.moc"
