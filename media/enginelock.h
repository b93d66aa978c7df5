// Where this fits: docs/architecture.md
#pragma once

#include <QMutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// Holds a QMutex for its scope and tells the thread sanitizer about it. Qt's
// mutex is implemented inside the Qt library, which sanitizer builds do not
// instrument, so without these marks every exchange under the mutex would be
// reported as a race and real races would drown in them. Use it for every
// lock of an engine mutex (the GUI side too: `VideoFrameCache::Locker`).
class EngineLock
{
public:
    explicit EngineLock(QMutex* mutex) : m_held(mutex)
    {
        m_held->lock();
        acquired(m_held);
    }
    ~EngineLock() { unlock(); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    void unlock()
    {
        if (!m_held)
            return;
        released(m_held);
        m_held->unlock();
        m_held = nullptr;
    }

    // For code that locks the mutex itself (QMutexLocker): call right after
    // locking and right before unlocking.
    static void acquired(const void* mutex)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(const_cast<void*>(mutex));
#else
        (void)mutex;
#endif
    }
    static void released(const void* mutex)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(const_cast<void*>(mutex));
#else
        (void)mutex;
#endif
    }

private:
    QMutex* m_held;
};
