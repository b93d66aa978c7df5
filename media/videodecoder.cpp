#include "videodecoder.h"

#include "mediademuxer.h"
#include "mediasource.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Tries of a push, about a millisecond each, that keep the playhead's frame
// in a full cache before the oldest frame is given up regardless.
constexpr int playheadHoldTries = 2000;

// Containers that store milliseconds (Matroska, WebM, FLV, WMV) round frame
// times to the nearest millisecond, which puts some frames up to half a
// millisecond before their place on the frame grid, so that the frame
// arithmetic (time x rate + 1, truncated) would give the previous frame. A
// time within a tenth of a frame of the grid is taken to be on it; times
// further off (variable frame rate) are kept as they are.
double snapToFrame(double time, double frameRate)
{
    const double frames = time * frameRate;
    const double nearest = std::round(frames);
    if (std::fabs(frames - nearest) < 0.1)
        return nearest / frameRate;
    return time;
}

// The scaler for one source picture layout, converting with `threads` slice
// threads (0: as many as the machine has cores). The JPEG-range formats are
// deprecated in the scaler: it is given the plain format and told the range.
SwsContext* makeScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int width,
                       int height, int threads)
{
    bool fullRange = false;
    switch (sourceFormat) {
    case AV_PIX_FMT_YUVJ420P:
        sourceFormat = AV_PIX_FMT_YUV420P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ422P:
        sourceFormat = AV_PIX_FMT_YUV422P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ444P:
        sourceFormat = AV_PIX_FMT_YUV444P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ440P:
        sourceFormat = AV_PIX_FMT_YUV440P;
        fullRange = true;
        break;
    case AV_PIX_FMT_YUVJ411P:
        sourceFormat = AV_PIX_FMT_YUV411P;
        fullRange = true;
        break;
    default:
        break;
    }
    // On a single processor the automatic count comes to one slice thread,
    // and the scaler's path for that leaks two of its pictures for every
    // scaler made: a plain single-threaded one is asked for instead.
    if (threads <= 0 && av_cpu_count() <= 1)
        threads = 1;
    ffmpeg::ScalerPtr context(sws_alloc_context());
    if (!context)
        return nullptr;
    SwsContext* c = context.get();
    if (av_opt_set_int(c, "srcw", sourceWidth, 0) < 0 ||
        av_opt_set_int(c, "srch", sourceHeight, 0) < 0 ||
        av_opt_set_int(c, "src_format", sourceFormat, 0) < 0 ||
        av_opt_set_int(c, "dstw", width, 0) < 0 || av_opt_set_int(c, "dsth", height, 0) < 0 ||
        av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB24, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0) < 0 ||
        av_opt_set_int(c, "threads", threads, 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    if (fullRange) {
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(c, &inverse, &sourceRange, &table, &destinationRange,
                                     &brightness, &contrast, &saturation) >= 0)
            sws_setColorspaceDetails(c, inverse, 1, table, destinationRange, brightness, contrast,
                                     saturation);
    }
    return context.release();
}

int64_t nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The scaler writes into the cached frame's own bytes; it wants them as a
// reference-counted buffer, which must not free them.
void keepBytes(void*, uint8_t*) {}

} // namespace

VideoDecoder::VideoDecoder(MediaSource* mediaSource)
    : mediaSource(mediaSource), codecContext(mediaSource->videoCodecContext.get())
{
}

VideoDecoder::~VideoDecoder()
{
    av_packet_unref(&packet);
}

int VideoDecoder::init()
{
    if (initialised || !codecContext)
        return -1;
    const int width = codecContext->width;
    const int height = codecContext->height;
    if (width <= 0 || height <= 0)
        return -1;
    ffmpeg::FramePtr decoded(av_frame_alloc());
    ffmpeg::FramePtr converted(av_frame_alloc());
    if (!decoded || !converted)
        return -1;
    // A codec that names its pixel format only with the first picture gets its
    // scaler then.
    ffmpeg::ScalerPtr newScaler;
    if (codecContext->pix_fmt != AV_PIX_FMT_NONE) {
        newScaler.reset(makeScaler(width, height, codecContext->pix_fmt, width, height,
                                   mediaSource->videoThreads));
        if (!newScaler)
            return -1;
        scalerWidth = width;
        scalerHeight = height;
        scalerFormat = codecContext->pix_fmt;
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codecContext->codec_id);
    intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    const int packed = av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1);
    if (packed <= 0)
        return -1;
    // Rows start on 4-byte boundaries, as the display image expects.
    rowPadding = (4 - (width * 3) % 4) % 4;
    rgbBufferSize = packed + height * rowPadding;
    outputWidth = width;
    outputHeight = height;
    frame = std::move(decoded);
    rgbFrame = std::move(converted);
    scaler = std::move(newScaler);
    initialised = true;
    return 0;
}

int VideoDecoder::decode()
{
    if (!initialised)
        return -1;
    MediaSource* source = mediaSource;
    av_packet_unref(&packet);
    if (source->videoPackets.get(packet) < 0)
        return -1;

    if (PacketQueue::isEndOfStream(packet)) {
        packet = AVPacket{};
        if (!drained) {
            decodeFrame(nullptr);
            drained = true;
        }
        const AVFormatContext* format = source->formatContext.get();
        if (format && format->duration != AV_NOPTS_VALUE && format->duration > 0)
            source->videoFrames.setEndTime(double(format->duration) / 1000000.0);
        else
            source->videoFrames.setEndTime(videoClock);
        return EndOfStream;
    }
    if (PacketQueue::isFlush(packet)) {
        packet = AVPacket{};
        source->videoFrames.setFlushing(false);
        videoClock = 0.0;
        avcodec_flush_buffers(codecContext);
        drained = false;
        return 0;
    }
    if (drained) {
        // The codec was drained at the end of the stream; it takes packets
        // again only after a flush.
        avcodec_flush_buffers(codecContext);
        drained = false;
    }
    // Playing a stream of key frames only (ProRes, MJPEG, DNxHD) faster than
    // it decodes, a picture that would come out after its time is not
    // decoded at all: the decoder goes on with one it can have ready in
    // time, so that every picture it makes is shown, evenly spaced, instead
    // of all of them coming too late.
    if (intraOnly && source->playing.load() && tooLateToDecode(packet)) {
        source->videoFrames.markGap(packetTime(packet));
        av_packet_unref(&packet);
        return 0;
    }
    noteSent(packet);
    // A picture too far behind the clock to be kept (see takePicture) that
    // no other picture refers to (most B-frames) need not be decoded at all:
    // on the way from a key frame to a seek's target, and while catching up,
    // the codec passes over it. A reference picture is always decoded, so
    // the pictures kept are exactly those decoded without skipping.
    codecContext->skip_frame = tooLateToKeep(packet) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const int result = decodeFrame(&packet);
    av_packet_unref(&packet);
    return result;
}

// A stream of key frames only shows its pictures in the order they are
// stored: a packet without a presentation time is shown at its decoding time.
int64_t VideoDecoder::keyFrameTimestamp(const AVPacket& input)
{
    return input.pts != AV_NOPTS_VALUE ? input.pts : input.dts;
}

double VideoDecoder::packetTime(const AVPacket& input) const
{
    const int64_t timestamp = intraOnly ? keyFrameTimestamp(input) : input.pts;
    return double(timestamp) * av_q2d(mediaSource->videoStream->time_base) -
           mediaSource->timeOrigin;
}

bool VideoDecoder::tooLateToDecode(const AVPacket& input) const
{
    if (keyFrameTimestamp(input) == AV_NOPTS_VALUE || pictureLatency <= 0.0)
        return false;
    MediaSource* source = mediaSource;
    // The clock runs `speed` media seconds per second.
    const double ready = source->clockTime(false) + pictureLatency * source->speed.load();
    return packetTime(input) < ready;
}

void VideoDecoder::noteSent(const AVPacket& input)
{
    const int64_t timestamp = keyFrameTimestamp(input);
    if (!intraOnly || timestamp == AV_NOPTS_VALUE)
        return;
    sent[sentNext] = {timestamp, nowMicroseconds()};
    sentNext = (sentNext + 1) % int(sent.size());
}

void VideoDecoder::notePushed(int64_t timestamp)
{
    if (!intraOnly || timestamp == AV_NOPTS_VALUE)
        return;
    for (Sent& s : sent) {
        if (s.pts != timestamp || s.at < 0)
            continue;
        const double seconds = (nowMicroseconds() - s.at) / 1e6;
        s.at = -1;
        // A moving average, so one slow picture does not make the decoder
        // pass over the next several.
        pictureLatency = pictureLatency <= 0.0 ? seconds : 0.8 * pictureLatency + 0.2 * seconds;
        return;
    }
}

bool VideoDecoder::tooLateToKeep(const AVPacket& input) const
{
    const MediaSource* source = mediaSource;
    if (input.pts == AV_NOPTS_VALUE || !source->videoStream ||
        source->videoStream->codecpar->codec_id == AV_CODEC_ID_VP6F)
        return false;
    const double duration = 1.0 / source->frameRate;
    const double time = packetTime(input);
    // A frame further behind than the pictures dropped, so that rounding of
    // the packet's time never makes one skipped that would have been kept.
    // Playing, no picture decoded is dropped (see takePicture), so none is
    // skipped either: the cached range stays unbroken.
    return !source->playing.load() &&
           time + (keptBehindFrames + 1.0) * duration < mediaSource->clockTime(false);
}

// Sends `input` (null to drain) and takes every picture the codec hands back.
int VideoDecoder::decodeFrame(const AVPacket* input)
{
    decodeResult = avcodec_send_packet(codecContext, input);
    if (decodeResult == AVERROR(EAGAIN)) {
        // Pictures are waiting: take them, then the packet goes in.
        takePicture();
        decodeResult = avcodec_send_packet(codecContext, input);
    }
    if (decodeResult < 0 && decodeResult != AVERROR_EOF) {
        // Reported once: a damaged stream fails packet after packet.
        if (!failureReported)
            FailureLog::report(QStringLiteral("decode video of"), mediaSource->filename,
                               ffmpeg::errorText(decodeResult));
        failureReported = true;
        return -1;
    }
    takePicture();
    return 0;
}

void VideoDecoder::takePicture()
{
    MediaSource* source = mediaSource;
    const double duration = 1.0 / source->frameRate;
    gotPicture = 0;
    while (!source->abortRequested.load()) {
        if (avcodec_receive_frame(codecContext, frame.get()) < 0)
            break;
        gotPicture = 1;
        const double raw = MediaDemuxer::pictureTime(frame.get(), source->videoStream,
                                                     videoClock + source->timeOrigin);
        pts = snapToFrame(raw - source->timeOrigin, source->frameRate);
        videoClock = pts + duration + 0.5 * duration * frame->repeat_pict;
        // Pictures more than three frames behind the playhead are not worth
        // converting on the way to a seek's target. Playing, a picture
        // decoded already is shown even when it comes late: dropping it
        // would leave nothing on the screen while the decoder cannot keep up.
        if (source->playing.load() ||
            pts + keptBehindFrames * duration >= source->clockTime(false)) {
            convertAndPush(pts);
            notePushed(frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->pkt_dts);
        }
        av_frame_unref(frame.get());
    }
}

void VideoDecoder::convertAndPush(double framePts)
{
    MediaSource* source = mediaSource;
    // The stream may change its picture size or format (the codec then
    // reports the new size); every cached frame keeps the size the decoder
    // was opened with, which is what its buffer was sized for.
    const int width = outputWidth;
    const int height = outputHeight;
    const AVPixelFormat format = AVPixelFormat(frame->format);
    if (!scaler || frame->width != scalerWidth || frame->height != scalerHeight ||
        format != scalerFormat) {
        scaler.reset(makeScaler(frame->width, frame->height, format, width, height,
                                mediaSource->videoThreads));
        scalerWidth = frame->width;
        scalerHeight = frame->height;
        scalerFormat = format;
    }
    SwsContext* context = scaler.get();
    if (!context)
        return;

    DecodedVideoFrame* cached =
        source->videoFrames.takeFrame(rgbBufferSize, width, height, framePts);
    // Converted straight into the cached frame, in slices on the scaler's threads.
    rgbFrame->buf[0] = av_buffer_create(cached->data, rgbBufferSize, keepBytes, nullptr, 0);
    if (!rgbFrame->buf[0]) {
        delete cached;
        return;
    }
    const int stride = width * 3 + rowPadding;
    rgbFrame->data[0] = cached->data;
    rgbFrame->linesize[0] = stride;
    rgbFrame->width = width;
    rgbFrame->height = height;
    rgbFrame->format = AV_PIX_FMT_RGB24;
    const int converted = sws_scale_frame(context, rgbFrame.get(), frame.get());
    av_frame_unref(rgbFrame.get());
    if (converted < 0) {
        delete cached;
        return;
    }
    if (rowPadding > 0) {
        for (int row = 0; row < height; ++row)
            std::memset(cached->data + row * stride + width * 3, 0, rowPadding);
    }

    const double duration = 1.0 / source->frameRate;
    // The cache keeps the playhead's frame for the display to take (each try
    // waits about a millisecond). Should the display not come, as while the
    // engine is still loading, the frame is pushed as before after a while,
    // rather than the decoder waiting for ever.
    for (int tries = 0;; ++tries) {
        const double playhead = tries < playheadHoldTries ? source->clockTime(false) : -1.0;
        if (source->videoFrames.push(cached, duration, playhead))
            break;
        if (source->abortRequested.load()) {
            delete cached;
            return;
        }
    }
}
