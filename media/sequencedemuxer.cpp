#include "sequencedemuxer.h"

#include "imagesequence.h"
#include "mediasource.h"
#include "sequencedecoder.h"
#include "soundfile.h"

#include <logger/failurelog.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The sound is read this far (seconds) ahead of the picture queued next, so
// that the audio decoder never waits for the reader.
constexpr double soundLead = 0.5;

// Files tried for the stream parameters before the sequence counts as
// unreadable: the first ones may be damaged while the rest are good.
constexpr int openTries = 16;

// DPX: the transfer characteristic of the first image element; 1 (printing
// density) and 3 (logarithmic) are the log encodings of film scans.
constexpr qint64 dpxTransferOffset = 801;

bool isDpxLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(dpxTransferOffset))
        return false;
    char transfer = 0;
    if (file.read(&transfer, 1) != 1)
        return false;
    return transfer == 1 || transfer == 3;
}

} // namespace

SequenceDemuxer::SequenceDemuxer(MediaSource* mediaSource)
    : m_mediaSource(mediaSource), m_sequence(mediaSource->sequence)
{
}

SequenceDemuxer::~SequenceDemuxer() = default;

int SequenceDemuxer::open()
{
    MediaSource* source = m_mediaSource;
    source->audioStreamCount = 0;
    source->videoStreamCount = 0;
    source->audioStreamIndex = -1;
    source->videoStreamIndex = -1;
    if (!m_sequence || !m_sequence->isValid() || m_sequence->frameCount() < 1)
        return AVERROR(EINVAL);
    m_frameCount = m_sequence->frameCount();

    int result = AVERROR_INVALIDDATA;
    QString firstPath;
    const QVector<int64_t>& present = m_sequence->presentNumbers();
    for (int i = 0; i < present.size() && i < openTries; ++i) {
        const QString path = m_sequence->filePath(m_sequence->frameOf(present[i]));
        AVFormatContext* raw = nullptr;
        result = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
        if (result < 0) {
            FailureLog::report(QStringLiteral("open"), path, ffmpeg::errorText(result));
            continue;
        }
        ffmpeg::FormatContextPtr format(raw);
        result = avformat_find_stream_info(raw, nullptr);
        if (result >= 0 && raw->nb_streams >= 1) {
            const AVCodecParameters* parameters = raw->streams[0]->codecpar;
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && parameters->width > 0 &&
                parameters->height > 0 && avcodec_find_decoder(parameters->codec_id)) {
                m_imageFormat = std::move(format);
                firstPath = path;
                break;
            }
            result = AVERROR_INVALIDDATA;
        }
        FailureLog::report(QStringLiteral("open"), path,
                           result < 0 ? ffmpeg::errorText(result)
                                      : QStringLiteral("no picture that can be decoded"));
    }
    if (!m_imageFormat)
        return result < 0 ? result : AVERROR_INVALIDDATA;

    AVStream* stream = m_imageFormat->streams[0];
    source->videoStreamCount = 1;
    source->videoStreamIndex = 0;
    source->videoStream = stream;
    source->width = stream->codecpar->width;
    source->height = stream->codecpar->height;
    source->frameRate = source->openOptions.effectiveFrameRate();
    source->codecDelay = 0.0;
    source->videoFrameCount = m_frameCount;
    source->timeOrigin = 0.0;
    switch (stream->codecpar->codec_id) {
    case AV_CODEC_ID_EXR:
        source->sequenceColour = SequenceColour::LinearToSrgb;
        break;
    case AV_CODEC_ID_DPX:
        source->sequenceColour =
            isDpxLog(firstPath) ? SequenceColour::LogToSrgb : SequenceColour::AsStored;
        break;
    default:
        source->sequenceColour = SequenceColour::AsStored;
        break;
    }
    // About a second of pictures ahead, and one for every decoder at least.
    const int64_t fileBits = QFileInfo(firstPath).size() * 8;
    source->videoPackets.setByteLimit(
        PacketQueue::byteLimitFor(int64_t(double(fileBits) * source->frameRate), source->frameRate,
                                  SequenceDecoder::decoderCount(source->videoThreads)));
    m_next = 0;
    m_pending.reset();
    return openSound();
}

void SequenceDemuxer::makePacket(int index, AVPacket& packet)
{
    const int frame = index + 1;
    bool filled = false;
    if (m_sequence->isPresent(frame)) {
        const QString path = m_sequence->filePath(frame);
        QFile file(path);
        const qint64 size = file.size();
        if (file.open(QIODevice::ReadOnly) && size > 0 && size < std::numeric_limits<int>::max() &&
            av_new_packet(&packet, int(size)) == 0) {
            filled = file.read(reinterpret_cast<char*>(packet.data), size) == size;
            if (!filled)
                av_packet_unref(&packet);
        }
        // A file that cannot be read shows as such; the log has why, once.
        if (!filled && !m_readFailureReported) {
            m_readFailureReported = true;
            FailureLog::report(QStringLiteral("read"), path,
                               size <= 0 ? QStringLiteral("empty file") : file.errorString());
        }
    }
    if (!filled)
        av_new_packet(&packet, 0);
    packet.pts = index;
    packet.dts = index;
    packet.duration = 1;
    packet.stream_index = 0;
    packet.flags |= AV_PKT_FLAG_KEY;
}

int SequenceDemuxer::readPackets(int limit)
{
    MediaSource* source = m_mediaSource;
    if (!m_imageFormat)
        return AVERROR(EINVAL);
    if (!m_pending) {
        m_pending.reset(av_packet_alloc());
        if (!m_pending)
            return AVERROR(ENOMEM);
        m_pendingIndex = -1;
    }
    // A counted read primes the queue before the reader reports the load or
    // the seek done. A packet here is a whole image file: the first one is
    // all the decoders need to start on the picture asked for, and reading
    // more would keep that picture waiting for the report. The read goes on
    // right after it.
    if (limit > 1)
        limit = 1;
    const double frameDuration = 1.0 / source->frameRate;
    int count = 0;
    for (;;) {
        if (source->seekRequested.load() || source->abortRequested.load())
            return 0;
        if (m_next >= m_frameCount) {
            // The pictures are all queued; a sound may run on after them.
            const int sound = readSound(std::numeric_limits<double>::infinity());
            if (sound < 0)
                return sound;
            if (limit >= 1)
                return 0;
            continue;
        }
        readSound((m_next + 1) * frameDuration);
        if (m_pendingIndex != m_next) {
            av_packet_unref(m_pending.get());
            makePacket(m_next, *m_pending);
            m_pendingIndex = m_next;
        }
        // A full queue makes the reader wait (the decoders are behind); a
        // counted read ends there, keeping the packet for the next read.
        while (!source->videoPackets.put(*m_pending)) {
            if (limit >= 1 || source->seekRequested.load() || source->abortRequested.load())
                return 0;
            readSound((m_next + 1) * frameDuration);
        }
        m_pendingIndex = -1;
        ++m_next;
        if (limit >= 1 && ++count >= limit)
            return 0;
    }
}

int SequenceDemuxer::seekAndFlush()
{
    MediaSource* source = m_mediaSource;
    source->videoFrames.setFlushing(true);
    source->audioFrames.setBlocked(true);
    source->audioPackets.flush();
    source->videoPackets.flush();
    source->audioFrames.clear();
    source->videoFrames.clear();
    const double time = std::max(0.0, std::min(source->seekTime.load(), 1e9));
    // Frame f (from 0) covers [f, f + 1) frame durations; a time a hair
    // before a frame's start (rounding of the caller's arithmetic) is that
    // frame.
    const double frames = std::floor(time * source->frameRate + 1e-6);
    m_next = int(std::max(0.0, std::min(frames, double(m_frameCount - 1))));
    m_pendingIndex = -1;
    if (m_pending)
        av_packet_unref(m_pending.get());
    const int result = seekSound(time);
    source->seekRequested.store(false);
    source->resetClock(time);
    return result < 0 ? result : 0;
}

void SequenceDemuxer::close()
{
    m_pending.reset();
    m_pendingIndex = -1;
    m_imageFormat.reset();
    m_mediaSource->audioCodecContext.reset();
    m_sound.reset();
    m_mediaSource->soundFormatContext.reset();
    m_mediaSource->videoCodecContext.reset();
    m_mediaSource->formatContext.reset();
}

// A sequence has no sound of its own: without a sound file the audio queue
// gets only its end-of-stream marker, which the reader puts at the end. A
// sound file that cannot be used leaves the sequence silent.
int SequenceDemuxer::openSound()
{
    MediaSource* source = m_mediaSource;
    m_sound.reset();
    if (source->soundFilename.isEmpty())
        return 0;
    m_sound = std::make_unique<SoundFile>(source);
    if (m_sound->open() == 0)
        ++source->audioStreamCount;
    else
        m_sound.reset();
    return 0;
}

int SequenceDemuxer::readSound(double untilTime)
{
    if (!m_sound)
        return AVERROR_EOF;
    MediaSource* source = m_mediaSource;
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    while (!m_sound->atEnd() && m_sound->readTime() <= untilTime + soundLead) {
        if (source->seekRequested.load() || source->abortRequested.load())
            return 0;
        if (!m_sound->read(*packet))
            break;
        // A full queue gives up after about a millisecond: the packet waits
        // for the next call, so the pictures are not held up.
        if (!source->audioPackets.put(*packet)) {
            m_sound->keep(*packet);
            return 0;
        }
    }
    return m_sound->atEnd() ? AVERROR_EOF : 0;
}

int SequenceDemuxer::seekSound(double time)
{
    // A sound that cannot seek plays on from where it is; the pictures move.
    if (m_sound)
        m_sound->seek(time);
    return 0;
}
