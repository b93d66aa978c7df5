// The window's bookmark commands and bookmark files, on a real clip offscreen.

#include "playertestkit.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

using namespace playertest;

namespace {

struct Range
{
    int start, end;
};

} // namespace

Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(QVector<Range>)

namespace {

QList<int> parseFrames(const QString& text)
{
    QList<int> frames;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        frames << part.toInt();
    return frames;
}

void writeBookmarkFile(const QString& path, const QString& mediaPath, const QString& frames,
                       const QStringList& ranges, int start, int end)
{
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("main"));
    file.setValue(QStringLiteral("mediaPath"), mediaPath);
    file.setValue(QStringLiteral("frames"), frames);
    file.setValue(QStringLiteral("ranges"), ranges);
    file.setValue(QStringLiteral("start"), start);
    file.setValue(QStringLiteral("end"), end);
    file.endGroup();
}

// Answers the next modal file dialog: cancels it, or picks `path`. The flag,
// when given, tells whether a dialog came up.
void answerFileDialog(const QString& path, bool* appeared = nullptr)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, appeared] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (appeared)
            *appeared = true;
        timer->stop();
        timer->deleteLater();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name field, as a user would.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(path);
            else
                dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    timer->start();
}

QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

class TestBookmarks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Player> m_player;

    Player& readyPlayer()
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(fixturePath("h264_24.mp4"));
        return *m_player;
    }

private slots:
    void initTestCase() { writeSettings(); }
    void cleanup() { m_player.reset(); }

    // Bookmarks 10, 20, 30.
    void frameCycling_data()
    {
        QTest::addColumn<QList<int>>("bookmarks");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("expected");
        const QList<int> three{10, 20, 30};
        QTest::newRow("next from 20") << three << 20 << false << 30;
        QTest::newRow("previous from 20") << three << 20 << true << 10;
        QTest::newRow("next from 30 wraps") << three << 30 << false << 10;
        QTest::newRow("previous from 5 wraps") << three << 5 << true << 30;
        QTest::newRow("next between") << three << 12 << false << 20;
        QTest::newRow("only one") << QList<int>{10} << 40 << false << 10;
    }
    void frameCycling()
    {
        QFETCH(QList<int>, bookmarks);
        QFETCH(int, from);
        QFETCH(bool, backward);
        QFETCH(int, expected);
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        for (int frame : bookmarks)
            player.addFrameBookmark(frame);
        player.setCurrentFrame(from);
        PLAYER_WAIT_SHOWN(player, from);
        if (backward)
            player.previousFrameBookmark();
        else
            player.nextFrameBookmark();
        PLAYER_WAIT_SHOWN(player, expected);
    }

    void frameBookmarkCommands()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        player.setCurrentFrame(25);
        PLAYER_WAIT_SHOWN(player, 25);
        player.addFrameBookmark();
        for (int frame : {5, 30, 60, 90})
            player.addFrameBookmark(frame);
        player.addFrameBookmark(-1);
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 25, 30, 60, 90}));

        player.clearCurrentFrameBookmark();
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 30, 60, 90}));
        player.setFrameRange(30, 60); // ends included
        player.clearFrameBookmarksInRange();
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 90}));
        player.clearAllFrameBookmarks();
        QVERIFY(player.bookmarks().frameBookmarks().isEmpty());
    }

    void rangeCycling_data()
    {
        QTest::addColumn<QVector<Range>>("bookmarks");
        QTest::addColumn<Range>("playbackRange");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<Range>("expected");
        const QVector<Range> three{{10, 20}, {30, 40}, {50, 60}};
        QTest::newRow("next") << three << Range{30, 40} << false << Range{50, 60};
        QTest::newRow("previous") << three << Range{30, 40} << true << Range{10, 20};
        QTest::newRow("next wraps") << three << Range{50, 60} << false << Range{10, 20};
        QTest::newRow("previous wraps") << three << Range{10, 20} << true << Range{50, 60};
        QTest::newRow("no match, next: first") << three << Range{1, 240} << false << Range{10, 20};
        QTest::newRow("no match, previous: last")
            << three << Range{1, 240} << true << Range{50, 60};
        QTest::newRow("single, next")
            << QVector<Range>{{30, 40}} << Range{30, 40} << false << Range{30, 40};
        QTest::newRow("single, previous")
            << QVector<Range>{{30, 40}} << Range{1, 240} << true << Range{30, 40};
    }
    void rangeCycling()
    {
        QFETCH(QVector<Range>, bookmarks);
        QFETCH(Range, playbackRange);
        QFETCH(bool, backward);
        QFETCH(Range, expected);
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        for (const Range& r : bookmarks)
            player.addRangeBookmark(r.start, r.end);
        player.setFrameRange(playbackRange.start, playbackRange.end);
        if (backward)
            player.previousRangeBookmark();
        else
            player.nextRangeBookmark();
        QCOMPARE(player.rangeStart(), expected.start);
        QCOMPARE(player.rangeEnd(), expected.end);
        QCOMPARE(player.bookmarks().currentRangeStart(), expected.start);
        QCOMPARE(player.bookmarks().currentRangeEnd(), expected.end);
        PLAYER_WAIT_SHOWN(player, expected.start);
    }

    void recallBeyondTheClip()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        player.setCurrentFrame(100);
        PLAYER_WAIT_SHOWN(player, 100);
        player.addRangeBookmark(0, 500);
        player.setFrameRange(20, 30); // forgets the current range bookmark
        QCOMPARE(player.bookmarks().currentRangeStart(), -1);

        player.setRangeBookmark(0, 500);
        QCOMPARE(player.rangeStart(), 1);
        QCOMPARE(player.rangeEnd(), 240);
        QCOMPARE(player.bookmarks().currentRangeStart(), 0);
        QCOMPARE(player.bookmarks().currentRangeEnd(), 500);
        PLAYER_WAIT_SHOWN(player, 1);

        // Recalling a pair that is no bookmark does nothing.
        player.setRangeBookmark(20, 30);
        QCOMPARE(player.rangeStart(), 1);
        QCOMPARE(player.rangeEnd(), 240);
    }

    void setRangeMenuFollowsChanges()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        QMenu* menu = player.setRangeMenu();
        QVERIFY(menu);
        QCOMPARE(menuTexts(menu), QStringList{"<No Bookmarks>"});

        player.setFrameRange(40, 80);
        player.addRangeBookmark(); // the playback range
        player.addRangeBookmark(10, 20);
        QCOMPARE(menuTexts(menu), (QStringList{"10 - 20", "40 - 80"}));
        QCOMPARE(menu->actions().at(1)->data().toStringList(), (QStringList{"40", "80"}));

        // The entry recalls its range.
        player.setFrameRange(1, 240);
        menu->actions().at(0)->trigger();
        QCOMPARE(player.rangeStart(), 10);
        QCOMPARE(player.rangeEnd(), 20);
        PLAYER_WAIT_SHOWN(player, 10);

        player.clearCurrentRangeBookmark(); // the one equal to the playback range
        QCOMPARE(menuTexts(menu), QStringList{"40 - 80"});

        QMenu contextMenu;
        player.fillRangeBookmarkMenu(&contextMenu);
        QCOMPARE(menuTexts(&contextMenu), QStringList{"40 - 80"});

        player.clearAllRangeBookmarks();
        QCOMPARE(menuTexts(menu), QStringList{"<No Bookmarks>"});
        player.addRangeBookmark(5, 6);
        player.addFrameBookmark(9);
        player.clearAllBookmarks();
        QCOMPARE(menuTexts(menu), QStringList{"<No Bookmarks>"});
        QVERIFY(player.bookmarks().frameBookmarks().isEmpty());
    }

    void missingBookmarkFile()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        player.addFrameBookmark(7);
        const QString path = QDir::temp().absoluteFilePath("gone.bmk");
        player.openBookmarksFile(path);
        QVERIFY(consoleText(player).contains("Bookmarks file not found: " + path));
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), QList<int>{7});
        QCOMPARE(player.bookmarks().mediaPath(), fixturePath("h264_24.mp4"));
    }

    void emptyMediaPath()
    {
        m_player = makePlayer();
        quietSettings();
        QTemporaryDir dir;
        const QString path = dir.filePath("review.bmk");
        writeBookmarkFile(path, QString(), "10,25,", {}, -1, -1);
        m_player->openBookmarksFile(path);
        QVERIFY(consoleText(*m_player).contains("Media path not set in bookmarks file."));
        // A file whose media does not open changes nothing; no media is opened.
        QVERIFY(m_player->bookmarks().frameBookmarks().isEmpty());
        QVERIFY(m_player->bookmarksFilePath().isEmpty());
        QTest::qWait(300);
        QCOMPARE(state(*m_player), PlaybackManager::StoppedState);
    }

    void mediaMissingEverywhere()
    {
        m_player = makePlayer();
        quietSettings();
        QTemporaryDir dir;
        const QString path = dir.filePath("review.bmk");
        writeBookmarkFile(path, "/nowhere/at/all/shot.mp4", "", {}, -1, -1);
        m_player->openBookmarksFile(path);
        QVERIFY(
            consoleText(*m_player).contains("Media file not found: " + dir.filePath("shot.mp4")));
        QVERIFY(AppSettings::recentBookmarkFiles.isEmpty());
    }

    // A review moved with its media opens the copy beside it, restores the
    // stored range, and a save keeps the old media path.
    void movedReviewRestoresRange_data()
    {
        QTest::addColumn<int>("requestStart");
        QTest::addColumn<int>("requestEnd");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedEnd");
        QTest::newRow("file's range") << -1 << -1 << 30 << 40;
        QTest::newRow("request's range") << 100 << 120 << 100 << 120;
    }
    void movedReviewRestoresRange()
    {
        QFETCH(int, requestStart);
        QFETCH(int, requestEnd);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedEnd);
        QTemporaryDir dir;
        const QString media = dir.filePath("shot.mp4");
        QVERIFY(QFile::copy(fixturePath("h264_24.mp4"), media));
        const QString path = dir.filePath("review.bmk");
        const QString oldMediaPath = "/old/project/shot.mp4";
        writeBookmarkFile(path, oldMediaPath, "10,25,100,", {"30,40,Shot A", "5,8,Intro"}, 30, 40);

        m_player = makePlayer();
        quietSettings();
        m_player->openBookmarksFile(path, requestStart, requestEnd);
        PLAYER_WAIT_SHOWN(*m_player, expectedStart);
        QCOMPARE(m_player->playbackManager()->filename(), media);
        QCOMPARE(m_player->rangeStart(), expectedStart);
        QCOMPARE(m_player->rangeEnd(), expectedEnd);
        QCOMPARE(m_player->bookmarks().frameBookmarks().keys(), (QList<int>{10, 25, 100}));
        QCOMPARE(menuTexts(m_player->setRangeMenu()), (QStringList{"Intro", "Shot A"}));
        QCOMPARE(AppSettings::recentBookmarkFiles.value(0), path);
        QCOMPARE(m_player->bookmarksFilePath(), path);

        m_player->addFrameBookmark(200);
        m_player->saveBookmarksFile();
        QSettings saved(path, QSettings::IniFormat);
        QCOMPARE(saved.value("main/mediaPath").toString(), oldMediaPath);
        QCOMPARE(parseFrames(saved.value("main/frames").toString()),
                 (QList<int>{10, 25, 100, 200}));
        AppSettings::recentBookmarkFiles.clear();
    }

    void saveAsDialog()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        player.addFrameBookmark(12);
        const QString bookmarksDir = AppSettings::bookmarksDirectory();
        QVERIFY(!bookmarksDir.isEmpty());
        const QStringList before = QDir(bookmarksDir).entryList(QDir::Files);

        // Opened directly, the media has no bookmark file yet: saving asks for one.
        answerFileDialog(QString());
        player.saveBookmarksFile();
        QCOMPARE(QDir(bookmarksDir).entryList(QDir::Files), before);
        QVERIFY(AppSettings::recentBookmarkFiles.isEmpty());
        QVERIFY(player.bookmarksFilePath().isEmpty());

        const QString target = QDir(bookmarksDir).absoluteFilePath("mine.bmk");
        answerFileDialog(target);
        player.saveBookmarksFileAs();
        QCOMPARE(player.bookmarksFilePath(), target);
        QCOMPARE(AppSettings::recentBookmarkFiles.value(0), target);
        QSettings saved(target, QSettings::IniFormat);
        QCOMPARE(saved.value("main/mediaPath").toString(), fixturePath("h264_24.mp4"));
        QCOMPARE(saved.value("main/frames").toString(), QStringLiteral("12,"));
        AppSettings::recentBookmarkFiles.clear();
        QFile::remove(target);
    }

    void saveWithoutMediaDoesNothing()
    {
        m_player = makePlayer();
        quietSettings();
        bool appeared = false;
        answerFileDialog(QString(), &appeared);
        m_player->saveBookmarksFile();
        m_player->saveBookmarksFileAs();
        QTest::qWait(200);
        QVERIFY(!appeared);
    }
};

QTEST_MAIN(TestBookmarks)
#include "test_bookmarks.moc"
