// The reviewer's marks on the real program under a virtual X server: marks
// made with keys survive a clip opened over TCP (in a recovery file), a close
// asks Save / Discard / Cancel and each answer does what it says, and a
// termination signal closes cleanly with the marks kept.
#include "bookmarkstore.h"
#include "fixtures.h"
#include "playerprocess.h"
#include "tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <csignal>

class TestReviewWorkEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tcpOpenKeepsMarksInARecoveryFile();
    void closeAsksAndEachAnswerHolds();
    void terminationSignalClosesCleanly();

private:
    QString tool(const QStringList& args);
    void press(PlayerProcess& player, const QString& key);
    // Asks the window to close (again, should the key go astray) until the
    // question box is up, then presses a key in it.
    bool closeAndAnswer(PlayerProcess& player, const QString& key);
    // Presses the key in the question box until the box has gone.
    bool answer(const QString& box, const QString& key);
    static QStringList recoveryFiles(PlayerProcess& player, const QString& clip);

    VirtualDisplay m_display;
};

void TestReviewWorkEndToEnd::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
}

QString TestReviewWorkEndToEnd::tool(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.display());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), args);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

void TestReviewWorkEndToEnd::press(PlayerProcess& player, const QString& key)
{
    const QString id = QString::number(player.waitForWindow());
    tool({"windowfocus", "--sync", id, "key", "--window", id, key});
    QThread::msleep(200);
}

bool TestReviewWorkEndToEnd::answer(const QString& box, const QString& key)
{
    // A box can be on screen before it takes keys (a loaded machine maps it
    // first and focuses it later): the key goes again until the box is gone.
    for (int attempt = 0; attempt < 5; ++attempt) {
        tool({"windowfocus", "--sync", box});
        tool({"key", "--window", box, key});
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired()) {
            if (!tool({"search", "--onlyvisible", "--name", "^Unsaved Bookmarks$"}).contains(box))
                return true;
            QThread::msleep(100);
        }
    }
    return false;
}

bool TestReviewWorkEndToEnd::closeAndAnswer(PlayerProcess& player, const QString& key)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        press(player, "ctrl+q");
        QDeadlineTimer deadline(4000);
        while (!deadline.hasExpired()) {
            const QString id =
                tool({"search", "--name", "^Unsaved Bookmarks$"}).section('\n', 0, 0);
            if (!id.isEmpty())
                return answer(id, key);
            QThread::msleep(100);
        }
    }
    return false;
}

QStringList TestReviewWorkEndToEnd::recoveryFiles(PlayerProcess& player, const QString& clip)
{
    return QDir(player.homeDirectory() + "/.quellmark/bookmarks")
        .entryList({QFileInfo(clip).completeBaseName() + " *.bmk"}, QDir::Files);
}

void TestReviewWorkEndToEnd::tcpOpenKeepsMarksInARecoveryFile()
{
    const Fixture& clip = fixture("h264_24.mp4");
    const Fixture& other = fixture("vp8_30.webm");
    PlayerProcess player(m_display);
    QVERIFY2(player.start({clip.path}), qPrintable(player.errorString()));
    QVERIFY(player.waitForTitle(clip.name + " -- Frame 1"));
    press(player, "f");
    press(player, "Right");
    press(player, "Right");
    QVERIFY(player.waitForTitle(clip.name + " -- Frame 3"));
    press(player, "f");

    QVERIFY(player.sendLines({QStringLiteral("file \"%1\"").arg(other.path)}));
    QVERIFY2(player.waitForTitle(other.name + " -- Frame 1"), qPrintable(player.windowTitle()));
    const QStringList kept = recoveryFiles(player, clip.path);
    QCOMPARE(kept.size(), 1);
    BookmarkStore store;
    store.load(QFileInfo(player.homeDirectory() + "/.quellmark/bookmarks/" + kept.first()));
    QCOMPARE(store.mediaPath(), clip.path);
    QCOMPARE(store.frameBookmarks().keys(), (QList<int>{1, 3}));
    // A second launch that hands its file over cleanly says nothing about the
    // port the running player holds.
    QByteArray output, errors;
    QCOMPARE(player.launchAnother({clip.path}, &output, &errors), 0);
    QVERIFY2(!errors.contains("Remote control unavailable"), errors.constData());
    QVERIFY2(!output.contains("Remote control unavailable"), output.constData());
    QVERIFY2(player.waitForTitle(clip.name + " -- Frame 1"), qPrintable(player.windowTitle()));
    // Nothing was left to ask about.
    QCOMPARE(player.close(), 0);
}

void TestReviewWorkEndToEnd::closeAsksAndEachAnswerHolds()
{
    const Fixture& clip = fixture("h264_24.mp4");
    {
        PlayerProcess player(m_display);
        QVERIFY2(player.start({clip.path}), qPrintable(player.errorString()));
        QVERIFY(player.waitForTitle(clip.name + " -- Frame 1"));
        press(player, "f");
        // Cancel: the window stays.
        QVERIFY(closeAndAnswer(player, "Escape"));
        QVERIFY(!player.process().waitForFinished(1500));
        QCOMPARE(player.windowTitle(), clip.name + " -- Frame 1");
        // Discard: it closes, and no file is written.
        QVERIFY(closeAndAnswer(player, "alt+d"));
        QVERIFY(player.process().waitForFinished(20000));
        QCOMPARE(player.process().exitCode(), 0);
        QVERIFY(recoveryFiles(player, clip.path).isEmpty());
    }
    {
        PlayerProcess player(m_display);
        QVERIFY2(player.start({clip.path}), qPrintable(player.errorString()));
        QVERIFY(player.waitForTitle(clip.name + " -- Frame 1"));
        press(player, "Right");
        QVERIFY(player.waitForTitle(clip.name + " -- Frame 2"));
        press(player, "f");
        // Save: the file dialog asks for a name; without a suffix it gets ".bmk".
        QVERIFY(closeAndAnswer(player, "alt+s"));
        // Only the name is typed: the dialog starts in the bookmarks folder,
        // and xdotool drops a character of a long path now and then.
        const QString target = player.homeDirectory() + "/.quellmark/bookmarks/review";
        QString dialog;
        QDeadlineTimer deadline(20000);
        while (dialog.isEmpty() && !deadline.hasExpired()) {
            dialog = tool({"search", "--name", "^Save Bookmarks$"}).section('\n', 0, 0);
            QThread::msleep(100);
        }
        QVERIFY(!dialog.isEmpty());
        QThread::msleep(500); // the dialog settles its focus on the name field
        tool({"windowfocus", "--sync", dialog});
        tool({"key", "--window", dialog, "ctrl+a"});
        tool({"type", "--delay", "20", "--window", dialog, "review"});
        QThread::msleep(300);
        tool({"key", "--window", dialog, "Return"});
        QVERIFY(player.process().waitForFinished(20000));
        QCOMPARE(player.process().exitCode(), 0);
        BookmarkStore store;
        store.load(QFileInfo(target + ".bmk"));
        QCOMPARE(store.frameBookmarks().keys(), QList<int>{2});
    }
}

void TestReviewWorkEndToEnd::terminationSignalClosesCleanly()
{
    const Fixture& clip = fixture("h264_24.mp4");
    PlayerProcess player(m_display);
    QVERIFY2(player.start({clip.path}), qPrintable(player.errorString()));
    QVERIFY(player.waitForTitle(clip.name + " -- Frame 1"));
    press(player, "f");
    press(player, "m"); // muted: a setting the close writes
    QVERIFY(::kill(pid_t(player.process().processId()), SIGTERM) == 0);
    QVERIFY(player.process().waitForFinished(20000));
    QCOMPARE(player.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.process().exitCode(), 0);
    QCOMPARE(recoveryFiles(player, clip.path).size(), 1);
    QSettings ini(player.settingsFile(), QSettings::IniFormat);
    QCOMPARE(ini.value("main/muted").toString(), QStringLiteral("true"));
}

QTEST_MAIN(TestReviewWorkEndToEnd)
#include "test_reviewwork_e2e.moc"
