// Where this fits: docs/architecture.md
#pragma once

#include <QMutex>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>

// How the pictures of an image sequence are turned into display colours.
enum class SequenceColour
{
    AsStored,    // 8-bit and 16-bit integer images: shown as they are
    LogToSrgb,   // DPX with a logarithmic (printing density) transfer, to sRGB
    LinearToSrgb // EXR (linear half or float), to sRGB
};

// A short English description of `colour`, for the media information.
const char* describeSequenceColour(SequenceColour colour);

// The files of an image sequence that the decoders found unreadable, or of
// another size than the first image (those are scaled into its size), by
// file number. Written by the decoding threads, read by any thread; its own
// lock, never held while waiting or calling out.
class SequenceNotes
{
public:
    // Each returns true when the number was new.
    bool noteUnreadable(int64_t number);
    bool noteResized(int64_t number);
    // Ascending, without repeats.
    QVector<int64_t> unreadable() const;
    QVector<int64_t> resized() const;
    // Grows by one with every new number noted.
    int revision() const { return m_revision.load(); }
    // Called (on the decoding thread that noted it) after each new number;
    // set before decoding starts.
    void setNotify(std::function<void()> notify) { m_notify = std::move(notify); }

private:
    bool note(QVector<int64_t>& numbers, int64_t number);

    mutable QMutex m_mutex; // guards the two lists
    QVector<int64_t> m_unreadable;
    QVector<int64_t> m_resized;
    std::atomic<int> m_revision{0};
    std::function<void()> m_notify;
};
