#include "videomanager.h"

#include <algorithm>

#include "mediasource.h"
#include "videodecoder.h"

namespace {
// decode() result after the end-of-stream marker was handled.
constexpr int endOfStreamHandled = VideoDecoder::EndOfStream;
// The prefill stops once the cache holds more than this many frames: the
// first picture is shown as soon as it is decoded (a 4K intra frame takes a
// tenth of a second on two cores, and nine more kept the window black for a
// second); the decoder fills on behind it.
constexpr int prefillFrames = 0;
} // namespace

VideoManager::VideoManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<VideoManager::Error>("VideoManager::Error");
    qRegisterMetaType<VideoManager::Status>("VideoManager::Status");
}

VideoManager::~VideoManager() = default;

void VideoManager::setStatus(Status newStatus)
{
    if (newStatus == status)
        return;
    status = newStatus;
    emit statusChanged(status);
}

void VideoManager::changeMediaSource(MediaSource* mediaSrc)
{
    stopDecoding();
    if (!mediaSrc)
        return;
    mediaSource = mediaSrc;
    if (mediaSource->videoStreamCount == 0) {
        setStatus(NoVideo);
        return;
    }

    // A video stream that has no usable decoder is reported and then treated
    // like no video at all, so that the load completes as audio only (or as
    // invalid media) instead of waiting for a video status that never comes.
    if (mediaSource->videoStreamIndex >= 0) {
        decoder = std::make_unique<VideoDecoder>(mediaSource);
        if (decoder->init() < 0)
            decoder.reset();
    }
    if (!decoder) {
        lastError = InitError;
        emit error(lastError);
        lastError = NoError;
        setStatus(NoVideo);
        // The reader keeps filling the queue of this stream; left full, it
        // would stall the reader and with it the audio.
        while (!mediaSource->abortRequested) {
            AVPacket packet{};
            if (mediaSource->videoPackets.get(packet) == 0)
                av_packet_unref(&packet);
        }
        return;
    }

    // A cache of fewer places is full before the prefill: it waits for the
    // display to take the first frame.
    const int prefill = std::min(prefillFrames, mediaSource->videoFrames.capacity() - 1);
    while (mediaSource->videoFrames.frameCount() <= prefill && !mediaSource->abortRequested &&
           decoder->decode() >= 0) {
    }
    setStatus(Buffered);
    startDecoding();
}

void VideoManager::startDecoding()
{
    if (status == NoVideo || !mediaSource || !decoder)
        return;
    while (!mediaSource->abortRequested) {
        if (decoder->decode() == endOfStreamHandled && status != EndOfStream)
            setStatus(EndOfStream);
        const bool reachesClock =
            mediaSource->videoFrames.endTime() >= mediaSource->clockTime(false);
        setStatus(reachesClock ? Buffered : Buffering);
    }
}

void VideoManager::stopDecoding()
{
    decoder.reset();
    if (mediaSource) {
        mediaSource->videoFrames.clear();
        mediaSource = nullptr;
    }
    setStatus(Unloaded);
    lastError = NoError;
}
