// A bounded soak: open, play, seek, step, change speed and reopen, cycle after
// cycle over the clips, with sound. After each unload the process must be back
// at its level: no growing memory, no leaked file descriptors, no threads left
// behind, and no error reported that the actions did not cause.
// TAVELLA_SOAK_SECONDS sets the length (default 60; longer by hand).
#include "enginedriver.h"
#include "fixtures.h"
#include "soundserver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <random>

#include <malloc.h>

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_sound.start(), qPrintable(m_sound.errorString())); }

    void cycles()
    {
        bool ok = false;
        int seconds = qEnvironmentVariableIntValue("TAVELLA_SOAK_SECONDS", &ok);
        if (!ok || seconds <= 0) {
            seconds = 60;
        }
        QVector<Fixture> clips = videoFixtures();
        clips.append(fixture(QStringLiteral("audio_only.mp4")));
        std::mt19937 random(20261218);
        // What may stay resident after an unload: the decoder threads' own
        // allocator arenas and the window's last pictures. The free top of a
        // thread's heap (up to 64 MB each) is not given back by malloc_trim;
        // after the 1366 x 768 clip the video thread's alone was seen to keep
        // 57-77 MB on two cores. A leak grows with every cycle instead: a
        // frame lost per cycle outgrows this within the soak's hundred-odd.
        const long slackKb = 128 * 1024;

        EngineDriver driver;
        QStringList errors;
        connect(&driver.manager, &PlaybackManager::error,
                [&errors](PlaybackManager::Error, const QString& message) { errors << message; });

        QElapsedTimer clock;
        clock.start();
        ProcessResources baseline;
        long peakResident = 0;
        int cycle = 0;
        while (clock.elapsed() < qint64(seconds) * 1000 || cycle < clips.size()) {
            const Fixture& clip = clips[cycle % clips.size()];
            QVERIFY2(driver.open(clip.path), qPrintable(clip.name));
            QVERIFY2(driver.ready(), qPrintable(clip.name));
            exercise(driver, clip, random);
            QVERIFY2(driver.unload(), qPrintable(clip.name));
            ++cycle;

            ProcessResources now = ProcessResources::now();
            if (cycle == clips.size()) {
                baseline = now; // every decoder and library has been loaded once
            } else if (cycle > clips.size()) {
                // The workers let go of the clip's last buffers a moment after
                // the unload, and the allocator keeps freed memory for reuse
                // unless asked to give it back: what it keeps is not held by
                // the program. Growth beyond that is a leak.
                waitFor(
                    [&] {
                        malloc_trim(0);
                        now = ProcessResources::now();
                        return now.residentKb < baseline.residentKb + slackKb;
                    },
                    5000);
                QVERIFY2(now.openFiles <= baseline.openFiles,
                         qPrintable(QStringLiteral("%1 open files after %2, %3 at the start")
                                        .arg(now.openFiles)
                                        .arg(clip.name)
                                        .arg(baseline.openFiles)));
                QVERIFY2(now.threads <= baseline.threads,
                         qPrintable(QStringLiteral("%1 threads after %2, %3 at the start")
                                        .arg(now.threads)
                                        .arg(clip.name)
                                        .arg(baseline.threads)));
                peakResident = qMax(peakResident, now.residentKb);
            }
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("; "))));
        QVERIFY2(
            peakResident < baseline.residentKb + slackKb,
            qPrintable(QStringLiteral("resident %1 kB after an unload, %2 kB after the first pass")
                           .arg(peakResident)
                           .arg(baseline.residentKb)));
        qInfo("%d cycles in %lld ms", cycle, clock.elapsed());
    }

private:
    static void exercise(EngineDriver& driver, const Fixture& clip, std::mt19937& random)
    {
        PlaybackManager& engine = driver.manager;
        const double duration = engine.duration();
        std::uniform_real_distribution<double> anywhere(0.0, qMax(0.0, duration - 0.01));
        const double frame = clip.fps > 0 ? 1.0 / clip.fps : 0.04;

        engine.setSpeed(std::uniform_int_distribution<int>(0, 1)(random) ? 1.0 : 2.0);
        engine.play(-1.0);
        QTest::qWait(300);
        for (int i = 0; i < 4; ++i) {
            engine.seek(false, anywhere(random), frame); // random seeks, with sound
            QVERIFY(waitFor([&] { return driver.ready(); }, 20000));
            for (int step = 0; step < 5; ++step) { // steps forward from there
                engine.seek(false, qMin(duration, engine.currentTime() + frame), frame);
                QVERIFY(waitFor([&] { return driver.ready(); }, 20000));
            }
        }
        engine.setSpeed(0.5);
        engine.play(0.2); // a short range, as a loop would play it
        QTest::qWait(150);
        engine.pause();
        QVERIFY(waitFor([&] { return driver.ready(); }, 20000));
    }

    PrivateSoundServer m_sound;
};

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
