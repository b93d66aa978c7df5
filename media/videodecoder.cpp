#include "videodecoder.h"

#include "mediademuxer.h"
#include "mediasource.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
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

SwsContext* VideoDecoder::makeRgbScaler(int sourceWidth, int sourceHeight,
                                        AVPixelFormat sourceFormat, int width, int height,
                                        int threads)
{
    return makeScaler(sourceWidth, sourceHeight, sourceFormat, width, height, threads);
}

double VideoDecoder::snapToFrameGrid(double time, double frameRate)
{
    return snapToFrame(time, frameRate);
}

VideoDecoder::VideoDecoder(MediaSource* mediaSource)
    : m_mediaSource(mediaSource), m_codecContext(mediaSource->videoCodecContext.get())
{
}

VideoDecoder::~VideoDecoder()
{
    av_packet_unref(&m_packet);
    delete m_waitingFrame;
}

int VideoDecoder::init()
{
    if (m_initialised || !m_codecContext)
        return -1;
    const int width = m_codecContext->width;
    const int height = m_codecContext->height;
    if (width <= 0 || height <= 0)
        return -1;
    ffmpeg::FramePtr decoded(av_frame_alloc());
    ffmpeg::FramePtr converted(av_frame_alloc());
    if (!decoded || !converted)
        return -1;
    // A codec that names its pixel format only with the first picture gets its
    // scaler then.
    ffmpeg::ScalerPtr newScaler;
    if (m_codecContext->pix_fmt != AV_PIX_FMT_NONE) {
        newScaler.reset(makeScaler(width, height, m_codecContext->pix_fmt, width, height,
                                   m_mediaSource->videoThreads));
        if (!newScaler)
            return -1;
        m_scalerWidth = width;
        m_scalerHeight = height;
        m_scalerFormat = m_codecContext->pix_fmt;
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(m_codecContext->codec_id);
    m_intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    const int packed = av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1);
    if (packed <= 0)
        return -1;
    // Rows start on 4-byte boundaries, as the display image expects.
    m_rowPadding = (4 - (width * 3) % 4) % 4;
    m_rgbBufferSize = packed + height * m_rowPadding;
    m_outputWidth = width;
    m_outputHeight = height;
    m_frame = std::move(decoded);
    m_rgbFrame = std::move(converted);
    m_scaler = std::move(newScaler);
    m_initialised = true;
    return 0;
}

int VideoDecoder::decode()
{
    if (!m_initialised)
        return -1;
    MediaSource* source = m_mediaSource;
    if (m_waitingFrame) {
        if (!pushWaitingFrame())
            return -1;
        // The pictures the codec finished meanwhile follow it.
        takePicture();
        if (m_waitingFrame)
            return 0;
    }
    if (m_packetHeld) {
        m_packetHeld = false;
        const int result = decodeFrame(&m_packet);
        if (!m_packetHeld)
            av_packet_unref(&m_packet);
        return result;
    }
    av_packet_unref(&m_packet);
    if (source->videoPackets.get(m_packet) < 0)
        return -1;

    if (PacketQueue::isEndOfStream(m_packet)) {
        m_packet = AVPacket{};
        if (!m_drained) {
            decodeFrame(nullptr);
            m_drained = true;
        }
        const AVFormatContext* format = source->formatContext.get();
        if (format && format->duration != AV_NOPTS_VALUE && format->duration > 0)
            source->videoFrames.setEndTime(double(format->duration) / 1000000.0);
        else
            source->videoFrames.setEndTime(m_videoClock);
        return EndOfStream;
    }
    if (PacketQueue::isFlush(m_packet)) {
        m_packet = AVPacket{};
        source->videoFrames.setFlushing(false);
        // A seek past the end still shows the last frame.
        m_seekFloor = source->seekTime.load();
        if (source->videoFrameCount > 0 && source->frameRate > 0.0)
            m_seekFloor = std::min(m_seekFloor, (source->videoFrameCount - 1) / source->frameRate);
        m_videoClock = 0.0;
        avcodec_flush_buffers(m_codecContext);
        m_drained = false;
        return 0;
    }
    if (m_drained) {
        // The codec was drained at the end of the stream; it takes packets
        // again only after a flush.
        avcodec_flush_buffers(m_codecContext);
        m_drained = false;
    }
    // Playing a stream of key frames only (ProRes, MJPEG, DNxHD) faster than
    // it decodes, a picture that would come out after its time is not
    // decoded at all: the decoder goes on with one it can have ready in
    // time, so that every picture it makes is shown, evenly spaced, instead
    // of all of them coming too late.
    if (m_intraOnly && source->playing.load() && tooLateToDecode(m_packet)) {
        source->videoFrames.markGap(packetTime(m_packet));
        av_packet_unref(&m_packet);
        return 0;
    }
    noteSent(m_packet);
    // A picture too far behind the clock to be kept (see takePicture) that
    // no other picture refers to (most B-frames) need not be decoded at all:
    // on the way from a key frame to a seek's target, and while catching up,
    // the codec passes over it. A reference picture is always decoded, so
    // the pictures kept are exactly those decoded without skipping.
    m_codecContext->skip_frame = tooLateToKeep(m_packet) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const int result = decodeFrame(&m_packet);
    if (!m_packetHeld)
        av_packet_unref(&m_packet);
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
    const int64_t timestamp = m_intraOnly ? keyFrameTimestamp(input) : input.pts;
    return double(timestamp) * av_q2d(m_mediaSource->videoStream->time_base) -
           m_mediaSource->timeOrigin;
}

bool VideoDecoder::tooLateToDecode(const AVPacket& input) const
{
    if (keyFrameTimestamp(input) == AV_NOPTS_VALUE || m_pictureLatency <= 0.0)
        return false;
    MediaSource* source = m_mediaSource;
    // The clock runs `speed` media seconds per second.
    const double ready = source->clockTime(false) + m_pictureLatency * source->speed.load();
    return packetTime(input) < ready;
}

void VideoDecoder::noteSent(const AVPacket& input)
{
    const int64_t timestamp = keyFrameTimestamp(input);
    if (!m_intraOnly || timestamp == AV_NOPTS_VALUE)
        return;
    m_sent[m_sentNext] = {timestamp, nowMicroseconds()};
    m_sentNext = (m_sentNext + 1) % int(m_sent.size());
}

void VideoDecoder::notePushed(int64_t timestamp)
{
    if (!m_intraOnly || timestamp == AV_NOPTS_VALUE)
        return;
    for (Sent& s : m_sent) {
        if (s.pts != timestamp || s.at < 0)
            continue;
        const double seconds = (nowMicroseconds() - s.at) / 1e6;
        s.at = -1;
        // A moving average, so one slow picture does not make the decoder
        // pass over the next several.
        m_pictureLatency =
            m_pictureLatency <= 0.0 ? seconds : 0.8 * m_pictureLatency + 0.2 * seconds;
        return;
    }
}

bool VideoDecoder::tooLateToKeep(const AVPacket& input) const
{
    const MediaSource* source = m_mediaSource;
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
           time + (keptBehindFrames + 1.0) * duration < m_mediaSource->clockTime(false);
}

// Sends `input` (null to drain) and takes every picture the codec hands back.
int VideoDecoder::decodeFrame(const AVPacket* input)
{
    m_decodeResult = avcodec_send_packet(m_codecContext, input);
    if (m_decodeResult == AVERROR(EAGAIN)) {
        // Pictures are waiting: take them, then the packet goes in.
        takePicture();
        // One of them waits for room in the cache: so does the m_packet.
        if (m_waitingFrame && input) {
            m_packetHeld = true;
            return 0;
        }
        m_decodeResult = avcodec_send_packet(m_codecContext, input);
    }
    if (m_decodeResult < 0 && m_decodeResult != AVERROR_EOF) {
        // Reported once: a damaged stream fails packet after packet.
        if (!m_failureReported)
            FailureLog::report(QStringLiteral("decode video of"), m_mediaSource->filename,
                               ffmpeg::errorText(m_decodeResult));
        m_failureReported = true;
        return -1;
    }
    takePicture();
    return 0;
}

void VideoDecoder::takePicture()
{
    MediaSource* source = m_mediaSource;
    const double duration = 1.0 / source->frameRate;
    m_gotPicture = 0;
    while (!source->abortRequested.load()) {
        if (avcodec_receive_frame(m_codecContext, m_frame.get()) < 0)
            break;
        m_gotPicture = 1;
        const double raw = MediaDemuxer::pictureTime(m_frame.get(), source->videoStream,
                                                     m_videoClock + source->timeOrigin);
        m_pts = snapToFrame(raw - source->timeOrigin, source->frameRate);
        m_videoClock = m_pts + duration + 0.5 * duration * m_frame->repeat_pict;
        // Pictures more than three frames behind the playhead are not worth
        // converting on the way to a seek's target. Playing, a picture
        // decoded already is shown even when it comes late: dropping it
        // would leave nothing on the screen while the decoder cannot keep up.
        // Nor is one far before the time of the last seek, which playback
        // resumed right after the seek would otherwise show on its way there.
        const bool playing = source->playing.load();
        const bool beforeSeek = playing && m_pts + keptBehindFrames * duration < m_seekFloor;
        if (!beforeSeek &&
            (playing || m_pts + keptBehindFrames * duration >= source->clockTime(false))) {
            convertAndPush(m_pts);
            notePushed(m_frame->pts != AV_NOPTS_VALUE ? m_frame->pts : m_frame->pkt_dts);
        }
        av_frame_unref(m_frame.get());
        // The codec keeps the pictures after it until this one is taken.
        if (m_waitingFrame)
            break;
    }
}

void VideoDecoder::convertAndPush(double framePts)
{
    MediaSource* source = m_mediaSource;
    // The stream may change its picture size or format (the codec then
    // reports the new size); every cached frame keeps the size the decoder
    // was opened with, which is what its buffer was sized for.
    const int width = m_outputWidth;
    const int height = m_outputHeight;
    const AVPixelFormat format = AVPixelFormat(m_frame->format);
    if (!m_scaler || m_frame->width != m_scalerWidth || m_frame->height != m_scalerHeight ||
        format != m_scalerFormat) {
        m_scaler.reset(makeScaler(m_frame->width, m_frame->height, format, width, height,
                                  m_mediaSource->videoThreads));
        m_scalerWidth = m_frame->width;
        m_scalerHeight = m_frame->height;
        m_scalerFormat = format;
    }
    SwsContext* context = m_scaler.get();
    if (!context)
        return;

    DecodedVideoFrame* cached =
        source->videoFrames.takeFrame(m_rgbBufferSize, width, height, framePts);
    // Converted straight into the cached frame, in slices on the scaler's threads.
    m_rgbFrame->buf[0] = av_buffer_create(cached->data, m_rgbBufferSize, keepBytes, nullptr, 0);
    if (!m_rgbFrame->buf[0]) {
        delete cached;
        return;
    }
    const int stride = width * 3 + m_rowPadding;
    m_rgbFrame->data[0] = cached->data;
    m_rgbFrame->linesize[0] = stride;
    m_rgbFrame->width = width;
    m_rgbFrame->height = height;
    m_rgbFrame->format = AV_PIX_FMT_RGB24;
    const int converted = sws_scale_frame(context, m_rgbFrame.get(), m_frame.get());
    av_frame_unref(m_rgbFrame.get());
    if (converted < 0) {
        delete cached;
        return;
    }
    if (m_rowPadding > 0) {
        for (int row = 0; row < height; ++row)
            std::memset(cached->data + row * stride + width * 3, 0, m_rowPadding);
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
        // Playing backward the cache may take nothing at this end for a long
        // time, and the video thread is needed for the frames before the
        // playhead: the picture waits here, in order, for the next decode().
        if (source->videoFrames.backward()) {
            m_waitingFrame = cached;
            return;
        }
    }
}

bool VideoDecoder::pushWaitingFrame()
{
    if (!m_waitingFrame)
        return true;
    if (!m_mediaSource->videoFrames.push(m_waitingFrame, 1.0 / m_mediaSource->frameRate,
                                         m_mediaSource->clockTime(false)))
        return false;
    m_waitingFrame = nullptr;
    return true;
}
