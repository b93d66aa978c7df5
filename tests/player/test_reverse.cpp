// Reverse play, the shuttle keys and ping-pong on the real window (offscreen):
// J, K and L through the window's own key handling, the transport's state,
// and the frames shown at the range ends in both directions, each read from
// the picture's block code and compared with the frame the title names.
#include "playbackcontrolwidget.h"
#include "playertestkit.h"

#include <QPushButton>

namespace {

using PM = PlaybackManager;

// The frames shown while playing, in order, one entry per new picture, and
// every picture whose code is not the frame the title names.
struct ShownFrames
{
    QVector<int> frames;
    QStringList wrong;
};

QMetaObject::Connection recordShown(Player& player, ShownFrames& shown)
{
    return QObject::connect(
        player.playbackManager(), &PM::playbackTimeChanged, &player, [&player, &shown](double) {
            const int picture = playertest::shownFrame(player);
            if (picture < 0 || (!shown.frames.isEmpty() && shown.frames.back() == picture))
                return;
            const QString title = player.windowTitle();
            const QString named = title.mid(title.lastIndexOf(' ') + 1);
            if (named != QString::number(picture))
                shown.wrong << QString("%1 shown as \"%2\"").arg(picture).arg(title);
            shown.frames << picture;
        });
}

void press(Player& player, Qt::Key key)
{
    QTest::keyClick(&player, key);
}

QString describe(const QVector<int>& frames)
{
    QStringList parts;
    for (int f : frames)
        parts << QString::number(f);
    return parts.join(' ');
}

} // namespace

class TestReverse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shuttleKeysStepTheSpeedInTheirDirection();
    void rangeEndsInBothDirections_data();
    void rangeEndsInBothDirections();
};

void TestReverse::initTestCase()
{
    playertest::writeSettings();
}

void TestReverse::shuttleKeysStepTheSpeedInTheirDirection()
{
    auto player = playertest::makePlayer(fixturePath("h264_24.mp4"));
    PLAYER_WAIT_READY(*player);
    playertest::quietSettings();
    player->setFrameRange(1, 240);
    player->setCurrentFrame(200);
    PLAYER_WAIT_SHOWN(*player, 200);
    player->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(player.get()));
    PM* manager = player->playbackManager();
    auto* back = player->findChild<QPushButton*>("playBackwardButton");
    auto* forward = player->findChild<QPushButton*>("playButton");
    QVERIFY(back && forward);

    // Each row: the key, then the way, the speed and whether it plays.
    struct Step
    {
        Qt::Key key;
        int direction;
        double speed;
        bool playing;
    };
    const Step steps[] = {
        {Qt::Key_J, -1, 1.0, true}, {Qt::Key_J, -1, 2.0, true},  {Qt::Key_J, -1, 4.0, true},
        {Qt::Key_J, -1, 4.0, true}, {Qt::Key_K, -1, 4.0, false}, {Qt::Key_Minus, -1, 2.0, false},
        {Qt::Key_J, -1, 2.0, true}, // at the current speed
        {Qt::Key_L, 1, 2.0, true},  {Qt::Key_L, 1, 4.0, true},   {Qt::Key_K, 1, 4.0, false},
        {Qt::Key_0, 1, 1.0, false}, {Qt::Key_L, 1, 1.0, true},   {Qt::Key_L, 1, 2.0, true},
        {Qt::Key_K, 1, 2.0, false}};
    int row = 0;
    for (const Step& step : steps) {
        press(*player, step.key);
        const QString where = QString("row %1").arg(row++);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (manager->state() == PM::PlayingState) == step.playing; }, 5000),
                 qPrintable(where));
        QVERIFY2(manager->direction() == step.direction, qPrintable(where));
        QVERIFY2(qAbs(manager->speed() - step.speed) < 1e-6, qPrintable(where));
        // The transport shows the pause icon on the button of the way it plays.
        QCOMPARE(back->property("showsPause").toBool(), step.playing && step.direction < 0);
        QCOMPARE(forward->property("showsPause").toBool(), step.playing && step.direction > 0);
    }
    // The transport's play-backward button plays backward and pauses again.
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(manager->direction(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(manager->state(), PM::PlayingState, 5000);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(manager->state(), PM::PausedState);
}

void TestReverse::rangeEndsInBothDirections_data()
{
    QTest::addColumn<bool>("pingPong");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("direction");
    // The frames seen after the start, in order, as the test expects them
    // around the range 20..26, starting from 23.
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("ping-pong from forward")
        << true << false << 1 << QVector<int>{24, 25, 26, 25, 24, 23, 22, 21, 20, 21, 22};
    QTest::newRow("ping-pong from backward, loop on too")
        << true << true << -1 << QVector<int>{22, 21, 20, 21, 22, 23, 24, 25, 26, 25, 24};
    QTest::newRow("loop backward wraps to the range end")
        << false << true << -1 << QVector<int>{22, 21, 20, 26, 25, 24, 23, 22, 21, 20, 26};
    QTest::newRow("backward without loop stops at the range start")
        << false << false << -1 << QVector<int>{22, 21, 20};
}

void TestReverse::rangeEndsInBothDirections()
{
    QFETCH(bool, pingPong);
    QFETCH(bool, loop);
    QFETCH(int, direction);
    QFETCH(QVector<int>, expected);
    // A frame the machine was too busy to put up for a while can be passed
    // over, as it would be forward: a pass that shows another sequence is
    // tried again (a wrong picture under a title never is).
    QVector<int> seen;
    ShownFrames shown;
    for (int attempt = 1; attempt <= 3 && seen != expected; ++attempt) {
        auto player = playertest::makePlayer(fixturePath("h264_24.mp4"));
        PLAYER_WAIT_READY(*player);
        playertest::quietSettings();
        AppSettings::loop = loop;
        AppSettings::pingPong = pingPong;
        player->setFrameRange(20, 26);
        player->setCurrentFrame(23);
        PLAYER_WAIT_SHOWN(*player, 23);
        PM* manager = player->playbackManager();
        // A quarter of the speed, so that a busy machine still shows every frame.
        manager->setSpeed(0.25);

        shown = ShownFrames();
        shown.frames << 23;
        const auto connection = recordShown(*player, shown);
        if (direction < 0)
            player->shuttleBackward();
        else
            player->shuttleForward();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return shown.frames.size() > expected.size() ||
                       manager->state() != PM::PlayingState;
            },
            30000));
        if (!loop && !pingPong)
            QTRY_COMPARE_WITH_TIMEOUT(manager->state(), PM::PausedState, 5000);
        player->pause();
        QObject::disconnect(connection);
        QVERIFY2(shown.wrong.isEmpty(), qPrintable(shown.wrong.join(", ")));
        seen = shown.frames.mid(1, expected.size());
        if (seen != expected)
            qInfo("attempt %d: %s", attempt, qPrintable(describe(shown.frames)));
    }
    AppSettings::pingPong = false;
    QVERIFY2(seen == expected, qPrintable(describe(shown.frames)));
}

QTEST_MAIN(TestReverse)
#include "test_reverse.moc"
