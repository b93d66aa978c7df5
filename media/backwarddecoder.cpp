/*
 * Produces runs of RGB pictures that lie before a given time, from a second opening of the
 * source's file. Each fill opens the container and codec if that is not done yet, seeks to or
 * before the start of the run, then sends packets and takes pictures until one reaches the end
 * time. A seek that lands too late is repeated from further back. The codec hands its pictures
 * over in `picture`, which convert() reads, so open(), seekBefore() and a successful receive must
 * come first. Frames put into the run belong to the caller.
 */
#include "backwarddecoder.h"

#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"
#include "videoframecache.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// A picture this close to a wanted time counts as at it (containers that
// store milliseconds round frame times).
constexpr double tolerance = VideoFrameCache::lookupTolerance;
// Seeks that land after the run (MPEG program streams) are retried this many
// times, each further back.
constexpr int seekTries = 8;

// The free callback for a buffer that wraps a DecodedVideoFrame's memory. It does nothing because
// the frame owns those bytes, and they must outlive the wrapper.
void keepBytes(void*, uint8_t*) {}
} // namespace

BackwardDecoder::BackwardDecoder(MediaSource* mediaSource) : mediaSource(mediaSource) {}

BackwardDecoder::~BackwardDecoder() = default;

bool BackwardDecoder::open()
{
    if (opened)
        return true;
    if (failed)
        return false;
    // Set ahead of the work so that every early return below leaves it set; only the last lines
    // clear it.
    failed = true;
    MediaSource* source = mediaSource;
    // Later steps rely on these values: fill() divides by the frame rate, and convert() sizes its
    // output by width and height.
    if (source->videoStreamIndex < 0 || !source->videoStream || source->width <= 0 ||
        source->height <= 0 || source->frameRate <= 0.0)
        return false;
    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, source->filename.toUtf8().constData(), nullptr, nullptr);
    if (result < 0) {
        FailureLog::report(QStringLiteral("open for playing backward"), source->filename,
                           ffmpeg::errorText(result));
        return false;
    }
    format.reset(raw);
    result = avformat_find_stream_info(raw, nullptr);
    // The stream index comes from the source's own container, so it is checked against this one
    // before it is used.
    if (result < 0 || source->videoStreamIndex >= int(raw->nb_streams))
        return false;
    stream = raw->streams[source->videoStreamIndex];
    // Only the video stream is read.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        raw->streams[i]->discard =
            int(i) == source->videoStreamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return false;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return false;
    codec->pkt_timebase = stream->time_base;
    codec->thread_count = source->videoThreads;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return false;
    picture.reset(av_frame_alloc());
    rgb.reset(av_frame_alloc());
    if (!picture || !rgb)
        return false;
    opened = true;
    failed = false;
    return true;
}

bool BackwardDecoder::seekBefore(double time)
{
    const double position = std::max(0.0, time) + mediaSource->timeOrigin;
    // Playback time becomes stream ticks, rounded down so that the target is not past the time:
    // 2.0 s with an origin of 0.5 s and a time base of 1/90000 gives 225000.
    const int64_t timestamp = int64_t(std::floor(position / av_q2d(stream->time_base)));
    int result = av_seek_frame(format.get(), stream->index, timestamp, AVSEEK_FLAG_BACKWARD);
    if (result < 0)
        result = av_seek_frame(format.get(), stream->index, timestamp,
                               AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // Drops pictures and references from the old position. It also ends the draining state that a
    // fill reaching the end of the file leaves behind; without it the codec would refuse new
    // packets.
    avcodec_flush_buffers(codec.get());
    return result >= 0;
}

DecodedVideoFrame* BackwardDecoder::convert(double pts)
{
    MediaSource* source = mediaSource;
    const int width = source->width;
    const int height = source->height;
    // The scaler depends on the decoded picture's size and format, which can change within a
    // stream; the output size stays the source's.
    if (!scaler || picture->width != scalerWidth || picture->height != scalerHeight ||
        picture->format != scalerFormat) {
        scaler.reset(VideoDecoder::makeRgbScaler(picture->width, picture->height,
                                                 AVPixelFormat(picture->format), width, height,
                                                 source->videoThreads));
        scalerWidth = picture->width;
        scalerHeight = picture->height;
        scalerFormat = picture->format;
    }
    if (!scaler)
        return nullptr;
    // Rows are padded to a multiple of 4 bytes: a width of 333 takes 999 bytes and 1 of padding.
    // The outer remainder turns a padding of 4 into 0.
    const int rowPadding = (4 - (width * 3) % 4) % 4;
    const int bytes =
        av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1) + height * rowPadding;
    DecodedVideoFrame* frame = source->videoFrames.takeFrame(bytes, width, height, pts);
    // With a buffer attached, the scaler writes straight into the new frame instead of allocating
    // its own output.
    rgb->buf[0] = av_buffer_create(frame->data, bytes, keepBytes, nullptr, 0);
    if (!rgb->buf[0]) {
        delete frame;
        return nullptr;
    }
    const int stride = width * 3 + rowPadding;
    rgb->data[0] = frame->data;
    rgb->linesize[0] = stride;
    rgb->width = width;
    rgb->height = height;
    rgb->format = AV_PIX_FMT_RGB24;
    const int converted = sws_scale_frame(scaler.get(), rgb.get(), picture.get());
    // Releases only the wrapper and resets the fields of `rgb`, which is why they are filled in
    // again for each picture.
    av_frame_unref(rgb.get());
    if (converted < 0) {
        delete frame;
        return nullptr;
    }
    if (rowPadding > 0)
        for (int row = 0; row < height; ++row)
            std::memset(frame->data + row * stride + width * 3, 0, size_t(rowPadding));
    return frame;
}

bool BackwardDecoder::fill(double before, int count, std::vector<DecodedVideoFrame*>& run,
                           const std::function<bool()>& stop)
{
    if (count <= 0 || !open())
        return opened;
    MediaSource* source = mediaSource;
    const double duration = 1.0 / source->frameRate;
    // For example, 25 pictures before 10.0 s at 25 per second start at 9.0 s.
    const double from = std::max(0.0, before - count * duration);
    const double timeBase = av_q2d(stream->time_base);
    double seekAt = from;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;

    for (int attempt = 0; attempt < seekTries; ++attempt) {
        if (!seekBefore(seekAt))
            return false;
        bool first = true;
        bool landedLate = false;
        bool done = false;
        double predicted = seekAt;
        // Takes every picture the codec has ready; true once the run is complete.
        auto takePictures = [&]() {
            while (avcodec_receive_frame(codec.get(), picture.get()) >= 0) {
                ++decoded;
                const double raw = MediaDemuxer::pictureTime(picture.get(), stream,
                                                             predicted + source->timeOrigin);
                const double pts =
                    VideoDecoder::snapToFrameGrid(raw - source->timeOrigin, source->frameRate);
                predicted = pts + duration;
                if (first) {
                    // Only the first picture after a seek shows where it landed. At time 0 there
                    // is nothing further back, so a late first picture is accepted.
                    first = false;
                    // The container landed after the start of the run.
                    if (pts > from + tolerance && seekAt > 0.0) {
                        landedLate = true;
                        av_frame_unref(picture.get());
                        return true;
                    }
                }
                if (pts >= before - tolerance) {
                    av_frame_unref(picture.get());
                    return true;
                }
                // Requiring a later time than the last entry keeps the run ascending and leaves
                // out pictures that snap to the same time. A picture that fails to convert is left
                // out and the run goes on.
                if (pts >= from - tolerance && (run.empty() || pts > run.back()->pts + tolerance)) {
                    if (DecodedVideoFrame* frame = convert(pts))
                        run.push_back(frame);
                }
                av_frame_unref(picture.get());
            }
            return false;
        };
        while (!done) {
            if (stop())
                return true;
            const int result = av_read_frame(format.get(), packet.get());
            // Any read error is handled like the end of the file. The null packet makes the codec
            // release the pictures it was holding back for reordering.
            if (result < 0) {
                // The end of the file: what the codec holds comes out now.
                avcodec_send_packet(codec.get(), nullptr);
                takePictures();
                break;
            }
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            // A picture before the run that no other refers to is passed over.
            const bool beforeRun = packet->pts != AV_NOPTS_VALUE &&
                                   packet->pts * timeBase - source->timeOrigin + duration < from;
            // Set for each packet, since the choice changes as the run nears. With a start of 9.0
            // s at 25 per second, a packet at 8.92 s ends at 8.96 s and may be skipped; one
            // without a timestamp is decoded normally.
            codec->skip_frame = beforeRun ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            int sent = avcodec_send_packet(codec.get(), packet.get());
            // The codec takes no more input until its pictures are fetched, so the same packet is
            // sent again afterwards; it must not be released before that.
            if (sent == AVERROR(EAGAIN)) {
                done = takePictures();
                if (!done)
                    sent = avcodec_send_packet(codec.get(), packet.get());
            }
            av_packet_unref(packet.get());
            if (!done)
                done = takePictures();
        }
        if (!landedLate)
            return true;
        for (DecodedVideoFrame* frame : run)
            delete frame;
        run.clear();
        // The step back doubles with each try: a start of 9.0 s is followed by 8.5, 7.5 and 5.5 s,
        // and not below 0.
        seekAt = std::max(0.0, seekAt - 0.5 * double(1 << attempt));
    }
    // Reached when every try landed late: the result is still true, with an empty run.
    return true;
}
