// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"
#include "picturedecoder.h"

#include <array>
#include <cstdint>

class MediaSource;
class DecodedVideoFrame;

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
class VideoDecoder : public PictureDecoder
{
public:
    explicit VideoDecoder(MediaSource* mediaSource);
    ~VideoDecoder() override;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // 0 on success; -1 on failure or when already initialised.
    int init() override;
    // 0 after a packet (or the flush marker) was handled; -1 when the queue was
    // empty or decoding failed; -999 after the end-of-stream marker: every
    // picture still held by the codec has been pushed and the cache's end
    // time is the media's duration.
    int decode() override;

    bool isInitialised() const { return m_initialised; }
    // Bytes of one converted frame (rows padded).
    int frameBytes() const { return m_rgbBufferSize; }

    // A scaler to padded RGB24 of width x height (threads 0: the machine's
    // cores), null on failure; and a picture time put on the frame grid, as
    // this decoder does with its own. Shared with the BackwardDecoder.
    static SwsContext* makeRgbScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                                     int width, int height, int threads);
    static double snapToFrameGrid(double time, double frameRate);
    // Pictures more than this many frame durations behind the clock are dropped.
    static constexpr double keptBehindFrames = 3.0;

private:
    int decodeFrame(const AVPacket* input);
    // True for a packet whose picture, once decoded, would be dropped as too
    // far behind the clock.
    bool tooLateToKeep(const AVPacket& input) const;
    // True for a packet of a key-frame-only stream whose picture would be
    // ready only after its time, going by how long pictures take lately.
    bool tooLateToDecode(const AVPacket& input) const;
    double packetTime(const AVPacket& input) const; // seconds of playback time
    static int64_t keyFrameTimestamp(const AVPacket& input);
    // Measure pictureLatency: when a packet went in, when its picture was cached.
    void noteSent(const AVPacket& input);
    void notePushed(int64_t timestamp);
    void takePicture();
    void convertAndPush(double framePts);
    // Pushes the picture the cache refused while playing backward; false
    // while it still refuses.
    bool pushWaitingFrame();

    MediaSource* m_mediaSource;
    DecodedVideoFrame* m_waitingFrame = nullptr; // owned, see pushWaitingFrame()
    double m_seekFloor = 0.0;  // seconds: the time of the seek the last flush marker ended
    bool m_packetHeld = false; // `m_packet` goes to the codec once the waiting frame is stored
    AVPacket m_packet{};
    ffmpeg::FramePtr m_frame;
    ffmpeg::FramePtr m_rgbFrame;
    AVCodecContext* m_codecContext; // not owned: the source's video codec context
    int m_rgbBufferSize = 0;        // bytes of one converted frame
    int m_outputWidth = 0;          // size of every converted frame: the stream's at init
    int m_outputHeight = 0;
    int m_rowPadding = 0; // bytes added to each row to reach a multiple of 4
    ffmpeg::ScalerPtr m_scaler;
    int m_scalerWidth = 0; // the source layout `m_scaler` was made for
    int m_scalerHeight = 0;
    AVPixelFormat m_scalerFormat = AV_PIX_FMT_NONE;
    bool m_initialised = false;
    int m_gotPicture = 0;
    double m_pts = 0.0;
    int m_decodeResult = 0;
    double m_videoClock = 0.0;      // seconds: predicted time of the next picture
    bool m_drained = false;         // the codec was drained and needs a flush before new packets
    bool m_failureReported = false; // a packet failed to decode and was reported
    bool m_intraOnly = false;       // every picture a key frame: any one can be passed over
    // Seconds from a packet going in to its picture being cached, averaged;
    // 0 until measured.
    double m_pictureLatency = 0.0;
    struct Sent
    {
        int64_t pts = AV_NOPTS_VALUE;
        int64_t at = -1; // microseconds of a steady clock
    };
    std::array<Sent, 16> m_sent{};
    int m_sentNext = 0;
};
