#include "sequencedecoder.h"

#include "enginelock.h"
#include "imagesequence.h"
#include "mediasource.h"
#include "sequencepicture.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <chrono>

namespace {

// Tries of a push, about a millisecond each, that keep the playhead's frame
// in a full cache before the oldest frame is given up regardless (as the
// video decoder does).
constexpr int playheadHoldTries = 2000;
constexpr int maxDecoders = 8;

int64_t nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits on `condition` for at most `milliseconds`, `mutex` locked (through
// an EngineLock) before and after.
void waitOn(QWaitCondition& condition, QMutex& mutex, unsigned long milliseconds = ULONG_MAX)
{
    EngineLock::released(&mutex);
    condition.wait(&mutex, milliseconds);
    EngineLock::acquired(&mutex);
}

} // namespace

struct SequenceDecoder::Job
{
    ~Job() { delete frame; }

    int index = 0;            // frame index, from 0
    ffmpeg::PacketPtr packet; // the file's bytes; empty without a readable file
    bool missing = false;     // no file at all for this frame
    bool skip = false;        // passed over: too late to be shown
    bool first = false;       // the first after the load or a seek
    QString numberText;
    QString path;
    int64_t handedOutAt = 0; // microseconds
    // Under m_mutex once handed to the decoding threads:
    bool running = false;
    bool done = false;
    DecodedVideoFrame* frame = nullptr; // owned until pushed
};

SequenceDecoder::SequenceDecoder(MediaSource* mediaSource)
    : m_mediaSource(mediaSource), m_sequence(mediaSource->sequence)
{
}

SequenceDecoder::~SequenceDecoder()
{
    {
        EngineLock lock(&m_mutex);
        m_stopping = true;
        m_jobWaiting.wakeAll();
    }
    for (std::thread& worker : m_workers)
        worker.join();
}

int SequenceDecoder::decoderCount(int videoThreads)
{
    if (videoThreads > 0)
        return std::min(videoThreads, maxDecoders);
    return std::max(1, std::min(av_cpu_count(), maxDecoders));
}

int SequenceDecoder::init()
{
    MediaSource* source = m_mediaSource;
    if (m_initialised || !m_sequence || !source->videoStream || source->width <= 0 ||
        source->height <= 0 || source->frameRate <= 0.0)
        return -1;
    m_width = source->width;
    m_height = source->height;
    m_frameRate = source->frameRate;
    m_frameBytes = SequencePicture::frameBytes(m_width, m_height);
    const int count = decoderCount(source->videoThreads);
    // Slice threads shorten one picture (a seek waits for exactly one); with
    // one decoding thread asked for, there are none.
    const int sliceThreads = source->videoThreads == 1 ? 1 : std::max(1, av_cpu_count());
    // One thread more than the decoders kept busy: a seek's frame always
    // finds a thread free, even while the frames of the old position that
    // were being decoded are still finishing.
    for (int i = 0; i < count + 1; ++i) {
        auto picture = std::make_unique<SequencePicture>();
        if (!picture->open(source->videoStream->codecpar, m_width, m_height, source->sequenceColour,
                           sliceThreads))
            return -1;
        m_pictures.push_back(std::move(picture));
    }
    // One more than the threads, so that none waits while the oldest frame
    // is being pushed.
    m_maxInFlight = count + 2;
    m_decoders = count;
    for (int i = 0; i < count + 1; ++i)
        m_workers.emplace_back(&SequenceDecoder::work, this, i);
    m_initialised = true;
    return 0;
}

void SequenceDecoder::work(int worker)
{
    SequencePicture& picture = *m_pictures[size_t(worker)];
    MediaSource* source = m_mediaSource;
    Job* finished = nullptr;
    DecodedVideoFrame* made = nullptr;
    for (;;) {
        Job* job = nullptr;
        {
            EngineLock lock(&m_mutex);
            if (finished) {
                finished->frame = made;
                finished->running = false;
                finished->done = true;
                finished = nullptr;
                --m_running;
                m_jobDone.wakeAll();
                m_jobWaiting.wakeAll(); // a thread held back may take the next
            }
            // `m_decoders` jobs run at once; the first frame after a seek
            // runs beside them, on the thread kept for it.
            while (!m_stopping &&
                   (m_waiting.empty() || (!m_waiting.front()->first && m_running >= m_decoders)))
                waitOn(m_jobWaiting, m_mutex);
            if (m_stopping)
                return;
            job = m_waiting.front();
            m_waiting.pop_front();
            job->running = true;
            ++m_running;
        }
        made = source->videoFrames.takeFrame(m_frameBytes, m_width, m_height,
                                             job->index / m_frameRate);
        const SequencePicture::Outcome outcome =
            picture.make(*job->packet, job->missing, job->numberText, job->path, *made);
        job->packet.reset();
        const int64_t number = m_sequence->fileNumber(job->index + 1);
        if (outcome == SequencePicture::Unreadable)
            source->sequenceNotes.noteUnreadable(number);
        else if (outcome == SequencePicture::Resized)
            source->sequenceNotes.noteResized(number);
        finished = job;
    }
}

void SequenceDecoder::waitForJob()
{
    EngineLock lock(&m_mutex);
    if (!m_order.empty() && !m_order.front()->done)
        waitOn(m_jobDone, m_mutex, 1);
}

bool SequenceDecoder::tooLateToDecode(int index) const
{
    if (m_pictureLatency <= 0.0)
        return false;
    MediaSource* source = m_mediaSource;
    // The clock runs `speed` media seconds per second.
    const double ready = source->clockTime(false) + m_pictureLatency * source->speed.load();
    return index / m_frameRate < ready;
}

int SequenceDecoder::decode()
{
    if (!m_initialised)
        return -1;
    MediaSource* source = m_mediaSource;
    reapStale();
    const bool pushed = pushFinished();
    if (m_endPending) {
        if (!m_order.empty()) {
            if (!pushed)
                waitForJob();
            return 0;
        }
        m_endPending = false;
        source->videoFrames.setEndTime(m_sequence->frameCount() / m_frameRate);
        return EndOfStream;
    }
    // The first frame after a seek (or the load) has the cores to itself:
    // it is the one the display waits for. After it, `m_decoders` frames are
    // decoded at once.
    const bool busy = m_waitingForFirst ? !m_order.empty() : int(m_order.size()) >= m_maxInFlight;
    if (busy) {
        if (!pushed)
            waitForJob();
        return 0;
    }
    AVPacket packet{};
    if (source->videoPackets.get(packet) < 0)
        return pushed || !m_order.empty() ? 0 : -1;
    if (PacketQueue::isEndOfStream(packet)) {
        m_endPending = true;
        return 0;
    }
    if (PacketQueue::isFlush(packet)) {
        dropJobs();
        m_waitingForFirst = true;
        source->videoFrames.setFlushing(false);
        return 0;
    }

    auto job = std::make_unique<Job>();
    job->index = int(packet.pts);
    // Playing faster than the files decode, a frame that would come after
    // its time is passed over, so that the ones that are decoded are shown.
    if (source->playing.load() && tooLateToDecode(job->index)) {
        av_packet_unref(&packet);
        job->skip = true;
        job->done = true;
        m_order.push_back(std::move(job));
        return 0;
    }
    job->packet.reset(av_packet_alloc());
    if (!job->packet) {
        av_packet_unref(&packet);
        return -1;
    }
    av_packet_move_ref(job->packet.get(), &packet);
    const int frame = job->index + 1;
    job->missing = !m_sequence->isPresent(frame);
    job->numberText = m_sequence->numberText(m_sequence->fileNumber(frame));
    job->path = m_sequence->filePath(frame);
    job->handedOutAt = nowMicroseconds();
    job->first = m_waitingForFirst;
    Job* handed = job.get();
    m_order.push_back(std::move(job));
    EngineLock lock(&m_mutex);
    m_waiting.push_back(handed);
    m_jobWaiting.wakeAll();
    return 0;
}

bool SequenceDecoder::pushFinished()
{
    bool pushed = false;
    while (!m_order.empty()) {
        Job* job = m_order.front().get();
        DecodedVideoFrame* frame = nullptr;
        {
            EngineLock lock(&m_mutex);
            if (!job->done)
                break;
            frame = job->frame;
            job->frame = nullptr;
        }
        if (job->skip) {
            m_mediaSource->videoFrames.markGap(job->index / m_frameRate);
        } else if (frame) {
            const double seconds = (nowMicroseconds() - job->handedOutAt) / 1e6;
            // A moving average, so one slow picture does not make the
            // decoder pass over the next several.
            m_pictureLatency =
                m_pictureLatency <= 0.0 ? seconds : 0.8 * m_pictureLatency + 0.2 * seconds;
            push(frame);
        }
        m_waitingForFirst = false;
        m_order.pop_front();
        pushed = true;
    }
    return pushed;
}

void SequenceDecoder::push(DecodedVideoFrame* frame)
{
    MediaSource* source = m_mediaSource;
    const double duration = 1.0 / m_frameRate;
    // The cache keeps the playhead's frame for the display to take; should
    // the display not come, the frame goes in after a while regardless.
    for (int tries = 0;; ++tries) {
        const double playhead = tries < playheadHoldTries ? source->clockTime(false) : -1.0;
        if (source->videoFrames.push(frame, duration, playhead))
            return;
        if (source->abortRequested.load()) {
            delete frame;
            return;
        }
    }
}

void SequenceDecoder::dropJobs()
{
    std::vector<std::unique_ptr<Job>> dropped;
    {
        EngineLock lock(&m_mutex);
        m_waiting.clear();
        for (std::unique_ptr<Job>& job : m_order) {
            if (job->running)
                m_stale.push_back(std::move(job));
            else
                dropped.push_back(std::move(job));
        }
    }
    m_order.clear();
    // `dropped` deletes its jobs and their pictures here, outside the lock.
}

void SequenceDecoder::reapStale()
{
    if (m_stale.empty())
        return;
    std::vector<std::unique_ptr<Job>> finished;
    {
        EngineLock lock(&m_mutex);
        for (std::unique_ptr<Job>& job : m_stale) {
            if (job->done)
                finished.push_back(std::move(job));
        }
    }
    m_stale.erase(std::remove(m_stale.begin(), m_stale.end(), nullptr), m_stale.end());
}
