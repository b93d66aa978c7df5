// A sound file attached to the clip of a window: over TCP `sound`, kept in
// the bookmark file and attached again when that file opens, and refused with
// a message when it cannot be played.
#include "bookmarkstore.h"
#include "mediasource.h"
#include "playertestkit.h"
#include "soundfile.h"

#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace playertest;

namespace {

// Sends lines to the window's remote-control server as a client would.
bool sendLines(const QByteArray& lines)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(AppSettings::tcpPort));
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(lines);
    if (!socket.waitForBytesWritten(5000))
        return false;
    // The server reads in the window's event loop, which runs while we wait.
    QTest::qWait(200);
    socket.disconnectFromHost();
    return true;
}

// The sound the engine plays for the loaded clip, with its offset.
QString playedSound(Player& player)
{
    PlaybackManager* manager = player.playbackManager();
    if (!manager->playsSoundFile())
        return {};
    return QStringLiteral("%1 %2")
        .arg(QFileInfo(manager->currentSource()->soundFilename).fileName())
        .arg(manager->currentSource()->soundOffsetFrames);
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { m_player.reset(); }
    void tcpSoundKeepsTheFrameAndRange();
    void refusedSoundChangesNothing_data();
    void refusedSoundChangesNothing();
    void bookmarkFileRoundTripsTheSound();
    void sequenceOpensWithItsSound();
    void soundBesideAnImageSequence_data();
    void soundBesideAnImageSequence();

private:
    Player& readyPlayer(const QString& clip)
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(fixturePath(clip));
        return *m_player;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<Player> m_player;
};

void TestSound::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
    writeSettings();
    QVERIFY(m_dir.isValid());
    const QString bursts = "aevalsrc=0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.2):s=48000:d=4";
    QVERIFY(makeClip({"-f", "lavfi", "-i", bursts, "-c:a", "pcm_s16le", path("cut.wav")}));
    QVERIFY(makeClip({"-f", "lavfi", "-i", bursts, "-c:a", "flac", path("other take.flac")}));
    QFile text(path("notes.wav"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a sound\n");
}

// Sent while the clip is paused on frame 40 of the range 10..100: the clip is
// loaded again with the sound and comes back there; a second `sound` replaces
// the first.
void TestSound::tcpSoundKeepsTheFrameAndRange()
{
    Player& player = readyPlayer("video_only.mp4");
    PLAYER_WAIT_SHOWN(player, 1);
    player.setFrameRange(10, 90);
    player.setCurrentFrame(40);
    PLAYER_WAIT_SHOWN(player, 40);
    QCOMPARE(playedSound(player), QString());

    QVERIFY(sendLines("sound \"" + path("cut.wav").toUtf8() + "\" 12\n"));
    TAVELLA_WAIT_FOR(playedSound(player) == "cut.wav 12" && isReady(player), loadTimeoutMs);
    PLAYER_WAIT_SHOWN(player, 40);
    QCOMPARE(player.rangeStart(), 10);
    QCOMPARE(player.rangeEnd(), 90);
    QCOMPARE(player.bookmarks().soundPath(), path("cut.wav"));
    QCOMPARE(player.bookmarks().soundOffset(), 12);
    QVERIFY(!player.hasUnsavedBookmarks());

    QVERIFY(sendLines("sound '" + path("other take.flac").toUtf8() + "'\n"));
    TAVELLA_WAIT_FOR(playedSound(player) == "other take.flac 0" && isReady(player), loadTimeoutMs);
    PLAYER_WAIT_SHOWN(player, 40);
    QCOMPARE(player.rangeEnd(), 90);
}

void TestSound::refusedSoundChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "gone.wav"
                             << "Sound file not found";
    QTest::newRow("not a sound") << "notes.wav"
                                 << "Cannot read the sound file";
    QTest::newRow("a movie") << fixturePath("h264_24.mp4") << "Unsupported sound format: mp4";
}

// The clip keeps the sound it had, its frame and its load; the Console says why.
void TestSound::refusedSoundChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    Player& player = readyPlayer("h264_24.mp4");
    PLAYER_WAIT_SHOWN(player, 1);
    player.attachSound(path("cut.wav"), 0);
    TAVELLA_WAIT_FOR(playedSound(player) == "cut.wav 0" && isReady(player), loadTimeoutMs);
    player.setCurrentFrame(30);
    PLAYER_WAIT_SHOWN(player, 30);
    const MediaSource* loaded = player.playbackManager()->currentSource();

    QVERIFY(sendLines("sound \"" + QFileInfo(m_dir.path(), file).absoluteFilePath().toUtf8() +
                      "\" 3\n"));
    TAVELLA_WAIT_FOR(consoleText(player).contains(message), 5000);
    QTest::qWait(300);
    QCOMPARE(player.playbackManager()->currentSource(), loaded); // not loaded again
    QCOMPARE(playedSound(player), QString("cut.wav 0"));
    QCOMPARE(player.bookmarks().soundPath(), path("cut.wav"));
    QCOMPARE(shownFrame(player), 30);
}

// Saved with the bookmarks, the sound and its offset come back with them;
// moved with the review into another folder, the sound is found beside the
// bookmark file. A file written without a sound holds none of the new keys.
void TestSound::bookmarkFileRoundTripsTheSound()
{
    Player& player = readyPlayer("video_only.mp4");
    PLAYER_WAIT_SHOWN(player, 1);
    player.attachSound(path("cut.wav"), -6);
    TAVELLA_WAIT_FOR(playedSound(player) == "cut.wav -6" && isReady(player), loadTimeoutMs);
    player.addFrameBookmark(20);
    const QString saved = path("review.bmk");
    QVERIFY(player.bookmarks().save(saved));
    m_player.reset();

    Player& again = *(m_player = makePlayer());
    quietSettings();
    again.openBookmarksFile(saved);
    TAVELLA_WAIT_FOR(isReady(again) && playedSound(again) == "cut.wav -6", loadTimeoutMs);
    QCOMPARE(again.bookmarks().frameBookmarks().keys(), QList<int>{20});
    m_player.reset();

    QTemporaryDir moved;
    QVERIFY(QFile::copy(saved, moved.filePath("review.bmk")));
    QVERIFY(QFile::copy(path("cut.wav"), moved.filePath("cut.wav")));
    QSettings stored(moved.filePath("review.bmk"), QSettings::IniFormat);
    stored.setValue("main/soundPath", "/nowhere/cut.wav");
    QVERIFY(QFile::copy(fixturePath("video_only.mp4"), moved.filePath("clip.mp4")));
    stored.setValue("main/mediaPath", "/nowhere/clip.mp4");
    stored.sync();
    Player& third = *(m_player = makePlayer());
    quietSettings();
    third.openBookmarksFile(moved.filePath("review.bmk"));
    TAVELLA_WAIT_FOR(isReady(third) && playedSound(third) == "cut.wav -6", loadTimeoutMs);
    QCOMPARE(third.playbackManager()->currentSource()->soundFilename, moved.filePath("cut.wav"));
    // Both found beside the bookmark file: a sound attached now reloads that media.
    third.attachSound(path("other take.flac"), 1);
    TAVELLA_WAIT_FOR(isReady(third) && playedSound(third) == "other take.flac 1", loadTimeoutMs);
    QCOMPARE(third.playbackManager()->filename(), moved.filePath("clip.mp4"));

    // A clip opened on its own has no sound, and its file says nothing of one.
    third.open(fixturePath("video_only.mp4"));
    TAVELLA_WAIT_FOR(isReady(third) && third.bookmarks().soundPath().isEmpty(), loadTimeoutMs);
    QCOMPARE(playedSound(third), QString());
    QVERIFY(third.bookmarks().save(moved.filePath("plain.bmk")));
    QFile plain(moved.filePath("plain.bmk"));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QVERIFY(!plain.readAll().contains("sound"));
}

// Opened from any of its files, a sequence plays the sound file of its base
// name; the bookmarks record it; a bookmark file's own sound comes first.
void TestSound::sequenceOpensWithItsSound()
{
    const QString folder = fixtureDirectory() + "/seq_sound";
    m_player = makePlayer();
    quietSettings();
    Player& player = *m_player;
    player.open(folder + "/shot_0030.png");
    TAVELLA_WAIT_FOR(isReady(player) && playedSound(player) == "shot.wav 0", loadTimeoutMs);
    QCOMPARE(player.bookmarks().soundPath(), folder + "/shot.wav");
    QVERIFY2(consoleText(player).contains("Sound: " + folder + "/shot.wav (time 0 at frame 1)"),
             qPrintable(consoleText(player)));

    BookmarkStore review;
    review.setMediaPath(folder + "/shot_0001.png");
    review.setSound(path("cut.wav"), 2);
    QVERIFY(review.save(path("sequence.bmk")));
    player.openBookmarksFile(path("sequence.bmk"));
    TAVELLA_WAIT_FOR(isReady(player) && playedSound(player) == "cut.wav 2", loadTimeoutMs);
}

void TestSound::soundBesideAnImageSequence_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QString>("found");
    QTest::newRow("separator kept")
        << "shot_0001.png" << QStringList{"shot_.wav", "shot.wav"} << "shot_.wav";
    QTest::newRow("separator dropped")
        << "shot_0001.png" << QStringList{"shot.flac"} << "shot.flac";
    QTest::newRow("dot before the number")
        << "comp.1001.exr" << QStringList{"comp.aiff", "comp.mp3"} << "comp.aiff";
    QTest::newRow("no separator") << "take12.tif" << QStringList{"take.mp3"} << "take.mp3";
    QTest::newRow("upper-case suffix") << "s-001.DPX" << QStringList{"s.WAV"} << "s.WAV";
    QTest::newRow("other names") << "shot_0001.png" << QStringList{"shot_2.wav", "sho.wav"} << "";
    QTest::newRow("a movie") << "shot.mp4" << QStringList{"shot.wav"} << "";
    QTest::newRow("number only") << "0001.png" << QStringList{".wav"} << "";
}

// The rule that picks the sound of a sequence when it opens.
void TestSound::soundBesideAnImageSequence()
{
    QFETCH(QString, image);
    QFETCH(QStringList, beside);
    QFETCH(QString, found);
    QTemporaryDir folder;
    for (const QString& name : beside + QStringList{image}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString result = SoundFile::besideSequence(folder.filePath(image));
    QCOMPARE(result, found.isEmpty() ? QString() : folder.filePath(found));
}

QTEST_MAIN(TestSound)
#include "test_sound.moc"
