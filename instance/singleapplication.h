// Where this fits: docs/architecture.md
#pragma once

#include <QApplication>
#include <QSharedMemory>
#include <QStringList>

class QTimer;

// The application object, with a message channel between processes of this
// program on one machine.
//
// The first process creates a named shared memory segment of 5000 bytes and
// polls it every 200 ms (GUI thread). A later process attaches and queues its
// command line there. Every access happens under the segment's system-wide lock.
//
// Segment layout: a queue of records from byte 0, ended by a zero byte (an empty
// queue is one zero byte at offset 0). A record is one unsigned length byte
// (1..255) followed by that many bytes of UTF-8 text. The text is the arguments
// after the program path joined with messageSeparator, or "noargs" when there
// are none. Only the last record of a poll is delivered.
//
// Start-up use:
//     SingleApplication app(argc, argv, "tavellaUniqueKey");
//     if (app.isRunning() && app.sendMessage(app.arguments()))
//         return 0;          // the running player took it
//     ...                    // otherwise open the command line here
//
// A crashed owner leaves its segment behind. A process that attaches and finds
// no one else attached removes the stale segment and becomes the owner. A sender
// waits (at most handOverTimeoutMs) until the owner has taken its record; if no
// one does (an owner that no longer polls), it withdraws the record and
// sendMessage() returns false; when no other process remains attached it takes
// over the polling itself, else it detaches and works alone.
// A message whose UTF-8 text exceeds 255 bytes cannot be queued: sendMessage()
// returns false (the sender detaches and works alone) and the launching process
// opens the file in its own window.
// When the queue has no room left, the records already queued are dropped
// before the new one is written: the owner would only deliver the newest anyway.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    static const QString messageSeparator; // "-_???_-"
    static const QString noArguments;      // "noargs"
    static constexpr int segmentSize = 5000;
    static constexpr int pollIntervalMs = 200;
    static constexpr int handOverTimeoutMs = 3000;
    static constexpr int maxTextBytes = 255;

    SingleApplication(int& argc, char** argv, const QString& key);
    ~SingleApplication() override;

    // True when another live process owns the segment and this one only
    // attached to it (false again after this process took over).
    bool isRunning() const { return m_running; }

    // Queues arguments[1..] (element 0 is the program path or a placeholder).
    // Without force it does nothing unless isRunning(); it then returns true only
    // once the owner has taken the record, and blocks for up to
    // handOverTimeoutMs. With force it queues in any process (the owner reads it
    // on its next poll) and returns true when queued, without waiting.
    // False when the text does not fit a record or no segment is attached; after
    // a false return without force, isRunning() is false and the caller opens
    // the command line itself.
    bool sendMessage(const QStringList& arguments, bool force = false);

    // The message text for an argument list, and the list a text arrives as.
    static QString messageText(const QStringList& arguments);
    static QStringList messageArguments(const QString& text);

signals:
    // In the owning process, with the arguments of the latest queued message.
    void messageAvailable(QStringList msg);

public slots:
    void checkForMessage();

protected:
    // Files the operating system asks us to open travel through the channel.
    bool event(QEvent* e) override;

private:
    bool createSegment();
    void becomeOwner(bool freshSegment);
    void workAlone();
    bool waitUntilTaken(int offset, const QByteArray& record);
    int attachCount() const;
    int limit() const;

    bool m_running = false; // another process owns the segment
    bool m_owner = false;   // this process polls the segment
    QSharedMemory m_memory;
    QTimer* m_pollTimer = nullptr; // owned by this object, created when owning
};
