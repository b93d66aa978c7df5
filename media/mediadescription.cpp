#include "mediadescription.h"

#include "mediasource.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace {

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QString profileName(const AVCodecParameters* parameters)
{
    if (parameters->profile == FF_PROFILE_UNKNOWN)
        return QString();
    return text(avcodec_profile_name(parameters->codec_id, parameters->profile));
}

// Rates within a thousandth of each other are one rate written two ways.
bool sameRate(AVRational a, AVRational b)
{
    if (a.num <= 0 || a.den <= 0 || b.num <= 0 || b.den <= 0)
        return true;
    const double x = av_q2d(a);
    const double y = av_q2d(b);
    return std::abs(x - y) <= 0.001 * std::max(x, y);
}

} // namespace

MediaDescription describeMedia(const MediaSource& source)
{
    MediaDescription d;
    const QFileInfo file(source.filename);
    if (file.exists())
        d.fileBytes = file.size();

    // An image sequence has no container of its own (the format context, if
    // any, is an attached sound's); its pictures are described by the first
    // image's stream.
    const AVFormatContext* format = source.sequence ? nullptr : source.formatContext.get();
    if (!format && !source.sequence)
        return d;
    if (format && format->iformat)
        d.container =
            text(format->iformat->long_name ? format->iformat->long_name : format->iformat->name);
    if (!format)
        d.container = QStringLiteral("image sequence");
    else if (format->bit_rate > 0)
        d.bitRate = format->bit_rate;
    else if (d.fileBytes > 0 && format->duration > 0)
        d.bitRate = d.fileBytes * 8 * AV_TIME_BASE / format->duration;

    if (const AVStream* stream = source.videoStream) {
        const AVCodecParameters* p = stream->codecpar;
        d.hasVideo = true;
        d.videoCodec = text(avcodec_get_name(p->codec_id));
        d.videoProfile = profileName(p);
        const auto pixel = static_cast<AVPixelFormat>(p->format);
        d.pixelFormat = text(av_get_pix_fmt_name(pixel));
        if (const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixel))
            d.bitDepth = descriptor->comp[0].depth;
        if (p->color_primaries != AVCOL_PRI_UNSPECIFIED)
            d.colourPrimaries = text(av_color_primaries_name(p->color_primaries));
        if (p->color_trc != AVCOL_TRC_UNSPECIFIED)
            d.colourTransfer = text(av_color_transfer_name(p->color_trc));
        if (p->color_range == AVCOL_RANGE_MPEG)
            d.colourRange = QStringLiteral("limited");
        else if (p->color_range == AVCOL_RANGE_JPEG)
            d.colourRange = QStringLiteral("full");
        // A sequence's rate is the one chosen for it, and its frames are its
        // files: the first image's own stream says nothing about either.
        if (!source.sequence) {
            // The same choice as the reader makes for the player's frame rate.
            const AVRational rate =
                stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            d.rateNumerator = rate.num;
            d.rateDenominator = rate.den;
            d.variableRate = !sameRate(stream->avg_frame_rate, stream->r_frame_rate);
            if (stream->nb_frames > 0)
                d.storedFrameCount = stream->nb_frames;
        }
    }

    if (const AVStream* stream = source.audioStream) {
        const AVCodecParameters* p = stream->codecpar;
        d.hasAudio = true;
        d.audioCodec = text(avcodec_get_name(p->codec_id));
        d.audioProfile = profileName(p);
        d.sampleRate = p->sample_rate;
        d.channels = p->ch_layout.nb_channels;
        char layout[128] = {};
        if (p->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC &&
            av_channel_layout_describe(&p->ch_layout, layout, sizeof layout) > 0)
            d.channelLayout = text(layout);
    }
    return d;
}
