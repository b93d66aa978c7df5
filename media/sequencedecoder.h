// Where this fits: docs/architecture.md
#pragma once

#include "picturedecoder.h"

#include <QMutex>
#include <QWaitCondition>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

class DecodedVideoFrame;
class ImageSequence;
class MediaSource;
class SequencePicture;

// Decodes the frames of an image sequence into the source's frame cache, on
// several threads at once: the images are independent, so each decoding
// thread takes the next file from the queue with a decoder of its own
// (which suits the image codecs without threads of their own, DPX, TGA, BMP
// and JPEG, as well as PNG, TIFF and EXR), converts it and hands it back;
// the pictures enter the cache in frame order.
//
// Threads: decode() runs on the video thread, which alone touches the
// queue, the cache pushes and the order of the frames in flight. The
// decoding threads belong to this object (started by init(), stopped and
// joined by the destructor); they take jobs and hand back pictures under
// `m_mutex` and otherwise touch only their own SequencePicture, the cache's
// takeFrame() and the source's sequence notes.
//
// A frame index whose time has already gone by while playing is passed over
// (the cache marks a gap), as for a stream of key frames; paused, every
// frame is decoded. A seek's flush marker drops the frames in flight; those
// a decoding thread is still busy with are deleted once it is done.
class SequenceDecoder : public PictureDecoder
{
public:
    explicit SequenceDecoder(MediaSource* mediaSource);
    ~SequenceDecoder() override;
    SequenceDecoder(const SequenceDecoder&) = delete;
    SequenceDecoder& operator=(const SequenceDecoder&) = delete;

    int init() override;
    int decode() override;

    // The frames decoded at once for the source's `videoThreads`: that
    // many, or for 0 one per core (at most eight). One more thread waits
    // for the first frame after a seek.
    static int decoderCount(int videoThreads);
    int workerCount() const { return int(m_workers.size()); }

private:
    struct Job;
    void work(int worker);
    bool pushFinished();
    void push(DecodedVideoFrame* frame);
    void dropJobs();
    void reapStale();
    void waitForJob();
    bool tooLateToDecode(int index) const;

    MediaSource* m_mediaSource; // not owned
    std::shared_ptr<const ImageSequence> m_sequence;
    int m_width = 0;
    int m_height = 0;
    int m_frameBytes = 0;
    double m_frameRate = 0.0;
    int m_maxInFlight = 0;
    int m_decoders = 0; // jobs decoded at once; one thread more is kept for a seek
    bool m_initialised = false;

    // Shared with the decoding threads, under `m_mutex`: the jobs waiting
    // for a thread, each job's `running` and `done` with its result, and
    // `m_stopping`, `m_running`.
    QMutex m_mutex;
    QWaitCondition m_jobWaiting; // a job was queued, or the threads are to stop
    QWaitCondition m_jobDone;
    std::deque<Job*> m_waiting; // oldest first; owned by m_order
    bool m_stopping = false;
    int m_running = 0; // jobs being decoded (those of an old position too)

    // Each decoding thread's own picture maker.
    std::vector<std::unique_ptr<SequencePicture>> m_pictures;
    std::vector<std::thread> m_workers;

    // Video thread only.
    std::deque<std::unique_ptr<Job>> m_order;  // in flight, in frame order
    std::vector<std::unique_ptr<Job>> m_stale; // dropped by a seek while being decoded
    bool m_endPending = false;                 // the end-of-stream marker was taken
    bool m_waitingForFirst = true;             // no picture pushed since the load or the seek
    // Seconds from a file being handed out to its picture entering the
    // cache, averaged; 0 until measured.
    double m_pictureLatency = 0.0;
};
