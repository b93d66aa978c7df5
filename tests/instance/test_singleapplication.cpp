#include "singleapplication.h"

#include <QFileOpenEvent>
#include <QProcess>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

// The test process is itself the owner of the channel under ownKey; the
// process tests use keys of their own with the helper program.
static const QString ownKey = QStringLiteral("tavellaUniqueKey");

namespace {

QByteArray record(const QByteArray& text)
{
    return char(uchar(text.size())) + text;
}

// The raw queue as another process sees it: every byte up to and including the
// queue end. Empty when the queue is not well formed.
QByteArray rawQueue(const QString& key)
{
    QSharedMemory memory(key);
    if (!memory.attach(QSharedMemory::ReadOnly))
        return "<not attached>";
    memory.lock();
    const auto* data = static_cast<const uchar*>(memory.constData());
    const int size = memory.size();
    int pos = 0;
    while (pos < size && data[pos] != 0)
        pos += data[pos] + 1;
    QByteArray bytes;
    if (pos < size)
        bytes = QByteArray(reinterpret_cast<const char*>(data), pos + 1);
    memory.unlock();
    return bytes;
}

void fillSegment(const QString& key, char value)
{
    QSharedMemory memory(key);
    QVERIFY(memory.attach());
    memory.lock();
    std::memset(memory.data(), value, size_t(memory.size()));
    memory.unlock();
}

bool segmentExists(const QString& key)
{
    const QByteArray file = QFile::encodeName(QSharedMemory(key).nativeKey());
    const key_t ipcKey = ftok(file.constData(), 'Q');
    return ipcKey != -1 && shmget(ipcKey, 0, 0) != -1;
}

// One run of the helper program: a launch of the hand-over at start-up.
class Launch
{
public:
    Launch(const QString& key, const QStringList& arguments)
    {
        m_process.setProgram(QStringLiteral(SINGLEAPP_HELPER));
        m_process.setArguments(QStringList{key} + arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Waits for a line of output; true when it came.
    bool waitForLine(const QString& line, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_lines.contains(line)) {
            if (clock.elapsed() > timeoutMs)
                return false;
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning &&
                !m_process.canReadLine())
                return m_lines.contains(line);
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        }
        return true;
    }
    // Waits for the process to end by itself and returns its exit code (-1 if not).
    int waitForExit(int timeoutMs = 10000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_process.exitCode();
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    void crash()
    {
        m_process.kill(); // SIGKILL: no chance to detach from the segment
        m_process.waitForFinished(5000);
    }
    QStringList lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

class SingleApplicationTest : public QObject
{
    Q_OBJECT

private:
    SingleApplication* app() { return static_cast<SingleApplication*>(qApp); }

private slots:
    void init()
    {
        app()->checkForMessage(); // start every case from an empty queue
    }

    void ownsTheSegmentWhenFirst()
    {
        QVERIFY(!app()->isRunning());
        QCOMPARE(rawQueue(ownKey), QByteArray(1, '\0'));
        // Without force the owner does not send to itself.
        QVERIFY(!app()->sendMessage({"tavella", "clip.mov"}));
        QCOMPARE(rawQueue(ownKey), QByteArray(1, '\0'));
    }

    void queueLayoutAndOnlyTheLatestDelivered()
    {
        QSignalSpy spy(app(), &SingleApplication::messageAvailable);
        QVERIFY(app()->sendMessage({"tavella", "a.mov"}, true));
        QVERIFY(app()->sendMessage({"tavella", "clip.mov", "10", "20"}, true));
        QCOMPARE(rawQueue(ownKey),
                 record("a.mov") + record("clip.mov-_???_-10-_???_-20") + QByteArray(1, '\0'));

        app()->checkForMessage();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), (QStringList{"clip.mov", "10", "20"}));
        QCOMPARE(rawQueue(ownKey), QByteArray(1, '\0'));

        app()->checkForMessage(); // an empty queue emits nothing
        QCOMPARE(spy.count(), 1);
    }

    void arrivingArguments_data()
    {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("received");

        const QString accented =
            QStringLiteral("/tmp/r\u00e9sum\u00e9/\u30af\u30ea\u30c3\u30d7.mov");
        QTest::newRow("no arguments")
            << QStringList{"tavella"} << QByteArray("noargs") << QStringList{"noargs"};
        QTest::newRow("only an empty argument")
            << QStringList{"tavella", ""} << QByteArray("noargs") << QStringList{"noargs"};
        QTest::newRow("empty argument in the middle is dropped")
            << QStringList{"tavella", "clip.mov", "", "20"}
            << QByteArray("clip.mov-_???_--_???_-20") << QStringList{"clip.mov", "20"};
        QTest::newRow("argument holding the separator splits")
            << QStringList{"tavella", "a-_???_-b.mov"} << QByteArray("a-_???_-b.mov")
            << QStringList{"a", "b.mov"};
        QTest::newRow("separator is case-sensitive text")
            << QStringList{"tavella", "x-_???_-y", "-_???_-"}
            << QByteArray("x-_???_-y-_???_--_???_-") << QStringList{"x", "y"};
        QTest::newRow("non-ASCII path arrives whole")
            << QStringList{"tavella", accented, "3"} << (accented.toUtf8() + "-_???_-3")
            << QStringList{accented, "3"};
        QTest::newRow("255 bytes fit") << QStringList{"tavella", QString(255, 'p')}
                                       << QByteArray(255, 'p') << QStringList{QString(255, 'p')};
    }

    void arrivingArguments()
    {
        QFETCH(QStringList, sent);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, received);
        QSignalSpy spy(app(), &SingleApplication::messageAvailable);
        QVERIFY(app()->sendMessage(sent, true));
        // The length byte counts UTF-8 bytes, not characters.
        QCOMPARE(rawQueue(ownKey), record(text) + QByteArray(1, '\0'));
        app()->checkForMessage();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), received);
    }

    void overLongMessageIsRefusedAndQueueUntouched()
    {
        QVERIFY(app()->sendMessage({"tavella", "first.mov"}, true));
        const QByteArray before = rawQueue(ownKey);
        // 256 UTF-8 bytes, of which only 128 characters: the limit is in bytes.
        QVERIFY(!app()->sendMessage({"tavella", QString(128, QChar(0xe9))}, true));
        QVERIFY(!app()->sendMessage({"tavella", QString(300, 'x')}, true));
        QCOMPARE(rawQueue(ownKey), before);
    }

    void fullSegmentKeepsTheNewestAndStaysWellFormed()
    {
        QSignalSpy spy(app(), &SingleApplication::messageAvailable);
        QString last;
        for (int i = 0; i < 60; ++i) { // 60 x 201 bytes: three times the segment
            last = QStringLiteral("%1-").arg(i, 3, 10, QLatin1Char('0')) + QString(196, 'f');
            QVERIFY(app()->sendMessage({"tavella", last}, true));
            const QByteArray queue = rawQueue(ownKey);
            QVERIFY2(!queue.isEmpty() && queue.size() <= SingleApplication::segmentSize,
                     qPrintable(QStringLiteral("after message %1").arg(i)));
            QVERIFY(queue.endsWith(record(last.toUtf8()) + QByteArray(1, '\0')));
        }
        app()->checkForMessage();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{last});
    }

    void corruptSegmentIsReadSafelyAndRepaired_data()
    {
        QTest::addColumn<char>("fill");
        QTest::newRow("no queue end at all") << char(0xff);
        QTest::newRow("records of length 1 to the end") << char(0x01);
    }

    void corruptSegmentIsReadSafelyAndRepaired()
    {
        QFETCH(char, fill);
        fillSegment(ownKey, fill);
        app()->checkForMessage(); // must stay inside the segment
        QCOMPARE(rawQueue(ownKey), QByteArray(1, '\0'));

        fillSegment(ownKey, fill);
        QSignalSpy spy(app(), &SingleApplication::messageAvailable);
        QVERIFY(app()->sendMessage({"tavella", "after.mov"}, true));
        QCOMPARE(rawQueue(ownKey), record("after.mov") + QByteArray(1, '\0'));
        app()->checkForMessage();
        QCOMPARE(spy.last().at(0).toStringList(), QStringList{"after.mov"});
    }

    void fileOpenEventReachesOwnWindow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("short path") << QStringLiteral("/media/shots/clip.mov");
        QTest::newRow("path too long for the channel")
            << (QStringLiteral("/media/") + QString(300, 'd') + QStringLiteral("/clip.mov"));
    }

    void fileOpenEventReachesOwnWindow()
    {
        QFETCH(QString, path);
        QSignalSpy spy(app(), &SingleApplication::messageAvailable);
        QFileOpenEvent event(path);
        QVERIFY(QCoreApplication::sendEvent(app(), &event));
        // The polling timer (200 ms) or the direct hand-over delivers it.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 3000);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{path});
    }

    // Real processes on this test's private TMPDIR.

    void handOverBetweenProcesses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("arrives");
        QTest::newRow("file and range")
            << QStringList{"clip.mov", "10", "20"} << QStringLiteral("message clip.mov|10|20");
        QTest::newRow("no arguments") << QStringList{} << QStringLiteral("message noargs");
        const QString accented = QStringLiteral("/tmp/\u00e9t\u00e9 \u00fcber.mov");
        QTest::newRow("non-ASCII path")
            << QStringList{accented} << (QStringLiteral("message ") + accented);
    }

    void handOverBetweenProcesses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, arrives);
        const QString key = QStringLiteral("handOver-") + QTest::currentDataTag();
        Launch owner(key, {"first.mov"});
        QVERIFY(owner.waitForLine("role owner"));
        QVERIFY(owner.waitForLine("open first.mov"));

        Launch second(key, arguments);
        QCOMPARE(second.waitForExit(), 0);
        QVERIFY(second.lines().contains("role sender"));
        QVERIFY(second.lines().contains("sent 1"));
        QVERIFY(owner.waitForLine(arrives));
    }

    void overLongHandOverOpensInTheLaunchingProcess()
    {
        const QString key = QStringLiteral("overLong");
        Launch owner(key, {});
        QVERIFY(owner.waitForLine("role owner"));

        const QString deep = QStringLiteral("/shows/") + QString(280, 'n') + QStringLiteral(".mov");
        Launch second(key, {deep, "5"});
        QVERIFY(second.waitForLine("sent 0"));
        QVERIFY(second.waitForLine(QStringLiteral("open ") + deep + QStringLiteral("|5")));

        // The channel still works for the next launch.
        Launch third(key, {"short.mov"});
        QCOMPARE(third.waitForExit(), 0);
        QVERIFY(owner.waitForLine("message short.mov"));
        QVERIFY(!owner.lines().join('\n').contains(deep));
    }

    void smallerForeignSegmentIsNeverOverrun()
    {
        // A segment of another size under our key, held by someone who never
        // polls it: a record that does not fit is refused, nothing is written.
        // The segment's system key comes from the inode of a file named after
        // the key; with many tests making and removing files at once, an inode
        // can come back that another test's live segment was keyed on. Another
        // name then gives another file.
        QString key;
        QSharedMemory foreign;
        for (int attempt = 0; attempt < 5 && key.isEmpty(); ++attempt) {
            foreign.setKey(QStringLiteral("tiny%1").arg(attempt));
            if (foreign.create(16))
                key = foreign.key();
        }
        QVERIFY2(!key.isEmpty(), qPrintable(foreign.errorString()));
        foreign.lock();
        std::memset(foreign.data(), 0, 16);
        foreign.unlock();

        Launch launch(key, {"/clips/seventeen.mov"});
        QVERIFY(launch.waitForLine("role sender"));
        QVERIFY(launch.waitForLine("sent 0"));
        QVERIFY(launch.waitForLine("open /clips/seventeen.mov"));
        foreign.lock();
        const QByteArray bytes(static_cast<const char*>(foreign.constData()), 16);
        foreign.unlock();
        QCOMPARE(bytes, QByteArray(16, '\0'));
    }

    void launchAfterACrashedOwnerTakesOver()
    {
        const QString key = QStringLiteral("crashed");
        Launch owner(key, {"before.mov"});
        QVERIFY(owner.waitForLine("role owner"));
        // A launch whose hand-over failed keeps running on its own beside it.
        const QString deep = QString(300, 'd');
        Launch alone(key, {deep});
        QVERIFY(alone.waitForLine(QStringLiteral("open ") + deep));
        owner.crash();
        // The dead owner's segment is still there (looked up without attaching:
        // a last detach would remove it).
        QVERIFY(segmentExists(key));

        Launch next(key, {"after.mov"});
        QVERIFY(next.waitForLine("role owner"));
        QVERIFY(next.waitForLine("open after.mov"));
        // And it now receives the launches after it.
        Launch later(key, {"later.mov"});
        QCOMPARE(later.waitForExit(), 0);
        QVERIFY(next.waitForLine("message later.mov"));
    }

    void ownerThatNeverDrainsIsNotTrusted()
    {
        const QString key = QStringLiteral("frozen");
        Launch owner(key, {});
        QVERIFY(owner.waitForLine("role owner"));
        owner.signal(SIGSTOP); // alive and attached, but no longer polling

        Launch second(key, {"urgent.mov"});
        QVERIFY(second.waitForLine("sent 0", 15000));
        QVERIFY(second.waitForLine("open urgent.mov"));
        // The record was withdrawn: the frozen owner does not open it later too.
        QCOMPARE(rawQueue(key), QByteArray(1, '\0'));
        owner.signal(SIGCONT);
        QTest::qWait(3 * SingleApplication::pollIntervalMs);
        QVERIFY(!owner.waitForLine("message urgent.mov", 500));
    }
};

int main(int argc, char* argv[])
{
    SingleApplication app(argc, argv, ownKey);
    SingleApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_singleapplication.moc"
