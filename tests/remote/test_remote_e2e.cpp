// Remote control of the real program on a virtual display: commands sent over
// TCP reach the window, which opens, seeks and sets the range as the user
// interface would. The frame shown is read from the picture's block code.

#include "bookmarkstore.h"
#include "fixtures.h"
#include "framecode.h"
#include "playerprocess.h"
#include "soundserver.h"
#include "tools.h"

#include <QDir>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

class TestRemoteEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensAFileWithItsRange();
    void movesToFramesAbsoluteAndRelative();
    void movesTheRangeEnds();
    void keepsCommandsSentDuringALoad();
    void opensABookmarkFileWithItsMedia();
    void opensAPathRelativeToTheWorkingDirectory();
    void staysResponsiveUnderAbuse();

private:
    // Waits until the title and the picture both show the frame of the clip.
    void pressKeys(const QString& keys);
    void sendRaw(const QByteArray& data);

    PrivateSoundServer m_sound;
    VirtualDisplay m_display;
    std::unique_ptr<PlayerProcess> m_player;
    QString m_lastSeen;
};

void TestRemoteEndToEnd::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    TAVELLA_REQUIRE_TOOL("import", "imagemagick");
    // With no sound device the window reports the missing output in its
    // console, which pops up over the picture.
    QVERIFY2(m_sound.start(), qPrintable(m_sound.errorString()));
    QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
    m_player = std::make_unique<PlayerProcess>(m_display);
    // Paused after every seek, so that the frame shown is the one asked for.
    m_player->setSettingsLines({"[playback]", "autoplay=false", "loop=false", "[preferences]",
                                "continuePlayingAfterSeek=false"});
    // Relative paths sent by a client resolve against this directory.
    m_player->process().setWorkingDirectory(fixtureDirectory());
    m_player->process().setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY2(m_player->start(), qPrintable(m_player->errorString()));
    QVERIFY2(m_player->waitForWindow() != 0, "the player window did not appear");
}

void TestRemoteEndToEnd::cleanupTestCase()
{
    if (m_player)
        m_player->close();
}

void TestRemoteEndToEnd::pressKeys(const QString& keys)
{
    QVERIFY(m_player->sendKeysToWindow(keys));
}

void TestRemoteEndToEnd::sendRaw(const QByteArray& data)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_player->tcpPort());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(data);
    // The player may close the connection before taking everything: that is
    // what it should do with a line that never ends.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
}

#define VERIFY_FRAME(clip, frame)                                                                  \
    QVERIFY2(m_player->waitForFrame(clip, frame, 20000, &m_lastSeen), qPrintable(m_lastSeen))

void TestRemoteEndToEnd::opensAFileWithItsRange()
{
    const Fixture& clip = fixture("h264_24.mp4");
    QVERIFY(m_player->sendLines({QStringLiteral("file \"%1\" 10 250").arg(clip.path)}));
    VERIFY_FRAME(clip.name, 10);
    // The range is 10 .. last frame (250 lies beyond the clip): Ctrl+Left and
    // Ctrl+Right go to its ends.
    pressKeys("ctrl+Right");
    VERIFY_FRAME(clip.name, clip.frames);
    pressKeys("ctrl+Left");
    VERIFY_FRAME(clip.name, 10);
}

void TestRemoteEndToEnd::movesToFramesAbsoluteAndRelative()
{
    const Fixture& clip = fixture("h264_24.mp4");
    // Away from frame 10 first, so that the title of the clip opened again
    // below is not mistaken for the one before it.
    QVERIFY(m_player->sendLines({"frame 20"}));
    VERIFY_FRAME(clip.name, 20);
    QVERIFY(m_player->sendLines({QStringLiteral("file %1 10 250").arg(clip.path)}));
    VERIFY_FRAME(clip.name, 10);
    QVERIFY(m_player->sendLines({"frame 100"}));
    VERIFY_FRAME(clip.name, 100);
    QVERIFY(m_player->sendLines({"frame 37.9"}));
    VERIFY_FRAME(clip.name, 37);
    // Counted from the range start, which is frame 1 of the count.
    QVERIFY(m_player->sendLines({"frameRelative 5"}));
    VERIFY_FRAME(clip.name, 14);
    // Several commands over one connection run in order; the last one wins.
    QVERIFY(m_player->sendLines({"frame 50", "frame abc", "frame 60", "exit", "frame 70"}));
    VERIFY_FRAME(clip.name, 60);
}

void TestRemoteEndToEnd::movesTheRangeEnds()
{
    const Fixture& clip = fixture("h264_24.mp4");
    QVERIFY(m_player->sendLines({QStringLiteral("file %1 10 250").arg(clip.path)}));
    VERIFY_FRAME(clip.name, 10);
    QVERIFY(m_player->sendLines({"rstart 20", "rend 30", "rend 31.5", "frame 5"}));
    VERIFY_FRAME(clip.name, 5);
    pressKeys("ctrl+Left");
    VERIFY_FRAME(clip.name, 20);
    pressKeys("ctrl+Right");
    VERIFY_FRAME(clip.name, 30);
    QVERIFY(m_player->sendLines({"frameRelative 3"}));
    VERIFY_FRAME(clip.name, 22);
}

// A driving program sends the file and the frame to show without waiting for
// the load: the frame, frameRelative and range commands that come meanwhile
// are applied in order once the file is ready; a later file drops them.
void TestRemoteEndToEnd::keepsCommandsSentDuringALoad()
{
    const Fixture& clip = fixture("h264_24.mp4");
    const Fixture& other = fixture("h264_24.mkv");
    QVERIFY(m_player->sendLines({QStringLiteral("file \"%1\"").arg(clip.path), "frame 50"}));
    VERIFY_FRAME(clip.name, 50);

    QVERIFY(m_player->sendLines({QStringLiteral("file %1 10 250").arg(clip.path), "rstart 20",
                                 "frame 99", "rend 30", "frameRelative 3"}));
    VERIFY_FRAME(clip.name, 22);
    pressKeys("ctrl+Right");
    VERIFY_FRAME(clip.name, 30);
    pressKeys("ctrl+Left");
    VERIFY_FRAME(clip.name, 20);

    QVERIFY(m_player->sendLines({QStringLiteral("file %1").arg(clip.path), "frame 70",
                                 QStringLiteral("file %1").arg(other.path)}));
    VERIFY_FRAME(other.name, 1);
    QTest::qWait(1000);
    VERIFY_FRAME(other.name, 1);
}

void TestRemoteEndToEnd::opensABookmarkFileWithItsMedia()
{
    const Fixture& clip = fixture("mpeg4_25.avi");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    BookmarkStore store;
    store.setMediaPath(clip.path);
    store.addFrameBookmark(12);
    store.addRangeBookmark(40, 60, QStringLiteral("shot"));
    const QString file = dir.filePath(QStringLiteral("review session.bmk"));
    QVERIFY(store.save(file));

    QVERIFY(m_player->sendLines({QStringLiteral("file '%1' 45 50").arg(file)}));
    VERIFY_FRAME(clip.name, 45);
    pressKeys("ctrl+Right");
    VERIFY_FRAME(clip.name, 50);
}

void TestRemoteEndToEnd::opensAPathRelativeToTheWorkingDirectory()
{
    const Fixture& clip = fixture("vp9_24.webm");
    QVERIFY(m_player->sendLines({QStringLiteral("file %1 33").arg(clip.name)}));
    VERIFY_FRAME(clip.name, 33);
}

void TestRemoteEndToEnd::staysResponsiveUnderAbuse()
{
    const Fixture& clip = fixture("h264_24.mp4");
    QVERIFY(m_player->sendLines({QStringLiteral("file %1").arg(clip.path)}));
    VERIFY_FRAME(clip.name, 1);

    sendRaw(QByteArray(10 * 1024 * 1024, 'x'));
    QVERIFY(m_player->sendLines({"frame 40"}));
    VERIFY_FRAME(clip.name, 40);

    QRandomGenerator random(4242);
    QByteArray noise(1024 * 1024, Qt::Uninitialized);
    for (char& b : noise)
        b = char(random.bounded(256));
    // Lines of random bytes (a fixed seed, so every run sends the same); the
    // chance that one of them spells a command is negligible.
    sendRaw(noise);
    QVERIFY(m_player->sendLines({"frame 41"}));
    VERIFY_FRAME(clip.name, 41);

    for (int i = 0; i < 2000; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_player->tcpPort());
        QVERIFY2(socket.waitForConnected(5000), qPrintable(socket.errorString()));
        if (i % 3 == 0)
            socket.write("rend 200\n");
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    }
    QVERIFY(m_player->sendLines({"frame 42"}));
    VERIFY_FRAME(clip.name, 42);
    QCOMPARE(m_player->process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestRemoteEndToEnd)
#include "test_remote_e2e.moc"
