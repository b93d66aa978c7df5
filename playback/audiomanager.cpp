/*
 * Plays a media source's sound through PortAudio. Loading a source tears down the previous one,
 * opens a stream on the default output device, decodes a first batch and starts the stream, then
 * blocks the calling thread in a decoding loop until the source's abortRequested is set. Two
 * threads meet in the source: the decoding loop fills its audioFrames while the PortAudio callback
 * reads them and renders normal playback, other speeds or short slices. Failures after the first
 * stream check leave the status at NoAudio and drain the packet queue instead. The stream has to
 * be closed before the source pointer changes, because the callback reads that pointer without a
 * lock.
 */
#include "audiomanager.h"

#include "audiodecoder.h"
#include "mediasource.h"

#include <QThread>
#include <logger/failurelog.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// Upper bound on the decode() calls made before the stream starts; an abort or a negative result
// ends the batch sooner.
constexpr int preDecodeFrames = 10;

// The audio library call (or the step) that failed, for the failure log.
QString operationOf(AudioManager::Error err)
{
    switch (err) {
    case AudioManager::InitError:
        return QStringLiteral("Pa_Initialize for");
    case AudioManager::NoDeviceError:
        return QStringLiteral("find an output device for");
    case AudioManager::OpenStreamError:
        return QStringLiteral("Pa_OpenStream for");
    case AudioManager::StartStreamError:
        return QStringLiteral("Pa_StartStream for");
    case AudioManager::StopStreamError:
        return QStringLiteral("Pa_StopStream for");
    case AudioManager::CloseStreamError:
        return QStringLiteral("Pa_CloseStream for");
    case AudioManager::TerminateError:
        return QStringLiteral("Pa_Terminate for");
    default:
        return QStringLiteral("play the audio of");
    }
}

QString reasonOf(AudioManager::Error err, int code)
{
    // A nonzero library code takes precedence over err. Code 0 comes from failures detected here
    // without a failed library call, such as a missing device or a start without a stream.
    if (code != 0)
        return QString::fromLocal8Bit(Pa_GetErrorText(code));
    if (err == AudioManager::NoDeviceError)
        return QStringLiteral("no default output device");
    if (err == AudioManager::FormatError)
        return QStringLiteral("double-precision samples are not supported");
    if (err == AudioManager::StartStreamError)
        return QStringLiteral("no stream was opened");
    return QStringLiteral("unknown reason");
}
} // namespace

AudioManager::AudioManager(QObject* parent) : QObject(parent)
{
    // Qt can carry these enums through queued connections, as between the audio thread and another
    // one, only once they are registered.
    qRegisterMetaType<AudioManager::Error>("AudioManager::Error");
    qRegisterMetaType<AudioManager::Status>("AudioManager::Status");
}

AudioManager::~AudioManager()
{
    // The callback holds a pointer to this object and uses m_tempo, so the stream must be closed
    // before the members are destroyed.
    stopDecoding();
}

void AudioManager::setStatus(Status newStatus)
{
    // Setting the same status again emits nothing. The member is updated before the signal, so a
    // directly connected slot already reads the new value from currentStatus().
    if (newStatus == m_status)
        return;
    m_status = newStatus;
    emit statusChanged(m_status);
}

void AudioManager::reportError(Error err, int code)
{
    // The source can be null here, for instance when beginWritingStream() is called with nothing
    // loaded; the file name is then empty.
    FailureLog::report(operationOf(err), m_mediaSource ? m_mediaSource->filename : QString(),
                       reasonOf(err, code));
    if (m_mediaSource)
        m_mediaSource->audioErrorCode = code;
    m_lastError = err;
    emit error(m_lastError);
    m_lastError = NoError;
}

void AudioManager::changeMediaSource(MediaSource* mediaSrc)
{
    stopDecoding();
    if (!mediaSrc)
        return;
    m_mediaSource = mediaSrc;

    if (m_mediaSource->audioStreamCount == 0 || m_mediaSource->audioStreamIndex < 0 ||
        !m_mediaSource->audioStream || !m_mediaSource->audioCodecContext) {
        setStatus(NoAudio);
        return;
    }
    if (m_mediaSource->audioCodecContext->sample_fmt == AV_SAMPLE_FMT_DBL) {
        reportError(FormatError, 0);
        // The status has to be set before discardPackets(), which does not return until
        // abortRequested is set; listeners would otherwise learn of the failure only at unload.
        setStatus(NoAudio);
        discardPackets();
        return;
    }
    if (!m_initialised) {
        m_lastResult = Pa_Initialize();
        if (m_lastResult != paNoError) {
            reportError(InitError, m_lastResult);
            setStatus(NoAudio);
            discardPackets();
            return;
        }
        // Set only after success, because Pa_Terminate must be paired with a successful
        // Pa_Initialize.
        m_initialised = true;
    }
    if (!openStream()) {
        setStatus(NoAudio);
        discardPackets();
        return;
    }

    m_decoder = std::make_unique<AudioDecoder>(m_mediaSource);
    for (int i = 0; i < preDecodeFrames && !m_mediaSource->abortRequested; ++i) {
        if (m_decoder->decode() < 0)
            break;
    }
    // Loaded must be in place before the start: beginWritingStream() turns exactly this status
    // into NoAudio on failure, which selects the branch below.
    setStatus(Loaded);
    beginWritingStream();
    if (m_status == NoAudio)
        discardPackets();
    else
        runDecodingLoop();
}

bool AudioManager::openStream()
{
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) {
        reportError(NoDeviceError, 0);
        return false;
    }

    // Limits the source's channels to what the device offers, with a minimum of one: 6 channels on
    // a stereo device give 2, and a reported 0 gives 1. renderOutput() uses the stored value as
    // the stride of the output buffer, so it must match the channel count the stream is opened
    // with.
    const int channels =
        std::max(1, std::min<int>(m_mediaSource->channels, info->maxOutputChannels));
    m_mediaSource->outputChannels = channels;

    PaStreamParameters output{};
    output.device = device;
    output.channelCount = channels;
    // Must agree with the int16_t cast in streamCallback(); without paNonInterleaved the channels
    // arrive in one interleaved buffer.
    output.sampleFormat = paInt16;
    output.suggestedLatency = info->defaultLowOutputLatency;
    output.hostApiSpecificStreamInfo = nullptr;

    m_tempo.configure(m_mediaSource->sampleRate, channels);
    PaStream* opened = nullptr;
    m_lastResult =
        Pa_OpenStream(&opened, nullptr, &output, m_mediaSource->sampleRate,
                      paFramesPerBufferUnspecified, paNoFlag, &AudioManager::streamCallback, this);
    if (m_lastResult != paNoError) {
        reportError(OpenStreamError, m_lastResult);
        return false;
    }
    // The callback thread runs ahead of the ordinary threads where the system
    // allows it (real-time scheduling; elsewhere it keeps its priority), so
    // that a machine whose every core is busy still gets the sound written.
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    // The call applies only to ALSA streams and takes effect when the audio thread is started, so
    // it has to precede Pa_StartStream.
    if (host && host->type == paALSA)
        PaAlsa_EnableRealtimeScheduling(opened, 1);
    m_stream = opened;
    return true;
}

void AudioManager::beginWritingStream()
{
    // A missing stream is reported but never opened here; only changeMediaSource() opens one.
    // Outside Loaded, a failure leaves the status as it was.
    if (!m_stream) {
        reportError(StartStreamError, 0);
    } else {
        m_lastResult = Pa_StartStream(static_cast<PaStream*>(m_stream));
        if (m_lastResult == paNoError) {
            setStatus(Streaming);
            return;
        }
        reportError(StartStreamError, m_lastResult);
    }
    // A stream that cannot start must not hold up the load: the media then
    // plays without sound, or is released like any other.
    if (m_status == Loaded)
        setStatus(NoAudio);
}

void AudioManager::endWritingStream()
{
    // Closing a running stream drops its pending buffers. The source and decoder are kept, so
    // startDecoding() can still run afterwards, StreamClosed being above Loaded.
    if (m_stream) {
        m_lastResult = Pa_CloseStream(static_cast<PaStream*>(m_stream));
        if (m_lastResult != paNoError)
            reportError(CloseStreamError, m_lastResult);
        m_stream = nullptr;
    }
    setStatus(StreamClosed);
}

void AudioManager::startDecoding()
{
    runDecodingLoop();
}

void AudioManager::runDecodingLoop()
{
    // Relies on the numeric order of Status: Unloaded and NoAudio lie below Loaded and are turned
    // away.
    if (!m_mediaSource || !m_decoder || m_status < Loaded)
        return;
    // decode() waits about a millisecond on an empty queue, so the loop
    // notices abortRequested within milliseconds.
    while (!m_mediaSource->abortRequested) {
        if (farEnoughAhead())
            QThread::msleep(1);
        else
            m_decoder->decode();
    }
}

bool AudioManager::farEnoughAhead() const
{
    // With frames cached, the reader (and with it the sound) is held back by
    // the video queue and cache. Without, nothing else stops the decoder from
    // turning the whole file into samples.
    const AudioFrameBuffer& sound = m_mediaSource->audioFrames;
    // With the playhead at 5 s and no cached video, decoding pauses once the buffered sound ends
    // after 15 s. An empty buffer never pauses it, whatever its end time says.
    return m_mediaSource->videoFrames.frameCount() == 0 && sound.count() > 0 &&
           sound.endTime() > m_mediaSource->clockTime(false) + decodeAheadSeconds;
}

void AudioManager::discardPackets()
{
    // The reader keeps filling the audio queue of a stream that cannot be
    // played; left full, it would stall the reader and with it the video.
    while (m_mediaSource && !m_mediaSource->abortRequested) {
        AVPacket packet{};
        if (m_mediaSource->audioPackets.get(packet) == 0)
            av_packet_unref(&packet);
    }
}

void AudioManager::stopDecoding()
{
    // The order matters: once the stream is closed the callback no longer runs, so the frames can
    // be cleared and the source dropped. The source pointer is kept until after both library
    // calls, so that reportError() can still name the file. Each step is guarded, so a repeated
    // call does nothing.
    if (m_stream) {
        m_lastResult = Pa_CloseStream(static_cast<PaStream*>(m_stream));
        if (m_lastResult != paNoError)
            reportError(CloseStreamError, m_lastResult);
        m_stream = nullptr;
    }
    if (m_initialised) {
        m_lastResult = Pa_Terminate();
        if (m_lastResult != paNoError)
            reportError(TerminateError, m_lastResult);
        m_initialised = false;
    }
    m_decoder.reset();
    if (m_mediaSource) {
        m_mediaSource->audioFrames.clear();
        m_mediaSource = nullptr;
    }
    setStatus(Unloaded);
    m_lastError = NoError;
}

int AudioManager::streamCallback(const void*, void* output, unsigned long frameCount,
                                 const PaStreamCallbackTimeInfo*, unsigned long, void* userData)
{
    // The stream is closed before the source changes, so the source read
    // here is the one the stream was opened for.
    auto* manager = static_cast<AudioManager*>(userData);
    renderOutput(manager->m_mediaSource, static_cast<int16_t*>(output), frameCount,
                 &manager->m_tempo);
    // The callback never ends the stream itself; while paused it keeps running and delivers
    // silence.
    return paContinue;
}

void AudioManager::renderOutput(MediaSource* source, int16_t* output, unsigned long frameCount,
                                TempoRenderer* tempo)
{
    const int channels = std::max<int>(1, source->outputChannels);
    const int frames = static_cast<int>(frameCount);
    // The read position and the tempo state are reset together on the callback's own thread,
    // before any sample of this buffer is produced.
    if (source->resetAudioRead) {
        source->audioFrames.resetRead();
        if (tempo)
            tempo->reset();
        source->resetAudioRead = false;
    }

    // Read once per buffer, so that the choice of path and the rendering use the same speed and
    // direction even if they change meanwhile.
    const double speed = source->speed;
    const int direction = source->direction.load() < 0 ? -1 : 1;
    if (source->playing && speed == 1.0 && direction == 1) {
        if (tempo)
            tempo->reset();
        source->audioFrames.read(output, frames, channels, source->sampleRate,
                                 source->clockTime(true), source->volume);
        return;
    }
    // Without a renderer, or at a speed it does not support, control falls through to the silent
    // path.
    if (source->playing && tempo && source->soundAtAllSpeeds && TempoRenderer::supports(speed)) {
        tempo->render(source->audioFrames, source->clockTime(true), speed, direction,
                      source->volume, output, frames);
        return;
    }
    if (tempo)
        tempo->reset();

    // Paused, backward or at another speed: silent, except for a requested slice.
    std::memset(output, 0, sizeof(int16_t) * channels * frameCount);
    // A longer slice than the buffer holds is cut.
    const int sliceSamples =
        std::min(source->sliceSamples.load(), MediaSource::sliceBufferValues / channels);
    // A request whose length is still below 1 stays set, so a later callback can serve it.
    if (!source->sliceRequested || sliceSamples < 1)
        return;

    // The slice is read once, on its first callback, and then played from sliceBuffer over as many
    // callbacks as it needs. Zeroing first keeps whatever the read leaves unwritten silent.
    if (source->fillSlice) {
        std::memset(source->sliceBuffer, 0, MediaSource::sliceBufferBytes);
        source->audioFrames.read(source->sliceBuffer, sliceSamples, channels, source->sampleRate,
                                 source->clockTime(true), source->volume);
        source->slicePosition = 0;
        source->fillSlice = false;
    }

    const bool forward = source->sliceForward;
    const int position = source->slicePosition;
    for (int i = 0; i < frames; ++i) {
        const int played = position + i;
        if (played >= sliceSamples)
            break;
        // Backward, whole sample frames are taken from the end while the channel order within each
        // is kept: for a slice of 1000, played 0 maps to 999 and played 1 to 998.
        const int from = forward ? played : sliceSamples - 1 - played;
        std::memcpy(output + i * channels, source->sliceBuffer + from * channels,
                    sizeof(int16_t) * channels);
    }
    // With a slice of 1000 and buffers of 512, the first callback plays 0 to 511 and the second
    // 512 to 999, leaving its last 24 frames silent. The position is then 1024, which ends the
    // request and sets fillSlice so that the next slice is read afresh.
    source->slicePosition = position + frames;
    if (position + frames >= sliceSamples) {
        source->sliceRequested = false;
        source->sliceSamples = 0;
        source->fillSlice = true;
    }
}
