// Where this fits: docs/architecture.md
#pragma once

#include "ffmpegptr.h"
#include "sequencenotes.h"

#include <QString>
#include <cstdint>
#include <vector>

class DecodedVideoFrame;

// Turns the file of one frame of an image sequence into a cached picture:
// decodes it with a decoder of its own, scales it into the sequence's size
// (the first image's), converts its colours for display (sRGB for log DPX
// and linear EXR, as stored otherwise) into 24-bit RGB with rows padded to
// 4 bytes, or draws the placeholder of a missing or unreadable file. One per
// decoding thread; not shared.
class SequencePicture
{
public:
    // What became of a frame.
    enum Outcome
    {
        Decoded,    // the image, in the output size
        Resized,    // the image, of another size, scaled into the output size
        Unreadable, // the file did not decode: "Cannot read frame"
        Missing     // no file: "Missing frame <number>"
    };

    SequencePicture() = default;
    ~SequencePicture();
    SequencePicture(const SequencePicture&) = delete;
    SequencePicture& operator=(const SequencePicture&) = delete;

    // Opens a decoder for `parameters` (the first image's stream). `width` x
    // `height` is the size of every picture made; `threads` the decoder's
    // slice threads where the codec has them. False when no decoder opens.
    bool open(const AVCodecParameters* parameters, int width, int height, SequenceColour colour,
              int threads);
    // Fills `frame` (of frameBytes(width, height) bytes, width x height) from
    // `packet`: a file's bytes, or an empty packet for a frame without a
    // readable file (`missing`: no file at all). `numberText` is the file
    // number as the names write it, for the placeholder; `path` the file's,
    // for the failure log.
    Outcome make(const AVPacket& packet, bool missing, const QString& numberText,
                 const QString& path, DecodedVideoFrame& frame);

    // Bytes of one picture of `width` x `height`: rows of width x 3 bytes
    // padded to a multiple of 4.
    static int frameBytes(int width, int height);
    static int bytesPerLine(int width) { return (width * 3 + 3) / 4 * 4; }

    // The display value (0..255) of a 16-bit sample of either encoding.
    static uint8_t linearToDisplay(uint16_t value);
    static uint8_t logToDisplay(uint16_t value);

private:
    bool decode(const AVPacket& packet, const QString& path);
    bool convert(DecodedVideoFrame& frame);
    bool convertFloat(DecodedVideoFrame& frame);
    SwsContext* scalerFor(AVPixelFormat destination);

    ffmpeg::CodecContextPtr m_codec;
    ffmpeg::FramePtr m_decoded;
    ffmpeg::ScalerPtr m_scaler;
    int m_scalerWidth = 0; // the source layout and target `m_scaler` was made for
    int m_scalerHeight = 0;
    AVPixelFormat m_scalerSource = AV_PIX_FMT_NONE;
    AVPixelFormat m_scalerTarget = AV_PIX_FMT_NONE;
    std::vector<uint16_t> m_wide; // 48-bit RGB at the output size, before the transfer
    int m_width = 0;
    int m_height = 0;
    SequenceColour m_colour = SequenceColour::AsStored;
    int m_threads = 1; // the decoder's slice threads, also used for the float conversion
    bool m_failureReported = false;
};
