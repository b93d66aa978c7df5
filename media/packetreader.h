// Where this fits: docs/architecture.md
#pragma once

// What the reader thread (MediaManager) drives to fill a source's packet
// queues: a container (MediaDemuxer) or an image sequence (SequenceDemuxer).
// Used by the reader thread only.
class PacketReader
{
public:
    virtual ~PacketReader() = default;
    // 0 on success; negative when the media cannot be opened.
    virtual int open() = 0;
    // Reads packets into the queues until `limit` packets were read (limit <
    // 1: no limit), or with a limit until a queue is full, or a seek or abort
    // is requested (returns 0), or until the media ends (AVERROR_EOF) or
    // reading fails (another negative code).
    virtual int readPackets(int limit) = 0;
    // Drops what the queues and caches hold, goes to the source's `seekTime`
    // and on success sets the clock to it; negative on failure.
    virtual int seekAndFlush() = 0;
    // Releases the media. The workers borrow what it opened: they let go first.
    virtual void close() = 0;
};
