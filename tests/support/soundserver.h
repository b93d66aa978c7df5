#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// A private PulseAudio server with one null sink, so that tests hear what the
// program plays, in real time, without touching the machine's sound. start()
// points this process's environment at it; call it before PortAudio is
// initialised (before the first engine object is built). ALSA's pulse plugin
// then routes PortAudio's default output to the null sink, and a recording of
// the sink's monitor captures it.
//
// Timing seen through the pulse plugin: a PortAudio stream's callback starts
// to run only about 0.7-1 s after Pa_StartStream, and the recording holds only
// what was actually played (no leading silence for the time before). So a
// test measures intervals between sounds inside one recording, waits for the
// stream to run before it judges what it heard, and never expects a sound that
// was played within the first second of a new stream.
class PrivateSoundServer
{
public:
    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // False with errorString() set when pulseaudio is missing or does not start.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    // Records the sink's monitor as interleaved signed 16-bit little-endian samples.
    bool startRecording(int sampleRate = 48000, int channels = 2);
    QByteArray stopRecording();
    // The recording as samples, for analysis.
    static QVector<qint16> samples(const QByteArray& raw);

private:
    QString m_error;
    QTemporaryDir m_runtimeDir;
    QByteArray m_previousRuntimeDir;
    bool m_running = false;
    qint64 m_serverPid = 0;
    QProcess m_recorder;
    QString m_recordingPath;
};
