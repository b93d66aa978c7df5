// Remote observers during play: the real window plays a 60 fps clip at 1x
// for 20 s while 50 connections follow it in notify mode, each read by a
// thread of its own. Figures: the frames skipped on screen, how many readers
// saw every frame shown, in order, and how long after the picture was handed
// to the display each frame notice arrived (the system's receive stamp on the
// loopback socket against the display's time, one clock), also against the
// paint of that picture, and how long the reader threads took to have it.
//   bench_remote <fixturesdir> <resultsdir>
// The clip (1280x720, 60 fps, 22 s, h264 with sound) is made once into the
// fixtures folder.

#include "enginerig.h"

#include "player.h"
#include "tcpserver.h"
#include "tools.h"

#include <QEvent>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

namespace {

constexpr int Readers = 50;
constexpr int PlayMs = 20000;
constexpr double Fps = 60.0;

// Wall-clock nanoseconds: the clock of the system's receive timestamps.
qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One observer on a blocking socket, in a thread of its own, as a separate
// program would read.
class Reader
{
public:
    bool start(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        // The system stamps each arriving segment: on loopback that is the
        // moment the player's write left it, whatever this thread's delay.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        const char hello[] = "notify on\nstatus\n";
        if (::send(m_fd, hello, sizeof hello - 1, 0) != qint64(sizeof hello - 1))
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    bool ready() const { return m_ready.load(); }
    void stop()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    ~Reader() { stop(); }
    struct Notice
    {
        int frame;
        qint64 arrived; // the system's receive stamp
        qint64 read;    // when this thread had it
    };
    // In the order they came.
    const std::vector<Notice>& frames() const { return m_frames; }

private:
    void run()
    {
        m_frames.reserve(4096);
        std::string pending;
        char buffer[4096];
        char control[CMSG_SPACE(sizeof(timespec))];
        for (;;) {
            iovec part{buffer, sizeof buffer};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(m_fd, &message, 0);
            if (got <= 0)
                return;
            const qint64 read = nowNs();
            qint64 arrived = read;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t{};
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    arrived = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
                }
            }
            pending.append(buffer, size_t(got));
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                const std::string line = pending.substr(start, end - start);
                if (line.rfind("frame ", 0) == 0)
                    m_frames.push_back({std::atoi(line.c_str() + 6), arrived, read});
                else if (line.rfind("status ", 0) == 0)
                    m_ready = true;
            }
            pending.erase(0, start);
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    std::vector<Notice> m_frames;
};

// Records the time of the first paint of each picture handed to the viewer.
class PaintClock : public QObject
{
public:
    int frame = -1;           // the frame of the picture handed over last
    std::map<int, qint64> at; // frame -> first paint

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && frame > 0 && !at.count(frame))
            at[frame] = nowNs();
        return QObject::eventFilter(watched, event);
    }
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenDisplay();
    // The window reads and writes its settings under HOME: a private one,
    // with a free port and no autoplay.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const bench::Arguments arguments = bench::parseArguments(argc, argv, "bench_remote");
    if (!arguments.ok)
        return 2;
    bench::Figures figures(arguments.results, QStringLiteral("bench_remote"));

    const QString clip = QDir(arguments.fixtures).filePath(QStringLiteral("remote_720p60.mp4"));
    if (!QFileInfo::exists(clip) &&
        !makeClip(
            {"-f",   "lavfi",   "-i",        "testsrc2=size=1280x720:rate=60:duration=22",
             "-f",   "lavfi",   "-i",        "sine=frequency=440:sample_rate=48000:duration=22",
             "-c:v", "libx264", "-preset",   "fast",
             "-g",   "120",     "-bf",       "3",
             "-crf", "23",      "-pix_fmt",  "yuv420p",
             "-c:a", "aac",     "-shortest", clip})) {
        figures.note(QStringLiteral("could not make the clip %1").arg(clip));
        return 1;
    }
    const quint16 port = freeTcpPort();
    QDir().mkpath(home.filePath(QStringLiteral(".quellmark")));
    QFile ini(home.filePath(QStringLiteral(".quellmark/tavella.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(QStringLiteral("[preferences]\ntcpPort=%1\n[playback]\nautoplay=false\nloop=false\n")
                  .arg(port)
                  .toLatin1());
    ini.close();

    PrivateSoundServer sound;
    bench::startSound(sound, figures);
    figures.note(QStringLiteral("the real window plays %1 at 1x for %2 s with %3 connections in "
                                "notify mode, each read by its own thread")
                     .arg(QFileInfo(clip).fileName())
                     .arg(PlayMs / 1000)
                     .arg(Readers));

    Player player(QString(), -1, -1);
    player.show();
    PlaybackManager* manager = player.playbackManager();
    player.open(clip);
    if (!waitFor([&] { return manager->status() == PlaybackManager::ReadyMedia; }, 60000)) {
        figures.note(QStringLiteral("the clip did not load"));
        return 1;
    }
    // As a reviewer would: a second of frames cached before play.
    waitFor([&] { return manager->cacheEndTime() >= 1.0; }, 30000);

    // The time each picture is handed to the viewer, taken before the window
    // hears of the tick (and sends its notice): this slot goes first.
    SoftwareViewer* viewer = player.viewer();
    PaintClock paints;
    viewer->installEventFilter(&paints);
    std::vector<std::pair<int, qint64>> shown;
    qint64 key = viewer->pixmap().cacheKey();
    QObject::disconnect(manager, &PlaybackManager::playbackTimeChanged, &player,
                        &Player::setPlaybackTime);
    QObject::connect(manager, &PlaybackManager::playbackTimeChanged, [&](double) {
        if (viewer->pixmap().cacheKey() == key)
            return;
        key = viewer->pixmap().cacheKey();
        const int frame = manager->shownFrame();
        shown.emplace_back(frame, nowNs());
        paints.frame = frame;
    });
    QObject::connect(manager, &PlaybackManager::playbackTimeChanged, &player,
                     &Player::setPlaybackTime);

    // Plays from frame 1 for PlayMs; returns the frames skipped on screen.
    std::map<int, qint64> shownAt;
    const auto playPass = [&](const QString& label) {
        player.setCurrentFrame(1);
        waitFor(
            [&] {
                return manager->status() == PlaybackManager::ReadyMedia &&
                       manager->currentTime() < 0.01 && manager->cacheEndTime() >= 1.0;
            },
            30000);
        shown.clear();
        paints.at.clear();
        const double startTime = manager->currentTime();
        const int firstFrame = int(startTime * Fps + 1.0);
        QElapsedTimer wall;
        wall.start();
        player.play();
        waitFor([&] { return wall.elapsed() >= PlayMs; }, PlayMs + 1000);
        const double played = manager->currentTime() - startTime;
        const double wallSeconds = wall.nsecsElapsed() / 1e9;
        player.pause();
        waitFor([] { return false; }, 300); // the last notices arrive
        shownAt.clear();
        for (const auto& [frame, at] : shown)
            shownAt.emplace(frame, at);
        const int due = int(played * Fps) + 1;
        int skipped = 0;
        for (int f = firstFrame; f < firstFrame + due; ++f)
            skipped += (f == firstFrame || shownAt.count(f)) ? 0 : 1;
        figures.note(
            QStringLiteral("%1: played %2 s of media in %3 s; %4 pictures handed to the display")
                .arg(label)
                .arg(played, 0, 'f', 3)
                .arg(wallSeconds, 0, 'f', 3)
                .arg(shown.size()));
        return std::make_pair(skipped, due);
    };

    // The same play without observers first, in the same run: what the
    // machine allows.
    const auto [alone, dueAlone] = playPass(QStringLiteral("no observers"));

    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < Readers; ++i) {
        readers.push_back(std::make_unique<Reader>());
        if (!readers.back()->start(port)) {
            figures.note(QStringLiteral("reader %1 could not connect").arg(i));
            return 1;
        }
    }
    if (!waitFor(
            [&] {
                return std::all_of(readers.begin(), readers.end(),
                                   [](const auto& r) { return r->ready(); });
            },
            10000)) {
        figures.note(QStringLiteral("not every reader was answered"));
        return 1;
    }
    const auto [skipped, due] = playPass(QStringLiteral("50 observers"));
    for (auto& reader : readers)
        reader->stop();
    figures.add(QStringLiteral("1x play with 50 observers, frames skipped"), "720p60", "frames",
                skipped, QStringLiteral("frames due"), due, "target 0");
    figures.add(QStringLiteral("1x play, frames skipped, observers vs none"), "720p60", "frames",
                skipped, QStringLiteral("skipped with no observers"), alone,
                QStringLiteral("%1 due without").arg(dueAlone));

    // Each reader against the pictures shown during play, in their order.
    std::vector<int> expected;
    for (const auto& entry : shown)
        expected.push_back(entry.first);
    int complete = 0;
    std::vector<double> latencies; // arrival after the picture was handed over
    std::vector<double> afterPaint;
    std::vector<double> readDelays; // arrival to the reader thread having it
    QString firstDifference;
    std::vector<std::vector<double>> latencyByReader;
    for (const auto& reader : readers) {
        latencyByReader.emplace_back();
        std::vector<int> seen;
        for (const Reader::Notice& notice : reader->frames()) {
            const auto it = shownAt.find(notice.frame);
            if (it == shownAt.end())
                continue; // before play, or the frame the window paused on
            seen.push_back(notice.frame);
            latencies.push_back((notice.arrived - it->second) / 1e6);
            latencyByReader.back().push_back((notice.arrived - it->second) / 1e6);
            readDelays.push_back((notice.read - notice.arrived) / 1e6);
            const auto painted = paints.at.find(notice.frame);
            if (painted != paints.at.end())
                afterPaint.push_back((notice.arrived - painted->second) / 1e6);
        }
        if (seen == expected) {
            ++complete;
        } else if (firstDifference.isEmpty()) {
            const auto mismatch =
                std::mismatch(seen.begin(), seen.end(), expected.begin(), expected.end());
            firstDifference =
                QStringLiteral("a reader saw %1 frames of %2; first difference: %3 for %4")
                    .arg(seen.size())
                    .arg(expected.size())
                    .arg(mismatch.first == seen.end() ? -1 : *mismatch.first)
                    .arg(mismatch.second == expected.end() ? -1 : *mismatch.second);
        }
    }
    if (!firstDifference.isEmpty())
        figures.note(firstDifference);
    // The observers are written in the order they connected: the spread from
    // the first to the last shows what writing one after another costs.
    if (!latencyByReader.empty()) {
        QString byReader;
        for (size_t i : {size_t(0), latencyByReader.size() / 2, latencyByReader.size() - 1})
            byReader += QStringLiteral(" #%1 %2/%3 ms")
                            .arg(i + 1)
                            .arg(percentile(latencyByReader[i], 0.5), 0, 'f', 2)
                            .arg(percentile(latencyByReader[i], 0.99), 0, 'f', 2);
        figures.note(QStringLiteral("notice after the picture by observer, median/99th pct:") +
                     byReader);
    }
    figures.add(QStringLiteral("readers that saw every frame shown, in order"), "720p60", "readers",
                complete, QStringLiteral("readers"), Readers, "target 1.0");
    figures.add(QStringLiteral("frame notice after the picture, median"), "720p60", "ms",
                percentile(latencies, 0.5), QStringLiteral("target"), 2.0, "target <= 2 ms");
    figures.add(QStringLiteral("frame notice after the picture, 99th pct"), "720p60", "ms",
                percentile(latencies, 0.99), QStringLiteral("target"), 2.0, "target <= 2 ms");
    figures.add(QStringLiteral("frame notice after the picture, max"), "720p60", "ms",
                latencies.empty() ? NAN : *std::max_element(latencies.begin(), latencies.end()),
                QStringLiteral("target"), 2.0, "target <= 2 ms");
    figures.add(QStringLiteral("frame notice after its paint, median"), "720p60", "ms",
                percentile(afterPaint, 0.5), QStringLiteral("target"), 2.0,
                "negative: before the paint");
    figures.add(QStringLiteral("frame notice after its paint, 99th pct"), "720p60", "ms",
                percentile(afterPaint, 0.99), QStringLiteral("target"), 2.0,
                "negative: before the paint");
    figures.add(QStringLiteral("frame notice after its paint, max"), "720p60", "ms",
                afterPaint.empty() ? NAN : *std::max_element(afterPaint.begin(), afterPaint.end()),
                QStringLiteral("target"), 2.0, "negative: before the paint");
    figures.add(QStringLiteral("reader thread has it after arrival, 99th pct"), "720p60", "ms",
                percentile(readDelays, 0.99), QStringLiteral("none"), NAN,
                "the readers' own scheduling");
    figures.note(QStringLiteral("%1 frame notices timed, %2 against a paint")
                     .arg(latencies.size())
                     .arg(afterPaint.size()));
    return skipped == 0 && complete == Readers ? 0 : 1;
}
