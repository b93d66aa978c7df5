// Loop heard through a private sound server: every pass over the range lasts
// its frames, the last frame included, and the wrap lands on the range start
// with its sound. The clip has a 100 ms tone burst at the start
// of every second; each range is placed so that every pass sounds a piece of
// a burst at the same place, and the pass length is read from the onsets.
// Ranges of one and two frames play a clip with a 10 ms click 15 ms into
// every other frame instead.
#include "playertestkit.h"
#include "soundserver.h"
#include "tools.h"

#include <algorithm>
#include <memory>

namespace {
constexpr int Rate = 48000;
constexpr int Loud = 4000;

// Sample frames (left channel) where sound starts after at least `quiet`
// sample frames of silence.
QVector<int> onsets(const QVector<qint16>& interleaved, int quiet)
{
    QVector<int> found;
    int lastLoud = -quiet - 1;
    for (int i = 0; i * 2 < interleaved.size(); ++i) {
        if (std::abs(int(interleaved[i * 2])) <= Loud)
            continue;
        if (i - lastLoud > quiet)
            found.append(i);
        lastLoud = i;
    }
    return found;
}

QString describe(const QVector<int>& values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(' ');
}
} // namespace

class TestLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passesLastTheirLength_data();
    void passesLastTheirLength();

private:
    std::unique_ptr<PrivateSoundServer> server;
};

void TestLoop::initTestCase()
{
    server = std::make_unique<PrivateSoundServer>();
    QVERIFY2(server->start(), qPrintable(server->errorString()));
    playertest::writeSettings();
}

void TestLoop::passesLastTheirLength_data()
{
    QTest::addColumn<bool>("clicks");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("one frame") << true << 25 << 25;
    QTest::newRow("two frames") << true << 25 << 26;
    QTest::newRow("24 frames") << false << 25 << 48;
    QTest::newRow("ending on the clip's last frame") << false << 217 << 240;
}

void TestLoop::passesLastTheirLength()
{
    QFETCH(bool, clicks);
    QFETCH(int, start);
    QFETCH(int, end);
    const Fixture& clip = fixture("h264_24.mp4");
    QString path = clip.path;
    if (clicks) {
        TAVELLA_REQUIRE_TOOL("ffmpeg", "ffmpeg");
        path = QDir::temp().filePath("clicks.mov");
        if (!QFile::exists(path))
            QVERIFY(makeClip({"-i", clip.path, "-f", "lavfi", "-i",
                              "aevalsrc=0.5*sin(2*PI*1000*t)*eq(mod(floor(t*24)\\,2)\\,0)*"
                              "between(mod(t\\,1/24)\\,0.015\\,0.025):s=48000:d=10",
                              "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "pcm_s16le",
                              "-shortest", path}));
    }
    const int passSamples = (end - start + 1) * Rate / 24;
    // The quiet between two onsets: most of a pass for the short ranges,
    // most of the 900 ms after a burst for the long ones.
    const int quiet = std::min(passSamples / 2, Rate / 2);
    QVector<int> found;
    QVector<int> intervals;
    bool exact = false;
    // A pass of a frame or two is disturbed by a starved sound server more
    // often than a long one, and a run of it costs little: more runs.
    const int attempts = passSamples < Rate / 4 ? 5 : 3;
    for (int attempt = 1; attempt <= attempts && !exact; ++attempt) {
        auto player = playertest::makePlayer(path);
        PLAYER_WAIT_READY(*player);
        playertest::quietSettings();
        AppSettings::loop = true;
        player->setFrameRange(start, end);
        player->setCurrentFrame(start);
        PLAYER_WAIT_SHOWN(*player, start);
        QVERIFY(server->startRecording(Rate, 2));
        QTest::qWait(1500); // the stream gets going before anything is judged
        player->playForward();
        const double passSeconds = double(end - start + 1) / 24.0;
        QTest::qWait(int(1000 * (1.0 + 7 * passSeconds)));
        player->playForward();
        QTest::qWait(800);
        found = onsets(PrivateSoundServer::samples(server->stopRecording()), quiet);
        // The first pass may start before the stream plays: judge five after
        // it. The device plays in blocks of about 10 ms, each from the clock's
        // time when it is asked for, so one wrap is heard up to a block early
        // or late; five passes together must last five times the range, within
        // a bound that holds on a busy machine (an idle one stays within a
        // few milliseconds). A wrap at the start of the last frame is 42 ms
        // early every pass.
        intervals.clear();
        for (int i = 2; i < found.size(); ++i)
            intervals << found[i] - found[i - 1];
        exact = found.size() >= 7 &&
                std::abs(found[6] - found[1] - 5 * passSamples) <= Rate * 25 / 1000 &&
                std::all_of(intervals.begin(), intervals.begin() + 5, [&](int interval) {
                    return std::abs(interval - passSamples) <= Rate * 15 / 1000;
                });
        if (found.size() >= 7)
            qInfo("attempt %d: five passes %d sample frames (target %d)", attempt,
                  found[6] - found[1], 5 * passSamples);
        if (!exact)
            qInfo("attempt %d: onsets %s", attempt, qPrintable(describe(found)));
        player->close();
    }
    QVERIFY2(exact,
             qPrintable(
                 QString("a pass of %1 samples; onsets %2").arg(passSamples).arg(describe(found))));
}

QTEST_MAIN(TestLoop)
#include "test_loop.moc"
