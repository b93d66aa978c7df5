#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private X server (Xvfb) for end-to-end tests of the real program.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False with errorString() when Xvfb is missing or does not start.
    bool start(const QString& geometry = QStringLiteral("1600x1000x24"));
    void stop();
    QString display() const { return m_display; } // e.g. ":93"
    QString errorString() const { return m_error; }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};

// The real tavella program on a virtual display, with a HOME and TMPDIR of its
// own (so its settings and its single-instance channel are private) and a
// settings file that sets its TCP port. Further launches with launchAnother()
// share that HOME and TMPDIR, so they find the first instance.
class PlayerProcess
{
public:
    explicit PlayerProcess(const VirtualDisplay& display);
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    // Extra INI lines for the settings file, written before start(), e.g.
    // {"[playback]", "autoplay=true"}. The [preferences] tcpPort line is added.
    void setSettingsLines(const QStringList& lines) { m_settingsLines = lines; }
    bool start(const QStringList& arguments = {});
    // Waits for the program's main window and returns its X window id, or 0.
    quint64 waitForWindow(int timeoutMs = 20000);
    QString windowTitle();
    bool waitForTitle(const QString& expected, int timeoutMs = 20000);
    // Waits until the title names frame `frame` of `clip` and then until the
    // picture on screen carries that frame's number. On failure `lastSeen`
    // (when given) says what was there instead. TAVELLA_KEEP_GRABS=<dir>
    // keeps the grabs, for looking into a failure.
    bool waitForFrame(const QString& clip, int frame, int timeoutMs = 20000,
                      QString* lastSeen = nullptr);
    // Focuses the window and sends it these keys (xdotool's key syntax, e.g.
    // "ctrl+Right") as events addressed to the window; false when xdotool
    // did not finish.
    bool sendKeysToWindow(const QString& keys);
    // The window's content as an image (ImageMagick's import).
    QImage grabWindow();
    // Sends lines over one TCP connection to the program's port, then closes it.
    bool sendLines(const QStringList& lines, int timeoutMs = 5000);
    // Runs a second instance with these arguments and returns its exit code
    // (-1 when it did not end in time).
    int launchAnother(const QStringList& arguments, int timeoutMs = 20000);
    // The same, keeping what it printed on its standard output and error.
    int launchAnother(const QStringList& arguments, QByteArray* output, QByteArray* errors,
                      int timeoutMs = 20000);
    // Closes the window (and waits for the process to end); returns the exit code.
    int close(int timeoutMs = 20000);

    quint16 tcpPort() const { return m_port; }
    QString homeDirectory() const { return m_root.path() + QStringLiteral("/home"); }
    QString settingsFile() const;
    QProcess& process() { return m_process; }
    QString errorString() const { return m_error; }

    static QString programPath();

private:
    QProcessEnvironment environment() const;
    QString runTool(const QString& program, const QStringList& args, int timeoutMs = 10000);

    QString m_display;
    QTemporaryDir m_root;
    QStringList m_settingsLines;
    QProcess m_process;
    quint16 m_port = 0;
    quint64 m_window = 0;
    QString m_error;
};
