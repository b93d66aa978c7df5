// Where this fits: docs/architecture.md
#pragma once

// What the video worker (VideoManager) drives to fill a source's frame
// cache from its video packets: one codec (VideoDecoder) or the decoders of
// an image sequence (SequenceDecoder). Used by the video thread only.
class PictureDecoder
{
public:
    virtual ~PictureDecoder() = default;
    // 0 on success; -1 on failure or when already initialised.
    virtual int init() = 0;
    // One step of decoding: 0 after a packet (or a marker) was handled or
    // work is under way; -1 when the queue was empty or decoding failed;
    // EndOfStream after the end-of-stream marker, once every picture before
    // it is in the cache and the cache's end time is the media's duration.
    virtual int decode() = 0;

    static constexpr int EndOfStream = -999;
};
