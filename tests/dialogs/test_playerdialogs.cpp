// The dialog commands of the main window, on the real window and engine:
// the Preferences apply path, the media information refresh and the About box.

#include "aboutdialog.h"
#include "appsettings.h"
#include "fixtures.h"
#include "mediainfodialog.h"
#include "mediasource.h"
#include "player.h"
#include "preferencesdialog.h"
#include "softwareviewer.h"
#include "soundserver.h"
#include "tcpserver.h"
#include "tools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Runs `act` on the first visible top-level T once a command has opened it
// modally; `act` ends the dialog. A dialog that never shows fails the test,
// and anything still modal after 10 s is closed so that the test cannot hang.
template <typename T> class ModalHandler
{
public:
    // Polling starts at construction, so the handler must exist before the command that opens the
    // dialog: that call blocks in the dialog's own event loop, and it is from there that the timer
    // reaches poll().
    explicit ModalHandler(std::function<void(T*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(10);
        // The connection has the member timer as its sender, so it ends with the handler and the
        // captured `this` cannot outlive it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
        m_clock.start();
    }
    // Read after the command has returned. False means that no visible T turned up while polling,
    // which the tests turn into a failure.
    bool handled() const { return m_handled; }

private:
    // Looks once through the top-level widgets. The flag is set and the timer stopped before the
    // action runs, so events processed inside the action cannot start it a second time.
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            T* dialog = qobject_cast<T*>(w);
            if (dialog && dialog->isVisible() && !m_handled) {
                m_handled = true;
                m_timer.stop();
                m_act(dialog);
                return;
            }
        }
        // Reached only when this round found no match. The clock has run since construction, so
        // work done before the command counts towards the 10 s. The flag stays false, and closing
        // the modal widget lets the blocked command return to the test.
        if (m_clock.elapsed() > 10000) {
            m_timer.stop();
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    }

    std::function<void(T*)> m_act;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_handled = false;
};

// Searches the whole widget tree below the parent by object name and type. A missing widget gives
// a warning with its name and a null pointer, which callers here use unchecked, so names must
// match those in the dialog.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* widget = parent->findChild<T*>(QLatin1String(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// The clicked signal is delivered within this call, so the dialog has already reacted when it
// returns. A disabled button would ignore the click.
void click(QWidget* dialog, const char* button)
{
    child<QPushButton>(dialog, button)->click();
}

// Capacity and trailing frames the frame cache gets from given limits, for a
// 320x240 clip (3 bytes per pixel).
QPair<int, int> cacheShape(int64_t bytes, float trailing)
{
    // The expected shape comes from the cache class itself, so tests need not repeat its rounding.
    // One frame of the clip takes 320 * 240 * 3 = 230400 bytes.
    VideoFrameCache reference;
    reference.setLimits(bytes, 320 * 240 * 3, trailing);
    return {reference.capacity(), reference.trailing()};
}

QPair<int, int> cacheShape(Player& player)
{
    // The same pair read from the running engine, to be compared with the calculated one. Without
    // a source it is {-1, -1} instead of a null dereference.
    MediaSource* source = player.playbackManager()->currentSource();
    if (!source)
        return {-1, -1};
    return {source->videoFrames.capacity(), source->videoFrames.trailing()};
}

// Returns the texts of every action in the first menu with this title, so comparing the result
// with a list also proves that the menu holds nothing else. A missing menu gives one placeholder
// entry, which then appears in the failure message.
QStringList menuEntries(Player& player, const QString& title)
{
    for (QMenu* menu : player.findChildren<QMenu*>()) {
        if (menu->title() == title) {
            QStringList entries;
            for (QAction* action : menu->actions())
                entries << action->text();
            return entries;
        }
    }
    return {QStringLiteral("<no menu %1>").arg(title)};
}

// Placeholders stand for a missing dialog or label, so an empty result can only come from a label
// that exists and is blank. The isEmpty() checks below rely on that.
QString mediaInfoText(Player& player, const char* name)
{
    auto* dialog = player.findChild<MediaInfoDialog*>();
    if (!dialog)
        return QStringLiteral("<no dialog>");
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

} // namespace

// Each test builds its own window, while the settings store is static and shared by all of them. A
// test therefore sets its store values first, then calls makePlayer(), runs a command with a
// ModalHandler waiting, and compares store, settings file and engine before closing the window.
class TestPlayerDialogs : public QObject
{
    Q_OBJECT

    PrivateSoundServer m_sound;
    // Chosen anew by init() for each test, and kept apart from the store so that a test can still
    // compare with it after the stored port has changed.
    quint16 m_port = 0;

    // A window built from a settings file holding the store's present values.
    std::unique_ptr<Player> makePlayer()
    {
        // The save carries the test's store values to the new window, so they have to be set
        // before this call. Use a plain Player where the file must stay as it is.
        AppSettings::save();
        auto player = std::make_unique<Player>(QString(), -1, -1);
        player->show();
        return player;
    }

    bool openAndWait(Player& player, const QString& clip)
    {
        // Opening is asynchronous, so the wait below needs all three conditions. The file name
        // keeps a previous clip that is still ready from ending it early. The frame rate must have
        // reached the window too, unless the media has no video width, as with an audio-only file.
        player.open(fixturePath(clip));
        // The outcome is read again below, with the file name that tells it apart.
        (void)QTest::qWaitFor(
            [&] {
                return player.playbackManager()->status() == PlaybackManager::ReadyMedia &&
                       player.playbackManager()->filename() == fixturePath(clip) &&
                       (player.frameRate() > 0 || player.playbackManager()->videoWidth() <= 0);
            },
            20000);
        return player.playbackManager()->status() == PlaybackManager::ReadyMedia &&
               player.playbackManager()->filename() == fixturePath(clip);
    }

    // The window's own closing sequence: unload, then close and save.
    void closePlayer(std::unique_ptr<Player>& player)
    {
        // Closing finishes later, once the media is unloaded, so the window is destroyed only
        // after it has disappeared. A failed QVERIFY leaves just this helper; the caller's
        // unique_ptr then still owns the window.
        player->close();
        QVERIFY(QTest::qWaitFor([&] { return !player->isVisible(); }, 20000));
        player.reset();
    }

    static QVariant savedValue(const char* key)
    {
        // Reads the file through its own QSettings instead of the store, so it shows what was
        // saved and not merely set. INI files hold text, hence the conversions at the callers.
        QSettings file(AppSettings::settingsFilePath(), QSettings::IniFormat);
        return file.value(QLatin1String(key));
    }

private slots:
    // A failure here makes Qt Test skip all the test functions, so none of them runs without the
    // sound server.
    void initTestCase() { QVERIFY2(m_sound.start(), qPrintable(m_sound.errorString())); }

    // Runs before every test function and every data row. The file is removed before loading so
    // that nothing saved by an earlier test returns, and the port is set last because loading
    // would put the default back.
    void init()
    {
        AppSettings::resetToInitialValues();
        QFile::remove(AppSettings::settingsFilePath());
        AppSettings::load(); // every default
        m_port = freeTcpPort();
        AppSettings::tcpPort = m_port;
    }

    // Store and engine are made to disagree on purpose. The dialog opens with the store's 1024, OK
    // changes nothing, and the engine must keep the shape it was given for 512 MB.
    void acceptingUnchangedSavesButKeepsTheCache()
    {
        auto player = makePlayer();
        QVERIFY(openAndWait(*player, "h264_24.mp4"));
        const auto given = cacheShape(512000000, 0.8f);
        QCOMPARE(cacheShape(*player), given);

        // The store now says 1024 MB while the engine still runs with 512 MB: a
        // wrong call of setCacheLimits() would show as a doubled capacity.
        AppSettings::cacheSize = 1024;
        // With the file gone, finding it again after OK proves that accepting wrote it.
        QFile::remove(AppSettings::settingsFilePath());
        ModalHandler<PreferencesDialog> handler([&](PreferencesDialog* dialog) {
            QCOMPARE(dialog->parentWidget(), player.get());
            QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
            QCOMPARE(dialog->cacheSize(), 1024);
            click(dialog, "okButton");
        });
        // Blocks until the handler has clicked OK, so everything after it sees the finished apply
        // step.
        player->preferences();
        QVERIFY(handler.handled());
        QCOMPARE(cacheShape(*player), given);
        QVERIFY(QFile::exists(AppSettings::settingsFilePath()));
        QCOMPARE(savedValue("preferences/cacheSize").toInt(), 1024);
        // The dialog must not stay behind as a child of the window once the command has returned.
        QVERIFY(player->findChildren<PreferencesDialog*>().isEmpty());
        closePlayer(player);
    }

    // Only the trailing share is edited, from 0.8 to 0.7. That alone must give the engine new
    // limits, while the size stays at 512.
    void changingTheTrailingShareResetsTheCacheLimits()
    {
        auto player = makePlayer();
        QVERIFY(openAndWait(*player, "h264_24.mp4"));
        QCOMPARE(cacheShape(*player), cacheShape(512000000, 0.8f));

        ModalHandler<PreferencesDialog> handler([&](PreferencesDialog* dialog) {
            child<QDoubleSpinBox>(dialog, "cacheTrailingDSB")->setValue(0.70);
            click(dialog, "okButton");
        });
        player->preferences();
        QVERIFY(handler.handled());
        QCOMPARE(AppSettings::cacheSize, 512);
        QCOMPARE(AppSettings::cacheTrailingPct, 0.7f);
        // Decimal megabytes: 512,000,000 bytes, not 512 MiB.
        QCOMPARE(cacheShape(*player), cacheShape(512000000, 0.7f));
        // Guards the check above: 512 MiB is 536,870,912 bytes, about 2330 frames of 230400 bytes
        // against 2222 for the decimal figure. Were both shapes equal, the comparison could not
        // tell the units apart.
        QVERIFY(cacheShape(*player) != cacheShape(512LL * 1024 * 1024, 0.7f));
        QCOMPARE(savedValue("preferences/cacheTrailingPct").toFloat(), 0.7f);
        // The engine refills the emptied cache and is ready again.
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackManager()->status(), PlaybackManager::ReadyMedia,
                                  20000);
        closePlayer(player);
    }

    // The lists are trimmed from the end, so the entries at the front survive: with a limit of 2,
    // five files become e.mov and d.mov, and with a limit of 1 only y.bmk remains. Store, menus
    // and saved file must agree.
    void fewerRecentEntriesTrimTheListsAndMenus()
    {
        const QStringList files = {"/clips/e.mov", "/clips/d.mov", "/clips/c.mov", "/clips/b.mov",
                                   "/clips/a.mov"};
        const QStringList bookmarkFiles = {"/clips/y.bmk", "/clips/x.bmk"};
        AppSettings::recentFiles = files;
        AppSettings::recentBookmarkFiles = bookmarkFiles;
        auto player = makePlayer();
        QCOMPARE(menuEntries(*player, "Recent Media"), files);
        QCOMPARE(menuEntries(*player, "Recent Bookmarks"), bookmarkFiles);

        ModalHandler<PreferencesDialog> handler([&](PreferencesDialog* dialog) {
            // The default limit of 5 equals the number of files set above, so none is lost before
            // the dialog is used.
            QCOMPARE(dialog->numRecentFiles(), 5);
            child<QSpinBox>(dialog, "numRecentFilesSB")->setValue(2);
            child<QSpinBox>(dialog, "numRecentBookmarksSB")->setValue(1);
            click(dialog, "okButton");
        });
        player->preferences();
        QVERIFY(handler.handled());
        QCOMPARE(AppSettings::recentFiles, files.mid(0, 2));
        QCOMPARE(AppSettings::recentBookmarkFiles, bookmarkFiles.mid(0, 1));
        QCOMPARE(menuEntries(*player, "Recent Media"), files.mid(0, 2));
        QCOMPARE(menuEntries(*player, "Recent Bookmarks"), bookmarkFiles.mid(0, 1));
        QCOMPARE(savedValue("file/recentFiles").toStringList(), files.mid(0, 2));
        closePlayer(player);
    }

    void optionsAndPortAreStoredThePortUsedFromTheNextStart()
    {
        // All three start as true, so unchecking them in the dialog is a visible change whatever
        // their defaults are.
        AppSettings::resizeToFit = true;
        AppSettings::continuePlayingAfterSeek = true;
        AppSettings::endlessMouseScrub = true;
        auto player = makePlayer();
        QCOMPARE(player->tcpServer()->serverPort(), m_port);
        const quint16 newPort = freeTcpPort();
        // The two ports must differ, or the later checks could not tell a server that stayed from
        // one that moved.
        QVERIFY(newPort != 0 && newPort != m_port);

        ModalHandler<PreferencesDialog> handler([&](PreferencesDialog* dialog) {
            child<QCheckBox>(dialog, "resizeToFitCB")->setChecked(false);
            child<QCheckBox>(dialog, "continuePlayingAfterSeekCB")->setChecked(false);
            child<QCheckBox>(dialog, "endlessMouseScrubCB")->setChecked(false);
            child<QSpinBox>(dialog, "portSB")->setValue(newPort);
            // On a list that is not editable, setCurrentText() selects the entry with exactly this
            // text and does nothing if there is none.
            child<QComboBox>(dialog, "sequenceRateCB")->setCurrentText("29.97");
            click(dialog, "okButton");
        });
        player->preferences();
        QVERIFY(handler.handled());
        QCOMPARE(AppSettings::imageSequenceFrameRate, 29.97);
        QCOMPARE(savedValue("preferences/imageSequenceFrameRate").toDouble(), 29.97);
        QCOMPARE(AppSettings::resizeToFit, false);
        QCOMPARE(AppSettings::continuePlayingAfterSeek, false);
        QCOMPARE(AppSettings::endlessMouseScrub, false);
        QCOMPARE(AppSettings::openMediaInNewPlayers, false);
        QCOMPARE(AppSettings::tcpPort, int(newPort));
        QCOMPARE(savedValue("preferences/tcpPort").toInt(), int(newPort));
        QCOMPARE(savedValue("preferences/resizeToFit").toBool(), false);

        // The running server stays where it is.
        QCOMPARE(player->tcpServer()->serverPort(), m_port);
        QTcpSocket socket;
        // A real connection shows that the server still accepts clients on the old port, beyond
        // merely reporting its number.
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket.waitForConnected(5000));
        socket.disconnectFromHost();
        closePlayer(player);

        // The next start reads the stored port.
        AppSettings::resetToInitialValues();
        // Built directly because makePlayer() would first save the reset store over the file. With
        // the store back at its initial values, the new port can only come from the file.
        auto next = std::make_unique<Player>(QString(), -1, -1);
        QCOMPARE(next->tcpServer()->serverPort(), newPort);
        next.reset();
    }

    // Each widget gets a value that differs from the stored one, so any single setting that leaked
    // through would fail its own check.
    void cancelChangesNothing()
    {
        auto player = makePlayer();
        QVERIFY(openAndWait(*player, "h264_24.mp4"));
        // Set after the window is built. If the limit of 0 entered below were applied, this list
        // would be emptied.
        AppSettings::recentFiles = QStringList({"/clips/b.mov", "/clips/a.mov"});
        const auto shape = cacheShape(*player);
        QFile::remove(AppSettings::settingsFilePath());

        ModalHandler<PreferencesDialog> handler([&](PreferencesDialog* dialog) {
            child<QSpinBox>(dialog, "cacheSizeSB")->setValue(2048);
            child<QDoubleSpinBox>(dialog, "cacheTrailingDSB")->setValue(0.3);
            child<QSpinBox>(dialog, "numRecentFilesSB")->setValue(0);
            child<QCheckBox>(dialog, "resizeToFitCB")->setChecked(false);
            child<QSpinBox>(dialog, "portSB")->setValue(m_port + 1);
            click(dialog, "cancelButton");
        });
        player->preferences();
        QVERIFY(handler.handled());
        QCOMPARE(AppSettings::cacheSize, 512);
        QCOMPARE(AppSettings::cacheTrailingPct, 0.8f);
        QCOMPARE(AppSettings::numRecentFiles, 5);
        QCOMPARE(AppSettings::recentFiles.size(), 2);
        QCOMPARE(AppSettings::resizeToFit, true);
        QCOMPARE(AppSettings::tcpPort, int(m_port));
        QCOMPARE(cacheShape(*player), shape);
        // Has to come before closePlayer(), since closing the window saves the settings and
        // creates the file again.
        QVERIFY(!QFile::exists(AppSettings::settingsFilePath()));
        closePlayer(player);
    }

    // One dialog is followed through no media, a first clip, a second clip and unloading. Direct
    // calls of updateStats() make a refresh happen at once; where they are left out, the timer has
    // to do it.
    void mediaInfoFollowsTheOpenMedia()
    {
        auto player = makePlayer();
        player->mediaInfo();
        auto* dialog = player->findChild<MediaInfoDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>No Media</b>"));
        QVERIFY(mediaInfoText(*player, "frameRange").isEmpty());

        QVERIFY(openAndWait(*player, "h264_24.mp4"));
        player->updateStats();
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>h264_24.mp4</b>"));
        QCOMPARE(mediaInfoText(*player, "source"), fixturePath("h264_24.mp4"));
        QCOMPARE(mediaInfoText(*player, "frameRange"), QStringLiteral("1 - 240"));
        QCOMPARE(mediaInfoText(*player, "frameRate"), QStringLiteral("24.000 (24/1)"));
        QCOMPARE(mediaInfoText(*player, "currentTime"), QStringLiteral("00:00:00.000"));
        // The duration is the time of the last frame, not the end of it: 240 frames at 24 per
        // second give 239 / 24 = 9.958 s, with frame 1 at zero.
        QCOMPARE(mediaInfoText(*player, "duration"), QStringLiteral("00:00:09.958"));
        QCOMPARE(mediaInfoText(*player, "normalSize"), QStringLiteral("320x240"));
        // The displayed size depends on the window, so the expected text is taken from the viewer.
        // The cache rows below depend on how far loading has come, so only their format is
        // checked.
        QCOMPARE(mediaInfoText(*player, "currentSize"),
                 QStringLiteral("%1x%2")
                     .arg(player->viewer()->displayedWidth())
                     .arg(player->viewer()->displayedHeight()));
        QVERIFY(QRegularExpression("^\\d+\\.\\d\\d MB \\(\\d+ frames\\)$")
                    .match(mediaInfoText(*player, "videoCache"))
                    .hasMatch());
        QVERIFY(QRegularExpression("^\\d+\\.\\d\\d MB$")
                    .match(mediaInfoText(*player, "audioCache"))
                    .hasMatch());
        QVERIFY(QRegularExpression("^\\d+\\.\\d\\d - \\d+\\.\\d\\d$")
                    .match(mediaInfoText(*player, "cachedRange"))
                    .hasMatch());

        // The statistics timer refreshes a visible dialog by itself.
        player->open(fixturePath("video_only.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(mediaInfoText(*player, "filename"),
                                  QStringLiteral("<b>video_only.mp4</b>"), 20000);
        // Waited for separately, because the new file name can be shown before the frame range is
        // known.
        QTRY_COMPARE_WITH_TIMEOUT(mediaInfoText(*player, "frameRange"), QStringLiteral("1 - 100"),
                                  5000);
        QCOMPARE(mediaInfoText(*player, "frameRate"), QStringLiteral("25.000 (25/1)"));

        // Unloading clears it at the next refresh.
        player->playbackManager()->stop();
        // stop() only starts the unloading. Refreshing before NoMedia is reached could still show
        // the old clip.
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackManager()->status(), PlaybackManager::NoMedia,
                                  20000);
        player->updateStats();
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>No Media</b>"));
        QVERIFY(mediaInfoText(*player, "source").isEmpty());
        QVERIFY(mediaInfoText(*player, "duration").isEmpty());

        // The command raises the one dialog instead of making another.
        player->mediaInfo();
        QCOMPARE(player->findChildren<MediaInfoDialog*>().size(), 1);
        closePlayer(player);
    }

    // What the file holds, read from the container and its streams; an
    // audio-only file says so in every video row instead of showing a rate of -1.
    void mediaInfoDescribesTheFile_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QStringList>("rows"); // name=text
        // Taken from the fixture at run time, so replacing the clip does not break the row. The
        // English locale groups the digits, as in 1,234,567, whatever the machine's own locale.
        const QString size =
            QLocale(QLocale::English).toString(QFileInfo(fixturePath("h264_24.mp4")).size());
        QTest::newRow("h264 with sound")
            << "h264_24.mp4"
            << QStringList{"container=QuickTime / MOV",   "videoCodec=h264 (High)",
                           "pixelFormat=yuv420p, 8 bits", "colourPrimaries=not stated",
                           "colourRange=not stated",      "frameCount=240 (counted in the file)",
                           "audioCodec=aac (LC)",         "sampleRate=48000 Hz",
                           "channels=2 (stereo)",         "fileSize=" + size + " bytes"};
        QTest::newRow("matroska keeps no count")
            << "h264_24.mkv"
            << QStringList{"container=Matroska / WebM",
                           "frameCount=96 (from the stream's times; the file stores no count)"};
        // The duration is only a prefix: "00:00:0" accepts anything shorter than ten seconds.
        QTest::newRow("audio only")
            << "audio_only.mp4"
            << QStringList{"frameRate=No video",  "frameRange=No video",  "normalSize=No video",
                           "videoCodec=No video", "pixelFormat=No video", "frameCount=No video",
                           "audioCodec=aac (LC)", "duration=00:00:0"};
    }

    void mediaInfoDescribesTheFile()
    {
        QFETCH(QString, clip);
        QFETCH(QStringList, rows);
        auto player = makePlayer();
        QVERIFY(openAndWait(*player, clip));
        // The dialog must be visible before updateStats(), which leaves a hidden one alone.
        player->mediaInfo();
        player->updateStats();
        for (const QString& row : rows) {
            // Splits at the first equals sign only: "videoCodec=h264 (High)" gives the label name
            // videoCodec and the text h264 (High). The text may itself contain further equals
            // signs.
            const QString name = row.section('=', 0, 0);
            const QString expected = row.section('=', 1);
            const QString shown = mediaInfoText(*player, qPrintable(name));
            // A duration is checked to the tenth of a second.
            if (name == "duration")
                QVERIFY2(shown.startsWith(expected), qPrintable(name + ": " + shown));
            else
                QVERIFY2(shown == expected, qPrintable(name + ": " + shown));
        }
        QVERIFY(mediaInfoText(*player, "bitRate").endsWith("bit/s"));
        closePlayer(player);
    }

    // Shows, closes and reopens the dialog to prove that only a visible one is updated, and that
    // old values stay in it until the first refresh after reopening.
    void hiddenMediaInfoIsNotRefreshed()
    {
        auto player = makePlayer();
        QVERIFY(openAndWait(*player, "h264_24.mp4"));
        // Created hidden, the refresh before showing finds nothing to do.
        player->mediaInfo();
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>No Media</b>"));
        player->updateStats();
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>h264_24.mp4</b>"));

        auto* dialog = player->findChild<MediaInfoDialog*>();
        dialog->close(); // closing only hides
        QVERIFY(openAndWait(*player, "video_only.mp4"));
        player->updateStats();
        // Still the first clip, although the second is open and updateStats() has run, because the
        // dialog was hidden all the while.
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>h264_24.mp4</b>"));
        QCOMPARE(mediaInfoText(*player, "frameRange"), QStringLiteral("1 - 240"));

        player->mediaInfo();
        QCOMPARE(player->findChild<MediaInfoDialog*>(), dialog);
        QVERIFY(dialog->isVisible());
        player->updateStats();
        QCOMPARE(mediaInfoText(*player, "filename"), QStringLiteral("<b>video_only.mp4</b>"));

        // Close (stop) hides it with the window.
        player->stop();
        // The dialog is hidden as soon as stop() returns, while the unloading is waited for
        // afterwards.
        QVERIFY(dialog->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackManager()->status(), PlaybackManager::NoMedia,
                                  20000);
        player.reset();
    }

    void aboutRunsModallyAndIsDestroyed()
    {
        auto player = makePlayer();
        QString version;
        QImage aboutIcon;
        // Whatever is needed later is copied out here, since the dialog no longer exists once
        // about() returns. ReturnByValue picks the pixmap() overload that gives a copy instead of
        // a pointer into the label.
        ModalHandler<AboutDialog> handler([&](AboutDialog* dialog) {
            aboutIcon = child<QLabel>(dialog, "iconLabel")->pixmap(Qt::ReturnByValue).toImage();
            QCOMPARE(dialog->parentWidget(), player.get());
            QVERIFY(dialog->isModal());
            QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
            version = child<QLabel>(dialog, "versionNumberLabel")->text();
            click(dialog, "okButton");
        });
        player->about();
        QVERIFY(handler.handled());
        // The version is written out here, so a change of the program's version needs the same
        // change in this line.
        QCOMPARE(version, QStringLiteral("1.5.2"));
        QVERIFY(player->findChildren<AboutDialog*>().isEmpty());

        // The About box shows the window's own icon, drawn (not an empty or
        // missing picture).
        const int size = AboutDialog::aboutIconSize;
        const QImage windowIcon = player->windowIcon().pixmap(size, size).toImage();
        QCOMPARE(aboutIcon.size(), QSize(size, size));
        // Images in different formats can compare unequal although they look the same, so both are
        // converted to one format first.
        QCOMPARE(aboutIcon.convertToFormat(QImage::Format_ARGB32),
                 windowIcon.convertToFormat(QImage::Format_ARGB32));
        // Two blank icons would also be equal, so more than half of the pixels must be fully
        // opaque. Each comparison adds 1 or 0 to the count.
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(windowIcon.pixel(x, y)) == 255;
        QVERIFY2(opaque > size * size / 2, qPrintable(QString::number(opaque)));
        closePlayer(player);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPlayerDialogs)
#include "test_playerdialogs.moc"
