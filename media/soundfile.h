// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"

#include <QString>
#include <QStringList>

class MediaSource;

// A sound file played beside the pictures of a source, in place of the
// media's own audio (image sequences have none). Its time 0 is frame 1 plus
// the source's `soundOffsetFrames`.
//
// Used by the reader thread only, like MediaDemuxer, which owns it. open()
// puts the container into the source's `soundFormatContext` and the decoder
// into its audio fields, so that the audio worker decodes the file as it
// would a movie's audio stream; the packets go into the source's audio queue.
class SoundFile
{
public:
    explicit SoundFile(MediaSource* mediaSource);
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();

    // The suffixes of the sound files that can be attached, lower case.
    static QStringList suffixes();
    static bool acceptedSuffix(const QString& suffix);
    // Whether `path` is a sound file that can be attached: an accepted suffix,
    // a container that opens and an audio stream whose decoder opens. On
    // failure `reason` gets a sentence for the user. Any thread.
    static bool check(const QString& path, QString* reason = nullptr);

    // The sound file that belongs to an image sequence, found beside it: for
    // a numbered image such as shot_0001.png, the first of shot_.wav,
    // shot_.flac, shot_.aiff, shot_.aif, shot_.mp3, then the same without the
    // separator before the number (shot.wav, ...), in the image's folder.
    // Empty for a file that is no numbered image, or when there is none.
    static QString besideSequence(const QString& imagePath);

    // Opens the source's `soundFilename` and its first audio stream. Call once
    // the video stream is known (its frame rate turns the offset into
    // seconds). 0 on success, negative when it cannot be used.
    int open();
    void close();
    bool isOpen() const;

    // Playback time (seconds) of the latest packet read; very early before
    // the first one after an open or a seek.
    double readTime() const { return m_readTime; }
    // Whether the file has no more packets to hand on (none kept either).
    bool atEnd() const { return m_atEnd && !m_kept; }
    // The next packet of the sound's audio stream; false at the end of the
    // file or on a read error (then atEnd()). Other streams are skipped.
    bool read(AVPacket& packet);
    // Keeps a packet the audio queue had no room for; read() hands it on first.
    void keep(AVPacket& packet);
    // Seeks so that the packets read next begin at or before playback time
    // `time` (seconds); a time before the sound starts seeks to its start.
    int seek(double time);

private:
    void dropKept();

    MediaSource* m_mediaSource; // not owned
    int m_streamIndex = -1;     // in the sound file's container
    double m_readTime = 0.0;
    bool m_atEnd = true;
    AVPacket* m_kept = nullptr; // owned
};
