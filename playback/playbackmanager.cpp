#include "playbackmanager.h"

#include "imagesequence.h"
#include "mediademuxer.h"
#include "mediasource.h"
#include "picturememory.h"
#include "sequencedemuxer.h"
#include "softwareviewer.h"
#include "soundfile.h"

#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QPixmap>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <malloc.h>

extern "C" {
#include <libavformat/avformat.h>
}

Q_DECLARE_METATYPE(MediaSource*)

namespace {
// The end of the media is shown as the frame just before it.
constexpr double endMargin = 0.0001;
// How often, and for how long at most, the cache is looked at for a frame the
// decoder is about to deliver (milliseconds). The bound is far beyond what a
// frame takes to decode on a busy machine; past it the frame is given up on.
constexpr int frameWaitInterval = 2;
constexpr int frameWaitLimit = 5000;

bool acceptedMovieSuffix(const QString& suffix)
{
    static const QStringList accepted = {"avi",  "flv",   "m4v", "mkv",  "mov", "mp4",
                                         "mpeg", "mpeg4", "mpg", "webm", "wmv"};
    return accepted.contains(suffix, Qt::CaseInsensitive);
}

bool acceptedSuffix(const QString& suffix)
{
    return acceptedMovieSuffix(suffix) || ImageSequence::isImageSuffix(suffix);
}

// An image file becomes the sequence it belongs to (or itself alone): the
// folder is listed here, once per open.
void prepareSource(MediaSource& source, const MediaOpenOptions& options)
{
    source.openOptions = options;
    if (ImageSequence::isImageSuffix(QFileInfo(source.filename).suffix()))
        source.sequence = std::make_shared<const ImageSequence>(
            ImageSequence::recognise(source.filename, options.singleImage));
}
} // namespace

namespace {

// The allocator hands out blocks above a threshold as pages of their own and
// gives them back when they are freed. By default the threshold rises to the
// size of each such block freed (up to 32 MB), so after the first few 4K
// packets or pictures freed, the next ones come from the heap, whose freed
// room stays resident: 60 MB more after a minute of 4K ProRes. A fixed
// threshold keeps every block of a MB or more apart.
void keepLargeBlocksApart()
{
#ifdef M_MMAP_THRESHOLD
    static const bool once = mallopt(M_MMAP_THRESHOLD, 1024 * 1024) != 0;
    Q_UNUSED(once);
#endif
}

} // namespace

PlaybackManager::PlaybackManager(QObject* parent) : QObject(parent)
{
    keepLargeBlocksApart();
    qRegisterMetaType<MediaSource*>("MediaSource*");
    qRegisterMetaType<PlaybackManager::State>("PlaybackManager::State");
    qRegisterMetaType<PlaybackManager::Status>("PlaybackManager::Status");
    qRegisterMetaType<PlaybackManager::Error>("PlaybackManager::Error");

    m_mediaStatus = m_mediaManager.currentStatus();
    m_audioStatus = m_audioManager.currentStatus();
    m_videoStatus = m_videoManager.currentStatus();

    connect(this, &PlaybackManager::mediaSourceChanged, &m_mediaManager, &MediaManager::load);
    connect(this, &PlaybackManager::seekRequested, &m_mediaManager, &MediaManager::seek);
    connect(this, &PlaybackManager::unloadMedia, &m_mediaManager, &MediaManager::unload);
    connect(&m_mediaManager, &MediaManager::error, this, &PlaybackManager::onMediaError);
    connect(&m_mediaManager, &MediaManager::statusChanged, this,
            &PlaybackManager::onMediaStatusUpdate);
    m_mediaManager.moveToThread(&m_mediaThread);
    m_mediaThread.start(QThread::InheritPriority);

    connect(this, &PlaybackManager::mediaSourceLoaded, &m_audioManager,
            &AudioManager::changeMediaSource);
    connect(this, &PlaybackManager::unloadAudioVideo, &m_audioManager, &AudioManager::stopDecoding);
    connect(&m_audioManager, &AudioManager::error, this, &PlaybackManager::onAudioError);
    connect(&m_audioManager, &AudioManager::statusChanged, this,
            &PlaybackManager::onAudioStatusUpdate);
    m_audioManager.moveToThread(&m_audioThread);
    m_audioThread.start(QThread::InheritPriority);

    connect(this, &PlaybackManager::mediaSourceLoaded, &m_videoManager,
            &VideoManager::changeMediaSource);
    connect(this, &PlaybackManager::unloadAudioVideo, &m_videoManager, &VideoManager::stopDecoding);
    connect(&m_videoManager, &VideoManager::error, this, &PlaybackManager::onVideoError);
    connect(&m_videoManager, &VideoManager::statusChanged, this,
            &PlaybackManager::onVideoStatusUpdate);
    m_videoManager.moveToThread(&m_videoThread);
    m_videoThread.start(QThread::InheritPriority);

    m_playbackTimer.setTimerType(Qt::PreciseTimer);
    m_playbackTimer.setInterval(1);
    connect(&m_playbackTimer, &QTimer::timeout, this, &PlaybackManager::updatePlaybackTime);
    m_nextFrameTimer.setSingleShot(true);
    m_nextFrameTimer.setInterval(0);
    connect(&m_nextFrameTimer, &QTimer::timeout, this, &PlaybackManager::prepareNextFrame);
    m_frameWaitTimer.setInterval(frameWaitInterval);
    connect(&m_frameWaitTimer, &QTimer::timeout, this, &PlaybackManager::onFrameWait);
}

PlaybackManager::~PlaybackManager()
{
    setStatus(UnknownStatus);
    m_playbackTimer.stop();
    if (m_mediaSource) {
        m_mediaSource->playing = false;
        m_mediaSource->abortRequested = true;
        m_mediaSource->audioPackets.clear();
        m_mediaSource->videoPackets.clear();
        m_mediaSource->audioFrames.clear();
        m_mediaSource->videoFrames.clear();
    }
    m_mediaThread.quit();
    m_audioThread.quit();
    m_videoThread.quit();
    for (int i = 0; i < 100 && (m_mediaThread.isRunning() || m_audioThread.isRunning() ||
                                m_videoThread.isRunning());
         ++i)
        QThread::msleep(1);
    // Every worker loop ends within milliseconds of abortRequested, but a
    // container still being opened may take longer; destroying a running
    // thread, or a source a worker still uses, would crash the program.
    m_mediaThread.wait();
    m_audioThread.wait();
    m_videoThread.wait();
    // The workers are destroyed next (before the source, declared earlier):
    // the reader closes the container, the audio worker its stream.
}

// ---------------------------------------------------------------- reporting

void PlaybackManager::reportError(Error err, const QString& message)
{
    m_lastError = err;
    emit error(m_lastError, message);
    m_lastError = NoError;
}

void PlaybackManager::setState(State newState)
{
    if (newState == m_state)
        return;
    m_state = newState;
    emit stateChanged(m_state);
}

void PlaybackManager::setStatus(Status newStatus)
{
    if (newStatus == m_status)
        return;
    m_status = newStatus;
    emit statusChanged(m_status);
}

// ---------------------------------------------------------------- lifecycle

bool PlaybackManager::canOpen(const QString& filename, QString* reason,
                              const MediaOpenOptions& options)
{
    const QFileInfo info(filename);
    QString why;
    if (!info.exists() || !info.isFile()) {
        why = tr("Invalid filename: %1").arg(filename);
    } else if (!acceptedSuffix(info.suffix())) {
        why = tr("Unsupported format: %1").arg(info.suffix());
    } else {
        MediaSource source(info.absoluteFilePath());
        prepareSource(source, options);
        std::unique_ptr<PacketReader> demuxer;
        if (source.sequence)
            demuxer = std::make_unique<SequenceDemuxer>(&source);
        else
            demuxer = std::make_unique<MediaDemuxer>(&source);
        const bool opened = demuxer->open() == 0;
        demuxer->close();
        if (opened)
            return true;
        why = tr("Failed to open media. Invalid file.");
    }
    if (reason)
        *reason = why;
    return false;
}

bool PlaybackManager::setMedia(QString filename, int64_t cacheSize, float trailingCachePct,
                               const MediaOpenOptions& options)
{
    const QFileInfo info(filename);
    if (!info.exists() || !info.isFile()) {
        if (m_state != StoppedState)
            stop();
        reportError(ResourceError, tr("Invalid filename: %1").arg(filename));
        return false;
    }
    if (!acceptedSuffix(info.suffix())) {
        if (m_state != StoppedState)
            stop();
        reportError(ResourceError, tr("Unsupported format: %1").arg(info.suffix()));
        return false;
    }

    m_cacheSize = cacheSize;
    m_trailingCachePct = trailingCachePct;

    if (m_state != StoppedState || m_status != NoMedia) {
        m_pendingFilename = filename;
        m_pendingOptions = options;
        // Invalid media is released here: nothing else would start its unload.
        if (m_state != StoppedState || m_status == InvalidMedia)
            stop();
        return true;
    }
    startLoading(filename, options);
    return true;
}

bool PlaybackManager::setSound(const QString& filename, int offsetFrames)
{
    if (filename.isEmpty()) {
        m_soundFilename.clear();
        m_soundOffsetFrames = 0;
        return true;
    }
    QString reason;
    if (!SoundFile::check(filename, &reason)) {
        reportError(ResourceError, reason);
        return false;
    }
    m_soundFilename = QFileInfo(filename).absoluteFilePath();
    m_soundOffsetFrames = offsetFrames;
    return true;
}

bool PlaybackManager::playsSoundFile() const
{
    // The reader writes the container while it opens and closes the source.
    const bool opened = m_status == LoadedMedia || m_status == ReadyMedia ||
                        m_status == SeekingMedia || m_status == EndOfMedia;
    return opened && m_mediaSource && m_mediaSource->soundFormatContext;
}

void PlaybackManager::startLoading(const QString& filename, const MediaOpenOptions& options)
{
    setStatus(LoadingMedia);
    m_mediaSource = std::make_unique<MediaSource>(filename);
    m_mediaSource->soundFilename = m_soundFilename;
    m_mediaSource->soundOffsetFrames = m_soundOffsetFrames;
    prepareSource(*m_mediaSource, options);
    // Noted on a decoding thread; the window hears of it on its own.
    m_mediaSource->sequenceNotes.setNotify([this] {
        QMetaObject::invokeMethod(
            this, [this] { emit sequenceFilesNoted(); }, Qt::QueuedConnection);
    });
    m_mediaSource->soundAtAllSpeeds = m_soundAtAllSpeeds;
    m_mediaSource->direction = m_direction;
    m_mediaSource->videoFrames.setBackward(m_direction < 0);
    m_mediaDuration = 0.0;
    m_playEndTime = std::numeric_limits<double>::infinity();
    m_playStartTime = -std::numeric_limits<double>::infinity();
    m_readerTookSource = false;
    m_workersHaveSource = false;
    m_audioTookSource = false;
    m_videoTookSource = false;
    m_unloadMediaRequested = false;
    m_pendingSeekTime = -1.0;
    m_pendingFilename.clear();
    emit mediaSourceChanged(m_mediaSource.get());
}

void PlaybackManager::stop()
{
    m_playbackTimer.stop();
    m_frameWaitTimer.stop();
    if (m_mediaSource && m_status != UnloadingMedia) {
        setStatus(UnloadingMedia);
        m_mediaSource->playing = false;
        m_mediaSource->abortRequested = true;
        emit unloadAudioVideo();
        m_lastFrameNumber = -1;
        m_shownFrameSerial = 0;
    }
    clearVideoFrame();
    setState(StoppedState);
    // When the audio and video workers never received the source (an open
    // failure, a stop while the reader loads) no report would come back to
    // finish the unload, so it is evaluated once here.
    if (m_status == UnloadingMedia)
        evaluateUnloading();
}

void PlaybackManager::onMediaStatusUpdate(MediaManager::Status status)
{
    m_mediaStatus = status;
    // The reader reports Unloaded in the middle of every load as well; only an
    // Unloaded that follows one of its later statuses means it let go of the source.
    if (status != MediaManager::Loading && status != MediaManager::Unloaded)
        m_readerTookSource = true;
    // Until the reader takes a seek asked for (the pending one issued in
    // evaluateSeeking), the Seeked it reported last belongs to the seek
    // before. Once it has sought, it reads on (and says so) while the frame
    // is still being decoded.
    if (status == MediaManager::Seeked && m_mediaSource && !m_mediaSource->seekRequested)
        m_readerSought = true;
    evaluateStatus();
}

void PlaybackManager::onAudioStatusUpdate(AudioManager::Status status)
{
    m_audioStatus = status;
    if (m_workersHaveSource && status != AudioManager::Unloaded)
        m_audioTookSource = true;
    evaluateStatus();
}

void PlaybackManager::onVideoStatusUpdate(VideoManager::Status status)
{
    m_videoStatus = status;
    if (m_workersHaveSource && status != VideoManager::Unloaded)
        m_videoTookSource = true;
    evaluateStatus();
}

void PlaybackManager::evaluateStatus()
{
    switch (m_status) {
    case LoadingMedia:
        evaluateLoading();
        break;
    case UnloadingMedia:
        evaluateUnloading();
        break;
    case SeekingMedia:
        evaluateSeeking();
        break;
    case ReadyMedia:
        evaluateReady();
        break;
    default:
        break;
    }
}

void PlaybackManager::evaluateLoading()
{
    if (!m_mediaSource)
        return;
    if (!m_workersHaveSource) {
        if (m_mediaStatus == MediaManager::Loaded && m_audioStatus == AudioManager::Unloaded &&
            m_videoStatus == VideoManager::Unloaded) {
            m_mediaSource->videoFrames.setLimits(
                m_cacheSize, m_mediaSource->width * m_mediaSource->height * 3, m_trailingCachePct);
            m_mediaSource->volume = m_volume / 100.0;
            m_mediaDuration = readDuration();
            m_workersHaveSource = true;
            emit mediaSourceLoaded(m_mediaSource.get());
        }
        return;
    }

    const bool noAudio = m_audioStatus == AudioManager::NoAudio;
    const bool streaming = m_audioStatus == AudioManager::Streaming;
    const bool noVideo = m_videoStatus == VideoManager::NoVideo;
    const bool buffered = m_videoStatus == VideoManager::Buffered;
    if ((noAudio && buffered) || (streaming && (noVideo || buffered))) {
        setStatus(LoadedMedia);
        if (m_state != PausedState) {
            pauseClock();
            setState(PausedState);
        }
        m_mediaSource->resetClock(0.0);
        updatePlaybackTime();
        // A handler of the ReadyMedia reported there may have gone on already,
        // with a seek through the reader or a stop: that status stands, or the
        // window would take the media as ready while the reader still seeks.
        if (m_status == LoadedMedia)
            setStatus(ReadyMedia);
    } else if (noAudio && noVideo) {
        reportError(FormatError, tr("No audio/video streams found."));
        setStatus(InvalidMedia);
    } else {
        return;
    }
    // A file asked for while this one was loading is opened now.
    if (!m_pendingFilename.isEmpty())
        stop();
}

void PlaybackManager::evaluateUnloading()
{
    // A worker that was given the source has let go of it once it reports
    // Unloaded after having reported anything else.
    const bool audioDone =
        !m_workersHaveSource || (m_audioTookSource && m_audioStatus == AudioManager::Unloaded);
    const bool videoDone =
        !m_workersHaveSource || (m_videoTookSource && m_videoStatus == VideoManager::Unloaded);
    if (!audioDone || !videoDone)
        return;

    if (m_readerTookSource && m_mediaStatus == MediaManager::Unloaded) {
        m_mediaSource.reset();
        m_displayImages.release();
        m_mediaStatus = MediaManager::Unloaded;
        m_audioStatus = AudioManager::Unloaded;
        m_videoStatus = VideoManager::Unloaded;
        m_workersHaveSource = false;
        m_readerTookSource = false;
        setStatus(NoMedia);
        setState(StoppedState);
        if (!m_pendingFilename.isEmpty())
            startLoading(m_pendingFilename, m_pendingOptions);
    } else if (!m_unloadMediaRequested) {
        m_unloadMediaRequested = true;
        emit unloadMedia();
    }
}

// ---------------------------------------------------------------- errors

void PlaybackManager::onMediaError(MediaManager::Error mediaError)
{
    if (mediaError == MediaManager::OpenError) {
        reportError(FormatError, tr("Failed to open media. Invalid file."));
        stop();
    } else {
        reportError(UnknownError, tr("Unknown media error."));
    }
}

void PlaybackManager::onVideoError(VideoManager::Error videoError)
{
    if (videoError == VideoManager::InitError)
        reportError(ResourceError, tr("Failed to initial video"));
    else
        reportError(UnknownError, tr("Unknown video error."));
}

void PlaybackManager::onAudioError(AudioManager::Error audioError)
{
    QString detail;
    if (m_mediaSource) {
        detail = QString::number(m_mediaSource->audioErrorCode.load());
        m_mediaSource->audioErrorCode = 0;
    }
    switch (audioError) {
    case AudioManager::InitError:
        reportError(ResourceError, tr("Failed to initial audio engine: %1").arg(detail));
        break;
    case AudioManager::NoDeviceError:
        reportError(ResourceError, tr("No audio devices found"));
        break;
    case AudioManager::OpenStreamError:
        reportError(ResourceError, tr("Failed to open audio stream: %1").arg(detail));
        break;
    case AudioManager::StartStreamError:
        reportError(ResourceError, tr("Failed to start audio stream: %1").arg(detail));
        break;
    case AudioManager::StopStreamError:
        reportError(ResourceError, tr("Failed to stop audio stream: %1").arg(detail));
        break;
    case AudioManager::CloseStreamError:
        reportError(ResourceError, tr("Failed to close audio stream: %1").arg(detail));
        break;
    case AudioManager::TerminateError:
        reportError(ResourceError, tr("Failed to cleanup audio engine: %1").arg(detail));
        break;
    case AudioManager::FormatError:
        reportError(ResourceError, tr("Unsupported audio format"));
        break;
    default:
        reportError(UnknownError, tr("Unknown audio error."));
        break;
    }
}

// ---------------------------------------------------------------- transport

void PlaybackManager::pauseClock()
{
    if (m_mediaSource)
        m_mediaSource->playing = false;
    m_playbackTimer.stop();
}

void PlaybackManager::play(double duration)
{
    if (m_state == PlayingState || m_status != ReadyMedia || !m_mediaSource)
        return;
    m_frameWaitTimer.stop();
    m_mediaSource->resetClock(m_mediaSource->clockTime(true));
    updatePlaybackTime();
    if (duration <= 0.0) {
        m_mediaSource->stopTime = MediaSource::noStopTime;
    } else {
        // A positive duration only stops at once when the clock is already at
        // or past it; no caller of this program passes one.
        const double now = m_mediaSource->clockTime(false);
        m_mediaSource->stopTime = now >= duration ? now : MediaSource::noStopTime;
    }
    m_mediaSource->playing = true;
    m_playbackTimer.start();
    setState(PlayingState);
}

void PlaybackManager::pause()
{
    if (m_state == PausedState || !m_mediaSource || m_status == UnloadingMedia)
        return;
    // The clock has been read since the last update (by the sound output,
    // by callers): one more update makes the title and the picture name the
    // frame it stopped on. A tick late past the range's end stops on the
    // end frame, which is the one on screen.
    const double now = m_mediaSource->clockTime(true);
    pauseClock();
    if (now >= m_playEndTime)
        m_mediaSource->resetClock(m_playEndTime - 0.5 * frameDuration());
    setState(PausedState);
    updatePlaybackTime();
    showExactFrame();
}

void PlaybackManager::showExactFrame()
{
    if (!m_mediaSource || m_state != PausedState || m_status == UnloadingMedia)
        return;
    const double now = m_mediaSource->clockTime(false);
    if (cacheHoldsFrameAt(now)) {
        updateVideoFrame(false);
    } else if (!clockFrameDecoded()) {
        // The decoder was a frame or so short of the clock: the picture on
        // screen is the one before until it delivers this one.
        awaitClockFrame();
    } else if (m_mediaSource->videoStreamIndex >= 0 && now < duration()) {
        // Playing faster than the decoder keeps up, the decoder passes over
        // pictures, and the cached range has gaps; the picture on screen may
        // then be an earlier one than the clock's. Paused, the frame shown
        // must be the one asked for: it is decoded afresh.
        seek(false, now, 0.0);
    }
}

bool PlaybackManager::clockFrameDecoded() const
{
    if (!m_mediaSource || m_mediaSource->videoStreamIndex < 0 ||
        m_videoStatus == VideoManager::NoVideo)
        return true;
    const double now = m_mediaSource->clockTime(false);
    // Past the end the clock is clamped to the last frame.
    if (now >= duration() || cacheHoldsFrameAt(now))
        return true;
    return m_mediaSource->videoFrames.frameCount() > 0 && now < cacheEndTime();
}

void PlaybackManager::awaitClockFrame()
{
    if (m_frameWaitTimer.isActive())
        return;
    m_frameWaitStart.start();
    m_frameWaitTimer.start();
}

void PlaybackManager::onFrameWait()
{
    if (!m_mediaSource || m_status == UnloadingMedia || m_state != PausedState) {
        m_frameWaitTimer.stop();
        return;
    }
    if (m_status == SeekingMedia) {
        evaluateSeeking();
        return;
    }
    const bool expired = m_frameWaitStart.hasExpired(frameWaitLimit);
    if (!clockFrameDecoded() && !expired) {
        // The latest frame decoded goes up meanwhile: a decoder far behind
        // (played faster than it decodes) fills a full cache on only as
        // the frame shown moves on.
        updateVideoFrame(false);
        return;
    }
    m_frameWaitTimer.stop();
    if (expired)
        seek(false, m_mediaSource->clockTime(false), 0.0);
    else
        showExactFrame();
}

void PlaybackManager::seek(bool forceSeek, double time, double sliceDuration)
{
    if (!m_mediaSource || m_state == StoppedState)
        return;
    if (m_state == PlayingState) {
        pauseClock();
        setState(PausedState);
    }
    m_frameWaitTimer.stop();
    const double t = std::max(time, 0.0);
    m_sliceDuration = sliceDuration;
    m_mediaSource->sliceForward = t >= m_mediaSource->clockTime(true);
    m_mediaSource->resetAudioRead = true;

    // Until the reader has taken a seek asked for before, the cache still
    // holds the old position's frames, which the reader is about to drop; and
    // when it has sought, it sets the clock to that seek's time. A frame found
    // there now would be replaced by the older request's, so this one waits
    // its turn as the pending seek instead.
    if (!forceSeek && !m_mediaSource->seekRequested && cacheHoldsFrameAt(t)) {
        m_mediaSource->resetClock(t);
        updatePlaybackTime();
        requestSlice();
        return;
    }
    if (!m_mediaSource->seekRequested) {
        m_pendingSeekTime = -1.0;
        m_mediaSource->seekTime = t;
        m_mediaSource->seekRequested = true;
        m_readerSought = false;
        setStatus(SeekingMedia);
        emit seekRequested();
    } else {
        m_pendingSeekTime = t;
    }
}

void PlaybackManager::requestSlice()
{
    int samples = static_cast<int>(m_mediaSource->sampleRate * m_sliceDuration);
    // The slice buffer holds a fixed number of values: a longer slice is cut.
    const int channels = std::max<int>(1, m_mediaSource->outputChannels);
    samples = std::max(0, std::min(samples, MediaSource::sliceBufferValues / channels));
    m_mediaSource->sliceSamples = samples;
    // A new slice plays the audio of its own position, not the rest of the last one.
    m_mediaSource->fillSlice = true;
    m_mediaSource->resetAudioRead = true;
    m_mediaSource->sliceRequested = true;
}

void PlaybackManager::evaluateSeeking()
{
    if (!m_readerSought || !m_mediaSource || m_mediaSource->seekRequested)
        return;
    if (m_pendingSeekTime >= 0.0) {
        m_mediaSource->seekTime = m_pendingSeekTime;
        m_pendingSeekTime = -1.0;
        m_mediaSource->seekRequested = true;
        m_readerSought = false;
        emit seekRequested();
    } else if (clockFrameDecoded() ||
               (m_frameWaitTimer.isActive() && m_frameWaitStart.hasExpired(frameWaitLimit))) {
        // The sought frame goes on the screen before the status that says
        // the media is ready, and its time to the window (which names the
        // frame) at once: no worker need report anything more.
        m_frameWaitTimer.stop();
        updateVideoFrame(false);
        setStatus(ReadyMedia);
        if (m_status == ReadyMedia) {
            if (audioVideoReady(true))
                evaluateReady();
            else
                updatePlaybackTime();
        }
    } else {
        awaitClockFrame();
    }
}

// A seek is served from the cache only when the cache holds the very frame
// asked for; any other picture found there (the one before a hole, the
// nearest of an emptied cache) would be shown under this frame's number.
bool PlaybackManager::cacheHoldsFrameAt(double time) const
{
    if (!m_mediaSource || m_mediaSource->videoStreamIndex < 0 ||
        m_videoStatus == VideoManager::NoVideo || m_mediaSource->frameRate <= 0.0)
        return false;
    if (time < cacheStartTime() || time > cacheEndTime())
        return false;
    return m_mediaSource->videoFrames.holdsFrame(
        int64_t(std::floor(time * m_mediaSource->frameRate)), m_mediaSource->frameRate);
}

bool PlaybackManager::audioVideoReady(bool acceptEndOfStream) const
{
    const bool videoReady = m_videoStatus == VideoManager::Buffered ||
                            (acceptEndOfStream && m_videoStatus == VideoManager::EndOfStream);
    if (m_audioStatus == AudioManager::NoAudio)
        return videoReady;
    if (m_audioStatus == AudioManager::Streaming)
        return videoReady || m_videoStatus == VideoManager::NoVideo;
    return false;
}

void PlaybackManager::evaluateReady()
{
    if (!m_mediaSource || !audioVideoReady(true))
        return;
    m_mediaSource->resetClock(m_mediaSource->clockTime(true));
    updatePlaybackTime();
    // Slices are for a paused picture; while playing they would be heard at
    // every buffering change.
    if (m_state != PlayingState)
        requestSlice();
}

// ---------------------------------------------------------------- clock and display

void PlaybackManager::setPlaybackTime(double playbackTime)
{
    if (!m_mediaSource)
        return;
    m_mediaSource->resetClock(playbackTime);
    updatePlaybackTime();
}

void PlaybackManager::updatePlaybackTime()
{
    if (!m_mediaSource)
        return;
    const uint64_t thisUpdate = ++m_timeUpdates;
    const double now = m_mediaSource->clockTime(true);
    const double end = duration();
    // Played backward, the clock passing 0 is the end of the media too.
    const bool pastStart = m_direction < 0 && now < 0.0;
    if ((now >= end || pastStart) && !m_inEndOfMedia) {
        setStatus(EndOfMedia);
        if (m_state != PausedState) {
            pauseClock();
            setState(PausedState);
        }
        m_mediaSource->resetClock(pastStart ? endMargin : end - endMargin);
        // The nested run shows the last frame at the clamped time; it must not
        // come back here even when the media is too short for the margin.
        m_inEndOfMedia = true;
        updatePlaybackTime();
        m_inEndOfMedia = false;
        if (!m_mediaSource)
            return;
        showExactFrame();
    } else {
        setStatus(ReadyMedia);
    }

    if (now >= m_mediaSource->stopTime) {
        m_mediaSource->stopTime = MediaSource::noStopTime;
        if (m_state != PausedState) {
            pauseClock();
            setState(PausedState);
            showExactFrame();
        }
    }
    // The picture is the one for the time announced, which the window turns
    // into the frame number of its title and timelines. Reading the running
    // clock once more here could pick the next frame whenever the thread is
    // held up between the two readings (waiting for the cache, say), and the
    // title would name another frame than the one on screen. But the status
    // and state signals above reach the window, which may seek or loop from
    // its handlers: the clock has then been reset and the nested update has
    // shown the new frame, which `now` must not replace.
    if (m_timeUpdates == thisUpdate)
        showFrameAt(m_state != PlayingState ? now
                    : m_direction < 0       ? std::max(now, m_playStartTime + 0.5 * frameDuration())
                                            : std::min(now, m_playEndTime - 0.5 * frameDuration()),
                    false);
    else
        updateVideoFrame(false);
    emit playbackTimeChanged(now);
}

void PlaybackManager::updateVideoFrame(bool refresh)
{
    if (m_mediaSource)
        showFrameAt(m_mediaSource->clockTime(true), refresh);
}

void PlaybackManager::showFrameAt(double time, bool refresh)
{
    // While unloading the display stays cleared.
    if (!m_viewer || !m_mediaSource || m_status == UnloadingMedia)
        return;
    VideoFrameCache::Locker lock(m_mediaSource->videoFrames);
    const DecodedVideoFrame* frame = m_mediaSource->videoFrames.frameAt(time);
    if (frame) {
        const int n = static_cast<int>((frame->pts + 0.001) * m_mediaSource->frameRate);
        if (n == m_lastFrameNumber && !refresh)
            return;
        if (m_flipHorizontal || m_flipVertical || m_rotation != 0) {
            // Laid over the cached pixels; every step below, and the pixmap, copies.
            QImage image(frame->data, frame->width, frame->height, frame->bytesPerLine(),
                         QImage::Format_RGB888);
            if (m_flipHorizontal || m_flipVertical)
                image = image.mirrored(m_flipHorizontal, m_flipVertical);
            if (m_rotation != 0)
                image = image.transformed(QTransform().rotate(m_rotation), Qt::FastTransformation);
            m_viewer->setPixmap(QPixmap::fromImage(image));
            // The kept images would be full-size pictures beside this one that
            // nothing shows while the picture is flipped or turned.
            if (m_displayImages.keptBytes() > 0)
                m_displayImages.release();
            m_shownFrameSerial = 0;
        } else {
            // The common case, and the one stepping waits for: converted once
            // into a kept 32-bit image that the pixmap shares (or prepared
            // already while the event loop was idle).
            m_viewer->setPixmap(QPixmap::fromImage(m_displayImages.convert(
                frame->serial, frame->data, frame->width, frame->height, frame->bytesPerLine())));
            m_shownFrameSerial = frame->serial;
            if (m_lastFrameNumber >= 0 && n != m_lastFrameNumber)
                m_stepDirection = n > m_lastFrameNumber ? 1 : -1;
        }
        m_viewer->update();
        if (n != m_lastFrameNumber)
            m_newFrameUnpainted = true;
        m_lastFrameNumber = n;
    } else if (m_videoStatus == VideoManager::EndOfStream) {
        m_viewer->setPixmap(QPixmap());
        m_shownFrameSerial = 0;
        // The next frame found is drawn again, even the one cleared here.
        m_lastFrameNumber = -1;
    } else if (refresh) {
        // The frame for this time is still being decoded, and the picture on
        // screen was made with the settings before: the frame is drawn when
        // it comes, even when it has the number of the picture shown.
        m_lastFrameNumber = -1;
    }
}

void PlaybackManager::prepareNextFrame()
{
    // Playing, the next frame shown is the clock's, not always the next one.
    if (!m_viewer || !m_mediaSource || m_status == UnloadingMedia || m_state == PlayingState ||
        m_shownFrameSerial == 0)
        return;
    VideoFrameCache::Locker lock(m_mediaSource->videoFrames);
    const DecodedVideoFrame* next =
        m_mediaSource->videoFrames.neighbourOf(m_shownFrameSerial, m_stepDirection);
    if (!next)
        return;
    const QImage image = m_displayImages.prepare(next->serial, next->data, next->width,
                                                 next->height, next->bytesPerLine());
    lock.unlock();
    // The viewer scales it too; the pixmap made when the step comes has the
    // same cache key, as long as nothing wrote the image meanwhile.
    if (!image.isNull())
        m_viewer->prepare(QPixmap::fromImage(image));
}

void PlaybackManager::clearVideoFrame()
{
    if (m_viewer)
        m_viewer->setPixmap(QPixmap());
}

// ---------------------------------------------------------------- setters

void PlaybackManager::setCacheLimits(int64_t cacheSize, float trailingCachePct)
{
    m_cacheSize = cacheSize;
    m_trailingCachePct = trailingCachePct;
    if (!m_mediaSource)
        return;
    m_mediaSource->videoFrames.setLimits(
        cacheSize, m_mediaSource->width * m_mediaSource->height * 3, trailingCachePct);
    // The emptied cache holds nothing to show: the reader refills it around
    // the current time, wherever that is (also at 0, right after a load).
    seek(true, m_mediaSource->clockTime(false), 0.0);
}

void PlaybackManager::setFlip(bool horizontal, bool vertical)
{
    m_flipHorizontal = horizontal;
    m_flipVertical = vertical;
    if (m_mediaSource)
        updateVideoFrame(true);
}

void PlaybackManager::setRotation(int degrees)
{
    m_rotation = degrees % 360; // the remainder keeps the sign: -450 gives -90
    if (m_mediaSource)
        updateVideoFrame(true);
}

int PlaybackManager::setVolume(int volume)
{
    const int v = std::max(volume, 0);
    if (v == m_volume)
        return v;
    m_volume = v;
    if (m_mediaSource)
        m_mediaSource->volume = v / 100.0;
    return v;
}

void PlaybackManager::setSoundAtAllSpeeds(bool enable)
{
    m_soundAtAllSpeeds = enable;
    if (m_mediaSource)
        m_mediaSource->soundAtAllSpeeds = enable;
}

void PlaybackManager::setSpeed(double speed)
{
    // The clock divides by the speed: a speed of 0 or less would break it.
    if (m_mediaSource && speed > 0.0)
        m_mediaSource->speed = speed;
}

void PlaybackManager::setDirection(int direction)
{
    const int d = direction < 0 ? -1 : 1;
    if (d == m_direction)
        return;
    m_direction = d;
    if (m_mediaSource) {
        MediaSource& source = *m_mediaSource;
        // The clock goes on from where it is, the other way.
        source.resetClock(source.clockTime(true));
        source.direction = d;
        source.videoFrames.setBackward(d < 0);
        source.resetAudioRead = true;
        // The newest frames were given up for the ones before the playhead:
        // the decoder's next pictures no longer follow the cache, which is
        // filled again from here.
        if (d > 0 && source.videoFrames.tailDetached() && m_status == ReadyMedia)
            seek(true, source.clockTime(false), 0.0);
    }
    emit directionChanged(d);
}

double PlaybackManager::speed() const
{
    return m_mediaSource ? m_mediaSource->speed.load() : 1.0;
}

void PlaybackManager::setViewer(SoftwareViewer* viewer)
{
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    // The next step's picture is prepared once the one shown is on the
    // screen, never in its way.
    if (viewer)
        connect(viewer, &SoftwareViewer::framePainted, this, [this] {
            if (m_newFrameUnpainted) {
                m_newFrameUnpainted = false;
                ++m_framesPainted;
            }
            if (m_shownFrameSerial != 0 && m_state != PlayingState)
                m_nextFrameTimer.start();
        });
}

// ---------------------------------------------------------------- getters

double PlaybackManager::currentTime() const
{
    return m_mediaSource ? m_mediaSource->clockTime(true) : 0.0;
}

double PlaybackManager::duration() const
{
    return m_mediaSource ? m_mediaDuration : 0.0;
}

// Read once, on the GUI thread, when the reader reports the container open:
// afterwards the reader may close the container at any moment (an unload), so
// the GUI thread never touches it again.
double PlaybackManager::readDuration() const
{
    if (m_mediaSource->videoStream && m_mediaSource->videoFrameCount > 0 &&
        m_mediaSource->frameRate > 0.0)
        return m_mediaSource->videoFrameCount / m_mediaSource->frameRate - endMargin;
    const AVFormatContext* format = m_mediaSource->formatContext.get();
    if (format && format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return (format->duration - 10) / 1000000.0;
    return 0.0;
}

double PlaybackManager::frameRate() const
{
    return m_mediaSource ? m_mediaSource->frameRate : 0.0;
}

double PlaybackManager::frameDuration() const
{
    return m_mediaSource ? 1.0 / m_mediaSource->frameRate : 0.0;
}

int PlaybackManager::videoWidth() const
{
    return m_mediaSource ? m_mediaSource->width : -1;
}

int PlaybackManager::videoHeight() const
{
    return m_mediaSource ? m_mediaSource->height : -1;
}

QString PlaybackManager::filename() const
{
    return m_mediaSource ? m_mediaSource->filename : QString();
}

std::shared_ptr<const ImageSequence> PlaybackManager::imageSequence() const
{
    return m_mediaSource ? m_mediaSource->sequence : nullptr;
}

SequenceColour PlaybackManager::sequenceColour() const
{
    return m_mediaSource ? m_mediaSource->sequenceColour : SequenceColour::AsStored;
}

QVector<int64_t> PlaybackManager::unreadableFileNumbers() const
{
    return m_mediaSource ? m_mediaSource->sequenceNotes.unreadable() : QVector<int64_t>();
}

QVector<int64_t> PlaybackManager::resizedFileNumbers() const
{
    return m_mediaSource ? m_mediaSource->sequenceNotes.resized() : QVector<int64_t>();
}

int64_t PlaybackManager::videoCacheBytes() const
{
    return m_mediaSource ? m_mediaSource->videoFrames.totalBytes() : 0;
}

int PlaybackManager::videoCacheFrameCount() const
{
    return m_mediaSource ? m_mediaSource->videoFrames.frameCount() : 0;
}

int PlaybackManager::audioBufferSamples() const
{
    return m_mediaSource ? m_mediaSource->audioFrames.totalSamples() : 0;
}

EngineMemory PlaybackManager::memoryUsage() const
{
    EngineMemory memory;
    if (!m_mediaSource)
        return memory;
    MediaSource& source = *m_mediaSource;
    memory.cacheSetting = m_cacheSize;
    memory.cacheHeld = source.videoFrames.totalBytes();
    memory.cachedFrames = source.videoFrames.frameCount();
    memory.cacheCapacity = source.videoFrames.capacity();
    memory.cacheRetained = source.videoFrames.retainedBytes();
    // As the limits were set: frames of width x height x 3 bytes.
    if (source.width > 0 && source.height > 0)
        memory.cacheLimit = int64_t(memory.cacheCapacity) * source.width * source.height * 3;
    for (const auto& pictures : {source.videoPictureMemory, source.probePictureMemory})
        if (pictures)
            memory.decoders += pictures->peakBytes();
    memory.display = m_displayImages.keptBytes();
    if (m_viewer) {
        memory.display += m_viewer->scaledBytes();
        // A flipped or turned picture is the viewer's own, not a kept image.
        const QPixmap& shown = m_viewer->pixmap();
        if (m_shownFrameSerial == 0 && !shown.isNull())
            memory.display += int64_t(shown.width()) * shown.height() * shown.depth() / 8;
    }
    memory.packetQueues = source.audioPackets.bytes() + source.videoPackets.bytes();
    memory.audio = int64_t(source.audioFrames.totalSamples()) * int64_t(sizeof(int16_t)) +
                   MediaSource::sliceBufferBytes;
    return memory;
}

double PlaybackManager::cacheStartTime() const
{
    return m_mediaSource ? m_mediaSource->videoFrames.startTime() : 0.0;
}

double PlaybackManager::cacheEndTime() const
{
    return m_mediaSource ? m_mediaSource->videoFrames.endTime() : 0.0;
}
