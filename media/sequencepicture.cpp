/*
 * Decodes one image file at a time and writes it as packed 8-bit RGB into a frame of fixed size,
 * or draws a placeholder there. open() must succeed before a picture can be decoded; after that
 * make() runs decode() and then convert(), which both work on the one m_decoded frame. Images
 * shown as stored go straight through the scaler, while log and linear ones pass a 65536-entry
 * table that holds the display curve. The scaler is kept between pictures, because the files of a
 * sequence mostly share one layout.
 */
#include "sequencepicture.h"

#include "sequenceplaceholder.h"
#include "videoframecache.h"

#include <logger/failurelog.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstring>
#include <thread>

namespace {

// The standard sRGB transfer of a linear value, 0..1.
double srgbEncoded(double linear)
{
    // Written as a negated comparison so that NaN also ends here. Negative values do occur:
    // logToLinear() gives them for codes below 95.
    if (!(linear > 0.0))
        return 0.0;
    if (linear >= 1.0)
        return 1.0;
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Film-scan log (Cineon and DPX printing density): 10-bit code values with
// reference black at 95 and reference white at 685, 0.002 density per code
// value and a negative gamma of 0.6. Reference white is linear 1.
double logToLinear(double code)
{
    // Subtracting this value, about 0.011, and dividing by the remaining range puts code 95 at
    // exactly 0 and code 685 at exactly 1. Codes above 685 come out over 1, which srgbEncoded()
    // clamps to white.
    static const double black = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
    const double linear = std::pow(10.0, (code - 685.0) * 0.002 / 0.6);
    return (linear - black) / (1.0 - black);
}

// Display bytes for each possible 16-bit sample, so that a pixel costs a lookup and not a pow().
// For example, linear[32768] stands for 0.5, which encodes to about 0.735 and is stored as 188.
struct TransferTables
{
    uint8_t linear[65536];
    uint8_t log[65536];
    TransferTables()
    {
        for (int v = 0; v < 65536; ++v) {
            const double x = v / 65535.0;
            linear[v] = uint8_t(std::lround(255.0 * srgbEncoded(x)));
            // The full 16-bit range spans the 10-bit codes 0 to 1023: index 43882 is code 685, so
            // it and all higher indexes give 255.
            log[v] = uint8_t(std::lround(255.0 * srgbEncoded(logToLinear(x * 1023.0))));
        }
    }
};

const TransferTables& tables()
{
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until the tables are filled.
    static const TransferTables built;
    return built;
}

// Linear float (any value, NaN too) to a 16-bit index of the tables.
inline int floatIndex(float value)
{
    // The negated test sends NaN to 0, and the test below sends infinity to 65535, so the cast to
    // int only sees values in range. 0.5 becomes 32768.
    if (!(value > 0.0f))
        return 0;
    return value < 1.0f ? int(value * 65535.0f + 0.5f) : 65535;
}

// The scaler takes the JPEG-range formats as the plain ones with the full
// range set, not under their deprecated names.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange)
{
    fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        fullRange = false;
        return format;
    }
}

} // namespace

SequencePicture::~SequencePicture() = default;

// Includes the row padding: 5 x 2 pixels need two rows of 16 bytes, 32 in all, not 30.
int SequencePicture::frameBytes(int width, int height)
{
    return bytesPerLine(width) * height;
}

uint8_t SequencePicture::linearToDisplay(uint16_t value)
{
    return tables().linear[value];
}

uint8_t SequencePicture::logToDisplay(uint16_t value)
{
    return tables().log[value];
}

bool SequencePicture::open(const AVCodecParameters* parameters, int width, int height,
                           SequenceColour colour, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec || width <= 0 || height <= 0)
        return false;
    // Both objects stay local until avcodec_open2() has succeeded, so a failed open leaves the
    // members as they were.
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    ffmpeg::FramePtr decoded(av_frame_alloc());
    if (!context || !decoded || avcodec_parameters_to_context(context.get(), parameters) < 0)
        return false;
    // One file at a time goes through each decoder, so frame threads would
    // only add delay; slice threads (EXR) shorten the one picture, which is
    // what a seek waits for.
    if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
        context->thread_type = FF_THREAD_SLICE;
        context->thread_count = std::max(1, threads);
    } else {
        context->thread_count = 1;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return false;
    m_codec = std::move(context);
    m_decoded = std::move(decoded);
    m_width = width;
    m_height = height;
    m_colour = colour;
    m_threads = std::max(1, threads);
    if (colour != SequenceColour::AsStored)
        tables(); // built once, before the first picture needs them
    return true;
}

// Leaves the picture in m_decoded on success. Whichever way it returns, the decoder must be ready
// for the next file, since each packet is a complete image with no relation to the one before.
bool SequencePicture::decode(const AVPacket& packet, const QString& path)
{
    AVCodecContext* codec = m_codec.get();
    int result = avcodec_send_packet(codec, &packet);
    if (result >= 0) {
        result = avcodec_receive_frame(codec, m_decoded.get());
        if (result == AVERROR(EAGAIN)) {
            // A decoder that holds the picture back gives it up when drained.
            avcodec_send_packet(codec, nullptr);
            result = avcodec_receive_frame(codec, m_decoded.get());
            // A drained decoder accepts no more packets until it is flushed, so without this the
            // next file would fail.
            avcodec_flush_buffers(codec);
        }
    }
    if (result < 0) {
        // Clears what the broken file left in the decoder, so that it cannot affect the next one.
        // Only the first failure of this object is logged; a long run of bad files would otherwise
        // give one entry each.
        avcodec_flush_buffers(codec);
        if (!m_failureReported)
            FailureLog::report(QStringLiteral("decode"), path, ffmpeg::errorText(result));
        m_failureReported = true;
        return false;
    }
    return true;
}

// Always leaves a full picture in `frame`. An empty packet skips decoding, and `missing` then
// chooses the placeholder text. A picture that decodes but cannot be converted also falls through
// to the placeholder, which paints over any rows already written.
SequencePicture::Outcome SequencePicture::make(const AVPacket& packet, bool missing,
                                               const QString& numberText, const QString& path,
                                               DecodedVideoFrame& frame)
{
    const int stride = bytesPerLine(m_width);
    if (packet.size > 0 && m_codec && decode(packet, path)) {
        // Read before the unref below, which resets the frame's width and height.
        const bool resized = m_decoded->width != m_width || m_decoded->height != m_height;
        const bool converted = convert(frame);
        av_frame_unref(m_decoded.get());
        if (converted)
            return resized ? Resized : Decoded;
    }
    if (missing) {
        SequencePlaceholder::draw(frame.data, m_width, m_height, stride,
                                  QStringLiteral("Missing frame %1").arg(numberText), QString());
        return Missing;
    }
    SequencePlaceholder::draw(frame.data, m_width, m_height, stride,
                              QStringLiteral("Cannot read frame"), numberText);
    return Unreadable;
}

// Returns a scaler from the layout of m_decoded to the output size, or null if none can be made.
// The last one is reused while the source size, source format and target format stay the same; a
// file of another size in the sequence makes a new one.
SwsContext* SequencePicture::scalerFor(AVPixelFormat target)
{
    const AVFrame* source = m_decoded.get();
    const AVPixelFormat format = AVPixelFormat(source->format);
    if (m_scaler && source->width == m_scalerWidth && source->height == m_scalerHeight &&
        format == m_scalerSource && target == m_scalerTarget)
        return m_scaler.get();
    bool fullRange = false;
    const AVPixelFormat plain = plainFormat(format, fullRange);
    m_scaler.reset(sws_getContext(source->width, source->height, plain, m_width, m_height, target,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
    // With the range left at its default, the scaler would take the samples as limited range and
    // stretch 16..235 to 0..255, crushing shadows and highlights. The other details are read first
    // and handed back unchanged.
    if (m_scaler && fullRange) {
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(m_scaler.get(), &inverse, &sourceRange, &table,
                                     &destinationRange, &brightness, &contrast, &saturation) >= 0)
            sws_setColorspaceDetails(m_scaler.get(), inverse, 1, table, destinationRange,
                                     brightness, contrast, saturation);
    }
    m_scalerWidth = source->width;
    m_scalerHeight = source->height;
    // The decoder's own format is remembered, not the plain one. YUVJ420P and YUV420P share a
    // plain format but need different ranges, so they must not share a scaler.
    m_scalerSource = format;
    m_scalerTarget = target;
    return m_scaler.get();
}

// Expects the picture in m_decoded and writes m_height rows of RGB. Returns false when no scaler
// can be made or it delivers fewer rows than asked.
bool SequencePicture::convert(DecodedVideoFrame& frame)
{
    const int stride = bytesPerLine(m_width);
    const AVFrame* source = m_decoded.get();
    if (m_colour == SequenceColour::AsStored) {
        SwsContext* scaler = scalerFor(AV_PIX_FMT_RGB24);
        if (!scaler)
            return false;
        uint8_t* target[4] = {frame.data, nullptr, nullptr, nullptr};
        int targetStride[4] = {stride, 0, 0, 0};
        if (sws_scale(scaler, source->data, source->linesize, 0, source->height, target,
                      targetStride) != m_height)
            return false;
    } else if (m_colour == SequenceColour::LinearToSrgb && source->width == m_width &&
               source->height == m_height && convertFloat(frame)) {
        // done without the 48-bit step
    } else {
        // Scaling happens at 16 bits per component because the curve is steep near black: one
        // 8-bit step of linear light, from 0 to 1, would jump from 0 to 13 on the display.
        SwsContext* scaler = scalerFor(AV_PIX_FMT_RGB48);
        if (!scaler)
            return false;
        m_wide.resize(size_t(m_width) * 3 * size_t(m_height));
        uint8_t* target[4] = {reinterpret_cast<uint8_t*>(m_wide.data()), nullptr, nullptr, nullptr};
        // In bytes, whereas m_wide counts 16-bit samples, hence the extra factor of 2.
        int targetStride[4] = {m_width * 3 * 2, 0, 0, 0};
        if (sws_scale(scaler, source->data, source->linesize, 0, source->height, target,
                      targetStride) != m_height)
            return false;
        const uint8_t* table =
            m_colour == SequenceColour::LogToSrgb ? tables().log : tables().linear;
        for (int y = 0; y < m_height; ++y) {
            const uint16_t* in = m_wide.data() + size_t(y) * m_width * 3;
            uint8_t* out = frame.data + int64_t(y) * stride;
            for (int i = 0; i < m_width * 3; ++i)
                out[i] = table[in[i]];
        }
    }
    // Rows 5 pixels wide hold 15 bytes in a stride of 16. The last byte is cleared on every path,
    // so the frame keeps no stale bytes.
    const int padding = stride - m_width * 3;
    if (padding > 0) {
        for (int y = 0; y < m_height; ++y)
            std::memset(frame.data + int64_t(y) * stride + m_width * 3, 0, size_t(padding));
    }
    return true;
}

// EXR's float planes (green, blue, red; alpha left out) straight through the
// transfer table: no intermediate picture for the largest images there are.
// The rows are shared out among the decoder's threads: a seek waits for
// this picture alone.
bool SequencePicture::convertFloat(DecodedVideoFrame& frame)
{
    // False means the pixel format is not one of these float layouts, and convert() then takes the
    // 48-bit route. Does no scaling, so the caller checks first that the sizes match.
    const AVFrame* source = m_decoded.get();
    const AVPixelFormat format = AVPixelFormat(source->format);
    const bool gray = format == AV_PIX_FMT_GRAYF32LE;
    if (!gray && format != AV_PIX_FMT_GBRPF32LE && format != AV_PIX_FMT_GBRAPF32LE)
        return false;
    const uint8_t* table = tables().linear;
    const int stride = bytesPerLine(m_width);
    // Each call writes only its own rows of `frame` and just reads the source and the table, so
    // the bands can run side by side without a lock.
    auto convertRows = [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            // linesize is in bytes, so the row offset is added before the cast to float.
            const float* g =
                reinterpret_cast<const float*>(source->data[0] + y * source->linesize[0]);
            uint8_t* out = frame.data + int64_t(y) * stride;
            if (gray) {
                for (int x = 0; x < m_width; ++x)
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = table[floatIndex(g[x])];
                continue;
            }
            const float* b =
                reinterpret_cast<const float*>(source->data[1] + y * source->linesize[1]);
            const float* r =
                reinterpret_cast<const float*>(source->data[2] + y * source->linesize[2]);
            for (int x = 0; x < m_width; ++x) {
                out[3 * x] = table[floatIndex(r[x])];
                out[3 * x + 1] = table[floatIndex(g[x])];
                out[3 * x + 2] = table[floatIndex(b[x])];
            }
        }
    };
    // Threads only pay for pictures of a few million pixels.
    const int bands = m_width * m_height >= 2000000 ? std::min(m_threads, 8) : 1;
    // With 4 threads, 1920 x 1080 gives four bands of 270 rows, while 1280 x 720 stays on the
    // calling thread. Each band ends where the next begins, by the same division, so a height that
    // does not divide evenly loses no row.
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; ++band)
        helpers.emplace_back(convertRows, m_height * band / bands, m_height * (band + 1) / bands);
    convertRows(0, m_height / bands);
    // The helpers use local variables by reference, and make() releases the source picture soon
    // after, so all must finish before this returns.
    for (std::thread& helper : helpers)
        helper.join();
    return true;
}
