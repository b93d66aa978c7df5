// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"

#include <functional>
#include <vector>

class MediaSource;
class DecodedVideoFrame;

// Decodes the pictures just before a given time, for playing backward beyond
// the cached frames: a container and a decoder of its own (the reader's stay
// where playback left them) seek to the key frame before the wanted run and
// decode forward to its end, converting only the pictures of the run. Lives
// on the video thread, which alone calls it; borrows the source (its stream
// parameters, read-only once loaded).
class BackwardDecoder
{
public:
    explicit BackwardDecoder(MediaSource* mediaSource);
    ~BackwardDecoder();
    BackwardDecoder(const BackwardDecoder&) = delete;
    BackwardDecoder& operator=(const BackwardDecoder&) = delete;

    // Appends to `run`, oldest first, the pictures from `count` frame
    // durations before `before` (seconds of playback time, not before 0) up to
    // the last one before `before`. `stop` is polled between packets: when it
    // returns true the fill ends early (the run then holds what was done).
    // False when the file or its decoder cannot be opened, or a seek fails.
    bool fill(double before, int count, std::vector<DecodedVideoFrame*>& run,
              const std::function<bool()>& stop);

    // Pictures decoded (converted or not) since construction, for the benchmarks.
    int64_t picturesDecoded() const { return decoded; }

private:
    bool open();
    // Seeks to the key frame at or before `time` (seconds of playback time).
    bool seekBefore(double time);
    // Converts the picture in `picture` into a new frame at `pts`; null on failure.
    DecodedVideoFrame* convert(double pts);

    MediaSource* mediaSource;
    ffmpeg::FormatContextPtr format;
    ffmpeg::CodecContextPtr codec;
    ffmpeg::FramePtr picture;
    ffmpeg::FramePtr rgb;
    ffmpeg::ScalerPtr scaler;
    int scalerWidth = 0;
    int scalerHeight = 0;
    int scalerFormat = -1;
    AVStream* stream = nullptr; // in `format`
    bool opened = false;
    bool failed = false; // open failed once: not tried again
    int64_t decoded = 0;
};
