// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"

class MediaSource;

// Decodes the source's video packets into its VideoFrameCache as RGB24 with
// rows padded to 4 bytes. Lives on the video thread, which alone calls it; it
// borrows the source and the source's video codec context.
//
// Picture times, in seconds: the decoder's best-effort timestamp of each
// picture (a packet's decode time is not the presentation time of streams with
// reordered frames), minus the source's time origin (the time of the first
// picture of the media, so the first picture is at 0), put on the frame grid
// when within a tenth of a frame of it. A picture without a timestamp gets the
// time predicted from the one before. Pictures more than three frame durations
// behind the playback clock are dropped without conversion.
//
// Every picture goes through the codec's send/receive cycle; a packet that
// fails to decode is skipped, and decoding goes on with the next.
class VideoDecoder
{
public:
    explicit VideoDecoder(MediaSource* mediaSource);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // 0 on success; -1 on failure or when already initialised.
    int init();
    // 0 after a packet (or the flush marker) was handled; -1 when the queue was
    // empty or decoding failed; -999 after the end-of-stream marker: every
    // picture still held by the codec has been pushed and the cache's end
    // time is the media's duration.
    int decode();

    bool isInitialised() const { return initialised; }
    // Bytes of one converted frame (rows padded).
    int frameBytes() const { return rgbBufferSize; }

    static constexpr int EndOfStream = -999;

private:
    int decodeFrame(const AVPacket* input);
    void takePicture();
    void convertAndPush(double framePts);

    MediaSource* mediaSource;
    AVPacket packet{};
    ffmpeg::FramePtr frame;
    ffmpeg::FramePtr rgbFrame;
    AVCodecContext* codecContext; // not owned: the source's video codec context
    int rgbBufferSize = 0;        // bytes of one converted frame
    int outputWidth = 0;          // size of every converted frame: the stream's at init
    int outputHeight = 0;
    int rowPadding = 0;           // bytes added to each row to reach a multiple of 4
    ffmpeg::ScalerPtr scaler;
    int scalerWidth = 0; // the source layout `scaler` was made for
    int scalerHeight = 0;
    AVPixelFormat scalerFormat = AV_PIX_FMT_NONE;
    bool initialised = false;
    int gotPicture = 0;
    double pts = 0.0;
    int decodeResult = 0;
    double videoClock = 0.0; // seconds: predicted time of the next picture
    bool drained = false;    // the codec was drained and needs a flush before new packets
    bool failureReported = false; // a packet failed to decode and was reported
};
