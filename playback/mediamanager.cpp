#include "mediamanager.h"

#include "ffmpegptr.h"
#include "mediademuxer.h"
#include "mediasource.h"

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
    if (newStatus == status)
        return;
    status = newStatus;
    emit statusChanged(status);
}

void MediaManager::reportError(Error err)
{
    lastError = err;
    emit error(lastError);
    lastError = NoError;
}

void MediaManager::load(MediaSource* mediaSrc)
{
    setStatus(Loading);
    unload();
    if (!mediaSrc)
        return;
    mediaSource = mediaSrc;
    demuxer = std::make_unique<MediaDemuxer>(mediaSource);
    if (demuxer->open() >= 0) {
        demuxer->readPackets(firstPackets);
        setStatus(Loaded);
        read();
    } else {
        setStatus(Invalid);
        reportError(OpenError);
    }
}

void MediaManager::read()
{
    if (!mediaSource || !demuxer)
        return;
    setStatus(Reading);
    const int result = demuxer->readPackets(0);
    if (result >= 0)
        return; // a seek or an unload is pending; the event loop delivers it
    if (result != AVERROR_EOF) {
        FailureLog::report(QStringLiteral("read"), mediaSource->filename,
                           ffmpeg::errorText(result));
        reportError(ReadError);
        return;
    }

    // Both queues get their end-of-stream marker, also a queue that nothing
    // reads (no stream of that kind). A full queue gives up after about 1 ms,
    // so the flags are polled between tries.
    bool audioDone = false;
    bool videoDone = false;
    while (!(audioDone && videoDone) && !mediaSource->seekRequested &&
           !mediaSource->abortRequested) {
        if (!audioDone)
            audioDone = mediaSource->audioPackets.putEndOfStream();
        if (!videoDone)
            videoDone = mediaSource->videoPackets.putEndOfStream();
    }
    setStatus(EndOfFile);
}

void MediaManager::seek()
{
    if (mediaSource && demuxer && mediaSource->seekRequested) {
        if (demuxer->seekAndFlush() < 0) {
            reportError(SeekError);
        } else {
            demuxer->readPackets(firstPackets);
            setStatus(Seeked);
        }
    }
    read();
}

void MediaManager::unload()
{
    if (mediaSource) {
        mediaSource->audioPackets.clear();
        mediaSource->videoPackets.clear();
    }
    if (demuxer) {
        demuxer->close();
        demuxer.reset();
    }
    mediaSource = nullptr;
    setStatus(Unloaded);
}
