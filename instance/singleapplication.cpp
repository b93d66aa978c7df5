#include "singleapplication.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileOpenEvent>
#include <QThread>
#include <QTimer>

#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

const QString SingleApplication::messageSeparator = QStringLiteral("-_???_-");
const QString SingleApplication::noArguments = QStringLiteral("noargs");

namespace {

// Holds the segment's system-wide lock for one scope.
class SegmentLock
{
public:
    explicit SegmentLock(QSharedMemory& memory) : m_memory(memory), m_locked(memory.lock()) {}
    ~SegmentLock()
    {
        if (m_locked)
            m_memory.unlock();
    }
    bool locked() const { return m_locked; }

private:
    QSharedMemory& m_memory;
    bool m_locked;
};

// Offset of the queue end (the zero byte after the last record), or -1 when the
// queue is not well formed within the first `limit` bytes.
int queueEnd(const uchar* data, int limit)
{
    int pos = 0;
    while (pos < limit && data[pos] != 0)
        pos += data[pos] + 1;
    return pos < limit ? pos : -1;
}

// Whether the record starts at `offset` in the queue as it now stands.
bool holdsRecordAt(const uchar* data, int limit, int offset, const QByteArray& record)
{
    int pos = 0;
    while (pos < offset && pos < limit && data[pos] != 0)
        pos += data[pos] + 1;
    return pos == offset && offset + record.size() <= limit &&
           std::memcmp(data + offset, record.constData(), size_t(record.size())) == 0;
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv, const QString& key)
    : QApplication(argc, argv)
{
    m_memory.setKey(key);
    if (createSegment()) {
        becomeOwner(true);
        return;
    }
    if (!m_memory.attach(QSharedMemory::ReadWrite))
        return; // works alone: no timer, no messages
    if (attachCount() == 1) {
        // Attached, yet no one else is: the owner died without detaching. The
        // last detach removes the stale segment, so a fresh one can be made.
        m_memory.detach();
        if (createSegment()) {
            becomeOwner(true);
            return;
        }
        if (!m_memory.attach(QSharedMemory::ReadWrite))
            return;
    }
    m_running = true;
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::createSegment()
{
    return m_memory.create(segmentSize, QSharedMemory::ReadWrite);
}

// A segment taken over keeps its queue: records other launches left there while
// no one polled are delivered by the first poll.
void SingleApplication::becomeOwner(bool freshSegment)
{
    if (freshSegment) {
        SegmentLock lock(m_memory);
        if (lock.locked() && limit() > 0)
            static_cast<uchar*>(m_memory.data())[0] = 0;
    }
    m_running = false;
    m_owner = true;
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        connect(m_pollTimer, &QTimer::timeout, this, &SingleApplication::checkForMessage);
    }
    m_pollTimer->start(pollIntervalMs);
}

int SingleApplication::limit() const
{
    return m_memory.isAttached() ? qMin(m_memory.size(), segmentSize) : 0;
}

// The number of processes attached to the segment, or -1 when it cannot be told.
// Qt keeps System V segments on Unix, keyed by ftok() of its native key file.
int SingleApplication::attachCount() const
{
#ifdef Q_OS_UNIX
    const key_t key = ftok(QFile::encodeName(m_memory.nativeKey()).constData(), 'Q');
    if (key == -1)
        return -1;
    const int id = shmget(key, 0, 0);
    if (id == -1)
        return -1;
    shmid_ds status;
    if (shmctl(id, IPC_STAT, &status) != 0)
        return -1;
    return int(status.shm_nattch);
#else
    return -1;
#endif
}

QString SingleApplication::messageText(const QStringList& arguments)
{
    const QString text = arguments.mid(1).join(messageSeparator);
    return text.isEmpty() ? noArguments : text;
}

QStringList SingleApplication::messageArguments(const QString& text)
{
    return text.split(messageSeparator, Qt::SkipEmptyParts, Qt::CaseSensitive);
}

bool SingleApplication::sendMessage(const QStringList& arguments, bool force)
{
    if (!force && !m_running)
        return false;
    if (!m_memory.isAttached())
        return false;

    const QByteArray text = messageText(arguments).toUtf8();
    if (text.size() > maxTextBytes) {
        if (!force)
            workAlone();
        return false;
    }
    const QByteArray record = char(uchar(text.size())) + text;

    int offset = -1;
    {
        SegmentLock lock(m_memory);
        if (!lock.locked())
            return false;
        const int size = limit();
        auto* data = static_cast<uchar*>(m_memory.data());
        offset = queueEnd(data, size);
        // No room (or a queue that was never closed): the owner keeps only the
        // newest record of a poll, so dropping the older ones loses nothing.
        if (offset < 0 || offset + record.size() + 1 > size)
            offset = 0;
        // A segment smaller than ours (left by someone else) may not hold it.
        if (record.size() + 1 > size)
            offset = -1;
        if (offset >= 0) {
            std::memcpy(data + offset, record.constData(), size_t(record.size()));
            data[offset + record.size()] = 0;
        }
    }
    if (offset < 0) {
        if (!force)
            workAlone();
        return false;
    }
    if (m_owner || force)
        return true; // our own poll takes it, or the caller only asked to queue it
    if (waitUntilTaken(offset, record))
        return true;

    // No one drained the queue in time. If no other process is attached either,
    // the owner is gone: poll from now on, so that later launches reach us.
    const int attached = attachCount();
    if (attached == 1 || attached == -1)
        becomeOwner(false);
    else
        workAlone();
    return false;
}

// A launch that keeps its own command line lets go of the segment, so that
// only owners and passing senders stay attached: a crashed owner is then seen
// as the only attachment gone.
void SingleApplication::workAlone()
{
    m_running = false;
    if (!m_owner)
        m_memory.detach();
}

// Waits until the owner has taken the record written at `offset`. On timeout the
// record is withdrawn, so that no one opens it later as well.
bool SingleApplication::waitUntilTaken(int offset, const QByteArray& record)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QThread::msleep(20);
        SegmentLock lock(m_memory);
        if (!lock.locked())
            return false;
        const int size = limit();
        auto* data = static_cast<uchar*>(m_memory.data());
        if (!holdsRecordAt(data, size, offset, record))
            return true;
        if (clock.elapsed() >= handOverTimeoutMs) {
            const int end = queueEnd(data, size);
            const int next = offset + record.size();
            if (end >= next)
                std::memmove(data + offset, data + next, size_t(end - next + 1));
            else
                data[offset] = 0;
            return false;
        }
    }
}

void SingleApplication::checkForMessage()
{
    if (!m_owner)
        return;
    QString latest;
    bool any = false;
    {
        SegmentLock lock(m_memory);
        if (!lock.locked())
            return;
        const int size = limit();
        if (size <= 0)
            return;
        auto* data = static_cast<uchar*>(m_memory.data());
        int pos = 0;
        while (pos < size && data[pos] != 0) {
            const int length = data[pos];
            if (pos + 1 + length > size)
                break; // a record running past the segment: not ours to read
            const auto* text = reinterpret_cast<const char*>(data + pos + 1);
            latest = QString::fromUtf8(text, int(qstrnlen(text, uint(length))));
            any = true;
            pos += length + 1;
        }
        data[0] = 0;
    }
    if (!any)
        return;
    const QStringList arguments = messageArguments(latest);
    if (!arguments.isEmpty())
        emit messageAvailable(arguments);
}

bool SingleApplication::event(QEvent* e)
{
    if (e->type() == QEvent::FileOpen) {
        const QString file = static_cast<QFileOpenEvent*>(e)->file();
        const QStringList arguments{QString(), file};
        if (!sendMessage(arguments, true)) {
            // Too long for the channel, or no channel: hand it to our own window
            // directly, on the next turn of the event loop like a polled message.
            const QStringList parts = messageArguments(messageText(arguments));
            QTimer::singleShot(0, this, [this, parts] { emit messageAvailable(parts); });
        }
        return true;
    }
    return QApplication::event(e);
}
