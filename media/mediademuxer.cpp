#include "mediademuxer.h"

#include "mediasource.h"
#include "picturememory.h"
#include "soundfile.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Packets read at most while looking for the first picture at a position; a
// GOP of a few hundred frames with its audio fits easily.
constexpr int probePacketLimit = 3000;
// Video packets after a keyframe looked at for one shown before it: more than
// any decoder reorders.
constexpr int quickProbeLookahead = 32;
// A picture whose time is this much after a seek target still counts as at
// the target: containers that store milliseconds round frame times up.
constexpr double seekTolerance = 0.001;
// The end of the file read for the time of the last picture: the first span,
// doubled while it holds fewer video packets than a decoder may reorder, up
// to the last span.
constexpr int64_t firstEndSpan = int64_t(1) << 20;
constexpr int64_t lastEndSpan = int64_t(64) << 20;
constexpr int endVideoPackets = 32;
// The packets of an attached sound file are read this far (seconds) ahead of
// the video's, as a movie interleaves them, so that the audio decoder never
// waits for the reader and neither queue runs far ahead of the other.
constexpr double soundLead = 0.5;
// `m_videoReadTime` before any video packet: earlier than every sound packet.
constexpr double beforeAnyPacket = -1e9;

// threads: the decoder's thread count, 0 for as many as the codec finds useful.
// With `pictures`, the pictures of the decoder are counted there.
ffmpeg::CodecContextPtr openDecoder(const AVStream* stream, int threads = 1,
                                    std::shared_ptr<DecoderPictureMemory>* pictures = nullptr)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads;
    // A stream of key frames only (ProRes, DNxHD) decodes each picture on all
    // threads at once: a frame-threaded decoder keeps a full picture in flight
    // per thread (over 100 MB at 4K) and gives its first picture only after a
    // whole single-threaded decode, which the first picture of a load and
    // every step back wait for.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    if (threads != 1 && descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) &&
        (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        context->thread_type = FF_THREAD_SLICE;
    if (pictures) {
        // A counter once set stays the same object: other threads read it.
        auto counter = DecoderPictureMemory::attach(context.get(), *pictures);
        if (!*pictures)
            *pictures = std::move(counter);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// The stream's bit rate, else the whole file's (which the container computes
// from its size and duration when it stores none); 0 when neither is known.
int64_t bitRateOf(const AVFormatContext* format, const AVStream* stream)
{
    if (stream->codecpar->bit_rate > 0)
        return stream->codecpar->bit_rate;
    return format->bit_rate > 0 ? format->bit_rate : 0;
}

} // namespace

MediaDemuxer::MediaDemuxer(MediaSource* mediaSource) : m_mediaSource(mediaSource) {}

MediaDemuxer::~MediaDemuxer()
{
    discardPending();
}

double MediaDemuxer::pictureTime(const AVFrame* picture, const AVStream* stream, double fallback)
{
    // Flash VP6 streams carry no usable picture times; the predicted time is used.
    if (stream->codecpar->codec_id == AV_CODEC_ID_VP6F)
        return fallback;
    int64_t timestamp = picture->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE)
        timestamp = picture->pkt_dts;
    if (timestamp == AV_NOPTS_VALUE)
        return fallback;
    return double(timestamp) * av_q2d(stream->time_base);
}

int MediaDemuxer::open()
{
    MediaSource* source = m_mediaSource;
    source->audioStreamCount = 0;
    source->videoStreamCount = 0;
    source->audioStreamIndex = -1;
    source->videoStreamIndex = -1;
    discardPending();

    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, source->filename.toUtf8().constData(), nullptr, nullptr);
    if (result < 0) {
        FailureLog::report(QStringLiteral("open"), source->filename, ffmpeg::errorText(result));
        return result;
    }
    source->formatContext.reset(raw);
    // Finding the stream parameters decodes a picture or a few of each video
    // stream; their pixels are never used, so the inverse transform and the
    // loop filter are skipped, as in the first-picture probe below.
    std::vector<AVDictionary*> options(raw->nb_streams, nullptr);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            av_dict_set(&options[i], "skip_idct", "all", 0);
            av_dict_set(&options[i], "skip_loop_filter", "all", 0);
        }
    }
    result = avformat_find_stream_info(raw, options.empty() ? nullptr : options.data());
    for (AVDictionary*& entries : options)
        av_dict_free(&entries);
    if (result < 0) {
        FailureLog::report(QStringLiteral("open"), source->filename, ffmpeg::errorText(result));
        return result;
    }

    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVMediaType type = raw->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            // Cover art is stored as a one-picture "video" stream; it is no video.
            if (raw->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue;
            ++source->videoStreamCount;
            if (source->videoStreamIndex < 0)
                openStream(int(i));
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            ++source->audioStreamCount;
            if (source->audioStreamIndex < 0 && source->soundFilename.isEmpty())
                openStream(int(i));
        }
    }
    m_sound.reset();
    if (!source->soundFilename.isEmpty()) {
        m_sound = std::make_unique<SoundFile>(source);
        if (m_sound->open() == 0)
            ++source->audioStreamCount;
        else
            m_sound.reset();
    }
    if (source->audioStreamIndex < 0 && source->videoStreamIndex < 0) {
        FailureLog::report(QStringLiteral("open"), source->filename,
                           QStringLiteral("no audio or video stream that can be decoded"));
        return -1;
    }

    // Playback time 0 is the first picture; find its stream time by decoding it.
    source->timeOrigin = 0.0;
    double first = 0.0;
    if (source->videoStreamIndex >= 0 && firstPictureTime(first) && !std::isnan(first)) {
        source->timeOrigin = first;
    } else if (source->audioStreamIndex >= 0 && source->audioStream->start_time != AV_NOPTS_VALUE) {
        const double start =
            double(source->audioStream->start_time) * av_q2d(source->audioStream->time_base);
        source->timeOrigin = start > 0 ? start : 0.0;
    }
    if (!m_sound)
        source->audioTimeOrigin = source->timeOrigin;
    source->videoFrameCount = countVideoFrames();
    m_videoReadTime = beforeAnyPacket;
    m_mediaAtEnd = false;
    return 0;
}

// The pictures of the video stream. Containers such as MP4 and AVI store the
// count; others (Matroska, WebM, MPEG, ASF, FLV) have only the duration of the
// whole file, which runs past the last picture when the sound is longer or
// times are rounded. There the time of the last picture decides.
int64_t MediaDemuxer::countVideoFrames()
{
    MediaSource* source = m_mediaSource;
    if (source->videoStreamIndex < 0 || source->frameRate <= 0.0)
        return 0;
    if (source->videoStream->nb_frames > 0)
        return source->videoStream->nb_frames;
    double last = 0.0;
    if (!m_endRead || !lastPictureTime(last))
        return 0;
    const double count = std::round((last - source->timeOrigin) * source->frameRate) + 1.0;
    // A time wrapped round (33-bit MPEG times) or past the whole file is not
    // to be trusted.
    const AVFormatContext* format = source->formatContext.get();
    const bool knownLength = format->duration != AV_NOPTS_VALUE && format->duration > 0;
    const double limit =
        knownLength ? (double(format->duration) / AV_TIME_BASE + 1.0) * source->frameRate + 1.0
                    : 1e9;
    if (!(count >= 1.0) || count > limit)
        return 0;
    return int64_t(count);
}

// The stream time (seconds) of the latest picture in the last part of the
// file, read through a container context of its own so that the one that
// plays keeps its position. Packet times are enough where every packet has
// one (Matroska, WebM, ASF, FLV). MPEG streams leave out the time of some
// reordered pictures, the last shown among them: there the packets from the
// last keyframe on are decoded, without their pixels, for the times the
// decoder gives the pictures.
bool MediaDemuxer::lastPictureTime(double& time) const
{
    const MediaSource* source = m_mediaSource;
    const AVFormatContext* format = source->formatContext.get();
    if (!format || (format->iformat->flags & AVFMT_NO_BYTE_SEEK))
        return false;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, source->filename.toUtf8().constData(), format->iformat, nullptr) <
        0)
        return false;
    ffmpeg::FormatContextPtr tail(raw);
    const int64_t size = tail->pb ? avio_size(tail->pb) : -1;
    if (size <= 0)
        return false;
    // Streams are matched by their container id: some containers (MPEG
    // program streams, FLV) number them in the order their packets come.
    const int streamId = source->videoStream->id;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    // The packets from the keyframe before the last one on: the pictures
    // after the last keyframe that are shown before it refer to the group
    // before, without which the decoder drops them.
    std::deque<ffmpeg::PacketPtr> sinceKeyframe;
    size_t lastKeyframe = 0;
    // ASF keeps its packets at fixed places that a jump to a byte loses; its
    // index (or a search by time) finds them again.
    const bool seekByTime = std::strcmp(format->iformat->name, "asf") == 0 &&
                            format->duration != AV_NOPTS_VALUE && format->duration > 0;
    const int64_t fileEnd =
        (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0) + format->duration;
    for (int64_t span = firstEndSpan;; span *= 2) {
        const int64_t from = std::max<int64_t>(0, size - span);
        const int seeked =
            seekByTime
                ? avformat_seek_file(
                      tail.get(), -1, INT64_MIN,
                      std::max<int64_t>(0, fileEnd - span * AV_TIME_BASE / firstEndSpan), INT64_MAX,
                      0)
                : avformat_seek_file(tail.get(), -1, INT64_MIN, from, INT64_MAX, AVSEEK_FLAG_BYTE);
        if (seeked < 0)
            return false;
        int64_t latest = AV_NOPTS_VALUE;
        const AVStream* stream = nullptr;
        int videoPackets = 0;
        bool timesMissing = false;
        sinceKeyframe.clear();
        lastKeyframe = 0;
        while (av_read_frame(tail.get(), packet.get()) >= 0) {
            const AVStream* st = tail->streams[packet->stream_index];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->id == streamId &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                (stream == nullptr || st == stream)) {
                stream = st;
                ++videoPackets;
                if (packet->pts == AV_NOPTS_VALUE)
                    timesMissing = true;
                else if (latest == AV_NOPTS_VALUE || packet->pts > latest)
                    latest = packet->pts;
                if (packet->flags & AV_PKT_FLAG_KEY) {
                    sinceKeyframe.erase(sinceKeyframe.begin(),
                                        sinceKeyframe.begin() + long(lastKeyframe));
                    lastKeyframe = sinceKeyframe.size();
                }
                sinceKeyframe.emplace_back(av_packet_clone(packet.get()));
            }
            av_packet_unref(packet.get());
        }
        const bool last = from == 0 || span >= lastEndSpan;
        if (stream && (videoPackets >= endVideoPackets || last)) {
            if (timesMissing) {
                ffmpeg::CodecContextPtr decoder = openDecoder(source->videoStream);
                ffmpeg::FramePtr picture(av_frame_alloc());
                if (!decoder || !picture)
                    return false;
                decoder->pkt_timebase = stream->time_base;
                decoder->skip_idct = AVDISCARD_ALL;
                decoder->skip_loop_filter = AVDISCARD_ALL;
                // Pictures come out in the order they are shown, each with the
                // time of the packet that carried it, if any: a picture
                // without one is shown a frame after the one before it.
                const double frameTicks = 1.0 / source->frameRate / av_q2d(stream->time_base);
                int64_t lastTimed = AV_NOPTS_VALUE;
                int untimedAfter = 0;
                auto receive = [&] {
                    while (avcodec_receive_frame(decoder.get(), picture.get()) >= 0) {
                        if (picture->pts != AV_NOPTS_VALUE) {
                            lastTimed = picture->pts;
                            untimedAfter = 0;
                        } else if (lastTimed != AV_NOPTS_VALUE) {
                            ++untimedAfter;
                        }
                        av_frame_unref(picture.get());
                    }
                    if (lastTimed != AV_NOPTS_VALUE) {
                        const int64_t t = lastTimed + std::llround(untimedAfter * frameTicks);
                        if (latest == AV_NOPTS_VALUE || t > latest)
                            latest = t;
                    }
                };
                for (const ffmpeg::PacketPtr& kept : sinceKeyframe) {
                    if (kept && avcodec_send_packet(decoder.get(), kept.get()) >= 0)
                        receive();
                }
                avcodec_send_packet(decoder.get(), nullptr);
                receive();
            }
            if (latest == AV_NOPTS_VALUE)
                return false;
            time = double(latest) * av_q2d(stream->time_base);
            return true;
        }
        if (last)
            return false;
    }
}

int MediaDemuxer::openStream(int index)
{
    MediaSource* source = m_mediaSource;
    AVFormatContext* format = source->formatContext.get();
    if (!format || index < 0 || index >= int(format->nb_streams))
        return -1;
    AVStream* stream = format->streams[index];
    const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    std::shared_ptr<DecoderPictureMemory> pictures;
    ffmpeg::CodecContextPtr context =
        openDecoder(stream, video ? source->videoThreads : 1, video ? &pictures : nullptr);
    if (!context)
        return -1;

    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        AVRational rate =
            stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            return -1; // no usable frame rate: frame arithmetic is impossible
        source->videoStreamIndex = index;
        source->videoStream = stream;
        source->width = context->width;
        source->height = context->height;
        source->frameRate = double(rate.num) / double(rate.den);
        source->codecDelay = context->delay * (1.0 / source->frameRate);
        // Slice threads decode one picture at a time.
        const int inFlight =
            context->active_thread_type == FF_THREAD_FRAME ? context->thread_count : 1;
        source->videoPackets.setByteLimit(
            PacketQueue::byteLimitFor(bitRateOf(format, stream), source->frameRate, inFlight));
        source->videoCodecContext = std::move(context);
        source->videoPictureMemory = std::move(pictures);
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (context->sample_rate <= 0 || context->ch_layout.nb_channels <= 0)
            return -1;
        source->audioStreamIndex = index;
        source->audioStream = stream;
        source->channels = context->ch_layout.nb_channels;
        source->planar = av_sample_fmt_is_planar(context->sample_fmt) ? 1 : 0;
        source->bytesPerSample = av_get_bytes_per_sample(context->sample_fmt);
        source->sampleRate = context->sample_rate;
        source->audioPackets.setByteLimit(
            PacketQueue::byteLimitFor(bitRateOf(format, stream), 0.0, context->thread_count));
        source->audioCodecContext = std::move(context);
    } else {
        return -1;
    }
    return 0;
}

void MediaDemuxer::close()
{
    discardPending();
    m_mediaSource->audioCodecContext.reset();
    m_sound.reset();
    m_mediaSource->soundFormatContext.reset();
    m_mediaSource->videoCodecContext.reset();
    m_mediaSource->formatContext.reset();
}

void MediaDemuxer::discardPending()
{
    for (AVPacket* packet : m_pending)
        av_packet_free(&packet);
    m_pending.clear();
    m_pendingResult = 0;
}

// The next packet of the file: first those read while probing, then from the
// container. False with the library's result when the file gives no more.
bool MediaDemuxer::readPacket(AVPacket& packet, int& result)
{
    if (!m_pending.empty()) {
        AVPacket* next = m_pending.front();
        m_pending.pop_front();
        av_packet_move_ref(&packet, next);
        av_packet_free(&next);
        return true;
    }
    if (m_pendingResult < 0) {
        result = m_pendingResult;
        m_pendingResult = 0;
        return false;
    }
    result = av_read_frame(m_mediaSource->formatContext.get(), &packet);
    return result >= 0;
}

bool MediaDemuxer::soundIsNext() const
{
    return m_sound && !m_sound->atEnd() &&
           (m_mediaAtEnd || m_sound->readTime() <= m_videoReadTime + soundLead);
}

int MediaDemuxer::readPackets(int limit)
{
    MediaSource* source = m_mediaSource;
    if (!source->formatContext)
        return AVERROR(EINVAL);
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    int count = 0;
    for (;;) {
        if (source->seekRequested.load() || source->abortRequested.load())
            return 0;
        PacketQueue* queue = nullptr;
        const bool fromSound = soundIsNext();
        if (fromSound) {
            if (!m_sound->read(*packet))
                continue; // the sound has ended; the media's packets go on
            queue = &source->audioPackets;
        } else {
            if (m_mediaAtEnd)
                return m_mediaEndResult;
            int result = 0;
            if (!readPacket(*packet, result)) {
                if (result == AVERROR_EOF && m_sound && !m_sound->atEnd()) {
                    m_mediaAtEnd = true;
                    m_mediaEndResult = result;
                    continue;
                }
                return result;
            }
            if (packet->stream_index == source->videoStreamIndex && source->videoStreamIndex >= 0) {
                queue = &source->videoPackets;
                const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                if (stamp != AV_NOPTS_VALUE)
                    m_videoReadTime =
                        double(stamp) * av_q2d(source->videoStream->time_base) - source->timeOrigin;
            } else if (!m_sound && packet->stream_index == source->audioStreamIndex &&
                       source->audioStreamIndex >= 0) {
                queue = &source->audioPackets;
            }
        }
        if (queue) {
            while (!queue->put(*packet)) {
                if (limit >= 1) {
                    // A counted read comes before the decoders run (at load)
                    // or may find them waiting: a full queue ends it, and the
                    // packet is the first the next read hands on.
                    if (fromSound) {
                        m_sound->keep(*packet);
                        return 0;
                    }
                    AVPacket* kept = av_packet_alloc();
                    if (!kept)
                        break;
                    av_packet_move_ref(kept, packet.get());
                    m_pending.push_front(kept);
                    return 0;
                }
                if (source->seekRequested.load() || source->abortRequested.load())
                    break;
            }
        }
        av_packet_unref(packet.get()); // a no-op when the queue took it
        if (limit >= 1 && ++count >= limit)
            return 0;
    }
}

// Reads on from the container's current position, decoding the video stream
// with a private decoder until the first picture comes out, and keeps every
// packet read for readPackets. False when no picture came before the end.
//
// A decoder that reorders holds pictures back until it knows which comes
// first (a 1080p h264 stream: three pictures decoded for the first one out).
// When the first packet is a keyframe with a time and no packet after it, up
// to the next keyframe, is to be shown before it, its picture is the one that
// comes out first: then decoding that packet alone and draining the decoder
// gives the same picture and time, for a third of the work. Otherwise, or
// when the drained picture does not carry that packet's time, the packets are
// decoded again the ordinary way.
bool MediaDemuxer::firstPictureTime(double& time)
{
    const bool found = decodeFirstPicture(time);
    // The probe decoder is opened for each probe and closed after it: open,
    // its pool would keep the pictures it decoded (a few full pictures, some
    // 10 MB at 1080p) resident between seeks, and opening it costs far less
    // than the seek itself.
    if (m_mediaSource->probePictureMemory)
        m_mediaSource->probePictureMemory->decoderClosed();
    return found;
}

bool MediaDemuxer::decodeFirstPicture(double& time)
{
    MediaSource* source = m_mediaSource;
    AVStream* stream = source->videoStream;
    if (!stream)
        return false;
    ffmpeg::CodecContextPtr probeContext = openDecoder(stream, 1, &source->probePictureMemory);
    if (!probeContext)
        return false;
    // Only the first picture's time is wanted, not its pixels: skipping the
    // inverse transform and the loop filter leaves the order and the times of
    // the pictures as they are and makes this several times faster.
    probeContext->skip_idct = AVDISCARD_ALL;
    probeContext->skip_loop_filter = AVDISCARD_ALL;
    probeContext->flags2 |= AV_CODEC_FLAG2_FAST;
    ffmpeg::FramePtr picture(av_frame_alloc());
    if (!picture)
        return false;

    int64_t timestamp = AV_NOPTS_VALUE;
    auto received = [&]() {
        if (avcodec_receive_frame(probeContext.get(), picture.get()) < 0)
            return false;
        timestamp = picture->best_effort_timestamp;
        // NaN when the picture carries no time of its own.
        time = pictureTime(picture.get(), stream, std::nan(""));
        av_frame_unref(picture.get());
        return true;
    };
    auto isVideo = [&](const AVPacket* packet) {
        return packet->stream_index == source->videoStreamIndex;
    };
    // One more packet into `m_pending`; false at the end of the file or on an
    // error, whose result readPackets passes on once `m_pending` is used up.
    int read = 0;
    auto readOne = [&]() -> AVPacket* {
        if (read >= probePacketLimit)
            return nullptr;
        ++read;
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return nullptr;
        const int result = av_read_frame(source->formatContext.get(), packet);
        if (result < 0) {
            av_packet_free(&packet);
            m_pendingResult = result;
            return nullptr;
        }
        m_pending.push_back(packet);
        return packet;
    };
    auto decodes = [&](const AVPacket* packet) {
        // A damaged packet is skipped: the real decoder skips it too.
        return isVideo(packet) && avcodec_send_packet(probeContext.get(), packet) >= 0 &&
               received();
    };
    auto drained = [&]() {
        avcodec_send_packet(probeContext.get(), nullptr);
        return received();
    };

    const size_t firstIndex = m_pending.size();
    AVPacket* first = nullptr;
    while (!first) {
        AVPacket* packet = readOne();
        if (!packet)
            return m_pendingResult < 0 && drained();
        if (isVideo(packet))
            first = packet;
    }

    if ((first->flags & AV_PKT_FLAG_KEY) && !(first->flags & AV_PKT_FLAG_DISCARD) &&
        first->pts != AV_NOPTS_VALUE) {
        const int64_t firstPts = first->pts;
        bool shownFirst = true;
        for (int video = 0; video < quickProbeLookahead && shownFirst;) {
            const AVPacket* packet = readOne();
            if (!packet)
                break;
            if (!isVideo(packet))
                continue;
            ++video;
            if (packet->pts == AV_NOPTS_VALUE || packet->pts <= firstPts)
                shownFirst = false;
            else if (packet->flags & AV_PKT_FLAG_KEY)
                break;
        }
        if (shownFirst && avcodec_send_packet(probeContext.get(), first) >= 0 && drained() &&
            timestamp == firstPts && !std::isnan(time))
            return true;
        avcodec_flush_buffers(probeContext.get());
    }

    for (size_t i = firstIndex; i < m_pending.size(); ++i) {
        if (decodes(m_pending[i]))
            return true;
    }
    if (m_pendingResult < 0)
        return drained(); // the end of the file: the decoder may still hold pictures
    while (AVPacket* packet = readOne()) {
        if (decodes(packet))
            return true;
    }
    return m_pendingResult < 0 && drained();
}

int MediaDemuxer::seekAndFlush()
{
    MediaSource* source = m_mediaSource;
    source->videoFrames.setFlushing(true);
    source->audioFrames.setBlocked(true);
    source->audioPackets.flush();
    source->videoPackets.flush();
    source->audioFrames.clear();
    source->videoFrames.clear();
    const double time = source->seekTime;
    const int result = seek();
    if (result >= 0)
        source->resetClock(time);
    else
        FailureLog::report(QStringLiteral("seek to %1 s in").arg(time), source->filename,
                           ffmpeg::errorText(result));
    return result;
}

int MediaDemuxer::seek()
{
    MediaSource* source = m_mediaSource;
    AVFormatContext* format = source->formatContext.get();
    // Negative (and not-a-number) times seek to the start; times beyond any
    // real media are held where the conversion to microseconds cannot overflow.
    const double requested = std::min(source->seekTime.load(), 1e9);
    const int64_t target = requested > 0 ? int64_t(requested * 1000000.0) : 0;
    discardPending();
    if (!format) {
        source->seekRequested.store(false);
        return AVERROR(EINVAL);
    }

    int result = 0;
    if (target == 0) {
        result =
            av_seek_frame(format, -1, 0, source->clockTime(false) > 0 ? AVSEEK_FLAG_BACKWARD : 0);
    } else {
        // Positions are container times: playback time plus the time origin.
        const int64_t origin = int64_t(source->timeOrigin * 1000000.0);
        const double targetTime = double(target) / 1000000.0;
        int64_t position = target + origin;
        double backOff = 0.5;
        for (;;) {
            result = avformat_seek_file(format, -1, 0, position, position, AVSEEK_FLAG_FRAME);
            if (result < 0 || source->videoStreamIndex < 0 ||
                source->videoStream->codecpar->codec_id == AV_CODEC_ID_VP6F)
                break; // nothing to check against: no video, or no picture times
            // Some containers (MPEG program streams) land on a keyframe after
            // the position asked for. Seek further back until the first
            // picture is not after the target, so the frame asked for is
            // decoded rather than a later one shown in its place. A first
            // picture without a time of its own (the reordered keyframe of an
            // AVI) would be placed by guess: seek further back for one that
            // has a time, from which the later ones are predicted.
            double first = 0.0;
            const bool found = firstPictureTime(first) && !std::isnan(first);
            if (found && first - source->timeOrigin <= targetTime + seekTolerance)
                break;
            if (position <= origin) {
                discardPending();
                result = av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);
                break;
            }
            discardPending();
            position = std::max(origin, position - int64_t(backOff * 1000000.0));
            backOff *= 2;
        }
    }
    m_videoReadTime = beforeAnyPacket;
    m_mediaAtEnd = false;
    if (m_sound && result >= 0)
        m_sound->seek(double(target) / 1000000.0);
    source->seekRequested.store(false);
    return result;
}
