// Where this fits: docs/architecture.md
#pragma once

#include "audiomanager.h"
#include "displayimage.h"
#include "enginememory.h"
#include "mediamanager.h"
#include "mediaopenoptions.h"
#include "sequencenotes.h"
#include "videomanager.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <limits>
#include <memory>

class ImageSequence;
class MediaSource;
class SoftwareViewer;

// The engine's front object. Lives in the GUI thread and owns the three worker
// threads with their workers, the MediaSource of the current file and the
// 1 ms playback timer. It combines the workers' status reports into one
// Status, turns their errors into messages, and drives play, pause, seek and
// the display of frames. The workers are reached only through queued signals
// and through the source's request flags, which are set before the signal
// that announces them. Times are seconds; the first frame is at time 0.
class PlaybackManager : public QObject
{
    Q_OBJECT

public:
    enum State
    {
        StoppedState = 0, // no media, or media being unloaded
        PlayingState = 1, // the clock runs and the timer ticks
        PausedState = 2   // media loaded, clock stopped
    };
    Q_ENUM(State)

    enum Status
    {
        UnknownStatus = 0,  // only while the manager is destroyed
        NoMedia = 1,        // nothing loaded (initial)
        LoadingMedia = 2,   // the workers are loading a source
        LoadedMedia = 3,    // loaded (immediately followed by ReadyMedia)
        UnloadingMedia = 4, // the workers are releasing the source
        ReadyMedia = 5,     // loaded and not seeking
        SeekingMedia = 6,   // a seek through the reader is in progress
        EndOfMedia = 7,     // the clock reached the end (immediately followed by ReadyMedia)
        InvalidMedia = 8    // neither a usable audio nor a usable video stream
    };
    Q_ENUM(Status)

    enum Error
    {
        NoError = 0,
        ResourceError = 1, // file name, file type, audio device or video decoder
        FormatError = 2,   // the file cannot be opened or has no usable stream
        UnknownError = 6
    };
    Q_ENUM(Error)

    explicit PlaybackManager(QObject* parent = nullptr);
    ~PlaybackManager() override;

    // Seek and scrub entry point. Always leaves playback paused. Inside the
    // cached range (unless forceSeek) the frame is shown at once; otherwise the
    // reader seeks. sliceDuration (seconds, 0 for none) is the audio heard.
    void seek(bool forceSeek, double time, double sliceDuration);

    // cacheSize in bytes, trailingCachePct a fraction 0..1 kept behind the playhead.
    void setCacheLimits(int64_t cacheSize, float trailingCachePct);
    // Mirroring is applied before rotation.
    void setFlip(bool horizontal, bool vertical);
    // Degrees; stored modulo 360 keeping the sign (450 -> 90, -450 -> -90).
    void setRotation(int degrees);
    // Percent, at least 0, no upper limit (samples clip at 16 bits); returns the value set.
    int setVolume(int volume);
    int volume() const { return m_volume; }
    // Sound at other speeds than 1x (0.25x ... 4x, pitch kept); off: sound
    // only at 1x. Kept for every source loaded later.
    void setSoundAtAllSpeeds(bool enable);
    bool soundAtAllSpeeds() const { return m_soundAtAllSpeeds; }
    // Clock speed factor of the current source; not kept without a source.
    void setSpeed(double speed);
    double speed() const;
    // Seconds. While playing, no picture that starts at or after this time is
    // shown: the window wraps or stops when the clock gets there, and until it
    // does the picture of the range's end frame stays up (a late timer tick
    // must not flash the frame after it). Reset when other media loads.
    void setPlayEndTime(double time) { m_playEndTime = time; }
    // Seconds. The same for playing backward: no picture that ends at or
    // before this time is shown while playing. Reset when other media loads.
    void setPlayStartTime(double time) { m_playStartTime = time; }

    // Which way play() runs the clock: 1 forward, -1 backward (any negative
    // value). Kept across sources; a change while playing goes on from the
    // frame shown. Playing backward, the cache is filled before the playhead
    // (decoded a key-frame interval at a time beyond it), the start of the
    // media is reported as EndOfMedia, and the audio side reads the direction
    // from the source. Turning forward after the newest cached frames were
    // given up for that seeks through the reader (the status then leaves
    // ReadyMedia and playback is paused, for the caller to resume).
    void setDirection(int direction);
    int direction() const { return m_direction; }
    // The frame number (from 1) of the picture on the viewer; -1 when none is.
    int shownFrame() const { return m_lastFrameNumber < 0 ? -1 : m_lastFrameNumber + 1; }
    // Not owned; must outlive this manager or be reset with setViewer(nullptr).
    void setViewer(SoftwareViewer* viewer);
    // Pictures of new frames that the viewer has painted, counted since this
    // manager was made: what a viewer saw, where the clock tells only what
    // was due.
    uint64_t framesPainted() const { return m_framesPainted; }

    double currentTime() const;
    double duration() const;
    double frameRate() const;
    double frameDuration() const;
    int videoWidth() const;
    int videoHeight() const;
    State state() const { return m_state; }
    Status status() const { return m_status; }
    QString filename() const;

    int64_t videoCacheBytes() const; // bytes; a cache may hold several gigabytes
    int videoCacheFrameCount() const;
    int audioBufferSamples() const;
    double cacheStartTime() const;
    double cacheEndTime() const;
    // The memory the loaded media holds, in and beside the cache; all zero
    // without media.
    EngineMemory memoryUsage() const;

    // Flip and rotation as last set (for the window's menus and tests).
    bool flipHorizontal() const { return m_flipHorizontal; }
    bool flipVertical() const { return m_flipVertical; }
    int rotation() const { return m_rotation; }

    // The current source, for the engine's own tests and statistics; null when
    // nothing is loaded. Owned by this manager.
    MediaSource* currentSource() const { return m_mediaSource.get(); }

    // Whether setMedia would accept the file and the reader could open it: the
    // checks of setMedia, then the container and a decoder opened and closed
    // again on the calling thread. The loaded media is not touched. On failure
    // `reason` gets the message setMedia or the reader would report. Lets a
    // caller keep the current clip when the next one cannot be played.
    // `options` say how an image file opens (as its sequence, or alone).
    static bool canOpen(const QString& filename, QString* reason = nullptr,
                        const MediaOpenOptions& options = MediaOpenOptions());

    // The image sequence loaded (frames 1..N of the clip are its files from
    // the first number to the last); null for a movie or without media. Kept
    // alive by the pointer after an unload.
    std::shared_ptr<const ImageSequence> imageSequence() const;
    // The colour conversion of the sequence loaded (AsStored for a movie).
    SequenceColour sequenceColour() const;
    // File numbers of the sequence found unreadable so far (shown as "Cannot
    // read frame"), and of images of another size than the first (scaled
    // into it), ascending; empty for a movie. Missing numbers are known from
    // the start: imageSequence()->missingNumbers().
    QVector<int64_t> unreadableFileNumbers() const;
    QVector<int64_t> resizedFileNumbers() const;

    // The sound file (WAV, FLAC, AIFF or MP3) that plays in place of the
    // media's own audio from the next setMedia on, empty for none; its time 0
    // is frame 1 plus `offsetFrames`. Returns false, with an error and
    // nothing changed, for a file that cannot be used. The loaded media is not
    // touched: load it again to hear the sound.
    bool setSound(const QString& filename, int offsetFrames);
    QString soundFilename() const { return m_soundFilename; }
    int soundOffsetFrames() const { return m_soundOffsetFrames; }
    // Whether the loaded media plays the attached sound file.
    bool playsSoundFile() const;

public slots:
    // Returns false (with an error) for a missing file or an unaccepted suffix.
    // A file given while another is loaded is opened once that one is released.
    // An image file opens as its numbered sequence at `options`' frame rate
    // (or alone, with `options.singleImage`); movies ignore `options`.
    bool setMedia(QString filename, int64_t cacheSize, float trailingCachePct,
                  const MediaOpenOptions& options = MediaOpenOptions());
    void stop();
    // duration <= 0: play without a stop time.
    void play(double duration);
    void play() { play(-1.0); }
    void pause();

signals:
    void error(PlaybackManager::Error err, const QString& errorStr);
    void stateChanged(PlaybackManager::State state);
    void statusChanged(PlaybackManager::Status status);
    void mediaSourceChanged(MediaSource* mediaSrc);
    void mediaSourceLoaded(MediaSource* mediaSrc);
    void unloadAudioVideo();
    void unloadMedia();
    void seekRequested();
    // Emitted at the end of every clock update with the time it started from.
    void playbackTimeChanged(double playbackTime);
    // The decoders noted a new unreadable or resized file of the sequence
    // loaded (see unreadableFileNumbers, resizedFileNumbers).
    void sequenceFilesNoted();
    // The play direction changed (1 forward, -1 backward).
    void directionChanged(int direction);

private slots:
    void onMediaStatusUpdate(MediaManager::Status status);
    void onAudioStatusUpdate(AudioManager::Status status);
    void onVideoStatusUpdate(VideoManager::Status status);
    void onMediaError(MediaManager::Error mediaError);
    void onAudioError(AudioManager::Error audioError);
    void onVideoError(VideoManager::Error videoError);

    void setPlaybackTime(double playbackTime);
    void updatePlaybackTime();
    void updateVideoFrame(bool refresh);
    void updateVideoFrame() { updateVideoFrame(false); }
    void clearVideoFrame();
    // While paused, converts the cached frame next to the one shown, in the
    // direction of the last step, so that stepping on costs a lookup only.
    void prepareNextFrame();

private:
    // updateVideoFrame for the frame at `time` (seconds).
    void showFrameAt(double time, bool refresh);
    void reportError(Error err, const QString& message);
    void setState(State newState);
    void setStatus(Status newStatus);
    void startLoading(const QString& filename, const MediaOpenOptions& options);
    void evaluateStatus();
    void evaluateLoading();
    void evaluateUnloading();
    void evaluateSeeking();
    void evaluateReady();
    void pauseClock();
    // Paused, brings the clock's own frame onto the screen: from the cache, or
    // once the decoder delivers it, or decoded afresh where the decoder passed
    // over it.
    void showExactFrame();
    // Whether the decoder has delivered all it will for the clock's time: its
    // frame is cached, or frames after it are (it was passed over), or there
    // is no picture to wait for.
    bool clockFrameDecoded() const;
    // Polls until the clock's frame is decoded (see onFrameWait).
    void awaitClockFrame();
    void onFrameWait();
    void requestSlice();
    bool audioVideoReady(bool acceptEndOfStream) const;
    bool cacheHoldsFrameAt(double time) const;
    double readDuration() const;

    Error m_lastError = NoError;
    State m_state = StoppedState;
    Status m_status = NoMedia;
    std::unique_ptr<MediaSource> m_mediaSource;
    QThread m_mediaThread;
    QThread m_audioThread;
    QThread m_videoThread;
    MediaManager m_mediaManager;
    AudioManager m_audioManager;
    VideoManager m_videoManager;
    MediaManager::Status m_mediaStatus = MediaManager::Unloaded;
    AudioManager::Status m_audioStatus = AudioManager::Unloaded;
    VideoManager::Status m_videoStatus = VideoManager::Unloaded;
    QTimer m_playbackTimer;
    // Runs prepareNextFrame once the event loop is idle after a frame was painted.
    QTimer m_nextFrameTimer;
    // While a reader seek's frame or a paused clock's frame is still being
    // decoded: the decoder reports no status for a frame that arrives just
    // behind the clock, so the cache is looked at until it holds it.
    QTimer m_frameWaitTimer;
    QElapsedTimer m_frameWaitStart;
    SoftwareViewer* m_viewer = nullptr;
    int64_t m_cacheSize = 0;
    float m_trailingCachePct = 0.7f;
    int32_t m_lastFrameNumber = -1;
    uint64_t m_shownFrameSerial = 0;  // of the cached frame last shown unflipped, 0 for none
    int m_stepDirection = 1;          // 1 after a step forward, -1 after one back
    bool m_newFrameUnpainted = false; // a new frame was handed to the viewer since its last paint
    uint64_t m_framesPainted = 0;
    // Counts updatePlaybackTime calls, so that one can tell whether another
    // ran inside it (from a handler of its own signals).
    uint64_t m_timeUpdates = 0;
    double m_pendingSeekTime = -1.0;
    bool m_readerSought = false; // the reader has done the last seek asked of it
    QString m_pendingFilename;
    MediaOpenOptions m_pendingOptions; // of m_pendingFilename
    double m_sliceDuration = 0.0;
    int m_volume = 100;
    QString m_soundFilename;
    int m_soundOffsetFrames = 0;
    bool m_soundAtAllSpeeds = false;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    int m_rotation = 0;
    int m_direction = 1;
    double m_playEndTime = std::numeric_limits<double>::infinity();    // seconds
    double m_playStartTime = -std::numeric_limits<double>::infinity(); // seconds
    DisplayImageConverter m_displayImages;

    // Which workers have taken the current source, so that an unload waits
    // for exactly those to let go of it before the source is deleted.
    bool m_readerTookSource = false;
    bool m_workersHaveSource = false; // mediaSourceLoaded was emitted
    bool m_audioTookSource = false;
    bool m_videoTookSource = false;
    bool m_unloadMediaRequested = false;
    bool m_inEndOfMedia = false;  // inside the nested clock update at the end
    double m_mediaDuration = 0.0; // seconds, read when the reader has opened the source
};

Q_DECLARE_METATYPE(PlaybackManager::State)
Q_DECLARE_METATYPE(PlaybackManager::Status)
Q_DECLARE_METATYPE(PlaybackManager::Error)
