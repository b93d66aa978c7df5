#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

// Runs the event loop until `done` holds (true) or the time is up (false):
// the one wait of the tests and benchmarks, for generous bounds on
// asynchronous results, never to measure speed. It sleeps in the event loop
// between events, with a 1 ms timer to look at the condition again, so
// waiting takes no processor time from the engine's threads (a benchmark's
// figures stay its own); objects deleted later are deleted as they would be
// under QTest::qWait.
template <typename Condition> bool waitFor(Condition done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
