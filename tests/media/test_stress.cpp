// All engine threads on one source at once: the reader (reading, end-of-stream
// markers, the seek sequence), both decoders, an audio callback reading at the
// clock, and the GUI side looking frames up under the cache lock, seeking and
// changing the cache limits. Meant to run clean under the thread sanitizer;
// in any build it checks that every picture seen carries the number of its
// time, that no call stalls, and that every loop ends once abort is set.

#include "enginerig.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <atomic>
#include <fixtures.h>
#include <thread>

namespace {

// Longest single call seen, per role, in milliseconds.
struct Stall
{
    std::atomic<qint64> longest{0};
    void note(qint64 ms)
    {
        qint64 seen = longest.load();
        while (ms > seen && !longest.compare_exchange_weak(seen, ms)) {
        }
    }
};

void readerLoop(MediaSource& source, MediaDemuxer& demuxer, Stall& stall)
{
    bool audioEnd = false;
    bool videoEnd = false;
    while (!source.abortRequested) {
        if (source.seekRequested) {
            demuxer.seekAndFlush();
            audioEnd = videoEnd = false;
        }
        QElapsedTimer timer;
        timer.start();
        const int result = demuxer.readPackets(0);
        if (result == AVERROR_EOF) {
            // At the end of the file: the markers, polling the flags between tries.
            while (!(audioEnd && videoEnd) && !source.seekRequested && !source.abortRequested) {
                timer.restart();
                audioEnd = audioEnd || source.audioPackets.putEndOfStream();
                videoEnd = videoEnd || source.videoPackets.putEndOfStream();
                stall.note(timer.elapsed());
            }
            while (!source.seekRequested && !source.abortRequested)
                QThread::msleep(1);
        }
    }
}

} // namespace

class TestStress : public QObject
{
    Q_OBJECT

private slots:
    void allThreadsOnOneSource();
};

void TestStress::allThreadsOnOneSource()
{
    const Fixture& clip = fixture("h264_24.mp4");
    EngineRig rig(clip.path);
    QCOMPARE(rig.openResult, 0);
    MediaSource& source = *rig.source;
    const int frameBytes = source.width * source.height * 3;
    // A small cache, so that it fills and the eviction and refusal paths run.
    source.videoFrames.setLimits(0, VideoFrameCache::smallestBudget / 30, 0.5f);

    Stall readerStall, videoStall, audioStall, callbackStall, guiStall;
    std::atomic<int> wrongPictures{0};
    std::atomic<int> audioFrames{0};

    std::thread reader(readerLoop, std::ref(source), std::ref(rig.demuxer), std::ref(readerStall));
    std::thread video([&] {
        while (!source.abortRequested) {
            QElapsedTimer timer;
            timer.start();
            rig.video->decode();
            videoStall.note(timer.elapsed());
        }
    });
    std::thread audio([&] {
        while (!source.abortRequested) {
            QElapsedTimer timer;
            timer.start();
            if (rig.audio->decode() > 0)
                ++audioFrames;
            audioStall.note(timer.elapsed());
        }
    });
    std::thread callback([&] {
        std::vector<int16_t> out(512 * 2);
        while (!source.abortRequested) {
            QElapsedTimer timer;
            timer.start();
            if (source.resetAudioRead.exchange(false))
                source.audioFrames.resetRead();
            source.audioFrames.read(out.data(), 512, 2, source.sampleRate, source.clockTime(true),
                                    source.volume);
            callbackStall.note(timer.elapsed());
            QThread::msleep(5);
        }
    });

    // The GUI side, for a few seconds.
    QRandomGenerator random(7);
    QElapsedTimer run;
    run.start();
    int lookups = 0;
    int step = 0;
    // Four seconds of seeks, limit changes and play toggles; then one last seek,
    // paused, and the engine must still deliver the frame at the clock. Under the
    // thread sanitizer on two busy cores a seek can take longer than the chaos
    // leaves it, so the lookups are counted until enough were served, not in a
    // fixed time.
    const qint64 chaosMs = 4000;
    const qint64 giveUpMs = 60000;
    auto seekAnywhere = [&] {
        source.seekTime = clip.timeOfFrame(1 + int(random.bounded(clip.frames)));
        source.resetAudioRead = true;
        source.seekRequested = true;
    };
    bool settling = false;
    while (run.elapsed() < chaosMs || (lookups <= 10 && run.elapsed() < giveUpMs)) {
        ++step;
        QElapsedTimer timer;
        timer.start();
        if (run.elapsed() >= chaosMs) {
            if (!settling) {
                settling = true;
                lookups = 0;
                source.playing = false;
                seekAnywhere();
            }
        } else if (step % 97 == 0) {
            seekAnywhere();
        } else if (step % 331 == 0) {
            source.videoFrames.setLimits(
                0, VideoFrameCache::smallestBudget / (20 + int(random.bounded(20))), 0.7f);
        } else if (step % 53 == 0) {
            source.playing = !source.playing;
            source.speed = source.playing ? 1.0 + random.bounded(2.0) : 1.0;
        }
        {
            VideoFrameCache::Locker lock(source.videoFrames);
            const double time = source.clockTime(true);
            if (DecodedVideoFrame* frame = source.videoFrames.frameAt(time)) {
                ++lookups;
                // Counted, not compared here: leaving the loop early would leave
                // the threads running.
                if (frame->bytes != frameBytes ||
                    EngineRig::numberOf(*frame) != int(frame->pts * clip.fps + 1.0 + 1e-6))
                    ++wrongPictures;
            }
        }
        source.audioFrames.totalSamples();
        source.videoFrames.totalBytes();
        guiStall.note(timer.elapsed());
        QThread::msleep(1);
    }

    source.abortRequested = true;
    QElapsedTimer ending;
    ending.start();
    reader.join();
    video.join();
    audio.join();
    callback.join();
    QVERIFY2(ending.elapsed() < 2000, qPrintable(QString::number(ending.elapsed())));

    QCOMPARE(wrongPictures.load(), 0);
    QVERIFY(lookups > 10);
    QVERIFY(audioFrames > 0);
    // Generous bounds: they catch a call stuck on a lock or a full queue, not speed.
    // The thread sanitizer slows every access tenfold, and on two cores five
    // busy threads then wait their turn for long moments.
#ifdef __SANITIZE_THREAD__
    const qint64 stuck = 3000;
#else
    const qint64 stuck = 1000;
#endif
    for (Stall* stall : {&readerStall, &videoStall, &audioStall, &callbackStall, &guiStall})
        QVERIFY2(stall->longest < stuck, qPrintable(QString::number(stall->longest)));
}

QTEST_GUILESS_MAIN(TestStress)
#include "test_stress.moc"
