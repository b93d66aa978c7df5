/*
 * Runs a PulseAudio daemon in a temporary runtime directory and records what is played into its
 * null sink. start() changes this process's own environment, so the tools run here and any sound
 * library initialised later reach the private server; stop() puts the runtime directory variable
 * back. Recording works only between the two: startRecording() lets parec write a WAV file and
 * stopRecording() ends it and returns the bare sample bytes, which samples() turns into numbers.
 */
#include "soundserver.h"

#include "tools.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

namespace {

// True only for a normal exit with code 0. Standard error is merged into the output so that a
// failure message can quote it; after a timeout the output is left untouched.
bool runTool(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

bool PrivateSoundServer::start()
{
    if (m_running) {
        return true;
    }
    // The tools are checked before the environment is touched, so a missing one leaves this
    // process as it was.
    for (const auto& [program, package] :
         {std::pair{"pulseaudio", "pulseaudio"}, std::pair{"pactl", "pulseaudio-utils"},
          std::pair{"parec", "pulseaudio-utils"}}) {
        m_error = missingTool(QString::fromLatin1(program), QString::fromLatin1(package));
        if (!m_error.isEmpty()) {
            return false;
        }
    }
    if (!m_runtimeDir.isValid()) {
        m_error = QStringLiteral("cannot make a runtime directory for the sound server");
        return false;
    }
    m_previousRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtimeDir.path()));
    // PULSE_SERVER would take precedence over the runtime directory and lead clients to another
    // server.
    qunsetenv("PULSE_SERVER");

    QString out;
    // With -n the default script is not loaded, so the two modules named here are the only ones
    // asked for. The idle time of -1 keeps the daemon alive while no client is connected.
    if (!runTool(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                  QStringLiteral("--use-pid-file=yes"), QStringLiteral("-L"),
                  QStringLiteral("module-null-sink sink_name=tavtest rate=48000"),
                  QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix")},
                 &out)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + out;
        return false;
    }
    // Set before the server has answered, because stop() does nothing without it and is needed if
    // the polling below fails.
    m_running = true;
    QFile pidFile(m_runtimeDir.path() + QStringLiteral("/pulse/pid"));
    if (pidFile.open(QFile::ReadOnly)) {
        // If the file cannot be read the pid stays 0, and stop() falls back to pulseaudio --kill.
        m_serverPid = pidFile.readAll().trimmed().toLongLong();
    }
    // The server answers once its socket is up.
    for (int i = 0; i < 100; ++i) {
        // Serves as the probe and as the setting itself: once it succeeds, the null sink is the
        // default output.
        if (runTool(QStringLiteral("pactl"),
                    {QStringLiteral("set-default-sink"), QStringLiteral("tavtest")})) {
            return true;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("pulseaudio started but does not answer");
    stop();
    return false;
}

void PrivateSoundServer::stop()
{
    // The recorder is a client of the server, so it is ended first, while it can still complete
    // its file.
    if (m_recorder.state() != QProcess::NotRunning) {
        stopRecording();
    }
    if (!m_running) {
        return;
    }
    m_running = false;
    if (m_serverPid > 0) {
        ::kill(pid_t(m_serverPid), SIGTERM);
        // Signal 0 sends nothing and only tests whether the process exists. The wait is limited to
        // 100 times 20 ms, about two seconds.
        for (int i = 0; i < 100 && ::kill(pid_t(m_serverPid), 0) == 0; ++i) {
            QThread::msleep(20);
        }
    } else {
        runTool(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")});
    }
    // Restored only now, since pulseaudio --kill finds its server through the private directory. A
    // null value means that the variable was not set before.
    if (m_previousRuntimeDir.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", m_previousRuntimeDir);
    }
}

bool PrivateSoundServer::startRecording(int sampleRate, int channels)
{
    if (!m_running) {
        return false;
    }
    // A WAV file, because parec finishes it properly when interrupted; raw
    // output to a pipe loses what is still buffered when the recorder stops.
    m_recordingPath = m_runtimeDir.path() + QStringLiteral("/capture.wav");
    // Keeps stopRecording() from returning an earlier capture if parec writes nothing.
    QFile::remove(m_recordingPath);
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("tavtest.monitor"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(sampleRate),
                      QStringLiteral("--channels=%1").arg(channels),
                      QStringLiteral("--latency-msec=10"), QStringLiteral("--file-format=wav"),
                      m_recordingPath});
    if (!m_recorder.waitForStarted(5000)) {
        return false;
    }
    QThread::msleep(200); // let the stream connect before anything plays
    return true;
}

QByteArray PrivateSoundServer::stopRecording()
{
    if (m_recorder.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_recorder.processId()), SIGINT);
        if (!m_recorder.waitForFinished(5000)) {
            m_recorder.kill();
            m_recorder.waitForFinished();
        }
    }
    QFile file(m_recordingPath);
    if (!file.open(QFile::ReadOnly)) {
        return QByteArray();
    }
    // The samples are the payload of the WAV file's "data" chunk.
    const QByteArray wav = file.readAll();
    // Skips "RIFF", the file size and "WAVE", four bytes each. Every chunk then has an 8-byte
    // header: a 16-byte format chunk at 12 leads to 12 + 8 + 16 = 36, and a data chunk there has
    // its samples from byte 44.
    int at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        quint32 size = 0;
        memcpy(&size, wav.constData() + at + 4, 4);
        if (id == "data") {
            return wav.mid(at + 8); // the size field may be unset when interrupted
        }
        at += 8 + int(size);
    }
    return QByteArray();
}

QVector<qint16> PrivateSoundServer::samples(const QByteArray& raw)
{
    // An odd last byte is dropped: 5 bytes give 2 samples. The bytes are copied as they are, which
    // suits a little-endian machine, and channels stay interleaved.
    QVector<qint16> out(raw.size() / 2);
    memcpy(out.data(), raw.constData(), size_t(out.size()) * 2);
    return out;
}
