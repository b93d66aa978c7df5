// Where this fits: docs/architecture.md
#pragma once

#include <QObject>
#include <memory>

class PacketReader;
class MediaSource;

// The reader worker. Lives in the reader thread; opens the container of the
// announced source, keeps its two packet queues filled, performs the seeks
// requested through the source's seekRequested flag and releases the container
// on unload. The source is borrowed from the PlaybackManager; the demuxer is
// owned. All slots run in the reader thread (queued from the GUI thread).
class MediaManager : public QObject
{
    Q_OBJECT

public:
    enum Status
    {
        Unloaded = 1,  // no source (initial)
        Loading = 2,   // a source is being opened
        Loaded = 3,    // opened and the first 100 packets read
        Reading = 4,   // the read loop runs
        EndOfFile = 5, // end of the file reached, end-of-stream markers tried
        Seeked = 6,    // a seek was performed and the first 100 packets after it read
        Invalid = 7    // the source cannot be opened
    };
    Q_ENUM(Status)

    enum Error
    {
        NoError = 0,
        OpenError = 1, // the container cannot be opened or has no usable stream
        ReadError = 2, // reading failed other than at the end of the file
        SeekError = 3  // the seek call failed
    };
    Q_ENUM(Error)

    explicit MediaManager(QObject* parent = nullptr);
    ~MediaManager() override;

    Status currentStatus() const { return m_status; }

signals:
    void error(MediaManager::Error err);
    void statusChanged(MediaManager::Status status);

public slots:
    // Opens the source and stays in the read loop until the end of the file,
    // a seek request or an unload request (the source's flags).
    void load(MediaSource* mediaSrc);
    void read();
    void seek();
    void unload();

private:
    void setStatus(Status newStatus);
    void reportError(Error err);

    MediaSource* m_mediaSource = nullptr;
    std::unique_ptr<PacketReader> m_demuxer; // a MediaDemuxer, or a SequenceDemuxer
    Error m_lastError = NoError;
    Status m_status = Unloaded;
};

Q_DECLARE_METATYPE(MediaManager::Status)
Q_DECLARE_METATYPE(MediaManager::Error)
