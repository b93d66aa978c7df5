#pragma once

// Tone bursts found in a recording of the private sound server, shared by
// the tests that listen to the engine.
#include "mediasource.h"
#include "playbackmanager.h"

#include <QStringList>
#include <QVector>
#include <QtTest>
#include <algorithm>

namespace soundtest {
constexpr int Rate = 48000;
constexpr int Loud = 4000; // the bursts peak near 11600

struct Burst
{
    int start = 0;  // sample frame of the first loud sample
    int length = 0; // sample frames from the first to the last loud sample
    int peak = 0;   // largest magnitude, left channel
    // Sample frames of silence inside the burst: what the sound server fills in
    // when a busy machine starves it. A 1 kHz tone is quiet for at most 6
    // frames around each zero crossing; longer quiet stretches count here.
    int gaps = 0;
    int sounding() const { return length - gaps; }
};

// Loud stretches of the left channel, separated by at least 0.3 s of quiet.
inline QVector<Burst> findBursts(const QVector<qint16>& interleaved)
{
    QVector<Burst> bursts;
    int lastLoud = -Rate;
    for (int i = 0; i * 2 < interleaved.size(); ++i) {
        const int v = std::abs(int(interleaved[i * 2]));
        if (v <= Loud)
            continue;
        if (i - lastLoud > Rate * 3 / 10)
            bursts.append(Burst{i, 0, 0, 0});
        else if (i - lastLoud - 1 > 12)
            bursts.last().gaps += i - lastLoud - 1;
        bursts.last().length = i - bursts.last().start + 1;
        bursts.last().peak = std::max(bursts.last().peak, v);
        lastLoud = i;
    }
    return bursts;
}

inline QString describe(const QVector<Burst>& bursts)
{
    QStringList parts;
    for (const Burst& b : bursts)
        parts << QString("%1(+%2, gaps %3, peak %4)")
                     .arg(b.start)
                     .arg(b.length)
                     .arg(b.gaps)
                     .arg(b.peak);
    return parts.join(' ');
}

inline bool starved(const QVector<Burst>& bursts)
{
    return std::any_of(bursts.begin(), bursts.end(), [](const Burst& b) { return b.gaps > 0; });
}
// Through the pulse plugin the stream's callback starts to run late, and what
// it writes reaches the sink later still. The callback clears resetAudioRead,
// which shows that it runs.
inline bool waitForCallback(PlaybackManager& manager)
{
    MediaSource* source = manager.currentSource();
    if (!source)
        return false;
    source->resetAudioRead = true;
    return QTest::qWaitFor([source] { return !source->resetAudioRead; }, 15000);
}
} // namespace soundtest
