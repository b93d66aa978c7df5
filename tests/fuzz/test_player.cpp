// Random programs of user and remote actions on a real window with real clips:
// menu commands, keys, mouse on the picture and the timelines, frame and range
// numbers of any size, remote command lines over a real socket, hand-overs
// from a second launch, good, broken and missing files. Whatever the program,
// the window must settle (no hang), keep its frame and range inside the media,
// and show the frame it says is current.
//
// Each input byte string is a program: one byte picks an action, the bytes
// after it are its arguments. Dialogs and menus an action opens are closed as
// soon as they are up, as a user dismissing them would.
#include "fuzzing.h"

#include "appsettings.h"
#include "bookmarkstore.h"
#include "fixtures.h"
#include "playertestkit.h"
#include "remotecommand.h"
#include "soundserver.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <climits>
#include <iterator>

namespace {

// Reads a program's bytes; past the end every read is 0.
class ProgramReader
{
public:
    explicit ProgramReader(const QByteArray& bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_at >= m_bytes.size(); }
    int byte() { return atEnd() ? 0 : quint8(m_bytes[m_at++]); }
    int pick(int count) { return byte() % count; }
    // A frame-like number: mostly near the clip, sometimes anywhere in int32.
    int number()
    {
        const int kind = byte();
        const int low = byte();
        const int high = byte();
        if (kind < 200)
            return (high << 8 | low) % 300 - 20;
        if (kind < 240)
            return (high << 8 | low) - 32768;
        const int extremes[] = {0, -1, 1, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 1 << 30};
        return extremes[low % 8];
    }
    QByteArray rest(int maxLength)
    {
        const int length = std::min(pick(maxLength + 1), int(m_bytes.size() - m_at));
        const QByteArray out = m_bytes.mid(m_at, length);
        m_at += length;
        return out;
    }

private:
    const QByteArray& m_bytes;
    int m_at = 0;
};

enum Op
{
    TriggerAction,
    GoToFrame,
    GoToFrameRelative,
    SetRangeStart,
    SetRangeEnd,
    SetRange,
    OpenFile,
    RemoteLine,
    HandOver,
    KeyPress,
    MouseOnViewer,
    MouseOnTimeline,
    WheelOnViewer,
    Wait,
    ChangeCache,
    ChangeSpeed,
    OpCount
};

constexpr int MaxSteps = 40;
constexpr int SettleTimeoutMs = 20000;

class PlayerProgram
{
public:
    PlayerProgram(Player& player, QTcpSocket& socket, const QStringList& files)
        : m_player(player), m_socket(socket), m_files(files)
    {
    }

    QString lastStep() const { return m_lastStep; }

    void run(const QByteArray& program)
    {
        ProgramReader in(program);
        // TAVELLA_FUZZ_TRACE=1 prints each step, for replaying a saved program.
        static const bool trace = qEnvironmentVariableIntValue("TAVELLA_FUZZ_TRACE") != 0;
        for (int step = 0; step < MaxSteps && !in.atEnd(); ++step) {
            runStep(in);
            if (trace)
                qInfo("step %d: %s (frame %d, shown %d, range %d-%d)", step, qPrintable(m_lastStep),
                      m_player.currentFrame(), playertest::shownFrame(m_player),
                      m_player.rangeStart(), m_player.rangeEnd());
            QCoreApplication::processEvents();
        }
    }

private:
    void runStep(ProgramReader& in)
    {
        switch (in.pick(OpCount)) {
        case TriggerAction: {
            // Found anew each time: the recent-file and range menus remake theirs.
            QList<QAction*> actions;
            for (QAction* action : m_player.findChildren<QAction*>()) {
                // Exit closes the window the test runs on.
                if (!action->menu() && !action->text().isEmpty() &&
                    action->text() != QLatin1String("Exit"))
                    actions << action;
            }
            QAction* action = actions[in.pick(actions.size())];
            m_lastStep = QStringLiteral("action ") + action->text();
            action->trigger();
            break;
        }
        case GoToFrame: {
            const int frame = noted(QStringLiteral("frame"), in.number());
            m_player.setCurrentFrame(frame, in.pick(2) == 1);
            break;
        }
        case GoToFrameRelative:
            m_player.setCurrentFrameRelative(noted(QStringLiteral("frame relative"), in.number()));
            break;
        case SetRangeStart:
            m_player.setRangeStart(noted(QStringLiteral("range start"), in.number()));
            break;
        case SetRangeEnd:
            m_player.setRangeEnd(noted(QStringLiteral("range end"), in.number()));
            break;
        case SetRange: {
            const int first = in.number();
            const int second = in.number();
            m_lastStep = QStringLiteral("range %1 %2").arg(first).arg(second);
            m_player.setFrameRange(first, second);
            break;
        }
        case OpenFile: {
            const QString file = m_files[in.pick(m_files.size())];
            const int start = in.pick(4) == 0 ? in.number() : -1;
            const int end = start >= 0 ? in.number() : -1;
            m_lastStep = QStringLiteral("open %1 %2 %3").arg(file).arg(start).arg(end);
            m_player.open(file, start, end);
            break;
        }
        case RemoteLine:
            sendRemoteLine(in);
            break;
        case HandOver: {
            m_lastStep = QStringLiteral("hand-over");
            QStringList args;
            args << (in.pick(4) == 0 ? QStringLiteral("noargs") : m_files[in.pick(m_files.size())]);
            args << QString::number(in.number()) << QString::number(in.number());
            m_player.receiveMessageFromOtherInstance(args.mid(0, 1 + in.pick(3)));
            break;
        }
        case KeyPress: {
            // Every key of the window's shortcuts and then some; Q is left out
            // with its modifiers, as Ctrl+Q quits.
            static const Qt::Key keys[] = {
                Qt::Key_Left,     Qt::Key_Right,  Qt::Key_Up,          Qt::Key_Down,
                Qt::Key_Space,    Qt::Key_Home,   Qt::Key_End,         Qt::Key_PageUp,
                Qt::Key_PageDown, Qt::Key_Plus,   Qt::Key_Minus,       Qt::Key_Equal,
                Qt::Key_Comma,    Qt::Key_Period, Qt::Key_BracketLeft, Qt::Key_BracketRight,
                Qt::Key_Escape,   Qt::Key_Return, Qt::Key_Tab,         Qt::Key_F,
                Qt::Key_M,        Qt::Key_L,      Qt::Key_X,           Qt::Key_Y,
                Qt::Key_R,        Qt::Key_B,      Qt::Key_S,           Qt::Key_I,
                Qt::Key_O,        Qt::Key_P,      Qt::Key_1,           Qt::Key_2,
                Qt::Key_0};
            static const Qt::KeyboardModifiers modifiers[] = {
                Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                Qt::ControlModifier | Qt::ShiftModifier};
            const Qt::Key key = keys[in.pick(int(std::size(keys)))];
            const Qt::KeyboardModifiers modifier = modifiers[in.pick(int(std::size(modifiers)))];
            m_lastStep = QStringLiteral("key %1 %2").arg(int(key)).arg(int(modifier));
            QTest::keyClick(&m_player, key, modifier);
            break;
        }
        case MouseOnViewer:
            m_lastStep = QStringLiteral("mouse on picture");
            drag(in, m_player.viewer());
            break;
        case MouseOnTimeline:
            m_lastStep = QStringLiteral("mouse on timeline");
            drag(in, in.pick(2) ? static_cast<QWidget*>(m_player.timeline())
                                : static_cast<QWidget*>(m_player.rangeTimeline()));
            break;
        case WheelOnViewer: {
            m_lastStep = QStringLiteral("wheel");
            QWidget* viewer = m_player.viewer();
            const QPointF at(viewer->width() / 2.0, viewer->height() / 2.0);
            const int delta = (in.byte() - 128) * 8;
            QWheelEvent wheel(at, QPointF(viewer->mapToGlobal(at.toPoint())), QPoint(),
                              QPoint(0, delta), Qt::NoButton,
                              in.pick(2) ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(viewer, &wheel);
            break;
        }
        case Wait:
            m_lastStep = QStringLiteral("wait");
            QTest::qWait(in.byte());
            break;
        case ChangeCache: {
            // As Preferences does: new limits empty the cache.
            static const int64_t sizes[] = {0, 300000000, 1000000000};
            const int64_t bytes = sizes[in.pick(3)];
            const float share = float(in.pick(11)) / 10.0f;
            m_lastStep = QStringLiteral("cache %1 bytes, %2 trailing").arg(bytes).arg(share);
            m_player.playbackManager()->setCacheLimits(bytes, share);
            break;
        }
        case ChangeSpeed: {
            static const double speeds[] = {0.25, 1.0, 2.0, 4.0, 8.0};
            const double speed = speeds[in.pick(5)];
            m_lastStep = QStringLiteral("speed %1").arg(speed);
            m_player.playbackManager()->setSpeed(speed);
            break;
        }
        }
    }

    void sendRemoteLine(ProgramReader& in)
    {
        QByteArray line;
        switch (in.pick(7)) {
        case 0:
            line = "frame " + QByteArray::number(in.number());
            break;
        case 1:
            line = "frameRelative " + QByteArray::number(in.number());
            break;
        case 2:
            line = "rstart " + QByteArray::number(in.number());
            break;
        case 3:
            line = "rend " + QByteArray::number(in.number());
            break;
        case 4:
            line = "file \"" + m_files[in.pick(m_files.size())].toUtf8() + "\" " +
                   QByteArray::number(in.number()) + ' ' + QByteArray::number(in.number());
            break;
        case 5:
            line = "exit";
            break;
        default:
            line = in.rest(24);
            break;
        }
        m_lastStep = QStringLiteral("remote ") + QString::fromLatin1(line.toPercentEncoding(" "));
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.abort();
            m_socket.connectToHost(QHostAddress::LocalHost, quint16(AppSettings::tcpPort));
            if (!m_socket.waitForConnected(5000))
                return;
        }
        m_socket.write(line + '\n');
        m_socket.flush();
    }

    // A press, a few moves and a release at places the program picks, with
    // any button and modifier (the right button opens the context menu).
    void drag(ProgramReader& in, QWidget* widget)
    {
        if (!widget || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
            return;
        static const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton,
                                                  Qt::MiddleButton};
        static const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                                          Qt::ControlModifier, Qt::AltModifier};
        const Qt::MouseButton button = buttons[in.pick(4)];
        const Qt::KeyboardModifiers modifier = modifiers[in.pick(4)];
        auto place = [&] {
            return QPoint(in.byte() * widget->width() / 256, in.byte() * widget->height() / 256);
        };
        QTest::mousePress(widget, button, modifier, place());
        for (int moves = in.pick(6); moves > 0; --moves) {
            QMouseEvent move(QEvent::MouseMove, place(), button, button, modifier);
            QApplication::sendEvent(widget, &move);
        }
        if (widget->isVisible())
            QTest::mouseRelease(widget, button, modifier, place());
    }

    int noted(const QString& step, int number)
    {
        m_lastStep = step + QLatin1Char(' ') + QString::number(number);
        return number;
    }

    Player& m_player;
    QTcpSocket& m_socket;
    QStringList m_files;
    QString m_lastStep;
};

bool settled(Player& player)
{
    const PlaybackManager::Status status = player.playbackManager()->status();
    if (status == PlaybackManager::ReadyMedia)
        return player.playbackManager()->state() == PlaybackManager::PausedState;
    return status == PlaybackManager::NoMedia || status == PlaybackManager::InvalidMedia;
}

// A program written out as its bytes.
QByteArray program(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

} // namespace

class PlayerFuzzTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sound.start(), qPrintable(m_sound.errorString()));
        QVERIFY(m_dir.isValid());
        playertest::writeSettings();
    }

    void programs()
    {
        const Fixture& home = fixture(QStringLiteral("h264_24.mp4"));
        BookmarkStore store;
        store.setMediaPath(fixturePath(QStringLiteral("few_frames.mp4")));
        store.addFrameBookmark(3);
        store.addRangeBookmark(2, 4, QString());
        const QString bookmarks = m_dir.filePath(QStringLiteral("clip.bmk"));
        QVERIFY(store.save(bookmarks));
        const QString brokenBookmarks = m_dir.filePath(QStringLiteral("broken.bmk"));
        {
            QFile file(brokenBookmarks);
            QVERIFY(file.open(QFile::WriteOnly));
            file.write("[bookmarks]\nframes=1,x,-5\nranges=9-3,\x01\nmediaPath=/nowhere.mp4\n");
        }
        const QStringList files = {home.path,
                                   fixturePath(QStringLiteral("few_frames.mp4")),
                                   fixturePath(QStringLiteral("one_frame.mp4")),
                                   fixturePath(QStringLiteral("audio_only.mp4")),
                                   fixturePath(QStringLiteral("video_only.mp4")),
                                   fixturePath(QStringLiteral("truncated.mkv")),
                                   fixturePath(QStringLiteral("truncated.mp4")),
                                   fixturePath(QStringLiteral("text.mp4")),
                                   fixturePath(QStringLiteral("empty.mp4")),
                                   m_dir.filePath(QStringLiteral("missing.mp4")),
                                   m_dir.filePath(QStringLiteral("picture.gif")),
                                   bookmarks,
                                   brokenBookmarks,
                                   fixturePath(QStringLiteral("mpeg2_25.mpg")),
                                   fixturePath(QStringLiteral("vp9_24.webm")),
                                   fixturePath(QStringLiteral("mjpeg_30.avi")),
                                   fixturePath(QStringLiteral("flv1_60.flv")),
                                   fixturePath(QStringLiteral("h264_2997.m4v"))};

        QMap<QString, int> intact; // path, frames with a picture
        for (const Fixture& clip : videoFixtures())
            intact.insert(clip.path, clip.frames);

        auto player = playertest::makePlayer(home.path);
        PLAYER_WAIT_READY(*player);
        playertest::quietSettings();
        QList<QPair<QPointer<QAction>, bool>> initialChecks;
        for (QAction* action : player->findChildren<QAction*>()) {
            if (action->isCheckable())
                initialChecks.append({action, action->isChecked()});
        }

        // Dialogs and menus are dismissed as soon as they are up.
        QTimer dismiss;
        dismiss.setInterval(10);
        connect(&dismiss, &QTimer::timeout, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        dismiss.start();

        QList<QMetaObject::Connection> traces;
        if (qEnvironmentVariableIntValue("TAVELLA_FUZZ_TRACE")) {
            PlaybackManager* manager = player->playbackManager();
            traces << connect(manager, &PlaybackManager::statusChanged,
                              [&](PlaybackManager::Status s) {
                                  qInfo("  status %d (frame %d, shown %d)", s,
                                        player->currentFrame(), playertest::shownFrame(*player));
                              });
            traces << connect(manager, &PlaybackManager::stateChanged,
                              [&](PlaybackManager::State s) {
                                  qInfo("  state %d (frame %d)", s, player->currentFrame());
                              });
        }

        QTcpSocket socket;
        PlayerProgram runner(*player, socket, files);
        QString failure;
        Fuzzer fuzzer(QStringLiteral("player"));
        // Seeds, over the paths that meet most often. A short clip, a frame
        // past its end, a step key, a frame counted from the range start:
        // clang-format off
        fuzzer.addSeed(program({OpenFile, 1, Wait, 200, GoToFrame, 0, 3, 0, KeyPress, 1, 0,
                                GoToFrameRelative, 0, 7, 0}));
        // ranges beyond the clip, a menu command, a remote frame past the end:
        fuzzer.addSeed(program({SetRange, 0, 250, 0, 0, 5, 0, TriggerAction, 20, Wait, 150,
                                RemoteLine, 0, 0, 40, 1, SetRangeEnd, 250, 3, 0}));
        // a bookmark file and a broken one, a cut-off clip while loading, a hand-over:
        fuzzer.addSeed(program({OpenFile, 11, OpenFile, 6, Wait, 100, OpenFile, 12, HandOver, 1, 3,
                                OpenFile, 0}));
        // scrubbing with the mouse on both timelines and the picture.
        fuzzer.addSeed(program({MouseOnTimeline, 1, 0, 0, 10, 10, 3, 200, 10, 100, 10, 50, 10,
                                MouseOnViewer, 0, 0, 128, 128, 4, 10, 128, 250, 128, 60, 60,
                                MouseOnTimeline, 0, 0, 0, 250, 5, 2, 5, 5}));
        // clang-format on

        const long count = fuzzer.run([&](const QByteArray& input) {
            // Each program starts from the same place: the clip loaded and
            // paused at its start, the toggles as the window started.
            for (const auto& check : qAsConst(initialChecks)) {
                if (check.first && check.first->isChecked() != check.second)
                    check.first->trigger();
            }
            if (player->playbackManager()->filename() != home.path ||
                player->playbackManager()->status() != PlaybackManager::ReadyMedia) {
                player->open(home.path);
                if (!QTest::qWaitFor([&] { return playertest::isReady(*player); },
                                     SettleTimeoutMs)) {
                    failure = QStringLiteral("the clip did not open again");
                    return false;
                }
            }
            // Close hides the window until media is opened again.
            player->show();
            player->pause();
            player->resetFrameRange();
            player->setCurrentFrame(1);

            runner.run(input);

            const bool settles = QTest::qWaitFor(
                [&] {
                    player->pause();
                    return settled(*player);
                },
                SettleTimeoutMs);
            if (!settles) {
                failure = QStringLiteral("never settled after %1: status %2, state %3")
                              .arg(runner.lastStep())
                              .arg(player->playbackManager()->status())
                              .arg(player->playbackManager()->state());
                return false;
            }
            if (player->playbackManager()->status() != PlaybackManager::ReadyMedia ||
                player->lastFrame() < 1)
                return true;
            const int last = player->lastFrame();
            const int current = player->currentFrame();
            const int start = player->rangeStart();
            const int end = player->rangeEnd();
            if (current < 1 || current > last || start < 1 || end > last || start > end) {
                failure = QStringLiteral("frame %1, range %2-%3 outside 1-%4 after %5")
                              .arg(current)
                              .arg(start)
                              .arg(end)
                              .arg(last)
                              .arg(runner.lastStep());
                return false;
            }
            const PlaybackManager* manager = player->playbackManager();
            if (manager->flipHorizontal() || manager->flipVertical() || manager->rotation() != 0)
                return true; // the frame code reads upright pictures only
            // A cut-off file has no pictures for its last frames, and a
            // container whose audio runs longer than its video counts frames
            // beyond the last picture: the last picture stands for them.
            if (current > intact.value(manager->filename(), 0))
                return true;
            // A whole clip has as many frames as pictures: the last frame is
            // one of them, and checked like any other.
            if (intact.contains(manager->filename()) && last != intact.value(manager->filename())) {
                failure = QStringLiteral("%1 has %2 frames for %3 pictures")
                              .arg(QFileInfo(manager->filename()).fileName())
                              .arg(last)
                              .arg(intact.value(manager->filename()));
                return false;
            }
            const bool shown = QTest::qWaitFor(
                [&] { return playertest::shownFrame(*player) == player->currentFrame(); },
                SettleTimeoutMs);
            if (!shown) {
                failure = QStringLiteral("frame %1 shown, %2 current (range %3-%4 of %5) after %6")
                              .arg(playertest::shownFrame(*player))
                              .arg(player->currentFrame())
                              .arg(start)
                              .arg(end)
                              .arg(QFileInfo(manager->filename()).fileName())
                              .arg(runner.lastStep());
                return false;
            }
            return true;
        });
        // The window's last signals, while it is destroyed, are not traced.
        for (const QMetaObject::Connection& trace : qAsConst(traces))
            disconnect(trace);
        QVERIFY2(count > 0, qPrintable(failure + QStringLiteral("; program ") +
                                       QString::fromLatin1(fuzzer.failedInput().toHex())));
        qInfo("%ld programs", count);
    }

private:
    PrivateSoundServer m_sound;
    QTemporaryDir m_dir;
};

QTEST_MAIN(PlayerFuzzTest)
#include "test_player.moc"
