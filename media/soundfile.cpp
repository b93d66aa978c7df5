/*
 * Opens a separate sound file, feeds its audio packets to a reader and finds a sound file that
 * lies next to an image sequence. open() hands the container, the decoder and the stream's
 * properties to the MediaSource; this object keeps only its position and at most one packet given
 * back. read() and seek() work on the source's container, so they need a successful open() first.
 * Times are seconds on the picture's clock, related to the file's own stamps by audioTimeOrigin,
 * which open() sets.
 */
#include "soundfile.h"

#include "mediasource.h"
#include "packetqueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <logger/failurelog.h>

#include <algorithm>
#include <cmath>

namespace {

// `readTime` before any packet: earlier than every picture.
constexpr double earliest = -1e9;
// A seek lands this far (seconds) before its time: an MP3 without an index is
// sought by its bit rate and may land late. The audio buffer passes over the
// sound before the clock.
constexpr double seekMargin = 0.5;

// The result of openSound(). A null decoder is the sign of failure; the container is then null too
// and streamIndex stays -1.
struct OpenedSound
{
    ffmpeg::FormatContextPtr format;
    ffmpeg::CodecContextPtr decoder;
    int streamIndex = -1;
};

QString tr(const char* text)
{
    return QCoreApplication::translate("SoundFile", text);
}

// The container and the decoder of the first audio stream of `path`; `why`
// says what failed.
OpenedSound openSound(const QString& path, QString& why)
{
    OpenedSound sound;
    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
    if (result < 0) {
        why = ffmpeg::errorText(result);
        return sound;
    }
    // Owned only from here on: avformat_open_input() frees the context itself when it fails.
    sound.format.reset(raw);
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0) {
        why = ffmpeg::errorText(result);
        sound.format.reset();
        return sound;
    }
    const AVCodec* codec = nullptr;
    // FFmpeg ranks the streams, so a file with several audio streams need not give its first.
    // `codec` receives the decoder for the stream chosen.
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        why = QStringLiteral("no audio stream that can be decoded");
        sound.format.reset();
        return sound;
    }
    const AVStream* stream = raw->streams[index];
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        why = QStringLiteral("no decoder context");
        sound.format.reset();
        return sound;
    }
    // Tells the decoder the unit of the packets' stamps, which codec parameters do not carry.
    context->pkt_timebase = stream->time_base;
    context->thread_count = 1;
    result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0 || context->sample_rate <= 0 || context->ch_layout.nb_channels <= 0) {
        why = result < 0 ? ffmpeg::errorText(result) : QStringLiteral("no sample rate or channels");
        sound.format.reset();
        return sound;
    }
    sound.decoder = std::move(context);
    sound.streamIndex = index;
    return sound;
}

} // namespace

SoundFile::SoundFile(MediaSource* mediaSource) : m_mediaSource(mediaSource) {}

SoundFile::~SoundFile()
{
    dropKept();
}

QStringList SoundFile::suffixes()
{
    return {QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("aif"),
            QStringLiteral("aiff"), QStringLiteral("mp3")};
}

bool SoundFile::acceptedSuffix(const QString& suffix)
{
    return suffixes().contains(suffix.toLower());
}

// Opens the file and its decoder for real, then lets both go, so a file with a good suffix but
// unreadable content is refused. `reason` may be null and is written only on failure.
bool SoundFile::check(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    QString why;
    if (!info.exists() || !info.isFile()) {
        why = tr("Sound file not found: %1").arg(path);
    } else if (!acceptedSuffix(info.suffix())) {
        why = tr("Unsupported sound format: %1 (WAV, FLAC, AIFF or MP3)").arg(info.suffix());
    } else {
        QString detail;
        if (openSound(info.absoluteFilePath(), detail).decoder)
            return true;
        why = tr("Cannot read the sound file %1: %2").arg(info.absoluteFilePath(), detail);
    }
    if (reason)
        *reason = why;
    return false;
}

QString SoundFile::besideSequence(const QString& imagePath)
{
    // A frame number before the suffix, after an optional separator.
    static const QRegularExpression numbered(
        QStringLiteral("^(.*?)([._-]?)(\\d+)\\.(png|jpe?g|tiff?|tga|bmp|dpx|exr)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QFileInfo image(imagePath);
    const QRegularExpressionMatch match = numbered.match(image.fileName());
    if (!match.hasMatch())
        return {};
    const QString base = match.captured(1);
    QStringList names;
    if (!match.captured(2).isEmpty())
        names << base + match.captured(2);
    if (!base.isEmpty())
        names << base;
    const QDir folder = image.absoluteDir();
    for (const QString& name : names) {
        for (const QString& suffix :
             {QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("aiff"),
              QStringLiteral("aif"), QStringLiteral("mp3")}) {
            // Only all-lower and all-upper spellings are tried, which matters where file names are
            // case-sensitive.
            for (const QString& spelt : {suffix, suffix.toUpper()}) {
                const QFileInfo sound(folder, name + QLatin1Char('.') + spelt);
                if (sound.isFile())
                    return sound.absoluteFilePath();
            }
        }
    }
    return {};
}

int SoundFile::open()
{
    MediaSource* source = m_mediaSource;
    // Drops the kept packet and the old container first, so nothing of an earlier sound is left to
    // read.
    close();
    QString why;
    OpenedSound sound = openSound(source->soundFilename, why);
    if (!sound.decoder) {
        FailureLog::report(QStringLiteral("attach the sound"), source->soundFilename, why);
        return -1;
    }
    AVStream* stream = sound.format->streams[sound.streamIndex];
    AVCodecContext* context = sound.decoder.get();
    source->audioStreamIndex = sound.streamIndex;
    source->audioStream = stream;
    source->channels = context->ch_layout.nb_channels;
    source->planar = av_sample_fmt_is_planar(context->sample_fmt) ? 1 : 0;
    source->bytesPerSample = av_get_bytes_per_sample(context->sample_fmt);
    source->sampleRate = context->sample_rate;
    // Some containers state a bit rate only for the whole file; if that is unknown as well, the
    // limit is computed from 0.
    const int64_t bitRate =
        stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : sound.format->bit_rate;
    source->audioPackets.setByteLimit(
        PacketQueue::byteLimitFor(std::max<int64_t>(0, bitRate), 0.0, context->thread_count));
    // The sound's own start (an MP3's encoder delay) is its time 0, which
    // plays at frame 1 plus the offset.
    const double start = stream->start_time != AV_NOPTS_VALUE
                             ? double(stream->start_time) * av_q2d(stream->time_base)
                             : 0.0;
    const double offset =
        source->frameRate > 0.0 ? source->soundOffsetFrames / source->frameRate : 0.0;
    // What read() subtracts from a stamp to get picture time. At 24 frames per second, an offset
    // of 48 frames is 2 s; with a start of 0.025 s the origin is -1.975, and the first packet
    // lands at 0.025 + 1.975 = 2 s.
    source->audioTimeOrigin = std::max(0.0, start) - offset;
    source->audioFrames.setWaitForLateFrames(true);
    source->audioCodecContext = std::move(sound.decoder);
    // The container moves to the source as a whole, so the stream pointer stored above stays
    // valid.
    source->soundFormatContext = std::move(sound.format);
    m_streamIndex = sound.streamIndex;
    m_readTime = earliest;
    m_atEnd = false;
    return 0;
}

// Marks the end as reached, so read() gives nothing until the next open().
void SoundFile::close()
{
    dropKept();
    m_streamIndex = -1;
    m_atEnd = true;
    m_mediaSource->soundFormatContext.reset();
}

bool SoundFile::isOpen() const
{
    return m_streamIndex >= 0 && m_mediaSource->soundFormatContext;
}

// av_packet_free() also sets the pointer to null, so repeated calls do no harm.
void SoundFile::dropKept()
{
    if (m_kept)
        av_packet_free(&m_kept);
}

// Gives back one packet for the next read(), replacing any kept before. The data is moved, not
// copied, and `packet` is left blank.
void SoundFile::keep(AVPacket& packet)
{
    dropKept();
    m_kept = av_packet_alloc();
    if (m_kept)
        av_packet_move_ref(m_kept, &packet);
}

// Returns the kept packet if there is one, else the next of the sound's stream. False means the
// end or a read error; an error counts as the end too, so it is logged once and not tried again
// before a seek or open().
bool SoundFile::read(AVPacket& packet)
{
    // Comes before the end check, so a packet kept after the last read is still delivered.
    // m_readTime already counts it from its first reading.
    if (m_kept) {
        av_packet_move_ref(&packet, m_kept);
        dropKept();
        return true;
    }
    if (!isOpen() || m_atEnd)
        return false;
    AVFormatContext* format = m_mediaSource->soundFormatContext.get();
    for (;;) {
        const int result = av_read_frame(format, &packet);
        if (result < 0) {
            if (result != AVERROR_EOF)
                FailureLog::report(QStringLiteral("read the sound"), m_mediaSource->soundFilename,
                                   ffmpeg::errorText(result));
            m_atEnd = true;
            return false;
        }
        if (packet.stream_index == m_streamIndex)
            break;
        // Other streams, such as the cover picture of an MP3, are released here; the next
        // av_read_frame() would overwrite the packet.
        av_packet_unref(&packet);
    }
    const AVStream* stream = format->streams[m_streamIndex];
    const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    // A packet without any stamp leaves the last known time standing.
    if (stamp != AV_NOPTS_VALUE)
        m_readTime = double(stamp) * av_q2d(stream->time_base) - m_mediaSource->audioTimeOrigin;
    return true;
}

int SoundFile::seek(double time)
{
    // The kept packet belongs to the old position and would otherwise be played first after the
    // seek.
    dropKept();
    if (!isOpen())
        return AVERROR(EINVAL);
    AVFormatContext* format = m_mediaSource->soundFormatContext.get();
    const AVStream* stream = format->streams[m_streamIndex];
    // Seeking to 10 s with an origin of -1.975 aims at 7.525 s in the file, about 361200 in units
    // of 1/48000 s. A time before the sound begins is clamped to its start.
    const double streamTime = std::max(0.0, time - seekMargin + m_mediaSource->audioTimeOrigin);
    // An infinite time goes to the start, and the cap of 1e9 seconds keeps the conversion to
    // int64_t in range.
    const int64_t target = std::isfinite(streamTime)
                               ? int64_t(std::min(streamTime, 1e9) / av_q2d(stream->time_base))
                               : 0;
    int result = av_seek_frame(format, m_streamIndex, target, AVSEEK_FLAG_BACKWARD);
    // A file that cannot be sought to the target is read from its beginning instead.
    if (result < 0)
        result = av_seek_frame(format, m_streamIndex, 0, AVSEEK_FLAG_BACKWARD);
    m_readTime = earliest;
    // Needed when the sound had been read to its end; read() would otherwise keep returning false.
    m_atEnd = false;
    if (result < 0)
        FailureLog::report(QStringLiteral("seek in the sound"), m_mediaSource->soundFilename,
                           ffmpeg::errorText(result));
    return result;
}
