// Where this fits: docs/architecture.md
#pragma once

#include "audioframebuffer.h"
#include "ffmpegptr.h"
#include "mediaopenoptions.h"
#include "packetqueue.h"
#include "sequencenotes.h"
#include "videoframecache.h"

#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class DecoderPictureMemory;
class ImageSequence;

// One opened media file and everything the engine keeps about it while it is
// loaded. Created by the PlaybackManager on the GUI thread and shared, by
// pointer, with the reader, the video and the audio workers and the audio
// device callback; none of them copies it.
//
// Who writes what:
// - The container, streams, codec contexts and stream parameters are written
//   by the reader thread (MediaDemuxer::open) before it reports the media
//   loaded, and are read-only afterwards.
// - The request flags and the values that travel with them are atomic: each is
//   written by one side and polled by the other. A flag's values (`seekTime`
//   for `seekRequested`, the slice fields for `sliceRequested`) are written
//   before the flag is set, and the atomics' default sequential ordering keeps
//   the side that sees the flag from seeing older values.
// - The queues, the audio buffer and the video cache carry their own locks.
// - The clock is advanced by the GUI timer and by the audio device callback;
//   its fields are private and updated together under `m_clockMutex`.
class MediaSource
{
public:
    // Capacity of `sliceBuffer` in int16 values (sample frames x output
    // channels); a longer slice is cut to what fits.
    static constexpr int sliceBufferValues = 100000;
    static constexpr int sliceBufferBytes = sliceBufferValues * int(sizeof(int16_t));
    // `stopTime` when playback runs without a stop time: later than any media.
    static constexpr double noStopTime = 999999.0;

    explicit MediaSource(const QString& filename);
    // Clears the queues, the audio buffer and the video cache, and closes the
    // decoders and the container if MediaDemuxer::close() has not done so.
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    // The clock, seconds of playback time. resetClock: the clock reads `time`
    // (negative gives 0). updateClock: advances by the wall time since the last
    // update times `speed`, backward while `direction` is -1 (the reading may
    // then go below 0, which tells the start of the media was passed); returns the elapsed
    // microseconds. clockTime: the current time, advanced first when `advance` is true and
    // `playing` is set.
    void resetClock(double time);
    int64_t updateClock();
    double clockTime(bool advance);

    ffmpeg::FormatContextPtr formatContext; // written by the reader on open/close

    // Requests and playback values shared with the workers (atomic).
    std::atomic<bool> playing{false};
    std::atomic<bool> sliceRequested{false};
    std::atomic<bool> sliceForward{true};
    std::atomic<int32_t> sliceSamples{0}; // sample frames
    std::atomic<bool> resetAudioRead{false};
    int16_t* sliceBuffer = nullptr;        // sliceBufferValues, owned; the callback
    std::atomic<int32_t> slicePosition{0}; // sample frames already played
    std::atomic<bool> fillSlice{true};
    std::atomic<double> volume{1.0};
    // Sound plays at other speeds than 1x too, its pitch kept (else only at 1x).
    std::atomic<bool> soundAtAllSpeeds{false};
    std::atomic<bool> seekRequested{false};
    std::atomic<double> seekTime{0.0};        // seconds
    std::atomic<double> stopTime{noStopTime}; // seconds
    std::atomic<bool> abortRequested{false};

    // Audio (parameters valid only when audioStreamIndex is not -1).
    int32_t audioStreamCount = 0;
    int32_t audioStreamIndex = -1;
    AVStream* audioStream = nullptr;           // not owned
    ffmpeg::CodecContextPtr audioCodecContext; // the audio stream's open decoder
    PacketQueue audioPackets;
    AudioFrameBuffer audioFrames;
    int32_t channels = 0;
    int32_t planar = 0;
    int32_t bytesPerSample = 0;
    int32_t sampleRate = 0;                 // Hz, also the output rate
    std::atomic<int32_t> outputChannels{2}; // set by the audio worker from the device
    std::atomic<int32_t> audioErrorCode{0}; // last failing audio device call, 0 for none

    // Video (parameters valid only when videoStreamIndex is not -1).
    int32_t videoStreamCount = 0;
    int32_t videoStreamIndex = -1;
    AVStream* videoStream = nullptr; // not owned
    // Pictures held by the video decoder and by the reader's probe decoder
    // (both set by the reader with their decoders; null before).
    std::shared_ptr<DecoderPictureMemory> videoPictureMemory;
    std::shared_ptr<DecoderPictureMemory> probePictureMemory;
    ffmpeg::CodecContextPtr videoCodecContext; // the video stream's open decoder
    PacketQueue videoPackets;
    VideoFrameCache videoFrames;
    int32_t width = -1;      // pixels
    int32_t height = -1;     // pixels
    double frameRate = -1.0; // frames per second
    // Threads of the video decoder, read when the reader opens it: 0 lets the
    // codec take as many as the machine has cores.
    int videoThreads = 0;
    double codecDelay = 0.0; // seconds
    // Pictures the video stream holds, 0 when unknown (then the container's
    // duration is all there is). Set by the demuxer on open.
    int64_t videoFrameCount = 0;
    // Stream time (seconds) that becomes playback time 0: the time of the first
    // picture of the media (of the audio stream's start for audio-only media).
    // Subtracted from every video and audio time so that the first picture is at
    // 0 and the sound stays in step with it. Set by the demuxer on open.
    double timeOrigin = 0.0;

    // A sound file that plays in place of the media's own audio (empty for
    // none), and the frames from frame 1 to the sound's time 0 (negative when
    // the sound starts before frame 1). Set by the PlaybackManager before the
    // source is announced; read-only afterwards.
    QString soundFilename;
    int soundOffsetFrames = 0;
    // The sound file's container, written by the reader on open/close like
    // `formatContext`; the audio stream and decoder are then the sound's.
    ffmpeg::FormatContextPtr soundFormatContext;
    // Stream time of the audio stream that becomes playback time 0:
    // `timeOrigin` for the media's own audio; for a sound file its start less
    // the offset. Set by the demuxer on open.
    double audioTimeOrigin = 0.0;

    std::atomic<double> speed{1.0}; // clock speed factor, always positive
    // Which way the clock runs: 1 forward, -1 backward. Written by the GUI
    // thread together with a clock reset; read by the clock, the video worker
    // (which fills the cache before the playhead while it is -1) and the
    // audio callback.
    std::atomic<int> direction{1};

    // An image sequence instead of a container: null for a movie. Set by the
    // GUI thread before the source is handed to the reader, read-only after.
    // Frame index i (from 0) is file sequence->fileNumber(i + 1), at time
    // i / frameRate.
    std::shared_ptr<const ImageSequence> sequence;
    // How the file was asked to open (the sequence's frame rate); set with
    // `sequence`, read-only after.
    MediaOpenOptions openOptions;
    // Written by the reader on open, read-only after.
    SequenceColour sequenceColour = SequenceColour::AsStored;
    // Unreadable and resized files, noted by the decoders as they meet them.
    SequenceNotes sequenceNotes;

    const QString filename;

private:
    mutable QMutex m_clockMutex; // guards the three clock fields below
    double m_clockSeconds = 0.0; // `clockTime`
    int64_t m_lastTick = 0;      // microseconds of wall time
    int64_t m_previousTick = 0;  // microseconds of wall time
    int64_t updateClockLocked();
};
