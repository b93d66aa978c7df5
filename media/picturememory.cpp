#include "picturememory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

// A picture buffer of the decoder's pool, handed out under a wrapper whose
// release gives it back to the pool and takes its bytes off the count.
struct DecoderPictureMemory::Token
{
    AVBufferRef* pooled;
    std::shared_ptr<DecoderPictureMemory> owner;
};

std::shared_ptr<DecoderPictureMemory>
DecoderPictureMemory::attach(AVCodecContext* context, std::shared_ptr<DecoderPictureMemory> counter)
{
    auto memory = counter ? std::move(counter) : std::make_shared<DecoderPictureMemory>();
    context->opaque = memory.get();
    context->get_buffer2 = &DecoderPictureMemory::getBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // The count is atomic: frame threads may call it (and they do, whatever
    // this says, since FFmpeg 5); saying so keeps the library from warning.
    context->thread_safe_callbacks = 1;
#endif
    return memory;
}

void DecoderPictureMemory::add(int64_t bytes)
{
    const int64_t now = m_inUse.fetch_add(bytes) + bytes;
    int64_t seen = m_peak.load();
    while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
    }
}

int DecoderPictureMemory::getBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    const int result = avcodec_default_get_buffer2(context, frame, flags);
    if (result < 0)
        return result;
    auto* self = static_cast<DecoderPictureMemory*>(context->opaque);
    for (AVBufferRef*& buffer : frame->buf) {
        if (!buffer)
            continue;
        auto* token = new Token{buffer, self->shared_from_this()};
        // Same data and size: the decoder finds each plane in its buffer as before.
        AVBufferRef* wrapped = av_buffer_create(buffer->data, buffer->size,
                                                &DecoderPictureMemory::releaseBuffer, token, 0);
        if (!wrapped) {
            delete token;
            continue; // stays uncounted, still valid
        }
        self->add(int64_t(buffer->size));
        buffer = wrapped;
    }
    return 0;
}

void DecoderPictureMemory::releaseBuffer(void* opaque, uint8_t*)
{
    auto* token = static_cast<Token*>(opaque);
    token->owner->add(-int64_t(token->pooled->size));
    av_buffer_unref(&token->pooled);
    delete token;
}
