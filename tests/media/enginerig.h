#pragma once

// Drives the media engine synchronously on the test thread: the reader, the
// decoders and the seek sequence as the playback workers run them, without
// their threads.

#include "audiodecoder.h"
#include "mediademuxer.h"
#include "mediasource.h"
#include "videodecoder.h"

#include <QImage>
#include <framecode.h>
#include <memory>

struct EngineRig
{
    // `sound`: a sound file attached in place of the media's own audio, its
    // time 0 at frame 1 plus `soundOffsetFrames`. videoThreads: the video
    // decoder's and scaler's threads, 0 for automatic.
    explicit EngineRig(const QString& path, int outputChannels = 2, const QString& sound = {},
                       int soundOffsetFrames = 0, int videoThreads = 0)
        : source(std::make_unique<MediaSource>(path)), demuxer(source.get())
    {
        source->outputChannels = outputChannels;
        source->soundFilename = sound;
        source->soundOffsetFrames = soundOffsetFrames;
        source->videoThreads = videoThreads;
        openResult = demuxer.open();
        if (openResult < 0)
            return;
        if (source->videoStreamIndex >= 0) {
            video = std::make_unique<VideoDecoder>(source.get());
            initResult = video->init();
            // The smallest cache budget holds every frame of the small clips,
            // so nothing is evicted and pushes never wait.
            source->videoFrames.setLimits(0, source->width * source->height * 3, 0.5f);
        }
        if (source->audioStreamIndex >= 0)
            audio = std::make_unique<AudioDecoder>(source.get());
    }
    ~EngineRig()
    {
        video.reset();
        audio.reset();
        demuxer.close();
    }

    // Reads and decodes until the video decoder has handled the end of the
    // stream (or, for audio only, the file is read), or until the cache holds a
    // frame at `untilTime` or later. Audio packets are decoded when
    // `decodeAudio` is set, else dropped. Returns the last read result.
    int run(bool decodeAudio = false, double untilTime = 1e9)
    {
        bool endOfFile = false;
        bool markersPut = false;
        int readResult = 0;
        for (int pass = 0; pass < 100000; ++pass) {
            if (!endOfFile) {
                readResult = demuxer.readPackets(20);
                endOfFile = readResult < 0;
            }
            if (endOfFile && !markersPut) {
                source->audioPackets.putEndOfStream();
                source->videoPackets.putEndOfStream();
                markersPut = true;
            }
            while (source->audioPackets.count() > 0) {
                if (decodeAudio && audio)
                    audio->decode();
                else {
                    AVPacket dropped{};
                    source->audioPackets.get(dropped);
                    av_packet_unref(&dropped);
                }
            }
            if (!video) {
                if (markersPut)
                    return readResult;
                continue;
            }
            while (source->videoPackets.count() > 0) {
                if (video->decode() == VideoDecoder::EndOfStream)
                    return readResult;
            }
            if (lastCachedTime() >= untilTime)
                return readResult;
        }
        return readResult;
    }

    // A seek requested as the playback manager does it, done as the reader does it.
    int seek(double time)
    {
        source->seekTime = time;
        source->seekRequested = true;
        return demuxer.seekAndFlush();
    }

    double lastCachedTime()
    {
        if (source->videoFrames.frameCount() == 0)
            return -1;
        return source->videoFrames.endTime();
    }

    // The frame number drawn in the cached picture shown at `time`, -1 for none.
    int numberAt(double time, double* pts = nullptr)
    {
        VideoFrameCache::Locker lock(source->videoFrames);
        DecodedVideoFrame* frame = source->videoFrames.frameAt(time);
        if (!frame)
            return -1;
        if (pts)
            *pts = frame->pts;
        return numberOf(*frame);
    }

    static int numberOf(const DecodedVideoFrame& frame)
    {
        const QImage image(frame.data, frame.width, frame.height, frame.bytesPerLine(),
                           QImage::Format_RGB888);
        return readFrameNumber(image);
    }

    std::unique_ptr<MediaSource> source;
    MediaDemuxer demuxer;
    std::unique_ptr<VideoDecoder> video;
    std::unique_ptr<AudioDecoder> audio;
    int openResult = 0;
    int initResult = -1;
};
