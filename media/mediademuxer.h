// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"
#include "packetreader.h"

#include <cstdint>
#include <deque>
#include <memory>

class MediaSource;
class SoundFile;

// Opens the container and decoders of one MediaSource, reads its packets into
// the source's queues and seeks. Used by the reader thread only; borrows the
// source.
class MediaDemuxer : public PacketReader
{
public:
    explicit MediaDemuxer(MediaSource* mediaSource);
    ~MediaDemuxer() override;
    MediaDemuxer(const MediaDemuxer&) = delete;
    MediaDemuxer& operator=(const MediaDemuxer&) = delete;

    // 0 on success; the library's negative code when the file cannot be opened
    // or probed; -1 when no audio or video stream has a decoder that opens.
    // Also sets the source's videoFrameCount. With a `soundFilename` the
    // media's own audio is left out and the sound file is opened in its place
    // (a sound that cannot be used leaves the media without sound).
    int open() override;
    // Whether open() may read the end of the file to count the pictures of a
    // video stream whose container does not say how many it holds (on by
    // default; off only to measure what the read costs).
    void setEndRead(bool on) { m_endRead = on; }
    // Opens the decoder of stream `index` and records it as the chosen audio or
    // video stream. 0 on success, -1 on failure.
    int openStream(int index);
    // Closes both decoders and the container. The VideoDecoder and AudioDecoder
    // borrow the codec contexts: delete them first.
    void close() override;
    // Reads packets into the queues, those of an attached sound file in time
    // order with the media's, until `limit` packets of any stream were
    // read (limit < 1: no limit), or with a limit until a queue is full (the
    // packet without room is kept for the next read), or a seek or abort is
    // requested (returns 0),
    // or until av_read_frame fails (returns its negative code, AVERROR_EOF at
    // the end of the file).
    int readPackets(int limit) override;
    // Seeks to the source's `seekTime` (negative gives 0), the attached sound
    // file too, and clears `seekRequested`. Where the container lands after the target, seeks again
    // further back, so the first picture decoded is not later than the target.
    // Returns the library's result (negative on failure).
    int seek();
    // The reader's whole seek: marks both caches so that frames decoded from
    // packets of the old position are dropped (the decoders clear the marks
    // when they take the flush marker), flushes both packet queues, empties
    // both caches, seeks, and on success sets the clock to the time sought.
    // Returns what seek() returns.
    int seekAndFlush() override;

    // Stream time in seconds of a decoded picture (the decoder's best-effort
    // timestamp), or `fallback` where the stream's times are unusable.
    static double pictureTime(const AVFrame* picture, const AVStream* stream, double fallback);

private:
    // The time of the first picture from the container's position on, decoded
    // by a probe decoder of its own.
    bool firstPictureTime(double& time);
    bool decodeFirstPicture(double& time);
    bool lastPictureTime(double& time) const;
    int64_t countVideoFrames();
    void discardPending();
    bool readPacket(AVPacket& packet, int& result);
    // Whether the next packet comes from the sound file rather than the media.
    bool soundIsNext() const;

    MediaSource* m_mediaSource; // not owned
    // Packets read while probing, in file order; readPackets hands them on first.
    std::deque<AVPacket*> m_pending;
    int m_pendingResult = 0; // the read result that ended the probe, once pending is used up
    bool m_endRead = true;
    // The attached sound file, open while the source plays it; null without one.
    std::unique_ptr<SoundFile> m_sound;
    // Playback time (seconds) of the latest video packet read, and whether the
    // media's packets ran out while the sound's go on.
    double m_videoReadTime = 0.0;
    bool m_mediaAtEnd = false;
    int m_mediaEndResult = 0;
};
