#pragma once

// The plain way to show a frame of an open file, for the seek benchmark's
// in-process baseline: seek the container to the key frame at or before the
// frame, decode on until the frame comes out, and convert that one picture to
// RGB24 with the same scaler as the engine's cache. The file is opened before
// any timing, so the figure holds only what a seek costs. Decoder and scaler
// threads are chosen as in the engine (0: as many as the cores allowed).

#include "framecode.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace bench {

class PlainSeeker
{
public:
    PlainSeeker() = default;
    ~PlainSeeker()
    {
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    PlainSeeker(const PlainSeeker&) = delete;
    PlainSeeker& operator=(const PlainSeeker&) = delete;

    bool open(const QString& path, int threads)
    {
        this->threads = threads;
        if (avformat_open_input(&format, path.toLocal8Bit().constData(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder)
            return false;
        stream = format->streams[streamIndex];
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0)
            return false;
        codec->thread_count = threads;
        packet = av_packet_alloc();
        picture = av_frame_alloc();
        return packet && picture && avcodec_open2(codec, decoder, nullptr) >= 0;
    }

    // Milliseconds from the seek to frame `frame` (1-based, at `fps`)
    // converted; NaN when it was not reached. `shown` is the frame number
    // read back from the converted picture.
    double seek(int frame, double fps, int& shown)
    {
        shown = -1;
        const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        const AVRational frameTime = av_inv_q(av_d2q(fps, 100000));
        const int64_t target = start + av_rescale_q(frame - 1, frameTime, stream->time_base);
        // Half a frame early still counts as the frame: containers round times.
        const int64_t earliest = target - av_rescale_q(1, frameTime, stream->time_base) / 2;
        QElapsedTimer timer;
        timer.start();
        if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
            return NAN;
        avcodec_flush_buffers(codec);
        bool ended = false;
        while (!ended) {
            if (av_read_frame(format, packet) < 0) {
                ended = true;
                avcodec_send_packet(codec, nullptr);
            } else if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            } else {
                avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
            }
            while (avcodec_receive_frame(codec, picture) >= 0) {
                if (picture->best_effort_timestamp != AV_NOPTS_VALUE &&
                    picture->best_effort_timestamp >= earliest) {
                    const QImage image = convert();
                    const double ms = timer.nsecsElapsed() / 1e6;
                    shown = readFrameNumber(image);
                    av_frame_unref(picture);
                    return ms;
                }
                av_frame_unref(picture);
            }
        }
        return NAN;
    }

private:
    QImage convert()
    {
        if (!scaler) {
            // Threads are an option of the context, set before it is made
            // ready: the engine's scaler is made the same way.
            scaler = sws_alloc_context();
            if (!scaler)
                return QImage();
            av_opt_set_int(scaler, "srcw", picture->width, 0);
            av_opt_set_int(scaler, "srch", picture->height, 0);
            av_opt_set_int(scaler, "src_format", picture->format, 0);
            av_opt_set_int(scaler, "dstw", picture->width, 0);
            av_opt_set_int(scaler, "dsth", picture->height, 0);
            av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_RGB24, 0);
            av_opt_set_int(scaler, "sws_flags", SWS_BILINEAR, 0);
            av_opt_set_int(scaler, "threads", threads, 0);
            if (sws_init_context(scaler, nullptr, nullptr) < 0) {
                sws_freeContext(scaler);
                scaler = nullptr;
                return QImage();
            }
        }
        QImage image(picture->width, picture->height, QImage::Format_RGB888);
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
        return image;
    }

    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
    int threads = 0;
};

} // namespace bench
