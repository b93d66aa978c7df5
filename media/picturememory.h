// Where this fits: docs/architecture.md
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;

// Counts the bytes of the pictures a video decoder holds: its reference
// pictures, those in flight in its frame threads and the one being handed
// out. The decoder keeps the buffers it allocated in a pool of its own and
// reuses them, so the most ever in use at once (peakBytes) is what the pool
// keeps resident until the decoder closes.
//
// attach() takes over the context's get_buffer2 and opaque before it is
// opened. The decoder threads allocate and release pictures; the counters
// are atomic and the object lives on as long as any picture it counted.
class DecoderPictureMemory : public std::enable_shared_from_this<DecoderPictureMemory>
{
public:
    // With `counter`, a decoder opened again counts into the same object, so
    // that readers on other threads keep the one they hold.
    static std::shared_ptr<DecoderPictureMemory>
    attach(AVCodecContext* context, std::shared_ptr<DecoderPictureMemory> counter = nullptr);
    // After the decoder closed: its pool is gone, so nothing stays resident
    // beyond the pictures still in use.
    void decoderClosed() { m_peak.store(m_inUse.load()); }

    int64_t bytesInUse() const { return m_inUse.load(); }
    int64_t peakBytes() const { return m_peak.load(); }

private:
    struct Token;
    static int getBuffer(AVCodecContext* context, AVFrame* frame, int flags);
    static void releaseBuffer(void* opaque, uint8_t* data);
    void add(int64_t bytes);

    std::atomic<int64_t> m_inUse{0};
    std::atomic<int64_t> m_peak{0};
};
