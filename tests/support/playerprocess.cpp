/*
 * Runs the real program on a private X server and drives it from outside, with xdotool,
 * ImageMagick's import and a TCP connection. The display has to be started before a PlayerProcess
 * is built on it, because the constructor copies the display name. PlayerProcess::start() then
 * prepares the directories, the port and the settings file and launches the program. The calls
 * that look at the window or send it keys go through waitForWindow(), which keeps the id it finds
 * in m_window until the next start(). Waiting is done by blocking polls with a deadline, so no
 * event loop is needed.
 */
#include "playerprocess.h"

#include "framecode.h"
#include "tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#endif

namespace {

// A player that was killed never detached from its single-instance segment,
// and System V segments and semaphores outlive their processes: left alone,
// every killed player would leave a pair behind on the machine until its
// limits run out. Qt keys them by ftok() of its files in the player's TMPDIR.
void releaseSystemIpc(const QString& tmpDir)
{
#ifdef Q_OS_UNIX
    // ftok() builds a key from an existing file, so this must run while the temporary directory is
    // still on disk.
    const QStringList files = QDir(tmpDir).entryList({QStringLiteral("qipc_*")}, QDir::Files);
    for (const QString& name : files) {
        const key_t key =
            ftok(QFile::encodeName(tmpDir + QLatin1Char('/') + name).constData(), 'Q');
        if (key == -1)
            continue;
        // Without IPC_CREAT the lookup finds an existing segment or fails; it makes no new one.
        const int memory = shmget(key, 0, 0);
        shmid_ds status;
        // A segment that some process still has attached is left alone.
        if (memory != -1 && shmctl(memory, IPC_STAT, &status) == 0 && status.shm_nattch == 0)
            shmctl(memory, IPC_RMID, nullptr);
        const int semaphore = semget(key, 0, 0);
        if (semaphore != -1)
            semctl(semaphore, 0, IPC_RMID);
    }
#else
    Q_UNUSED(tmpDir);
#endif
}

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

bool VirtualDisplay::start(const QString& geometry)
{
    m_error = missingTool(QStringLiteral("Xvfb"), QStringLiteral("xvfb"));
    if (!m_error.isEmpty()) {
        return false;
    }
    // The number is drawn from a wide range, not left to -displayfd: that
    // takes the lowest free one, which the server of a test running beside
    // this one may be giving up at that moment, and its shutdown then removes
    // the new server's socket. With a number given, -displayfd still reports
    // it once the server listens; a number in use makes the server exit.
    QByteArray number;
    // A candidate whose lock file exists uses up one of the ten attempts. The newline that ends
    // Xvfb's report is the sign of success, since a read may bring only part of the digits.
    for (int attempt = 0; attempt < 10 && !number.contains('\n'); ++attempt) {
        // Gives numbers from 200 to 30199, well above those that ordinary sessions use.
        const int candidate = 200 + int(QRandomGenerator::global()->bounded(30000));
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(candidate)))
            continue;
        // Drops digits that an earlier attempt may have left without their newline.
        number.clear();
        m_server.start(QStringLiteral("Xvfb"),
                       {QLatin1Char(':') + QString::number(candidate), QStringLiteral("-displayfd"),
                        QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        geometry, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000)) {
            m_error = QStringLiteral("Xvfb did not start");
            return false;
        }
        // Each attempt has ten seconds. The short waits inside let the loop notice within about
        // 100 ms that the server has exited, which is what a taken number leads to, and go on to
        // another number.
        const QDeadlineTimer deadline(10000);
        while (!number.contains('\n') && !deadline.hasExpired()) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
            if (m_server.state() == QProcess::NotRunning)
                break;
        }
        if (!number.contains('\n'))
            stop();
    }
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display number: ") +
                  QString::fromLocal8Bit(m_server.readAllStandardError());
        stop();
        return false;
    }
    // Xvfb reports the bare number, so "1234\n" becomes ":1234", the form that DISPLAY takes.
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

// May be called repeatedly or before start(): a server that is not running is left as it is. A
// polite request comes first, so that Xvfb can remove its lock file and socket; the kill follows
// after five seconds.
void VirtualDisplay::stop()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
}

PlayerProcess::PlayerProcess(const VirtualDisplay& display) : m_display(display.display())
{
    // The program's output goes straight to the test's own output, so there is nothing to read
    // from process().
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

PlayerProcess::~PlayerProcess()
{
    // Kills at once, without the Quit shortcut; a test that wants an orderly end and an exit code
    // calls close() first.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Done in the destructor's body because m_root, destroyed after it, deletes the files that the
    // keys are made from. A process that survived the kill still uses its segment, so nothing is
    // released then.
    if (m_process.state() == QProcess::NotRunning)
        releaseSystemIpc(m_root.path() + QStringLiteral("/tmp"));
}

QString PlayerProcess::programPath()
{
    // The environment variable overrides the path compiled in; an empty value counts as unset.
    const QByteArray fromEnv = qgetenv("TAVELLA_PROGRAM");
    return fromEnv.isEmpty() ? QStringLiteral(TAVELLA_PROGRAM) : QString::fromLocal8Bit(fromEnv);
}

QString PlayerProcess::settingsFile() const
{
    return homeDirectory() + QStringLiteral("/.quellmark/tavella.ini");
}

// Used for the main program and for launchAnother() alike, which is what lets a second launch find
// the first. The xcb platform is forced so that a setting inherited from the machine cannot keep
// the window off the virtual display.
QProcessEnvironment PlayerProcess::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homeDirectory());
    env.insert(QStringLiteral("TMPDIR"), m_root.path() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Returns once the process runs, which is before its window exists or its port listens;
// waitForWindow() and sendLines() do that waiting.
bool PlayerProcess::start(const QStringList& arguments)
{
    if (!m_root.isValid() || m_display.isEmpty()) {
        m_error = QStringLiteral("no private directory or no display");
        return false;
    }
    QDir().mkpath(homeDirectory() + QStringLiteral("/.quellmark"));
    QDir().mkpath(m_root.path() + QStringLiteral("/tmp"));
    m_port = freeTcpPort();
    QFile ini(settingsFile());
    if (!ini.exists()) {
        if (!ini.open(QFile::WriteOnly | QFile::Text)) {
            m_error = QStringLiteral("cannot write ") + ini.fileName();
            return false;
        }
        QStringList lines = m_settingsLines;
        // The port goes into the caller's [preferences] section when there is one, directly below
        // its heading, so that the section is not written twice. For {"[playback]",
        // "autoplay=true"} the search gives -1, and the heading and the port line are appended at
        // the end.
        const int at = lines.indexOf(QStringLiteral("[preferences]"));
        if (at < 0) {
            lines << QStringLiteral("[preferences]") << QStringLiteral("tcpPort=%1").arg(m_port);
        } else {
            lines.insert(at + 1, QStringLiteral("tcpPort=%1").arg(m_port));
        }
        ini.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    m_window = 0; // a restarted program has a window of its own
    m_process.setProcessEnvironment(environment());
    m_process.start(programPath(), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the program did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

// Returns what the tool printed on standard output. An empty string also stands for a tool that
// did not start or ran past its time.
QString PlayerProcess::runTool(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The deadline is checked between rounds, so a slow xdotool call can stretch the wait. The loop
// gives up early when the program has ended, as no window can appear any more.
quint64 PlayerProcess::waitForWindow(int timeoutMs)
{
    if (m_window) {
        return m_window;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        const QString out =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--pid"), QString::number(m_process.processId())});
        const QStringList ids = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            // Qt makes a few helper windows; the main window is the one with a title.
            const QString title =
                runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed();
            // An empty title covers both a helper window and one that vanished between the search
            // and this question; either way the next id is tried.
            if (!title.isEmpty()) {
                m_window = id.toULongLong();
                return m_window;
            }
        }
        QThread::msleep(100);
    }
    return 0;
}

// Only the window id is cached. The title is asked for anew on each call, because it changes as
// the program moves through a clip.
QString PlayerProcess::windowTitle()
{
    if (!waitForWindow()) {
        return QString();
    }
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowname"), QString::number(m_window)})
        .trimmed();
}

// The title must match exactly. Until the window has been found, windowTitle() waits for it with
// its own default time, which may exceed timeoutMs.
bool PlayerProcess::waitForTitle(const QString& expected, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (windowTitle() == expected) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

bool PlayerProcess::sendKeysToWindow(const QString& keys)
{
    const QString id = QString::number(waitForWindow());
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    // One xdotool run chains both commands: windowfocus --sync waits for the focus to arrive
    // before the key command sends anything.
    tool.start(QStringLiteral("xdotool"),
               {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id, QStringLiteral("key"),
                QStringLiteral("--window"), id, keys});
    return tool.waitForFinished(10000);
}

bool PlayerProcess::waitForFrame(const QString& clip, int frame, int timeoutMs, QString* lastSeen)
{
    // For clip "a.mp4" and frame 12 this is "a.mp4 -- Frame 12".
    const QString title = QStringLiteral("%1 -- Frame %2").arg(clip).arg(frame);
    if (!waitForTitle(title, timeoutMs)) {
        if (lastSeen)
            *lastSeen = QStringLiteral("title \"%1\"").arg(windowTitle());
        return false;
    }
    // The title changes with the seek request; the picture follows when the
    // frame has been decoded.
    const QDeadlineTimer deadline(timeoutMs);
    int shown = -1;
    while (!deadline.hasExpired()) {
        const QImage grab = grabWindow();
        // A failed grab is a null image and reads as -1, so it is simply tried again.
        shown = readFrameNumber(grab);
        // The file is named after the expected frame, and each poll overwrites it: what remains is
        // the last grab, the one that matched or the one seen before giving up.
        if (!qEnvironmentVariableIsEmpty("TAVELLA_KEEP_GRABS"))
            grab.save(qEnvironmentVariable("TAVELLA_KEEP_GRABS") +
                      QStringLiteral("/%1.png").arg(frame));
        if (shown == frame)
            return true;
        QThread::msleep(200);
    }
    if (lastSeen)
        *lastSeen = QStringLiteral("picture shows frame %1").arg(shown);
    return false;
}

// Returns a null image when there is no window, when import takes too long, or when its output is
// no PNG.
QImage PlayerProcess::grabWindow()
{
    if (!waitForWindow()) {
        return QImage();
    }
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QString::number(m_window), QStringLiteral("png:-")});
    if (!import.waitForFinished(15000)) {
        import.kill();
        import.waitForFinished();
        return QImage();
    }
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

bool PlayerProcess::sendLines(const QStringList& lines, int timeoutMs)
{
    QTcpSocket socket;
    const QDeadlineTimer deadline(timeoutMs);
    // The program opens its port some time after it starts, so a refused connection is retried
    // until the deadline. abort() resets the socket for the next attempt.
    while (!deadline.hasExpired()) {
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(500)) {
            break;
        }
        socket.abort();
        QThread::msleep(100);
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
        return false;
    }
    QByteArray data;
    for (const QString& line : lines) {
        data += line.toLatin1() + '\n';
    }
    socket.write(data);
    // Success means that data was handed to the connection, not that the program has acted on it;
    // a test has to wait for the effect separately.
    const bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromHost();
    // Small writes may already have closed the socket, and Qt warns when asked to wait on an
    // unconnected one.
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        socket.waitForDisconnected(1000);
    }
    return ok;
}

int PlayerProcess::launchAnother(const QStringList& arguments, int timeoutMs)
{
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.setProcessEnvironment(environment());
    other.start(programPath(), arguments);
    // A crash gives -1 as well as a timeout, so -1 is never an exit code the program chose.
    if (!other.waitForFinished(timeoutMs)) {
        other.kill();
        other.waitForFinished();
        return -1;
    }
    return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
}

int PlayerProcess::launchAnother(const QStringList& arguments, QByteArray* output,
                                 QByteArray* errors, int timeoutMs)
{
    QProcess other;
    other.setProcessEnvironment(environment());
    other.start(programPath(), arguments);
    // Output is collected even after a timeout, so the caller sees what was printed before the
    // kill. Both pointers are written without a check and must not be null.
    const bool finished = other.waitForFinished(timeoutMs);
    if (!finished) {
        other.kill();
        other.waitForFinished();
    }
    *output = other.readAllStandardOutput();
    *errors = other.readAllStandardError();
    if (!finished)
        return -1;
    return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -1;
}

int PlayerProcess::close(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning) {
        return m_process.exitCode();
    }
    // No window manager runs on the virtual display, so the window is closed
    // the way a user would without one: the Quit shortcut, sent to the window.
    if (waitForWindow(2000)) {
        const QString id = QString::number(m_window);
        // The focus is moved first, in a run of its own, so that the shortcut reaches a window
        // that already has it.
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--window"), id, QStringLiteral("ctrl+q")});
    }
    // Without a window no shortcut was sent, and this wait simply runs its course. A program that
    // has to be terminated gives -1, even if it then ends cleanly, so a hang on quitting cannot
    // pass for success.
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}
