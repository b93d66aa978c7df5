#include "videomanager.h"

#include <algorithm>

#include "backwarddecoder.h"
#include "mediasource.h"
#include "sequencedecoder.h"
#include "videodecoder.h"

#include <vector>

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
    if (newStatus == m_status)
        return;
    m_status = newStatus;
    emit statusChanged(m_status);
}

void VideoManager::changeMediaSource(MediaSource* mediaSrc)
{
    stopDecoding();
    if (!mediaSrc)
        return;
    m_mediaSource = mediaSrc;
    if (m_mediaSource->videoStreamCount == 0) {
        setStatus(NoVideo);
        return;
    }

    // A video stream that has no usable decoder is reported and then treated
    // like no video at all, so that the load completes as audio only (or as
    // invalid media) instead of waiting for a video status that never comes.
    if (m_mediaSource->videoStreamIndex >= 0) {
        if (m_mediaSource->sequence)
            m_decoder = std::make_unique<SequenceDecoder>(m_mediaSource);
        else
            m_decoder = std::make_unique<VideoDecoder>(m_mediaSource);
        if (m_decoder->init() < 0)
            m_decoder.reset();
    }
    if (!m_decoder) {
        m_lastError = InitError;
        emit error(m_lastError);
        m_lastError = NoError;
        setStatus(NoVideo);
        // The reader keeps filling the queue of this stream; left full, it
        // would stall the reader and with it the audio.
        while (!m_mediaSource->abortRequested) {
            AVPacket packet{};
            if (m_mediaSource->videoPackets.get(packet) == 0)
                av_packet_unref(&packet);
        }
        return;
    }

    // A cache of fewer places is full before the prefill: it waits for the
    // display to take the first frame.
    const int prefill = std::min(prefillFrames, m_mediaSource->videoFrames.capacity() - 1);
    while (m_mediaSource->videoFrames.frameCount() <= prefill && !m_mediaSource->abortRequested &&
           m_decoder->decode() >= 0) {
    }
    setStatus(Buffered);
    startDecoding();
}

void VideoManager::startDecoding()
{
    if (m_status == NoVideo || !m_mediaSource || !m_decoder)
        return;
    while (!m_mediaSource->abortRequested) {
        if (fillBackward())
            continue;
        if (m_decoder->decode() == endOfStreamHandled && m_status != EndOfStream)
            setStatus(EndOfStream);
        const bool reachesClock =
            m_mediaSource->videoFrames.endTime() >= m_mediaSource->clockTime(false);
        setStatus(reachesClock ? Buffered : Buffering);
    }
}

bool VideoManager::fillBackward()
{
    MediaSource* source = m_mediaSource;
    VideoFrameCache& cache = source->videoFrames;
    // An image sequence is played backward from what its cache holds.
    if (m_backwardUnavailable || source->sequence || !cache.backward() || !source->playing.load() ||
        source->seekRequested.load())
        return false;
    double before = 0.0;
    const int room = cache.planBackwardFill(&before);
    if (room <= 0 || before == m_fruitlessBefore)
        return false;
    // Each fill decodes from a key frame: the fewer, the larger, the cheaper;
    // but the playhead must not reach the oldest frame before the next one.
    const int capacity = cache.capacity();
    const int ahead = cache.currentIndex();
    if (room < std::max(1, capacity / 3) && ahead >= std::max(2, capacity / 4))
        return false;
    if (!m_backwardDecoder)
        m_backwardDecoder = std::make_unique<BackwardDecoder>(source);
    std::vector<DecodedVideoFrame*> run;
    bool stopped = false;
    const bool filled = m_backwardDecoder->fill(before, room, run, [&] {
        stopped = source->abortRequested.load() || source->seekRequested.load() ||
                  !cache.backward() || cache.flushing();
        return stopped;
    });
    // Only a run that reaches the oldest cached frame may go in front of it.
    const double duration = 1.0 / source->frameRate;
    if (stopped || run.empty() || run.back()->pts + 1.5 * duration < before) {
        for (DecodedVideoFrame* frame : run)
            delete frame;
        run.clear();
    }
    const bool stored = cache.prependRun(run, before) > 0;
    // The file cannot be opened a second time: playing backward goes on with
    // what is cached. A run that gave nothing is not decoded again.
    if (!filled)
        m_backwardUnavailable = true;
    if (!stored && !stopped)
        m_fruitlessBefore = before;
    return stored;
}

void VideoManager::stopDecoding()
{
    m_backwardDecoder.reset();
    m_backwardUnavailable = false;
    m_fruitlessBefore = -1.0;
    m_decoder.reset();
    if (m_mediaSource) {
        m_mediaSource->videoFrames.clear();
        m_mediaSource = nullptr;
    }
    setStatus(Unloaded);
    m_lastError = NoError;
}
