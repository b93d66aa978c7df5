// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"
#include "packetreader.h"

#include <cstdint>
#include <memory>

class ImageSequence;
class MediaSource;
class SoundFile;

// The reader of an image sequence: each frame's file, read whole, is one
// packet of the video queue, in frame order from the position sought. Used
// by the reader thread only; borrows the source, whose `sequence` it reads.
//
// A packet's pts and dts are its frame index (from 0) and it is a key frame.
// A frame without a file (a gap), and a file that cannot be read, give an
// empty packet (no bytes): the decoder shows the placeholder for it.
//
// open() opens the first file that opens with the image demuxer, as the
// sequence's video stream (`videoStream`, index 0 of that container; the
// decoders take their parameters from it), sets the size, the frame rate
// (the source's open options), the frame count and the colour conversion.
// `formatContext` stays free for a sound file read beside the images.
class SequenceDemuxer : public PacketReader
{
public:
    explicit SequenceDemuxer(MediaSource* mediaSource);
    ~SequenceDemuxer() override;
    SequenceDemuxer(const SequenceDemuxer&) = delete;
    SequenceDemuxer& operator=(const SequenceDemuxer&) = delete;

    int open() override;
    int readPackets(int limit) override;
    int seekAndFlush() override;
    void close() override;

    // Index (from 0) of the next frame readPackets() puts into the queue.
    int nextFrame() const { return m_next; }

private:
    // The packet of frame `index` (from 0): the file's bytes, or none.
    void makePacket(int index, AVPacket& packet);
    // Sound read beside the images, when the source has a sound file: opened
    // with the images, read before each picture up to its time (seconds),
    // moved with every seek. Each returns 0 on success (also without a sound
    // file); readSound returns AVERROR_EOF once the sound is all read, and
    // must not wait for room in the audio queue for long.
    int openSound();
    int readSound(double untilTime);
    int seekSound(double time);

    MediaSource* m_mediaSource; // not owned
    std::shared_ptr<const ImageSequence> m_sequence;
    ffmpeg::FormatContextPtr m_imageFormat; // the first image, for its stream parameters
    ffmpeg::PacketPtr m_pending;            // read but not yet queued (the queue was full)
    int m_pendingIndex = -1;
    int m_next = 0;
    int m_frameCount = 0;
    bool m_readFailureReported = false;
    std::unique_ptr<SoundFile> m_sound; // the attached sound file, null without one
};
