// The window's bookmark commands and bookmark files, on a real clip offscreen.

#include "playertestkit.h"
#include "tcpserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

using namespace playertest;

namespace {

// Drives a Player window through its bookmark commands and bookmark files, then checks the frame
// shown, the bookmark store, the console text and the files on disk. Tests build a window through
// readyPlayer(), makeUnsavedReview() or makePlayer() directly and keep it in m_player, which
// cleanup() destroys. Commands that open a modal dialog block until it closes, so the timer or
// QuestionAnswerer that answers it has to be set up before the command is called. Loading and
// seeking finish later, which is why tests wait for a frame or for readiness.
// AppSettings::recentBookmarkFiles is shared by the whole process, so several tests clear it.
struct Range
{
    int start, end;
};

} // namespace

// Range becomes a metatype so that addColumn and QFETCH can carry it, alone and in a vector. The
// macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed here and opened again below.
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(QVector<Range>)

namespace {

// Turns the stored frame text back into numbers. Skipping empty parts matters because the text
// ends in a comma: "10,25," gives 10 and 25, where keeping the empty tail would add a 0 from
// toInt().
QList<int> parseFrames(const QString& text)
{
    QList<int> frames;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        frames << part.toInt();
    return frames;
}

// Writes a bookmark file by hand, so a test can store paths and ranges that a window might not
// produce. Frames are one string with a comma after each number, and each range is
// "start,end,name". Callers that store no playback range pass -1 for both start and end. QSettings
// writes its changes out when it is destroyed, so the file is complete once this function returns.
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
    // Polling is needed because the command that opens the dialog blocks in the dialog's own event
    // loop, and this timer still fires there. A tick that finds no file dialog does nothing, so
    // the timer keeps ticking until one appears.
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path, appeared] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (appeared)
            *appeared = true;
        // Stopping first keeps a later tick from handling the same dialog again while it closes.
        // The timer is deleted through the event loop because this code runs inside its own
        // signal.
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
            // The queued call lets this tick return before the dialog closes, and events posted
            // earlier are handled first.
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
    // Holds the window of the running test. Tests take references into it, which are valid until
    // cleanup() resets it.
    std::unique_ptr<Player> m_player;

    // Builds a window and asks it to open the 240-frame clip, but does not wait for the load.
    // Callers wait for frame 1 before they give any command.
    Player& readyPlayer()
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(fixturePath("h264_24.mp4"));
        return *m_player;
    }

private slots:
    void initTestCase() { writeSettings(); }
    // Qt Test calls this after each test function and each data row, also when a check has failed,
    // so no window carries over into the next run.
    void cleanup() { m_player.reset(); }

    // Bookmarks 10, 20, 30.
    void frameCycling_data()
    {
        QTest::addColumn<QList<int>>("bookmarks");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("backward");
        QTest::addColumn<int>("expected");
        // A bookmark on the current frame is passed over: from 20 the neighbours are 10 and 30.
        // The start need not be a bookmark, so next from 12 gives 20. With none left in the
        // direction asked, the search wraps: previous from 5 gives 30, and next from 40 with the
        // single bookmark 10 gives 10.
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
        // The cycling commands start from the current frame, so it is set after the bookmarks are
        // added. No row expects the frame it starts from, so a command that did nothing could not
        // satisfy the last wait.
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
        // Without an argument the current frame, 25, is bookmarked. The -1 added below is refused,
        // and the keys come back in ascending order, not in the order of adding.
        player.addFrameBookmark();
        for (int frame : {5, 30, 60, 90})
            player.addFrameBookmark(frame);
        player.addFrameBookmark(-1);
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 25, 30, 60, 90}));

        player.clearCurrentFrameBookmark();
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 30, 60, 90}));
        player.setFrameRange(30, 60); // ends included
        // Removes the bookmarks inside the playback range. With 30 to 60 set, 30 and 60 themselves
        // go, and 5 and 90 stay.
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
        // Cycling starts from the bookmark that equals the playback range. The range 1 to 240
        // equals none of the three, so next falls back to the first bookmark and previous to the
        // last. With one bookmark, both directions lead to it, even when it is already the
        // playback range.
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
        // Set after the bookmarks are added, because the playback range decides where cycling
        // starts. The recalled bookmark must then show up in three places: the playback range, the
        // store's current range, and the frame shown, which moves to the range's start.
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

    // Checks that a bookmark reaching past the clip is cut for playback but kept as stored.
    // Recalling 0 to 500 in the 240-frame clip plays 1 to 240, while the store still names 0 and
    // 500 as the current range. Cutting the stored pair as well would lose the marks the user set.
    void recallBeyondTheClip()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        // Leaving frame 1 first gives the later wait for frame 1 a meaning: the recall itself has
        // to move there.
        player.setCurrentFrame(100);
        PLAYER_WAIT_SHOWN(player, 100);
        player.addRangeBookmark(0, 500);
        player.setFrameRange(20, 30); // forgets the current range bookmark
        // A start of -1 stands for no current range bookmark.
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
        // The same menu pointer is read again after each change, so the window has to refresh this
        // menu in place. Entries are ordered by range and not by time of adding: 40 to 80 is added
        // first, yet 10 to 20 heads the list. Each action's data holds its start and end as two
        // strings.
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

        // Triggering the first entry left the playback range at 10 to 20, so that bookmark is the
        // one removed and 40 to 80 remains.
        player.clearCurrentRangeBookmark(); // the one equal to the playback range
        QCOMPARE(menuTexts(menu), QStringList{"40 - 80"});

        QMenu contextMenu;
        player.fillRangeBookmarkMenu(&contextMenu);
        QCOMPARE(menuTexts(&contextMenu), QStringList{"40 - 80"});

        player.clearAllRangeBookmarks();
        QCOMPARE(menuTexts(menu), QStringList{"<No Bookmarks>"});
        player.addRangeBookmark(5, 6);
        player.addFrameBookmark(9);
        // Clears both kinds at once, here the range 5 to 6 and the frame 9 added just above.
        player.clearAllBookmarks();
        QCOMPARE(menuTexts(menu), QStringList{"<No Bookmarks>"});
        QVERIFY(player.bookmarks().frameBookmarks().isEmpty());
    }

    void missingBookmarkFile()
    {
        Player& player = readyPlayer();
        PLAYER_WAIT_SHOWN(player, 1);
        // Frame 7 is the state that has to survive: a bookmark file that does not exist must leave
        // the marks and the media path alone and just report the path.
        player.addFrameBookmark(7);
        const QString path = QDir::temp().absoluteFilePath("gone.bmk");
        player.openBookmarksFile(path);
        QVERIFY(consoleText(player).contains("Bookmarks file not found: " + path));
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), QList<int>{7});
        QCOMPARE(player.bookmarks().mediaPath(), fixturePath("h264_24.mp4"));
    }

    void emptyMediaPath()
    {
        // Built without readyPlayer(), so no media is loaded and the stopped state at the end
        // shows that the bookmark file started nothing.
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
        // Loading runs on after the call returns, so a clip opened by mistake gets 300 ms to show
        // before the state is read.
        QTest::qWait(300);
        QCOMPARE(state(*m_player), PlaybackManager::StoppedState);
    }

    void mediaMissingEverywhere()
    {
        m_player = makePlayer();
        quietSettings();
        QTemporaryDir dir;
        const QString path = dir.filePath("review.bmk");
        // The expected error names shot.mp4 beside the bookmark file and not the stored path,
        // because the stored file name is also looked for in the bookmark file's own folder. A
        // file that fails this way must stay off the recent list.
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
        // A request of -1 and -1 carries no range, so the file's 30 to 40 applies. A request of
        // 100 to 120 takes precedence over it.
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
        // The stored media path does not exist, so the copy beside the bookmark file has to be
        // found. The ranges are stored out of order, yet the menu lists "Intro" (5 to 8) before
        // "Shot A" (30 to 40), by the names given in the file.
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
        // The window already knows its bookmark file, so this writes there without a dialog. The
        // old media path must be kept although another copy is playing, and the new frame 200
        // joins the three that were loaded.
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
        // The folder listing taken here is compared after the cancelled dialog, to show that
        // cancelling creates no file, not even an empty one.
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
        // The stored form has a comma after each frame, the last one included, so a single mark
        // reads "12,".
        QCOMPARE(saved.value("main/frames").toString(), QStringLiteral("12,"));
        AppSettings::recentBookmarkFiles.clear();
        // The bookmarks folder is not a temporary one of this test, so the file is removed by
        // hand.
        QFile::remove(target);
    }

    // A review with unsaved marks: a bookmark file (frames 5) opened and one
    // more mark (12) added, in its own folder.
    void makeUnsavedReview(QTemporaryDir& dir)
    {
        // Qt Test runs only slots without parameters, so this one is not taken for a test. The
        // caller owns the folder and has to keep it as long as the window uses review.bmk.
        m_player = makePlayer();
        quietSettings();
        const QString path = dir.filePath("review.bmk");
        writeBookmarkFile(path, fixturePath("h264_24.mp4"), "5,", {}, -1, -1);
        m_player->openBookmarksFile(path);
        // A check that fails here returns from this helper alone, and the calling test would run
        // on. That is why each caller asks QTest::currentTestFailed() straight afterwards.
        PLAYER_WAIT_READY(*m_player);
        m_player->addFrameBookmark(12);
    }

    // An interactive open or close with unsaved bookmarks asks first, and the
    // answer decides; the title never carries the state, the label does.
    void unsavedBookmarksAreAskedAbout_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced"); // other media opened / window closed
        QTest::addColumn<bool>("saved");    // the review file now holds 12 as well

        // The answers travel as int to fit the column and are turned back into a StandardButton in
        // the test. Cancel leaves both flags false, Discard replaces without saving, and Save does
        // both.
        const int save = QMessageBox::Save, discard = QMessageBox::Discard,
                  cancel = QMessageBox::Cancel;
        QTest::newRow("open media, Cancel") << "open" << cancel << false << false;
        QTest::newRow("open media, Discard") << "open" << discard << true << false;
        QTest::newRow("open media, Save") << "open" << save << true << true;
        QTest::newRow("open bookmark file, Cancel") << "bookmarks" << cancel << false << false;
        QTest::newRow("open bookmark file, Save") << "bookmarks" << save << true << true;
        QTest::newRow("close, Cancel") << "close" << cancel << false << false;
        QTest::newRow("close, Discard") << "close" << discard << true << false;
        QTest::newRow("close, Save") << "close" << save << true << true;
    }

    void unsavedBookmarksAreAskedAbout()
    {
        QFETCH(QString, route);
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        makeUnsavedReview(dir);
        if (QTest::currentTestFailed())
            return;
        Player& player = *m_player;
        QVERIFY(player.hasUnsavedBookmarks());
        // isVisibleTo() asks whether the label would show whenever the window does, so the result
        // does not depend on the window being on screen.
        QVERIFY(player.unsavedBookmarksLabel()->isVisibleTo(&player));
        QVERIFY(!player.windowTitle().contains('*'));

        const QString other = dir.filePath("other.bmk");
        writeBookmarkFile(other, fixturePath("vp8_30.webm"), "7,", {}, -1, -1);
        // Has to exist before the command, because the question blocks it until answered. The
        // titles it collects show that exactly one question came up.
        const QuestionAnswerer answerer{QMessageBox::StandardButton(answer)};
        if (route == "open")
            player.open(fixturePath("vp8_30.webm"));
        else if (route == "bookmarks")
            player.openBookmarksFile(other);
        else
            player.close();
        QCOMPARE(answerer.titles(), QStringList{"Unsaved Bookmarks"});

        if (route == "close") {
            TAVELLA_WAIT_FOR(player.isHidden() == replaced, loadTimeoutMs);
            // For Cancel the wait above is met at once, as the window is not hidden to begin with.
            // The extra 100 ms and the second look catch a window that closes late.
            QTest::qWait(100);
            QCOMPARE(player.isHidden(), replaced);
        } else {
            const QString expected = fixturePath(replaced ? "vp8_30.webm" : "h264_24.mp4");
            QCOMPARE(player.bookmarks().mediaPath(), expected);
            // Frame 12 belongs to the first review alone, since the other bookmark file holds 7.
            // It must be gone exactly when the media was replaced.
            QCOMPARE(player.bookmarks().isFrameBookmark(12), !replaced);
            if (replaced)
                PLAYER_WAIT_READY(player);
        }
        QSettings review(dir.filePath("review.bmk"), QSettings::IniFormat);
        // The file on disk tells Save from the rest: "5,12," after Save, "5," after Cancel or
        // Discard.
        QCOMPARE(review.value("main/frames").toString(), QString(saved ? "5,12," : "5,"));
        // A discarded close keeps the marks in the window until it goes.
        QCOMPARE(player.hasUnsavedBookmarks(), route == "close" ? !saved : !replaced);
    }

    // Nobody can be asked about a TCP open, a hand-over or a termination
    // signal: the marks go to a recovery file named after the media.
    void unattendedRequestsKeepARecoveryFile_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("TCP file") << "tcp";
        QTest::newRow("TCP bookmark file") << "tcp bookmarks";
        QTest::newRow("hand-over") << "hand-over";
        QTest::newRow("termination signal") << "signal";
    }

    void unattendedRequestsKeepARecoveryFile()
    {
        QFETCH(QString, route);
        QTemporaryDir dir;
        makeUnsavedReview(dir);
        if (QTest::currentTestFailed())
            return;
        Player& player = *m_player;
        const QDir folder(AppSettings::bookmarksDirectory());
        // Clears recovery files left for this clip, so the single match expected later comes from
        // this run. The blank in the pattern keeps a plain h264_24.bmk out of it.
        for (const QString& old : folder.entryList({"h264_24 *.bmk"}))
            QVERIFY(QFile::remove(folder.filePath(old)));
        const QString other = dir.filePath("other.bmk");
        writeBookmarkFile(other, fixturePath("vp8_30.webm"), "7,", {}, -1, -1);

        // Present to catch a question, not to answer one: its count has to stay 0. Any question
        // would otherwise block the test with nobody to close it.
        const QuestionAnswerer answerer(QMessageBox::Cancel);
        // The server's signals are emitted directly, so the window's handling is tested without a
        // network connection. The pair of -1 means that no range was asked for.
        if (route == "tcp")
            emit player.tcpServer()->fileChanged(fixturePath("vp8_30.webm"), -1, -1);
        else if (route == "tcp bookmarks")
            emit player.tcpServer()->bookmarksFileChanged(other, -1, -1);
        else if (route == "hand-over")
            player.receiveMessageFromOtherInstance({fixturePath("vp8_30.webm")});
        else
            player.closeUnattended();
        QCOMPARE(answerer.answers(), 0);

        const QStringList kept = folder.entryList({"h264_24 *.bmk"});
        QCOMPARE(kept.size(), 1);
        // The name is the media's base name, a blank, then date and time joined with dashes, which
        // keeps colons out of the file name.
        QVERIFY2(QRegularExpression("^h264_24 \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.bmk$")
                     .match(kept.first())
                     .hasMatch(),
                 qPrintable(kept.first()));
        // Loading into a separate store checks that the recovery file is a complete bookmark file:
        // it names the media and holds 5, already saved before, as well as the unsaved 12.
        BookmarkStore recovered;
        recovered.load(QFileInfo(folder.filePath(kept.first())));
        QCOMPARE(recovered.mediaPath(), fixturePath("h264_24.mp4"));
        QCOMPARE(recovered.frameBookmarks().keys(), (QList<int>{5, 12}));
        QVERIFY(consoleText(player).contains("Unsaved bookmarks written to " +
                                             folder.filePath(kept.first())));
        // The signal route closes the window, so there is no new media to compare. The other three
        // go on to the requested clip once the marks are written.
        if (route == "signal")
            TAVELLA_WAIT_FOR(player.isHidden(), loadTimeoutMs);
        else
            QCOMPARE(player.bookmarks().mediaPath(), fixturePath("vp8_30.webm"));
        QVERIFY(QFile::remove(folder.filePath(kept.first())));
    }

    // A save that fails says which file and why, keeps the marks unsaved and
    // stays off the recent list; Save As adds the suffix the open dialog shows.
    void failedSaveAndSuffix()
    {
        QTemporaryDir dir;
        makeUnsavedReview(dir);
        if (QTest::currentTestFailed())
            return;
        Player& player = *m_player;
        AppSettings::recentBookmarkFiles.clear();
        // A folder now stands where the review file was.
        const QString review = dir.filePath("review.bmk");
        QVERIFY(QFile::remove(review));
        // A folder in the file's place makes writing fail whatever the user's rights are, unlike a
        // read-only file, which root could still write.
        QVERIFY(QDir(dir.path()).mkdir("review.bmk"));
        player.saveBookmarksFile();
        QVERIFY2(
            consoleText(player).contains("Bookmarks not saved to " + review + ": Is a directory"),
            qPrintable(consoleText(player)));
        QVERIFY(AppSettings::recentBookmarkFiles.isEmpty());
        QVERIFY(player.hasUnsavedBookmarks());
        QCOMPARE(player.bookmarksFilePath(), dir.filePath("review.bmk"));

        answerFileDialog(dir.filePath("no suffix"));
        player.saveBookmarksFileAs();
        // The typed "no suffix" must become "no suffix.bmk" both on disk and as the path the
        // window remembers. After this successful save the marks no longer count as unsaved and
        // the label goes.
        QCOMPARE(player.bookmarksFilePath(), dir.filePath("no suffix.bmk"));
        QVERIFY(QFileInfo(dir.filePath("no suffix.bmk")).isFile());
        QVERIFY(!QFileInfo::exists(dir.filePath("no suffix")));
        QVERIFY(!player.hasUnsavedBookmarks());
        QVERIFY(!player.unsavedBookmarksLabel()->isVisibleTo(&player));
        AppSettings::recentBookmarkFiles.clear();
    }

    // A bookmark file whose media does not open changes nothing: not the
    // bookmarks of the clip under review, nor where they are saved.
    void bookmarkFileWithoutPlayableMedia_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a clip") << fixturePath("text.mp4") << "cannot be opened";
        QTest::newRow("empty file") << fixturePath("empty.mp4") << "cannot be opened";
        QTest::newRow("missing") << "/nowhere/shot.mp4"
                                 << "Media file not found";
        QTest::newRow("no media path") << ""
                                       << "Media path not set";
    }

    void bookmarkFileWithoutPlayableMedia()
    {
        QFETCH(QString, media);
        QFETCH(QString, message);
        QTemporaryDir dir;
        makeUnsavedReview(dir);
        if (QTest::currentTestFailed())
            return;
        Player& player = *m_player;
        const QString bad = dir.filePath("bad.bmk");
        // Frame 99 and the range 1 to 2 appear nowhere else in this test, so finding 99 among the
        // marks afterwards would mean the rejected file had been partly applied.
        writeBookmarkFile(bad, media, "99,", {"1,2,x"}, -1, -1);
        player.openBookmarksFile(bad);
        QVERIFY2(consoleText(player).contains(message), qPrintable(consoleText(player)));
        if (!media.isEmpty() && message == "cannot be opened")
            QVERIFY(consoleText(player).contains(media));
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 12}));
        QCOMPARE(player.bookmarksFilePath(), dir.filePath("review.bmk"));
        QCOMPARE(player.bookmarks().mediaPath(), fixturePath("h264_24.mp4"));
        QVERIFY(isReady(player));
    }

    // A file that cannot be played leaves the clip under review as it was.
    void failedOpenKeepsTheClip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("not a clip") << fixturePath("text.mp4");
        QTest::newRow("empty") << fixturePath("empty.mp4");
        QTest::newRow("unsupported suffix")
            << QFileInfo(fixturePath("text.mp4")).absolutePath() + "/fixtures.tsv";
        QTest::newRow("missing") << QStringLiteral("/nowhere/shot.mp4");
    }

    void failedOpenKeepsTheClip()
    {
        QFETCH(QString, file);
        QTemporaryDir dir;
        makeUnsavedReview(dir);
        if (QTest::currentTestFailed())
            return;
        Player& player = *m_player;
        // Range 20 to 60 and frame 33 differ from what a fresh load would give, so a clip that was
        // reset or loaded again would be noticed.
        player.setFrameRange(20, 60);
        player.setCurrentFrame(33);
        PLAYER_WAIT_SHOWN(player, 33);
        // The marks are unsaved, yet no question may come: an open that fails gives up nothing.
        // The 300 ms after the call leave time for late effects of the failed open.
        const QuestionAnswerer answerer(QMessageBox::Discard);
        player.open(file);
        QTest::qWait(300);
        QCOMPARE(answerer.answers(), 0);
        QVERIFY(consoleText(player).contains("ERROR"));
        QVERIFY(isReady(player));
        QCOMPARE(player.currentFrame(), 33);
        QCOMPARE(player.rangeStart(), 20);
        QCOMPARE(player.rangeEnd(), 60);
        QCOMPARE(player.bookmarks().frameBookmarks().keys(), (QList<int>{5, 12}));
        QCOMPARE(player.playbackManager()->filename(), fixturePath("h264_24.mp4"));
    }

    void openDialogStartsBesideTheCurrentFile()
    {
        QTemporaryDir dir;
        makeUnsavedReview(dir);
        if (QTest::currentTestFailed())
            return;
        Player& player = *m_player;
        QString shownFolder;
        // A timer of its own, because this test has to read the dialog's folder before rejecting
        // it. The command below blocks until then, so shownFolder is filled when it is compared.
        auto* timer = new QTimer(&player);
        timer->setInterval(50);
        connect(timer, &QTimer::timeout, timer, [timer, &shownFolder] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shownFolder = dialog->directory().absolutePath();
                timer->stop();
                dialog->reject();
            }
        });
        timer->start();
        player.openBookmarksFile();
        QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
    }

    // A file of very many ranges opens in bounded time, and its menu holds a
    // bounded slice around the current frame with the rest a submenu away.
    // Ranges stored end first are put in order, with a note.
    void manyRangesAndReversedOnes()
    {
        QTemporaryDir dir;
        const int count = 100000;
        QStringList ranges;
        QString frames;
        for (int i = 1; i <= count; ++i) {
            // The remainder gives the start and the quotient the length, so no two pairs are
            // equal. For i = 1 the entry is "2,2,r2"; for i = 100000 it is "161,577,r161", which
            // ends far past the clip. Both uses of %1 take the start, so names repeat.
            ranges << QStringLiteral("%1,%2,r%1").arg(i % 240 + 1).arg(i % 240 + 1 + i / 240);
            frames += QString::number(i) + ',';
        }
        ranges << "60,50,backwards";
        const QString path = dir.filePath("many.bmk");
        writeBookmarkFile(path, fixturePath("h264_24.mp4"), frames, ranges, -1, -1);

        m_player = makePlayer();
        quietSettings();
        QElapsedTimer clock;
        clock.start();
        m_player->openBookmarksFile(path);
        PLAYER_WAIT_READY(*m_player);
        qInfo("clip shown %lld ms after the open", clock.elapsed());
        QVERIFY(consoleText(*m_player).contains(
            "1 range bookmarks stored end first were put in order"));
        QVERIFY(m_player->bookmarks().hasRangeBookmark(50, 60));
        const int stored = m_player->bookmarks().rangeBookmarks().size();
        QVERIFY(stored > 20000);

        QMenu* menu = m_player->setRangeMenu();
        // Emits the signal without showing the menu, so that a menu filled on opening has its
        // entries.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        const QList<QAction*> entries = menu->actions();
        // One action more than the limit: a full page of ranges and the submenu for the rest.
        // Standing on a later frame could add a submenu for earlier ranges and change this count.
        QCOMPARE(entries.size(),
                 Player::maxRangeMenuEntries + 1); // current frame 1: no earlier ones
        QMenu* later = entries.last()->menu();
        QVERIFY(later);
        QCOMPARE(later->title(),
                 QStringLiteral("Later Ranges (%1)").arg(stored - Player::maxRangeMenuEntries));
        // The submenu is filled in the same way when it is about to show, and it ends in a further
        // submenu, so no single menu has to hold the thousands of ranges.
        QMetaObject::invokeMethod(later, "aboutToShow");
        QCOMPARE(later->actions().size(), Player::maxRangeMenuEntries + 1);
        // The first page holds indexes 0 to 49, so the submenu starts at 50. This number has to
        // change together with Player::maxRangeMenuEntries.
        QCOMPARE(later->actions().first()->data().toStringList(),
                 (QStringList{QString::number(m_player->bookmarks().rangeBookmarks().at(50).start),
                              QString::number(m_player->bookmarks().rangeBookmarks().at(50).end)}));
        // Adding one more range keeps the work bounded too.
        clock.restart();
        m_player->addRangeBookmark(3, 4);
        QVERIFY(clock.elapsed() < 2000);
    }

    void saveWithoutMediaDoesNothing()
    {
        m_player = makePlayer();
        quietSettings();
        bool appeared = false;
        answerFileDialog(QString(), &appeared);
        m_player->saveBookmarksFile();
        m_player->saveBookmarksFileAs();
        // A dialog would have blocked one of the two calls until a tick rejected it and set the
        // flag. The wait gives the 50 ms timer a few more ticks, in case one opens late.
        QTest::qWait(200);
        QVERIFY(!appeared);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBookmarks)
#include "test_bookmarks.moc"
