// Where this fits: docs/architecture.md
#pragma once

#include "temporenderer.h"

#include <QObject>
#include <cstdint>
#include <memory>

class AudioDecoder;
class MediaSource;
struct PaStreamCallbackTimeInfo;

// The audio worker. Lives in the audio thread; decodes the source's audio into
// its AudioFrameBuffer and owns the PortAudio output stream. The stream
// callback runs on a thread of the audio library and touches only the source
// (its flags, slice fields and clock) and the frame buffer under its lock.
// The audio library is initialised for each loaded source and terminated when
// it is unloaded, so the default device is looked up anew for every file.
class AudioManager : public QObject
{
    Q_OBJECT

public:
    enum Status
    {
        Unloaded = 0,     // no source (initial)
        NoAudio = 1,      // no audio stream, unsupported format or an audio library failure
        Loaded = 2,       // decoder created and the first frames decoded
        StreamClosed = 3, // the stream was closed by endWritingStream
        Streaming = 4     // the output stream runs
    };
    Q_ENUM(Status)

    enum Error
    {
        NoError = 0,
        InitError = 1,        // Pa_Initialize
        NoDeviceError = 2,    // no default output device
        OpenStreamError = 3,  // Pa_OpenStream
        StartStreamError = 4, // Pa_StartStream
        StopStreamError = 5,  // Pa_StopStream
        CloseStreamError = 6, // Pa_CloseStream
        TerminateError = 7,   // Pa_Terminate
        FormatError = 8       // double-precision samples are not supported
    };
    Q_ENUM(Error)

    // Without cached video, sound is decoded at most this far (seconds)
    // ahead of the playhead.
    static constexpr double decodeAheadSeconds = 10.0;

    explicit AudioManager(QObject* parent = nullptr);
    ~AudioManager() override;

    Status currentStatus() const { return m_status; }

    // The body of the stream callback, callable without a device: fills
    // frameCount sample frames of source->outputChannels interleaved int16
    // values into output. With `tempo` (configured for the source's rate and
    // output channels) and the source's soundAtAllSpeeds, sound plays at
    // other speeds and backward too; without, it plays at 1x forward only.
    // Always succeeds.
    static void renderOutput(MediaSource* source, int16_t* output, unsigned long frameCount,
                             TempoRenderer* tempo = nullptr);

signals:
    void error(AudioManager::Error err);
    void statusChanged(AudioManager::Status status);

public slots:
    // Opens the audio library and stream, pre-decodes, starts the stream and
    // stays in the decoding loop until the source's abortRequested is set.
    void changeMediaSource(MediaSource* mediaSrc);
    void beginWritingStream();
    void endWritingStream();
    void startDecoding();
    void stopDecoding();

private:
    void setStatus(Status newStatus);
    // Stores the library's code in the source (0 for none) and emits error.
    void reportError(Error err, int code);
    bool openStream();
    void runDecodingLoop();
    bool farEnoughAhead() const;
    // Empties the audio packet queue until the source is unloaded.
    void discardPackets();

    static int streamCallback(const void* input, void* output, unsigned long frameCount,
                              const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags,
                              void* userData);

    MediaSource* m_mediaSource = nullptr;
    std::unique_ptr<AudioDecoder> m_decoder;
    bool m_initialised = false;
    Error m_lastError = NoError;
    Status m_status = Unloaded;
    void* m_stream = nullptr; // PaStream*, owned
    int m_lastResult = 0;
    TempoRenderer m_tempo; // the stream callback's, configured when the stream opens
};

Q_DECLARE_METATYPE(AudioManager::Status)
Q_DECLARE_METATYPE(AudioManager::Error)
