#include "mediamanager.h"

#include "ffmpegptr.h"
#include "mediademuxer.h"
#include "mediasource.h"
#include "sequencedemuxer.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/error.h>
}

namespace {
// Packets read after an open or a seek, before the reader reports Loaded or
// Seeked.
constexpr int firstPackets = 100;
} // namespace

MediaManager::MediaManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<MediaManager::Error>("MediaManager::Error");
    qRegisterMetaType<MediaManager::Status>("MediaManager::Status");
}

MediaManager::~MediaManager()
{
    unload();
}

void MediaManager::setStatus(Status newStatus)
{
    if (newStatus == m_status)
        return;
    m_status = newStatus;
    emit statusChanged(m_status);
}

void MediaManager::reportError(Error err)
{
    m_lastError = err;
    emit error(m_lastError);
    m_lastError = NoError;
}

void MediaManager::load(MediaSource* mediaSrc)
{
    setStatus(Loading);
    unload();
    if (!mediaSrc)
        return;
    m_mediaSource = mediaSrc;
    if (m_mediaSource->sequence)
        m_demuxer = std::make_unique<SequenceDemuxer>(m_mediaSource);
    else
        m_demuxer = std::make_unique<MediaDemuxer>(m_mediaSource);
    if (m_demuxer->open() >= 0) {
        m_demuxer->readPackets(firstPackets);
        setStatus(Loaded);
        read();
    } else {
        setStatus(Invalid);
        reportError(OpenError);
    }
}

void MediaManager::read()
{
    if (!m_mediaSource || !m_demuxer)
        return;
    setStatus(Reading);
    const int result = m_demuxer->readPackets(0);
    if (result >= 0)
        return; // a seek or an unload is pending; the event loop delivers it
    if (result != AVERROR_EOF) {
        FailureLog::report(QStringLiteral("read"), m_mediaSource->filename,
                           ffmpeg::errorText(result));
        reportError(ReadError);
        return;
    }

    // Both queues get their end-of-stream marker, also a queue that nothing
    // reads (no stream of that kind). A full queue gives up after about 1 ms,
    // so the flags are polled between tries.
    bool audioDone = false;
    bool videoDone = false;
    while (!(audioDone && videoDone) && !m_mediaSource->seekRequested &&
           !m_mediaSource->abortRequested) {
        if (!audioDone)
            audioDone = m_mediaSource->audioPackets.putEndOfStream();
        if (!videoDone)
            videoDone = m_mediaSource->videoPackets.putEndOfStream();
    }
    setStatus(EndOfFile);
}

void MediaManager::seek()
{
    if (m_mediaSource && m_demuxer && m_mediaSource->seekRequested) {
        if (m_demuxer->seekAndFlush() < 0) {
            reportError(SeekError);
        } else {
            m_demuxer->readPackets(firstPackets);
            setStatus(Seeked);
        }
    }
    read();
}

void MediaManager::unload()
{
    if (m_mediaSource) {
        m_mediaSource->audioPackets.clear();
        m_mediaSource->videoPackets.clear();
    }
    if (m_demuxer) {
        m_demuxer->close();
        m_demuxer.reset();
    }
    m_mediaSource = nullptr;
    setStatus(Unloaded);
}
