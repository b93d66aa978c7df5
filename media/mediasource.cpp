#include "mediasource.h"

#include "enginelock.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>

MediaSource::MediaSource(const QString& filename)
    : sliceBuffer(new int16_t[sliceBufferBytes / sizeof(int16_t)]), filename(filename)
{
}

MediaSource::~MediaSource()
{
    delete[] sliceBuffer;
    audioPackets.clear();
    audioFrames.clear();
    videoPackets.clear();
    videoFrames.clear();
    // Normally MediaDemuxer::close() has released these already; an unload that
    // never got that far must not leak them.
    audioCodecContext.reset();
    videoCodecContext.reset();
    formatContext.reset();
}

void MediaSource::resetClock(double time)
{
    EngineLock lock(&clockMutex);
    const int64_t now = av_gettime();
    const double factor = speed.load();
    const double offset = std::max(time, 0.0) * 1000000.0 / (factor > 0 ? factor : 1.0);
    lastTick = now - int64_t(offset);
    previousTick = lastTick;
    clockSeconds = 0.0;
    updateClockLocked();
}

int64_t MediaSource::updateClock()
{
    EngineLock lock(&clockMutex);
    return updateClockLocked();
}

int64_t MediaSource::updateClockLocked()
{
    previousTick = lastTick;
    lastTick = av_gettime();
    const int64_t elapsed = lastTick - previousTick;
    clockSeconds += double(elapsed) / 1000000.0 * speed.load();
    return elapsed;
}

double MediaSource::clockTime(bool advance)
{
    EngineLock lock(&clockMutex);
    if (advance && playing.load())
        updateClockLocked();
    return clockSeconds;
}
