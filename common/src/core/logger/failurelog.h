// Where this fits: docs/architecture.md
#pragma once

#include <QObject>
#include <QString>

// Failures below the user's message: a file that does not open, a packet that
// does not decode, a seek, a read or a write that fails, an audio device call
// refused. Each is reported once where it happens, with the operation, the
// path and the library's reason (av_err2str, Pa_GetErrorText, strerror or
// QFile::errorString), as one line:
//     open "/clips/shot 010.mov": Invalid data found when processing input
// The line goes at once to the developer log (a Logger warning) and, through
// `reported`, to whoever listens (the window's Console). Callable from any
// thread: a receiver in another thread gets the signal queued.
class FailureLog : public QObject
{
    Q_OBJECT

public:
    static FailureLog& instance();
    static void report(const QString& operation, const QString& path, const QString& reason);
    static QString line(const QString& operation, const QString& path, const QString& reason);

signals:
    void reported(const QString& line);

private:
    FailureLog() = default;
};
