// Image sequences in the window, offscreen with the real engine: every route
// that opens media opens the whole sequence at the image given, the title
// and the timelines number it, gaps show placeholders that the Console lists
// once, and a bookmark file brings the sequence back as it was reviewed.
// The images are cut from a frame-coded clip, so image n of a sequence
// carries the code n.

#include "imagesequence.h"
#include "playertestkit.h"
#include "sequenceplaceholder.h"
#include "tcpserver.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

using namespace playertest;

namespace {

// Sends the enter event and then the drop straight to the window, at the centre of the viewer, and
// returns whether the window accepted the drop. No window system takes part, so this works
// offscreen.
bool sendDrop(Player& player, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint pos = player.viewer()->geometry().center();
    // Both events hold only a pointer to the mime data. sendEvent returns after the handlers have
    // run, so the data on the stack outlives its use here.
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&player, &enter);
    QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&player, &drop);
    return drop.isAccepted();
}

// The share of the viewer's picture in the placeholder's colours.
double placeholderShare(Player& player)
{
    // Looks at every fourth pixel in both directions, so a 320x240 picture gives 80 x 60 = 4800
    // samples. With no picture the share is 0.0, the same as for a picture without placeholder
    // colours, so a check for a low share needs a wait for the picture first.
    const QImage image = player.viewer()->pixmap().toImage();
    if (image.isNull())
        return 0.0;
    int hits = 0;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            ++samples;
            hits += SequencePlaceholder::isPlaceholderColour(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return samples ? double(hits) / samples : 0.0;
}

// Finds a label by its object name, passing over those in the player's own window, so the text
// comes from a separate window below it in the object tree. If there is none, the text returned
// names the label, and a failed comparison then shows which one was absent.
QString mediaInfoText(Player& player, const char* name)
{
    for (QLabel* label : player.findChildren<QLabel*>(QLatin1String(name))) {
        if (label->window() != &player)
            return label->text();
    }
    return QStringLiteral("<no %1>").arg(name);
}

// Matches on the action's whole text, so the menu must show the full path unchanged. Returns null
// if no action has it, and the caller checks that before triggering.
QAction* recentEntry(Player& player, const QString& path)
{
    for (QAction* action : player.findChildren<QAction*>()) {
        if (action->text() == path)
            return action;
    }
    return nullptr;
}

} // namespace

// Runs each test on images that initTestCase cuts once into a shared temporary folder, with a
// player of its own that cleanup destroys. The tests leave the images as they are, since later
// ones count and compare them; the bookmark files they save go into the same folder.
class TestSequence : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held here rather than in each test, because a failed QVERIFY returns from the test at once
    // and cleanup must still be able to destroy the player.
    std::unique_ptr<Player> m_player;

    // Only joins the name to the folder; the file need not exist. That is why the numbered output
    // patterns and the bookmark files still to be saved go through it too.
    QString at(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        writeSettings();
        const QString clip = fixturePath("h264_24.mp4");
        // shot_1001.png ... shot_1012.png; gap_0001.tif ... gap_0010.tif
        // without 0004; render_1.jpg ... render_12.jpg, unpadded.
        QVERIFY(makeClip(
            {"-i", clip, "-frames:v", "12", "-start_number", "1001", at("shot_%04d.png")}));
        QVERIFY(
            makeClip({"-i", clip, "-frames:v", "10", "-start_number", "1", at("gap_%04d.tif")}));
        // Nine files are left for the numbers 1 to 10: the sequence still has to count ten frames,
        // while a copy of it has to hold nine files.
        QVERIFY(QFile::remove(at("gap_0004.tif")));
        // Without padding, order by name and order by number differ: by name render_11.jpg would
        // come third, after render_1.jpg and render_10.jpg, but its frame has to be 11.
        QVERIFY(makeClip({"-i", clip, "-frames:v", "12", "-start_number", "1", "-q:v", "2",
                          at("render_%d.jpg")}));
        // odd_0001.png ... odd_0006.png: 0003 is no image, 0005 half the size.
        QVERIFY(makeClip({"-i", clip, "-frames:v", "6", "-start_number", "1", at("odd_%04d.png")}));
        QFile text(at("odd_0003.png"));
        // The file keeps its name and number and loses its picture, so it is a file that cannot be
        // read, not a gap in the numbers.
        QVERIFY(text.open(QFile::WriteOnly | QFile::Truncate));
        text.write("not a picture\n");
        text.close();
        // The filter counts frames from 0, so n = 4 picks the fifth frame, whose code is 5, and
        // the small image still carries the code its file number calls for. The backslash keeps
        // the comma inside the expression instead of ending the filter.
        QVERIFY(makeClip({"-i", clip, "-vf", "select=eq(n\\,4),scale=160:120", "-frames:v", "1",
                          at("odd_0005.png")}));
    }

    // Qt Test calls this after every test and every data row, failed ones included. The player
    // goes first, so that nothing it writes while closing can end up in the fresh settings.
    void cleanup()
    {
        m_player.reset();
        writeSettings();
    }

    // Each route: the sequence opens whole, at the image given, with the rate
    // the route asks for or the Preferences' one.
    void routes_data()
    {
        // Here "frame" is the place in the sequence, not the file number: shot_1005.png is 1005 -
        // 1001 + 1 = 5. The title has one # per padded digit, and a single # for unpadded numbers.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("frame");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("title");

        QTest::newRow("open") << "open"
                              << "shot_1005.png" << 5 << 24.0 << "shot_####.png";
        QTest::newRow("unpadded") << "open"
                                  << "render_11.jpg" << 11 << 24.0 << "render_#.jpg";
        QTest::newRow("drop") << "drop"
                              << "shot_1003.png" << 3 << 24.0 << "shot_####.png";
        QTest::newRow("recent") << "recent"
                                << "shot_1007.png" << 7 << 24.0 << "shot_####.png";
        QTest::newRow("remote fps=30") << "remote"
                                       << "shot_1008.png" << 8 << 30.0 << "shot_####.png";
        // The 25 here and the 50 of the Preferences row are repeated as literals in routes(), so a
        // change needs both places. The remote and bookmark routes pass on the row's own value.
        QTest::newRow("hand-over --fps=25") << "hand-over"
                                            << "shot_1002.png" << 2 << 25.0 << "shot_####.png";
        QTest::newRow("bookmark file at 48") << "bookmarks"
                                             << "shot_1010.png" << 10 << 48.0 << "shot_####.png";
        QTest::newRow("Preferences at 50") << "preferences"
                                           << "shot_1004.png" << 4 << 50.0 << "shot_####.png";
    }

    void routes()
    {
        QFETCH(QString, route);
        QFETCH(QString, name);
        QFETCH(int, frame);
        QFETCH(double, fps);
        QFETCH(QString, title);
        const QString path = at(name);
        // The recent file has to be in the settings before the player is made, as the test looks
        // for its menu entry right afterwards without opening anything.
        writeSettings(route == "recent" ? QStringList{"[file]", "recentFiles=" + path}
                                        : QStringList());
        m_player = makePlayer();
        quietSettings();
        // Only the Preferences route gets 50. The others run with 24, so a row that expects 30, 25
        // or 48 shows that the rate given by the route wins.
        AppSettings::imageSequenceFrameRate = route == "preferences" ? 50.0 : 24.0;
        // Connected before anything is opened, so no status change of the load can be missed in
        // the count further down.
        QSignalSpy loads(m_player->playbackManager(), &PlaybackManager::statusChanged);

        if (route == "open" || route == "preferences") {
            m_player->open(path);
        } else if (route == "drop") {
            // The whole sequence dropped opens it once, at the first file.
            QVERIFY(sendDrop(*m_player, {path, at("shot_1004.png"), at("shot_1011.png")}));
        } else if (route == "recent") {
            QAction* entry = recentEntry(*m_player, path);
            QVERIFY(entry);
            entry->trigger();
        } else if (route == "remote") {
            // Emits the server's signal directly, so this covers the window's answer to it and not
            // the socket or the parsing. With -1 in both range places, the image named decides the
            // frame shown.
            emit m_player->tcpServer()->fileChanged(path, -1, -1, fps);
        } else if (route == "hand-over") {
            m_player->receiveMessageFromOtherInstance({path, "-1", "-1", "--fps=25"});
        } else {
            BookmarkStore store;
            store.setMediaPath(path);
            // Bookmark 3 is not the frame expected after opening, which is 10: the media path sets
            // the position, and the bookmark only has to survive.
            store.addFrameBookmark(3);
            store.setImageOpening(fps, false);
            QVERIFY(store.save(at("review.bmk")));
            m_player->openBookmarksFile(at("review.bmk"));
        }

        PLAYER_WAIT_SHOWN(*m_player, frame);
        QVERIFY(m_player->playbackManager()->imageSequence());
        QCOMPARE(m_player->lastFrame(), 12);
        QCOMPARE(m_player->frameRate(), fps);
        QCOMPARE(m_player->windowTitle(), QStringLiteral("%1 -- Frame %2").arg(title).arg(frame));
        // The spy keeps the arguments of each signal as variants. Counting the LoadedMedia ones
        // shows that the route loaded once: a drop of three siblings, or an open repeated at
        // another rate, would give more. The word "template" is needed because the type of args
        // depends on the generic lambda.
        const int loaded = int(std::count_if(loads.cbegin(), loads.cend(), [](const auto& args) {
            return args.at(0).template value<PlaybackManager::Status>() ==
                   PlaybackManager::LoadedMedia;
        }));
        QCOMPARE(loaded, 1);
        QCOMPARE(m_player->bookmarks().sequenceFrameRate(), fps);
        if (route == "bookmarks")
            QCOMPARE(m_player->bookmarks().frameBookmarks().keys(), QList<int>{3});
        // Steps go through the files in order.
        m_player->stepForward();
        // Needs a frame after the starting one. The highest start in the table is 11 of 12, so a
        // new row must not start at the last image.
        PLAYER_WAIT_SHOWN(*m_player, frame + 1);
        QVERIFY2(!consoleText(*m_player).contains("ERROR"), qPrintable(consoleText(*m_player)));
    }

    void rangeGivenWinsOverTheImage()
    {
        // File 1009 would be frame 9, outside the range 3 to 6, so the two requests conflict and
        // the range start has to win.
        m_player = makePlayer(at("shot_1009.png"), 3, 6);
        quietSettings();
        PLAYER_WAIT_SHOWN(*m_player, 3);
        QCOMPARE(m_player->rangeStart(), 3);
        QCOMPARE(m_player->rangeEnd(), 6);
    }

    void singleImageOpensAlone()
    {
        m_player = makePlayer();
        quietSettings();
        OpenOptions alone;
        alone.singleImage = true;
        m_player->open(at("shot_1005.png"), -1, -1, alone);
        // Frame 1 of its own, with the picture of file 1005.
        TAVELLA_WAIT_FOR(isReady(*m_player) && shownFrame(*m_player) == 5, loadTimeoutMs);
        QCOMPARE(m_player->currentFrame(), 1);
        QCOMPARE(m_player->lastFrame(), 1);
        QCOMPARE(m_player->windowTitle(), QStringLiteral("shot_1005.png -- Frame 1"));
        QVERIFY(m_player->bookmarks().singleImage());
    }

    // A missing number keeps its place as a placeholder, and the Console
    // lists it once; the frames around it are their own images.
    void gapsShowPlaceholders()
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(at("gap_0003.tif"));
        PLAYER_WAIT_SHOWN(*m_player, 3);
        // The length comes from the numbers 1 to 10, not from the nine files present.
        QCOMPARE(m_player->lastFrame(), 10);
        m_player->stepForward();
        // A placeholder carries no block code, so the wait goes by the playback manager's frame
        // number. The check on shownFrame below expects -1 for the same reason.
        TAVELLA_WAIT_FOR(m_player->playbackManager()->shownFrame() == 4, seekTimeoutMs);
        QTest::qWait(200);
        QCOMPARE(m_player->currentFrame(), 4);
        QVERIFY(placeholderShare(*m_player) > 0.5);
        QCOMPARE(shownFrame(*m_player), -1);
        m_player->stepForward();
        PLAYER_WAIT_SHOWN(*m_player, 5);
        // Shows the gap a second time, so that the count of 1 below proves the note is not
        // repeated. The pause after it leaves time for a second note to turn up.
        m_player->setCurrentFrame(4);
        TAVELLA_WAIT_FOR(m_player->currentFrame() == 4, seekTimeoutMs);
        QTest::qWait(300);
        const QString console = consoleText(*m_player);
        QCOMPARE(console.count("missing frame"), 1);
        QVERIFY2(console.contains("gap_####.tif: 1 missing frame, shown as a placeholder: 0004"),
                 qPrintable(console));
    }

    // An unreadable file and an image of another size: noted once each, however
    // often their frames are shown; neither stops the frames after them.
    void oddFilesAreNotedOnce()
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(at("odd_0001.png"));
        PLAYER_WAIT_SHOWN(*m_player, 1);
        // Each pass shows frames 2 to 6 and returns to 1, so both odd files come up twice here and
        // once more below. Inside the loop the wait uses the manager's number, because frame 3 has
        // no code to read; frame 6 is then checked by its picture.
        for (int pass = 0; pass < 2; ++pass) {
            for (int frame : {2, 3, 4, 5, 6}) {
                m_player->setCurrentFrame(frame);
                TAVELLA_WAIT_FOR(m_player->playbackManager()->shownFrame() == frame, seekTimeoutMs);
            }
            PLAYER_WAIT_SHOWN(*m_player, 6);
            m_player->setCurrentFrame(1);
            PLAYER_WAIT_SHOWN(*m_player, 1);
        }
        m_player->setCurrentFrame(5);
        PLAYER_WAIT_SHOWN(*m_player, 5); // scaled, still its own picture
        // Leaves room for a few pixels that happen to match the placeholder's colours, while a
        // real placeholder covers more than half the picture.
        QVERIFY(placeholderShare(*m_player) < 0.01);
        m_player->setCurrentFrame(3);
        TAVELLA_WAIT_FOR(m_player->playbackManager()->shownFrame() == 3, seekTimeoutMs);
        TAVELLA_WAIT_FOR(placeholderShare(*m_player) > 0.5, seekTimeoutMs);
        QTest::qWait(600); // past the Console's gathering of notes
        const QString console = consoleText(*m_player);
        QCOMPARE(console.count("cannot be read"), 1);
        QVERIFY2(
            console.contains("odd_####.png: 1 file cannot be read, shown as a placeholder: 0003"),
            qPrintable(console));
        QCOMPARE(console.count("of another size"), 1);
        QVERIFY2(console.contains("odd_####.png: 1 image of another size, scaled to 320x240: 0005"),
                 qPrintable(console));
    }

    // The timelines label by file numbers; a movie afterwards by its frames.
    void sourceFrameNumbers()
    {
        m_player = makePlayer();
        quietSettings();
        m_player->open(at("shot_1001.png"));
        PLAYER_WAIT_SHOWN(*m_player, 1);
        m_player->timeline()->setDisplayType(SOURCE_FRAME_NUMBERS);
        m_player->rangeTimeline()->setDisplayType(SOURCE_FRAME_NUMBERS);
        // Frame 12 is labelled 1001 + 12 - 1 = 1012.
        QCOMPARE(m_player->timeline()->frameToString(12), QStringLiteral("1012"));
        QCOMPARE(m_player->rangeTimeline()->frameToString(1), QStringLiteral("1001"));

        m_player->open(fixturePath("h264_24.mp4"));
        // Waits for the length to go from 12 to 240 as well, since the sequence opened before
        // could already satisfy the ready check alone.
        TAVELLA_WAIT_FOR(m_player->lastFrame() == 240 && isReady(*m_player), loadTimeoutMs);
        QCOMPARE(m_player->timeline()->frameToString(12), QStringLiteral("12"));
        QVERIFY(!m_player->playbackManager()->imageSequence());
        // The first 17 characters are the 11 of the file name and the 6 of " -- Fr", which leaves
        // the frame number out of the comparison.
        QCOMPARE(m_player->windowTitle().left(17), QStringLiteral("h264_24.mp4 -- Fr"));
        QCOMPARE(m_player->bookmarks().sequenceFrameRate(), 0.0);
        m_player->timeline()->setDisplayType(FRAME_NUMBERS);
        m_player->rangeTimeline()->setDisplayType(FRAME_NUMBERS);
    }

    // Saved and opened again: the same sequence, rate, bookmarks and range.
    void bookmarkFileRoundTrip()
    {
        m_player = makePlayer();
        quietSettings();
        OpenOptions at30;
        at30.frameRate = 30.0;
        m_player->open(at("shot_1006.png"), -1, -1, at30);
        PLAYER_WAIT_SHOWN(*m_player, 6);
        m_player->addFrameBookmark(9);
        m_player->addRangeBookmark(4, 8);
        QVERIFY(m_player->bookmarks().save(at("round.bmk")));
        // Reads the saved file as plain settings, apart from the store's own loading, so the key
        // names are checked too. The path kept is that of the image opened, not of the first in
        // the sequence.
        QSettings file(at("round.bmk"), QSettings::IniFormat);
        QCOMPARE(file.value("main/mediaPath").toString(), at("shot_1006.png"));
        QCOMPARE(file.value("main/sequenceFrameRate").toDouble(), 30.0);

        // The new player is built before the assignment destroys the old one, so the two exist
        // together for a moment. No rate is passed this time, so the 30 checked below has to come
        // from the file.
        m_player = makePlayer();
        quietSettings();
        m_player->openBookmarksFile(at("round.bmk"));
        // Opens at 4, the start of the range bookmark, and not at frame 6, where the saved path
        // points.
        PLAYER_WAIT_SHOWN(*m_player, 4);
        QCOMPARE(m_player->frameRate(), 30.0);
        QCOMPARE(m_player->lastFrame(), 12);
        QCOMPARE(m_player->rangeEnd(), 8);
        QCOMPARE(m_player->bookmarks().frameBookmarks().keys(), QList<int>{9});
    }

    // The media information of each of the generator's sequences: its file
    // numbers, its gaps and the colour conversion the engine applies.
    void mediaInformation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<QString>("colour");
        const QVector<QStringList> rows = generatedSequences();
        QVERIFY(rows.size() >= 5);
        for (const QStringList& row : rows) {
            const QString path = fixtureDirectory() + '/' + row[0] + '/' + row[1];
            // The first and last numbers expected come from ImageSequence itself, so the test
            // compares the window with that class. The count of gaps comes from the generator's
            // own row.
            const ImageSequence sequence = ImageSequence::recognise(path);
            QString numbers = sequence.numberText(sequence.firstNumber()) + " - " +
                              sequence.numberText(sequence.lastNumber());
            // The field is "-" for no gaps, or else the absent numbers separated by commas: "4,7"
            // splits into two and adds ", 2 missing".
            if (row[6] != "-")
                numbers += QStringLiteral(", %1 missing").arg(row[6].split(',').size());
            const QString colour = row[5] == "LogToSrgb"      ? "DPX log to sRGB"
                                   : row[5] == "LinearToSrgb" ? "linear to sRGB"
                                                              : "none (shown as stored)";
            QTest::newRow(qPrintable(row[0])) << path << numbers << colour;
        }
    }

    void mediaInformation()
    {
        QFETCH(QString, path);
        QFETCH(QString, numbers);
        QFETCH(QString, colour);
        m_player = makePlayer();
        quietSettings();
        m_player->open(path);
        PLAYER_WAIT_READY(*m_player);
        m_player->mediaInfo();
        // Unreadable files are counted as the decoders meet them.
        TAVELLA_WAIT_FOR(mediaInfoText(*m_player, "fileNumbers").startsWith(numbers),
                         seekTimeoutMs);
        QCOMPARE(mediaInfoText(*m_player, "colourConversion"), colour);
        QCOMPARE(mediaInfoText(*m_player, "filename"),
                 "<b>" + m_player->mediaDisplayName() + "</b>");
    }

    // Copy Current Media takes every file of a sequence into the folder chosen.
    void copyCurrentMediaCopiesTheSequence()
    {
        QTemporaryDir target;
        m_player = makePlayer();
        quietSettings();
        m_player->open(at("gap_0002.tif"));
        PLAYER_WAIT_SHOWN(*m_player, 2);
        bool asked = false;
        // copyCurrentMedia does not return until its dialog is closed, so the timer has to run
        // before the call and answer from inside the dialog's event loop. It looks every 20 ms
        // until the dialog is up, and stops itself before answering so that it answers once.
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answer.stop();
            asked = true;
            QVERIFY(dialog->fileMode() == QFileDialog::Directory ||
                    dialog->testOption(QFileDialog::ShowDirsOnly));
            // The object name belongs to Qt's own file dialog; a native dialog has no such child.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target.path());
            // QFileDialog declares done() protected, while QDialog has it public, hence the cast.
            // The call is virtual and still reaches the file dialog's version.
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        });
        answer.start();
        m_player->copyCurrentMedia();
        QVERIFY(asked);
        // entryList sorts by name, which for padded numbers is also their order, so the lists can
        // be compared directly. 0004 has to be absent: a gap is not copied as a placeholder.
        QStringList copied = QDir(target.path()).entryList(QDir::Files);
        QCOMPARE(copied, (QStringList{"gap_0001.tif", "gap_0002.tif", "gap_0003.tif",
                                      "gap_0005.tif", "gap_0006.tif", "gap_0007.tif",
                                      "gap_0008.tif", "gap_0009.tif", "gap_0010.tif"}));
        QVERIFY2(consoleText(*m_player).contains("Copied the 9 files of gap_####.tif to " +
                                                 target.path()),
                 qPrintable(consoleText(*m_player)));
    }

    void openOptionsRate_data()
    {
        // Expecting 50.0 means the rate given was not usable and the Preferences' one took its
        // place. That covers zero, negative, not-a-number and finite but far too large values.
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("used");
        QTest::newRow("none") << 0.0 << 50.0;
        QTest::newRow("given") << 23.976 << 23.976;
        QTest::newRow("absurd") << 1e308 << 50.0;
        QTest::newRow("negative") << -25.0 << 50.0;
        QTest::newRow("nan") << std::nan("") << 50.0;
    }

    void openOptionsRate()
    {
        QFETCH(double, given);
        QFETCH(double, used);
        AppSettings::imageSequenceFrameRate = 50.0;
        OpenOptions options;
        options.frameRate = given;
        options.singleImage = true;
        const MediaOpenOptions media = Player::mediaOpenOptions(options);
        QCOMPARE(media.sequenceFrameRate, used);
        QVERIFY(media.singleImage);
        // The setting is static and shared by the whole program, so the rate the other tests work
        // with is put back.
        AppSettings::imageSequenceFrameRate = 24.0;
    }

    void droppedSiblingsOpenOnce()
    {
        // Six paths go in and four come out, in the order dropped. The first file named stands for
        // its sequence even if a lower number follows, as 1003 does before 1001, and the movie is
        // kept as it is.
        const QStringList dropped{at("shot_1003.png"),        at("render_2.jpg"),
                                  at("shot_1001.png"),        at("render_12.jpg"),
                                  fixturePath("h264_24.mp4"), at("gap_0002.tif")};
        QCOMPARE(Player::withoutSequenceSiblings(dropped),
                 (QStringList{at("shot_1003.png"), at("render_2.jpg"), fixturePath("h264_24.mp4"),
                              at("gap_0002.tif")}));
    }

    void openDialogOffersImages()
    {
        const QStringList filters = Player::mediaFileFilters();
        QVERIFY(filters.at(1).contains("*.mp4"));
        // Goes through the suffixes the sequence code itself lists, so one added there has to
        // appear both in the filter at position 1, next to the movies, and in the single image
        // filter.
        for (const QString& suffix : ImageSequence::imageSuffixes()) {
            QVERIFY2(filters.at(1).contains("*." + suffix), qPrintable(suffix));
            QVERIFY2(Player::singleImageFilter().contains("*." + suffix), qPrintable(suffix));
        }
        QVERIFY(filters.contains(Player::singleImageFilter()));
        QVERIFY(filters.contains("All Files (*.*)"));
    }
};

// Supplies main() with an application object for the widgets. The moc include has to come after
// the class, because a Q_OBJECT class declared in a .cpp file gets its meta-object code that way.
QTEST_MAIN(TestSequence)
#include "test_sequence.moc"
