// The single-instance channel's reader against segments of random bytes: what
// another process (or a stale segment) leaves there must never crash the
// running player, deliver malformed arguments, or survive the poll.
#include "fuzzing.h"

#include "singleapplication.h"

#include <QSharedMemory>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString key = QStringLiteral("tavellaUniqueKey");
}

class ChannelFuzzTest : public QObject
{
    Q_OBJECT

private slots:
    void randomSegments()
    {
        auto* app = qobject_cast<SingleApplication*>(QCoreApplication::instance());
        QVERIFY(app);
        QVERIFY(!app->isRunning()); // this process owns the segment

        QSharedMemory writer;
        writer.setKey(key);
        QVERIFY2(writer.attach(), qPrintable(writer.errorString()));
        QCOMPARE(writer.size() >= SingleApplication::segmentSize, true);

        Fuzzer fuzzer(QStringLiteral("channel"));
        // Well-formed queues, then damaged ones: lengths running past the end,
        // records with NUL bytes inside, no terminating zero at all.
        QByteArray queue;
        for (const char* text : {"/clips/a.mov-_???_-10-_???_-20", "noargs", "/b.mkv"}) {
            queue += char(qstrlen(text));
            queue += text;
        }
        queue += '\0';
        fuzzer.addSeed(queue);
        fuzzer.addSeed(QByteArray(SingleApplication::segmentSize, char(0xff)));
        fuzzer.addSeed(QByteArray(1, char(250)) + QByteArray(300, 'x'));

        QSignalSpy delivered(app, &SingleApplication::messageAvailable);
        const long count = fuzzer.run([&](const QByteArray& bytes) {
            {
                if (!writer.lock()) {
                    return false;
                }
                auto* data = static_cast<char*>(writer.data());
                const int n = qMin(int(bytes.size()), SingleApplication::segmentSize);
                memcpy(data, bytes.constData(), size_t(n));
                // The rest of the segment keeps whatever the last input left,
                // as a real segment would.
                writer.unlock();
            }
            delivered.clear();
            app->checkForMessage();
            if (!writer.lock()) {
                return false;
            }
            const bool emptied = static_cast<const char*>(writer.data())[0] == 0;
            writer.unlock();
            if (!emptied || delivered.size() > 1) {
                return false;
            }
            if (delivered.size() == 1) {
                const QStringList arguments = delivered.first().first().toStringList();
                if (arguments.isEmpty()) {
                    return false;
                }
                for (const QString& argument : arguments) {
                    if (argument.isEmpty()) {
                        return false; // empty arguments are dropped
                    }
                }
            }
            return true;
        });
        QVERIFY2(count > 0,
                 qPrintable(QString::fromLatin1(fuzzer.failedInput().toPercentEncoding())));
        qInfo("%ld segments", count);
    }
};

int main(int argc, char* argv[])
{
    SingleApplication app(argc, argv, key);
    ChannelFuzzTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_channel.moc"
