#include "mediasource.h"

#include "enginelock.h"

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>

MediaSource::MediaSource(const QString& filename)
    : sliceBuffer(new int16_t[sliceBufferValues]), filename(filename)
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
    soundFormatContext.reset();
}

void MediaSource::resetClock(double time)
{
    EngineLock lock(&m_clockMutex);
    // Negative and not-a-number times give 0. The clock is set directly rather
    // than by backdating the last tick by time / speed, which gives the same
    // reading but breaks down at speeds near 0 and overflows for huge times.
    m_clockSeconds = time > 0 ? time : 0.0;
    m_lastTick = av_gettime();
    m_previousTick = m_lastTick;
    updateClockLocked();
}

int64_t MediaSource::updateClock()
{
    EngineLock lock(&m_clockMutex);
    return updateClockLocked();
}

int64_t MediaSource::updateClockLocked()
{
    m_previousTick = m_lastTick;
    m_lastTick = av_gettime();
    const int64_t elapsed = m_lastTick - m_previousTick;
    m_clockSeconds += double(elapsed) / 1000000.0 * speed.load() * (direction.load() < 0 ? -1 : 1);
    return elapsed;
}

double MediaSource::clockTime(bool advance)
{
    EngineLock lock(&m_clockMutex);
    if (advance && playing.load())
        updateClockLocked();
    return m_clockSeconds;
}
