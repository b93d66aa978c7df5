// Where this fits: docs/architecture.md
#pragma once

#include <QObject>
#include <memory>

class MediaSource;
class PictureDecoder;
class BackwardDecoder;

// The video worker. Lives in the video thread; owns the VideoDecoder of the
// current source and decodes its video packets into the frame cache for as
// long as the media stays loaded, reporting whether the cached range reaches
// the playback time. The source is borrowed. Slots run in the video thread.
class VideoManager : public QObject
{
    Q_OBJECT

public:
    enum Status
    {
        Unloaded = 0,   // no source (initial)
        NoVideo = 1,    // the source has no video stream
        Buffering = 2,  // the cached range ends before the playback time
        Buffered = 3,   // the cached range reaches the playback time
        EndOfStream = 4 // the decoder handled the end-of-stream marker (reported once)
    };
    Q_ENUM(Status)

    enum Error
    {
        NoError = 0,
        InitError = 1 // the decoder failed to initialise
    };
    Q_ENUM(Error)

    explicit VideoManager(QObject* parent = nullptr);
    ~VideoManager() override;

    Status currentStatus() const { return m_status; }

signals:
    void error(VideoManager::Error err);
    void statusChanged(VideoManager::Status status);

public slots:
    // Creates the decoder, prefills the cache and stays in the decoding loop
    // until the source's abortRequested is set.
    void changeMediaSource(MediaSource* mediaSrc);
    void startDecoding();
    void stopDecoding();

private:
    void setStatus(Status newStatus);
    // Playing backward: decodes the frames before the oldest cached one when
    // enough room has come free or the playhead nears them. True when it did.
    bool fillBackward();

    MediaSource* m_mediaSource = nullptr;
    std::unique_ptr<PictureDecoder> m_decoder;          // a VideoDecoder, or a SequenceDecoder
    std::unique_ptr<BackwardDecoder> m_backwardDecoder; // made on the first backward fill
    bool m_backwardUnavailable = false;                 // the file could not be opened for it
    double m_fruitlessBefore = -1.0; // the oldest frame's time when a fill gave nothing
    Error m_lastError = NoError;
    Status m_status = Unloaded;
};

Q_DECLARE_METATYPE(VideoManager::Status)
Q_DECLARE_METATYPE(VideoManager::Error)
