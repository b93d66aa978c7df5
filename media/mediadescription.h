// Where this fits: docs/architecture.md
#pragma once

#include <QString>
#include <QtGlobal>

class MediaSource;

// What a reviewer checks about a file before a review: the container, the
// chosen video and audio streams as stored, the file's size and bit rate.
// Read once from an opened source; plain values, safe to copy anywhere.
struct MediaDescription
{
    QString container;     // the container format's long name
    qint64 fileBytes = -1; // -1 when the file cannot be read
    qint64 bitRate = 0;    // bits per second over the whole file, 0 when unknown

    bool hasVideo = false;
    QString videoCodec;      // short codec name, e.g. "h264"
    QString videoProfile;    // e.g. "High"; empty when the codec has none
    QString pixelFormat;     // e.g. "yuv420p"
    int bitDepth = 0;        // bits per component of the first plane
    QString colourPrimaries; // e.g. "bt709"; empty when the file does not say
    QString colourTransfer;
    QString colourRange;   // "limited" or "full"; empty when the file does not say
    int rateNumerator = 0; // the frame rate the player uses, as stored
    int rateDenominator = 0;
    bool variableRate = false;    // the container's timing does not follow one rate
    qint64 storedFrameCount = -1; // frames the container counts, -1 when it keeps no count

    bool hasAudio = false;
    QString audioCodec;
    QString audioProfile;
    int sampleRate = 0; // Hz
    int channels = 0;
    QString channelLayout; // e.g. "stereo", "5.1(side)"
};

// Reads the description of a source that the reader has opened (Loaded):
// only stream parameters that stay unchanged while the workers read and decode.
MediaDescription describeMedia(const MediaSource& source);
