#pragma once

#include <cstdint>

class MediaSource;

// Opens the container and decoders of one MediaSource, reads its packets into
// the source's queues and seeks. Used by the reader thread only; borrows the
// source.
class MediaDemuxer
{
public:
    explicit MediaDemuxer(MediaSource* mediaSource) : mediaSource(mediaSource) {}

    // 0 on success; the library's negative code when the file cannot be opened
    // or probed; -1 when no audio or video stream has a decoder that opens.
    int open();
    // Opens the decoder of stream `index` and records it as the chosen audio or
    // video stream. 0 on success, -1 on failure.
    int openStream(int index);
    // Closes both decoders and the container.
    void close();
    // Reads packets into the queues until `limit` packets of any stream were
    // read (limit < 1: no limit) or a seek or abort is requested (returns 0),
    // or until av_read_frame fails (returns its negative code, AVERROR_EOF at
    // the end of the file).
    int readPackets(int limit);
    // Seeks to the source's `seekTime` (negative gives 0) and clears
    // `seekRequested`. Where the container lands after the target, seeks again
    // further back, so the first picture decoded is not later than the target.
    // Returns the library's result (negative on failure).
    int seek();

private:
    int seekTo(int64_t targetMicroseconds, bool fromStart);
    double firstPictureTimeAfterSeek();

    MediaSource* mediaSource; // not owned
};
