// The window as a reviewer meets it, on virtual screens of 1920 x 1080 and
// 1280 x 720 whose work area leaves out a 32-pixel panel (tests/support/
// on_screen.sh): the empty window at a useful size with every menu title and a
// hint, the size and place kept for the next start, resize to fit inside the
// available area, tooltips and status tips, and dialogs shown whole.
//
// Qt 5's offscreen platform has one 800 x 600 screen and no way to set its
// size, so these tests run on Xvfb screens of the sizes wanted.

#include "appsettings.h"
#include "fixtures.h"
#include "player.h"
#include "playertestkit.h"
#include "preferencesdialog.h"
#include "softwareviewer.h"
#include "startup.h"
#include "tools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace playertest;

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void emptyWindowIsUsable();
    void sizeAndPlaceAreKept();
    void fitStaysInsideTheAvailableArea_data();
    void fitStaysInsideTheAvailableArea();
    void controlsAndMenusExplainThemselves();
    void dialogsShowEverything();

private:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static void closePlayer(std::unique_ptr<Player>& player);

    QTemporaryDir m_clips;
};

void TestWindow::initTestCase()
{
    applyDarkLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    qInfo("screen %dx%d, available %d,%d %dx%d", screen.width(), screen.height(), available().x(),
          available().y(), available().width(), available().height());
    // The panel must be left out, or these tests would not show that it is.
    QTRY_VERIFY(available().height() == screen.height() - 32);
    // A 1080p clip, larger than the 1080-line screen leaves beside the window.
    QVERIFY(m_clips.isValid());
    QVERIFY(makeClip({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=24:duration=0.5", "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                      m_clips.filePath("full_hd.mp4")}));
}

void TestWindow::init()
{
    writeSettings();
}

void TestWindow::closePlayer(std::unique_ptr<Player>& player)
{
    player->close();
    QTRY_VERIFY_WITH_TIMEOUT(player->isHidden(), loadTimeoutMs);
    player.reset();
}

// A first start: about 960 x 540, in the middle of the available area, every
// menu title in the bar (none folded behind the bar's arrow), and the picture
// area telling how to start.
void TestWindow::emptyWindowIsUsable()
{
    auto player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    const QRect frame = player->frameGeometry();
    QVERIFY2(available().contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                         .arg(frame.x())
                                                         .arg(frame.y())
                                                         .arg(frame.width())
                                                         .arg(frame.height())));
    QCOMPARE(player->size(), QSize(960, 540));
    QVERIFY(qAbs(player->geometry().center().x() - available().center().x()) <= 1);
    QVERIFY(qAbs(player->geometry().center().y() - available().center().y()) <= 1);

    QMenuBar* bar = player->menuBar();
    QStringList titles;
    for (QAction* menu : bar->actions()) {
        titles << menu->text();
        QVERIFY2(bar->rect().contains(bar->actionGeometry(menu)), qPrintable(menu->text()));
    }
    QCOMPARE(titles.join('|'),
             QStringLiteral("File|Edit|Playback|Audio|Video|Bookmarks|Tools|Help"));
    for (QToolButton* more : bar->findChildren<QToolButton*>())
        QVERIFY(!more->isVisible());
    // However narrow the window is made, the titles stay.
    player->resize(200, 300);
    QTRY_VERIFY(player->width() >= bar->sizeHint().width());

    const QString hint = player->viewer()->placeholderText();
    QVERIFY2(hint.contains("Ctrl+O") && hint.contains("drop"), qPrintable(hint));
    closePlayer(player);
}

// The size and place the window had at its close are where the next start
// opens; a place that no screen shows any more falls back to the default.
void TestWindow::sizeAndPlaceAreKept()
{
    auto player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    const QRect wanted(available().x() + 50, available().y() + 40, 700, 450);
    player->setGeometry(wanted);
    QTRY_COMPARE(player->geometry(), wanted);
    closePlayer(player);
    QSettings ini(AppSettings::settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(ini.value("main/windowWidth").toInt(), 700);
    QCOMPARE(ini.value("main/windowHeight").toInt(), 450);

    player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    QCOMPARE(player->geometry(), wanted);
    closePlayer(player);

    writeSettings(
        {"[main]", "windowX=-5000", "windowY=-5000", "windowWidth=700", "windowHeight=450"});
    player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    QCOMPARE(player->size(), QSize(960, 540));
    QVERIFY(available().contains(player->frameGeometry()));
    closePlayer(player);
}

void TestWindow::fitStaysInsideTheAvailableArea_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("command");
    QTest::newRow("1080p on load") << "full_hd.mp4" << QSize(1920, 1080) << "";
    QTest::newRow("1366 x 768 on load") << "odd_width.mp4" << QSize(1366, 768) << "";
    QTest::newRow("320 x 240 on load") << "h264_24.mp4" << QSize(320, 240) << "";
    QTest::newRow("320 x 240 doubled") << "h264_24.mp4" << QSize(640, 480) << "resizeToDouble";
}

// Resize to fit never puts the window beyond the available area (panels
// excluded): a picture that fits is shown 1:1, a larger one scaled down with
// its aspect ratio kept.
void TestWindow::fitStaysInsideTheAvailableArea()
{
    QFETCH(QString, clip);
    QFETCH(QSize, picture);
    QFETCH(QString, command);
    const QString path = clip == "full_hd.mp4" ? m_clips.filePath(clip) : fixturePath(clip);
    auto player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    quietSettings();
    AppSettings::resizeToFit = true;
    player->open(path);
    PLAYER_WAIT_READY(*player);
    if (!command.isEmpty())
        QVERIFY(QMetaObject::invokeMethod(player.get(), command.toLatin1().constData()));

    // Room for the picture: the available area less the window's other parts.
    const auto room = [&] {
        return available().size() - (player->frameGeometry().size() - player->viewer()->size());
    };
    const QSize expected = picture.width() <= room().width() && picture.height() <= room().height()
                               ? picture
                               : picture.scaled(room(), Qt::KeepAspectRatio);
    SoftwareViewer* viewer = player->viewer();
    TAVELLA_WAIT_FOR(viewer->displayedWidth() > 0 &&
                         qAbs(viewer->displayedWidth() - expected.width()) <= 2 &&
                         qAbs(viewer->displayedHeight() - expected.height()) <= 2,
                     seekTimeoutMs);
    const QRect frame = player->frameGeometry();
    QVERIFY2(available().contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                         .arg(frame.x())
                                                         .arg(frame.y())
                                                         .arg(frame.width())
                                                         .arg(frame.height())
                                                         .arg(available().width())
                                                         .arg(available().height())));
    closePlayer(player);
}

// Every transport control and the volume slider say what they do and with
// which key; the menus' status tips and short messages reach the status line.
void TestWindow::controlsAndMenusExplainThemselves()
{
    auto player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    const struct
    {
        const char* name;
        const char* key;
    } controls[] = {{"seekStartButton", "Ctrl+Left"}, {"stepBackwardButton", "Left"},
                    {"playButton", "Space"},          {"stepForwardButton", "Right"},
                    {"seekEndButton", "Ctrl+Right"},  {"muteButton", "M"},
                    {"volumeSlider", "Shift+Up"}};
    for (const auto& control : controls) {
        auto* widget = player->findChild<QWidget*>(control.name);
        QVERIFY2(widget, control.name);
        QVERIFY2(widget->toolTip().contains(QLatin1String(control.key)),
                 qPrintable(QString(control.name) + ": " + widget->toolTip()));
    }

    QStatusBar* status = player->statusLine();
    QVERIFY(status && status->isVisible());
    QMenu* file = player->menuBar()->actions().first()->menu();
    file->popup(player->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    file->setActiveAction(file->actions().first()); // "Open..."
    QTRY_COMPARE(status->currentMessage(), QStringLiteral("Open Media"));
    file->close();
    closePlayer(player);
}

// Each dialog opens at a size that shows all of its content at the font in
// use: no smaller than its layout asks for.
void TestWindow::dialogsShowEverything()
{
    auto player = makePlayer();
    QVERIFY(QTest::qWaitForWindowExposed(player.get()));
    QSize shown;
    QSize wanted;
    QTimer::singleShot(200, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = dialog->size();
            wanted = dialog->sizeHint();
            dialog->reject();
        }
    });
    player->preferences();
    QVERIFY(wanted.isValid());
    QVERIFY2(shown.width() >= wanted.width() && shown.height() >= wanted.height(),
             qPrintable(QStringLiteral("%1x%2 of %3x%4")
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(wanted.width())
                            .arg(wanted.height())));

    player->open(fixturePath("h264_24.mp4"));
    PLAYER_WAIT_READY(*player);
    player->mediaInfo();
    auto* info = player->findChild<QDialog*>("MediaInfoDialog");
    QVERIFY(info);
    player->updateStats();
    QTRY_VERIFY(info->width() >= info->sizeHint().width() &&
                info->height() >= info->sizeHint().height());
    closePlayer(player);
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
