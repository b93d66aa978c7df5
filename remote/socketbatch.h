// Where this fits: docs/architecture.md
#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

// Writes one line to many connected sockets at once, without blocking. Each
// write wakes the reader at the other end, and on a machine with few cores
// that reader takes the processor from the writer as soon as the writer
// returns from the system; written one call per socket, the last readers wait
// for all the ones before them to run. Submitted together in one system call
// (io_uring), every socket is written before any reader runs. Where the system
// has no io_uring the sockets are written one call each. GUI thread only.
class SocketBatch
{
public:
    SocketBatch();
    ~SocketBatch();
    SocketBatch(const SocketBatch&) = delete;
    SocketBatch& operator=(const SocketBatch&) = delete;

    // Writes `data` to each descriptor; returns, for each, the bytes the system
    // took (0 for none: its buffer was full, or the write failed).
    std::vector<qint64> write(const std::vector<int>& descriptors, const QByteArray& data);

private:
    struct Ring;
    std::unique_ptr<Ring> m_ring; // null without io_uring
};
