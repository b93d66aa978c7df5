#include "socketbatch.h"

#include <liburing.h>

#include <cerrno>
#include <sys/socket.h>

#include <algorithm>

namespace {
// Room for every connection the server keeps.
constexpr unsigned ringEntries = 64;
} // namespace

struct SocketBatch::Ring
{
    io_uring ring{};
    ~Ring() { io_uring_queue_exit(&ring); }
};

SocketBatch::SocketBatch()
{
    io_uring ring{};
    if (io_uring_queue_init(ringEntries, &ring, 0) == 0)
        m_ring.reset(new Ring{ring});
}

SocketBatch::~SocketBatch() = default;

std::vector<qint64> SocketBatch::write(const std::vector<int>& descriptors, const QByteArray& data)
{
    std::vector<qint64> sent(descriptors.size(), 0);
    const int flags = MSG_DONTWAIT | MSG_NOSIGNAL;
    size_t done = 0;
    while (m_ring && done < descriptors.size()) {
        io_uring* ring = &m_ring->ring;
        const size_t count = std::min<size_t>(descriptors.size() - done, ringEntries);
        for (size_t i = 0; i < count; ++i) {
            io_uring_sqe* entry = io_uring_get_sqe(ring);
            io_uring_prep_send(entry, descriptors[done + i], data.constData(), size_t(data.size()),
                               flags);
            io_uring_sqe_set_data64(entry, done + i);
        }
        const int submitted = std::max(io_uring_submit(ring), 0);
        bool complete = submitted == int(count);
        // Each send completes at once (it does not wait for room).
        for (int reaped = 0; reaped < submitted; ++reaped) {
            io_uring_cqe* completion = nullptr;
            int waited;
            while ((waited = io_uring_wait_cqe(ring, &completion)) == -EINTR) {
            }
            if (waited < 0) {
                complete = false;
                break;
            }
            const size_t index = size_t(io_uring_cqe_get_data64(completion));
            if (index < sent.size())
                sent[index] = std::max(0, completion->res);
            io_uring_cqe_seen(ring, completion);
        }
        done += size_t(submitted);
        // Not expected with a ring this size: what the ring did not take is
        // written the plain way from here on, and nothing twice.
        if (!complete)
            m_ring.reset();
    }
    for (; done < descriptors.size(); ++done)
        sent[done] = std::max<qint64>(
            0, ::send(descriptors[done], data.constData(), size_t(data.size()), flags));
    return sent;
}
