/*
 * Both public notes go through note(), which keeps each list sorted and free of repeats under one
 * mutex, then signals.
 */
#include "sequencenotes.h"

#include "enginelock.h"

#include <algorithm>

const char* describeSequenceColour(SequenceColour colour)
{
    switch (colour) {
    case SequenceColour::LogToSrgb:
        return "DPX log to sRGB";
    case SequenceColour::LinearToSrgb:
        return "linear to sRGB";
    case SequenceColour::AsStored:
        break;
    }
    return "none (shown as stored)";
}

// With 3 and 7 in the list, 5 goes between them, while a second 7 returns false and signals
// nothing.
bool SequenceNotes::note(QVector<int64_t>& numbers, int64_t number)
{
    {
        EngineLock lock(&m_mutex);
        const auto at = std::lower_bound(numbers.begin(), numbers.end(), number);
        if (at != numbers.end() && *at == number)
            return false;
        numbers.insert(at, number);
    }
    // Outside the lock, so m_notify may call unreadable() or resized(), which take the same mutex.
    ++m_revision;
    if (m_notify)
        m_notify();
    return true;
}

bool SequenceNotes::noteUnreadable(int64_t number)
{
    return note(m_unreadable, number);
}

bool SequenceNotes::noteResized(int64_t number)
{
    return note(m_resized, number);
}

QVector<int64_t> SequenceNotes::unreadable() const
{
    EngineLock lock(&m_mutex);
    return m_unreadable;
}

QVector<int64_t> SequenceNotes::resized() const
{
    EngineLock lock(&m_mutex);
    return m_resized;
}
