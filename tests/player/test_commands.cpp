// The window's file, speed and volume commands on a real window with real
// clips: the media file dialog and its folder memory, the recent submenus,
// copying the current media, the speed steps and the custom speed dialog, and
// the volume commands.

#include "appsettings.h"
#include "consolewindow.h"
#include "fixtures.h"
#include "playbackmanager.h"
#include "player.h"
#include "playertestkit.h"
#include "tools.h"
#include "volumewidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

using playertest::consoleText;
using playertest::isReady;
using playertest::loadTimeoutMs;
using playertest::makePlayer;

// The kit's settings file, read by the next window built, after the values
// of a previous window in this process are forgotten.
void writeSettings(const QStringList& lines = {})
{
    AppSettings::resetToInitialValues();
    playertest::writeSettings(lines);
}

QMenu* fileSubmenu(Player& p, const QString& title)
{
    for (QAction* top : p.menuBar()->actions()) {
        if (top->menu() && top->text() == "File") {
            for (QAction* a : top->menu()->actions()) {
                if (a->menu() && a->text() == title)
                    return a->menu();
            }
        }
    }
    return nullptr;
}

QStringList texts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << a->text();
    return out;
}

// Runs `handle` on the next modal dialog of type T as soon as it is up (the
// command that opens it blocks until it is closed). `handle` must close it.
template <typename T> class OnNextDialog : public QObject
{
public:
    explicit OnNextDialog(std::function<void(T*)> handle) : m_handle(std::move(handle))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                m_timer.stop();
                m_seen = true;
                m_handle(dialog);
            }
        });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_timer;
    std::function<void(T*)> m_handle;
    bool m_seen = false;
};

// Picks `path` in the file dialog and accepts it. The dialog's file list
// fills asynchronously and a selected row wins over the typed name, so the
// selection is cleared and the full path typed, all without returning to the
// event loop. done() skips the save dialog's own overwrite question, which the
// command does not rely on.
void choose(QFileDialog* dialog, const QString& path)
{
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (view->selectionModel())
            view->selectionModel()->clearSelection();
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    if (dialog->selectedFiles().value(0) != path)
        qWarning() << "file dialog chose" << dialog->selectedFiles() << "instead of" << path;
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the dialog's folder memory lasts for the whole process.
    void openDialogRemembersFolders();
    void openDialogOpensASequenceOrOneImage();
    void recentMenusFollowTheLists();
    void missingRecentFileIsReported();

    void speedSteps_data();
    void speedSteps();
    void speedCommandsOnMedia();
    void customSpeed();

    void volumeCommands();

    void copyCurrentMedia();

private:
    bool loadCopy(Player& p, const QString& name);

    QTemporaryDir m_dir;
};

bool TestCommands::loadCopy(Player& p, const QString& name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path) && !QFile::copy(fixturePath("few_frames.mp4"), path))
        return false;
    p.open(path);
    QElapsedTimer clock;
    clock.start();
    while (!isReady(p) || p.playbackManager()->filename() != path) {
        if (clock.elapsed() > loadTimeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

void TestCommands::openDialogRemembersFolders()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath("recent")));
    QVERIFY(QDir().mkpath(m_dir.filePath("chosen")));
    const QString recent = m_dir.filePath("recent/clip.mp4");
    const QString chosen = m_dir.filePath("chosen/clip.mp4");
    QVERIFY(QFile::copy(fixturePath("few_frames.mp4"), recent));
    QVERIFY(QFile::copy(fixturePath("few_frames.mp4"), chosen));
    writeSettings({"[file]", "recentFiles=" + recent});
    auto p = makePlayer();

    QString firstFolder, filter, filters, title;
    OnNextDialog<QFileDialog> first([&](QFileDialog* d) {
        firstFolder = d->directory().absolutePath();
        filter = d->selectedNameFilter();
        filters = d->nameFilters().join(";;");
        title = d->windowTitle();
        choose(d, chosen);
    });
    p->open();
    QVERIFY(first.seen());
    QCOMPARE(title, QStringLiteral("Open File"));
    QCOMPARE(firstFolder, m_dir.filePath("recent"));
    const QString extensions =
        "*.avi *.f4v *.flv *.m4v *.mkv *.mov *.mp4 *.mpeg *.mpeg4 *.mpg *.webm *.wmv";
    const QString images = "*.png *.jpg *.jpeg *.tif *.tiff *.tga *.bmp *.dpx *.exr";
    QCOMPARE(filter, "Media Files (" + extensions + " " + images + ")");
    QCOMPARE(filters, "All Files (*.*);;Media Files (" + extensions + " " + images +
                          ");;Video Files (" + extensions + ");;Image Sequences (" + images +
                          ");;Single Image, Not Its Sequence (" + images + ")");
    // The chosen file opens and heads the recent list and its menu.
    TAVELLA_WAIT_FOR(isReady(*p), loadTimeoutMs);
    QCOMPARE(p->playbackManager()->filename(), chosen);
    QCOMPARE(texts(fileSubmenu(*p, "Recent Media")).value(0), chosen);

    // The next dialog starts where the last file was chosen, although the
    // recent list still names the same folder; cancelling opens nothing.
    QString secondFolder;
    OnNextDialog<QFileDialog> second([&](QFileDialog* d) {
        secondFolder = d->directory().absolutePath();
        d->reject();
    });
    p->open();
    QVERIFY(second.seen());
    QCOMPARE(secondFolder, m_dir.filePath("chosen"));
    QCOMPARE(p->playbackManager()->filename(), chosen);
}

// The open dialog's "Single Image" filter opens the image alone; any other
// opens the whole sequence at it.
void TestCommands::openDialogOpensASequenceOrOneImage()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(m_dir.filePath("seq")));
    QVERIFY(makeClip({"-i", fixturePath("h264_24.mp4"), "-frames:v", "6", "-start_number", "11",
                      m_dir.filePath("seq/s_%02d.png")}));
    const QString image = m_dir.filePath("seq/s_13.png");
    auto p = makePlayer();
    for (bool alone : {false, true}) {
        OnNextDialog<QFileDialog> dialog([&](QFileDialog* d) {
            if (alone)
                d->selectNameFilter(Player::singleImageFilter());
            choose(d, image);
        });
        p->open();
        QVERIFY(dialog.seen());
        TAVELLA_WAIT_FOR(isReady(*p) && p->playbackManager()->filename() == image &&
                             p->lastFrame() == (alone ? 1 : 6),
                         loadTimeoutMs);
        TAVELLA_WAIT_FOR(playertest::shownFrame(*p) == 3, playertest::seekTimeoutMs);
        QCOMPARE(p->currentFrame(), alone ? 1 : 3);
    }
}

void TestCommands::recentMenusFollowTheLists()
{
    QStringList media, marks;
    for (int i = 1; i <= 7; ++i) {
        media << m_dir.filePath(QString("media%1.mp4").arg(i));
        marks << m_dir.filePath(QString("marks%1.bmk").arg(i));
    }
    writeSettings();
    {
        QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
        ini.setValue("file/recentFiles", media);
        ini.setValue("file/recentBookmarkFiles", marks);
        ini.setValue("preferences/numRecentFiles", 3);
        ini.setValue("preferences/numRecentBookmarkFiles", 6);
    }
    auto p = makePlayer();
    QCOMPARE(texts(fileSubmenu(*p, "Recent Media")), media.mid(0, 3));
    QCOMPARE(texts(fileSubmenu(*p, "Recent Bookmarks")), marks.mid(0, 6));

    // A file opened again moves to the head; the list keeps its maximum.
    QVERIFY(loadCopy(*p, "recent_head.mp4"));
    const QStringList expected = QStringList{m_dir.filePath("recent_head.mp4")} + media.mid(0, 2);
    QCOMPARE(texts(fileSubmenu(*p, "Recent Media")), expected);
    QVERIFY(loadCopy(*p, "media2.mp4"));
    QCOMPARE(texts(fileSubmenu(*p, "Recent Media")),
             (QStringList{media.at(1), m_dir.filePath("recent_head.mp4"), media.at(0)}));
}

void TestCommands::missingRecentFileIsReported()
{
    const QString gone = m_dir.filePath("gone/missing.mp4");
    const QString goneMarks = m_dir.filePath("gone/missing.bmk");
    writeSettings({"[file]", "recentFiles=" + gone, "recentBookmarkFiles=" + goneMarks});
    auto p = makePlayer();
    QVERIFY(loadCopy(*p, "still_loaded.mp4"));
    QMenu* recent = fileSubmenu(*p, "Recent Media");
    QCOMPARE(texts(recent).value(1), gone); // still offered
    recent->actions().at(1)->trigger();
    QVERIFY(consoleText(*p).contains("ERROR: File not found: " + gone));
    // Nothing changed: the media stays loaded.
    QCOMPARE(p->playbackManager()->filename(), m_dir.filePath("still_loaded.mp4"));
    QVERIFY(isReady(*p));

    QMenu* marks = fileSubmenu(*p, "Recent Bookmarks");
    QCOMPARE(texts(marks), QStringList{goneMarks});
    marks->actions().at(0)->trigger();
    QVERIFY(consoleText(*p).contains("ERROR: Bookmarks file not found: " + goneMarks));
    QCOMPARE(p->playbackManager()->filename(), m_dir.filePath("still_loaded.mp4"));
}

void TestCommands::speedSteps_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("down");
    QTest::newRow("1.0") << 1.0 << 1.5 << 0.75;
    QTest::newRow("1.5") << 1.5 << 2.0 << 1.0;
    QTest::newRow("2.0") << 2.0 << 4.0 << 1.5;
    QTest::newRow("4.0 stays up") << 4.0 << 4.0 << 2.0;
    QTest::newRow("0.75") << 0.75 << 1.0 << 0.667;
    QTest::newRow("0.667") << 0.667 << 0.75 << 0.5;
    QTest::newRow("0.5") << 0.5 << 0.667 << 0.333;
    QTest::newRow("0.333") << 0.333 << 0.5 << 0.25;
    QTest::newRow("0.25") << 0.25 << 0.333 << 0.1;
    QTest::newRow("0.1 stays down") << 0.1 << 0.25 << 0.1;
    QTest::newRow("between steps") << 1.2 << 1.5 << 1.0;
    QTest::newRow("above the range") << 10.0 << 4.0 << 4.0;
    QTest::newRow("below the range") << 0.05 << 0.1 << 0.1;
    // A speed kept in single precision lands just off the decimal steps.
    QTest::newRow("0.333 as float") << double(0.333f) << 0.5 << 0.25;
    QTest::newRow("0.667 as float") << double(0.667f) << 0.75 << 0.5;
    QTest::newRow("0.1 as float") << double(0.1f) << 0.25 << 0.1;
}

void TestCommands::speedSteps()
{
    QFETCH(double, speed);
    QFETCH(double, up);
    QFETCH(double, down);
    QCOMPARE(Player::speedStepAbove(speed), up);
    QCOMPARE(Player::speedStepBelow(speed), down);
}

void TestCommands::speedCommandsOnMedia()
{
    writeSettings();
    auto p = makePlayer();
    QVERIFY(loadCopy(*p, "speed.mp4"));
    PlaybackManager* m = p->playbackManager();
    auto speedIs = [m](double expected) { return qAbs(m->speed() - expected) < 1e-6; };

    for (double expected : {1.5, 2.0, 4.0, 4.0}) {
        p->increaseSpeed();
        QVERIFY2(speedIs(expected), qPrintable(QString::number(m->speed())));
    }
    p->setSpeedNormal();
    for (double expected : {0.75, 0.667, 0.5, 0.333, 0.25, 0.1, 0.1}) {
        p->decreaseSpeed();
        QVERIFY2(speedIs(expected), qPrintable(QString::number(m->speed())));
    }
    p->setSpeedMultiplier(1.2);
    p->increaseSpeed();
    QVERIFY(speedIs(1.5));
    p->setSpeedMultiplier(1.2);
    p->decreaseSpeed();
    QVERIFY(speedIs(1.0));
    p->setSpeedMultiplier(10.0);
    QVERIFY(speedIs(4.0));
    p->setSpeedMultiplier(0.0);
    QVERIFY(speedIs(0.1));
    p->setSpeedHalf();
    QVERIFY(speedIs(0.5));
    p->setSpeedQuarter();
    QVERIFY(speedIs(0.25));
}

void TestCommands::customSpeed()
{
    writeSettings();
    auto p = makePlayer();
    {
        // No media: the dialog does not open.
        OnNextDialog<QInputDialog> none([](QInputDialog* d) { d->reject(); });
        QTimer::singleShot(0, p.get(), [&] { p->setCustomSpeed(); });
        QTest::qWait(300);
        QVERIFY(!none.seen());
    }
    QVERIFY(loadCopy(*p, "custom.mp4"));
    PlaybackManager* m = p->playbackManager();
    p->setSpeedMultiplier(1.5);

    // Read while it is up, checked once it is closed.
    QStringList shown;
    OnNextDialog<QInputDialog> cancelled([&](QInputDialog* d) {
        shown << d->windowTitle() << d->labelText()
              << QString::number(d->inputMode() == QInputDialog::DoubleInput)
              << QString::number(d->doubleMinimum()) << QString::number(d->doubleMaximum())
              << QString::number(d->doubleDecimals()) << QString::number(d->doubleValue())
              << QString::number(bool(d->windowFlags() & Qt::WindowContextHelpButtonHint));
        d->setDoubleValue(3.0);
        d->reject();
    });
    p->setCustomSpeed();
    QVERIFY(cancelled.seen());
    QCOMPARE(shown, (QStringList{"Playback Speed", "Speed Multiplier:", "1", "0.1", "4", "2", "1.5",
                                 "0"}));
    QCOMPARE(m->speed(), 1.5);

    OnNextDialog<QInputDialog> accepted([](QInputDialog* d) {
        d->setDoubleValue(1.25);
        d->accept();
    });
    p->setCustomSpeed();
    QVERIFY(accepted.seen());
    QVERIFY(qAbs(m->speed() - 1.25) < 1e-6);
}

void TestCommands::volumeCommands()
{
    writeSettings({"[main]", "volume=148", "muted=false"});
    auto p = makePlayer();
    PlaybackManager* m = p->playbackManager();
    VolumeWidget* v = p->volumeWidget();

    p->increaseVolume();
    QCOMPARE(v->volume(), 150);
    QCOMPARE(m->volume(), 150);
    p->increaseVolume(); // the widget holds the ceiling
    QCOMPARE(m->volume(), 150);

    v->setVolume(60);
    p->toggleMute();
    QVERIFY(v->isMuted());
    QCOMPARE(m->volume(), 0);
    p->decreaseVolume(); // unmutes first
    QVERIFY(!v->isMuted());
    QCOMPARE(v->volume(), 55);
    QCOMPARE(m->volume(), 55);
    QCOMPARE(AppSettings::volume, 55);
    QVERIFY(!AppSettings::muted);

    v->setVolume(3);
    p->decreaseVolume();
    QCOMPARE(m->volume(), 0);
    QVERIFY(!v->isMuted());
}

void TestCommands::copyCurrentMedia()
{
    writeSettings();
    auto p = makePlayer();
    {
        // Nothing loaded: no dialog.
        OnNextDialog<QFileDialog> none([](QFileDialog* d) { d->reject(); });
        QTimer::singleShot(0, p.get(), [&] { p->copyCurrentMedia(); });
        QTest::qWait(300);
        QVERIFY(!none.seen());
    }
    QVERIFY(loadCopy(*p, "source.mp4"));
    const QString source = m_dir.filePath("source.mp4");
    const QByteArray media = contents(source);
    QVERIFY(!media.isEmpty());

    // Onto an existing file: it is replaced.
    const QString existing = m_dir.filePath("existing.mp4");
    QVERIFY(writeFile(existing, "old"));
    QString start, filter, title;
    bool saveMode = false;
    OnNextDialog<QFileDialog> replace([&](QFileDialog* d) {
        title = d->windowTitle();
        saveMode = d->acceptMode() == QFileDialog::AcceptSave;
        filter = d->selectedNameFilter();
        start = d->selectedFiles().value(0);
        choose(d, existing);
    });
    p->copyCurrentMedia();
    QVERIFY(replace.seen());
    QCOMPARE(title, QStringLiteral("Copy Current Media"));
    QVERIFY(saveMode);
    QCOMPARE(start, source);
    QCOMPARE(filter, QStringLiteral("Current Media (*.mp4)"));
    QCOMPARE(contents(existing), media);

    // Onto something that cannot be removed (a folder, even for root).
    const QString folder = m_dir.filePath("folder.mp4");
    QVERIFY(QDir().mkpath(folder + "/inside"));
    OnNextDialog<QFileDialog> blocked([&](QFileDialog* d) { choose(d, folder); });
    p->copyCurrentMedia();
    QVERIFY(blocked.seen());
    QVERIFY(consoleText(*p).contains("ERROR: Failed to overwrite file: " + folder));
    // Below the message, the operation, the path and the reason the file system gave.
    QVERIFY2(consoleText(*p).contains(QRegularExpression(
                 "WARNING: remove \"" + QRegularExpression::escape(folder) + "\": \\S")),
             qPrintable(consoleText(*p)));
    QVERIFY(QFileInfo(folder + "/inside").isDir());

    // Into a folder that does not exist.
    const QString nowhere = m_dir.filePath("no/such/dir/copy.mp4");
    OnNextDialog<QFileDialog> failed([&](QFileDialog* d) { choose(d, nowhere); });
    p->copyCurrentMedia();
    QVERIFY(failed.seen());
    QVERIFY(consoleText(*p).contains("ERROR: Failed to copy file to " + nowhere));
    QVERIFY2(consoleText(*p).contains(QRegularExpression(
                 "WARNING: copy \\S.* to \"" + QRegularExpression::escape(nowhere) + "\": \\S")),
             qPrintable(consoleText(*p)));

    // Onto the media file itself: it must survive (removing it first would
    // lose the only copy).
    OnNextDialog<QFileDialog> itself([&](QFileDialog* d) { choose(d, source); });
    p->copyCurrentMedia();
    QVERIFY(itself.seen());
    QCOMPARE(contents(source), media);

    // Cancelled: nothing written.
    const QString untouched = m_dir.filePath("untouched.mp4");
    OnNextDialog<QFileDialog> cancel([&](QFileDialog* d) {
        d->selectFile(untouched);
        d->reject();
    });
    p->copyCurrentMedia();
    QVERIFY(cancel.seen());
    QVERIFY(!QFile::exists(untouched));
}

QTEST_MAIN(TestCommands)
#include "test_commands.moc"
