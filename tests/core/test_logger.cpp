/*
 * Checks the prefix, message type and number of messages that the Logger calls send through Qt's
 * message system. A handler installed before each test appends what it receives to one shared
 * vector, and the test then reads that vector. The table-driven test runs each level through the
 * QString or the char pointer overload. A second test covers text the local encoding may be unable
 * to hold.
 */
#include "logger/logger.h"

#include <QtTest>

namespace {

struct Captured
{
    QtMsgType type;
    QString text;
    QByteArray category;
};
// Shared at file scope because a Qt message handler is a plain function pointer and can carry no
// state of its own.
QVector<Captured> captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The context only points at the category name, so its bytes are copied to outlast the call.
    captured.append({type, text, QByteArray(context.category)});
}

} // namespace

class LoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        captured.clear();
        qInstallMessageHandler(capture);
    }
    // A null handler puts Qt's default one back.
    void cleanup() { qInstallMessageHandler(nullptr); }

    void messages_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("pointer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("info") << 0 << false << "frame 12"
                              << "frame 12";
        QTest::newRow("warning") << 1 << false << "slow disk"
                                 << "[WARNING] slow disk";
        QTest::newRow("error") << 2 << false << "no audio"
                               << "[ERROR] no audio";
        QTest::newRow("empty info") << 0 << false << ""
                                    << "";
        QTest::newRow("empty warning keeps one blank") << 1 << false << ""
                                                       << "[WARNING] ";
        QTest::newRow("empty error keeps one blank") << 2 << false << ""
                                                     << "[ERROR] ";
        QTest::newRow("char pointer") << 2 << true << "from C"
                                      << "[ERROR] from C";
        QTest::newRow("null pointer is empty") << 1 << true << QString() << "[WARNING] ";
        QTest::newRow("null pointer info") << 0 << true << QString() << "";
        QTest::newRow("no quotes") << 0 << false << "say \"hi\""
                                   << "say \"hi\"";
    }

    void messages()
    {
        QFETCH(int, level);
        QFETCH(bool, pointer);
        QFETCH(QString, text);
        QFETCH(QString, expected);

        const QByteArray bytes = text.toLocal8Bit();
        // Only QString() is null, so those rows pass a null pointer; other rows point into bytes,
        // which must stay alive until the call ends.
        const char* raw = text.isNull() ? nullptr : bytes.constData();
        switch (level) {
        case 0:
            pointer ? Logger::displayInfo(raw) : Logger::displayInfo(text);
            break;
        case 1:
            pointer ? Logger::displayWarning(raw) : Logger::displayWarning(text);
            break;
        default:
            pointer ? Logger::displayError(raw) : Logger::displayError(text);
            break;
        }
        // A failed comparison returns from the test, so captured[0] is never read from an empty
        // vector.
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured[0].type, QtDebugMsg); // every level goes out as debug
        QCOMPARE(captured[0].category, QByteArray("default"));
        QCOMPARE(captured[0].text, expected);
    }

    void charactersOutsideTheLocalEncoding()
    {
        // Under the C locale the local 8-bit encoding cannot hold these; the call
        // must not fail and must still write one message.
        const QString text = QString::fromUtf8("\xe5\xb8\xa7 \xf0\x9f\x8e\xac");
        Logger::displayWarning(text);
        QCOMPARE(captured.size(), 1);
        QVERIFY(captured[0].text.startsWith(QStringLiteral("[WARNING] ")));
        // The expected text makes the same trip through the local encoding, so replaced characters
        // match under any locale.
        QCOMPARE(captured[0].text,
                 QStringLiteral("[WARNING] ") + QString::fromLocal8Bit(text.toLocal8Bit()));
    }
};

QTEST_APPLESS_MAIN(LoggerTest)
#include "test_logger.moc"
