#include "displayimage.h"

#include <QSemaphore>
#include <QThread>
#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVELLA_HAVE_SSSE3_PATH 1
#endif

namespace {

// Below this many pixels one thread converts the frame faster than handing
// stripes to helpers and waiting for them.
constexpr int64_t PixelsPerStripe = 500000;
constexpr int MaxStripes = 4;

// One row: red, green, blue bytes in; 0xffRRGGBB words out.
void convertRowPortable(const uint8_t* source, uint32_t* target, int width)
{
    for (int x = 0; x < width; ++x, source += 3)
        target[x] = 0xff000000u | uint32_t(source[0]) << 16 | uint32_t(source[1]) << 8 | source[2];
}

#ifdef TAVELLA_HAVE_SSSE3_PATH
// Sixteen pixels per round: three 16-byte loads, one byte shuffle per four
// pixels. The last pixels of the row go through the portable loop, so no load
// reaches past the row's own 3 x width bytes.
__attribute__((target("ssse3"))) void convertRowSsse3(const uint8_t* source, uint32_t* target,
                                                       int width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 16 <= width; x += 16, source += 48, target += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        const __m128i p0 = _mm_shuffle_epi8(a, order);
        const __m128i p1 = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order);
        const __m128i p2 = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order);
        const __m128i p3 = _mm_shuffle_epi8(_mm_srli_si128(c, 4), order);
        auto* out = reinterpret_cast<__m128i*>(target);
        _mm_storeu_si128(out, _mm_or_si128(p0, opaque));
        _mm_storeu_si128(out + 1, _mm_or_si128(p1, opaque));
        _mm_storeu_si128(out + 2, _mm_or_si128(p2, opaque));
        _mm_storeu_si128(out + 3, _mm_or_si128(p3, opaque));
    }
    convertRowPortable(source, target, width - x);
}
#endif

using RowConverter = void (*)(const uint8_t*, uint32_t*, int);

RowConverter rowConverter()
{
#ifdef TAVELLA_HAVE_SSSE3_PATH
    if (__builtin_cpu_supports("ssse3"))
        return convertRowSsse3;
#endif
    return convertRowPortable;
}

struct Stripe
{
    const uint8_t* pixels;
    int sourceStride;
    uint8_t* target;
    int targetStride;
    int width;
    int firstRow;
    int endRow;

    void run() const
    {
        static const RowConverter convertRow = rowConverter();
        for (int row = firstRow; row < endRow; ++row)
            convertRow(pixels + int64_t(row) * sourceStride,
                       reinterpret_cast<uint32_t*>(target + int64_t(row) * targetStride), width);
    }
};

} // namespace

DisplayImageConverter::DisplayImageConverter()
    : stripes(std::clamp(QThread::idealThreadCount(), 1, MaxStripes))
{
}

DisplayImageConverter::~DisplayImageConverter() = default; // the pool waits for its threads

void DisplayImageConverter::release()
{
    helpers.reset();
    images = {};
    nextImage = 0;
}

QImage& DisplayImageConverter::imageFor(int width, int height)
{
    const QSize size(width, height);
    if (images[0].size() != size && images[1].size() != size) {
        // A new picture size (a new file): both images are made now and the
        // second one is touched, so that the first steps after the first
        // frame do not wait for fresh memory to be mapped in.
        for (QImage& image : images)
            image = QImage(size, QImage::Format_RGB32);
        images[1].fill(Qt::black);
        nextImage = 0;
    }
    // Both images have the size now. The one the viewer shows is still shared
    // with its pixmap; the other is free again once the frame before it was
    // replaced.
    for (int i = 0; i < int(images.size()); ++i) {
        QImage& image = images[size_t((nextImage + i) % int(images.size()))];
        if (image.isDetached()) {
            nextImage = (nextImage + i + 1) % int(images.size());
            return image;
        }
    }
    // Both held elsewhere: a new one takes the slot; whoever holds the old
    // one keeps it.
    QImage& image = images[size_t(nextImage)];
    nextImage = (nextImage + 1) % int(images.size());
    image = QImage(size, QImage::Format_RGB32);
    return image;
}

QImage DisplayImageConverter::convert(const uint8_t* pixels, int width, int height,
                                      int bytesPerLine)
{
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine < width * 3)
        return QImage();
    QImage& image = imageFor(width, height);
    if (image.isNull())
        return QImage(); // out of memory
    // bits() marks the image changed, so a pixmap made from it gets a new cache key.
    uint8_t* target = image.bits();
    const int targetStride = int(image.bytesPerLine());

    const int64_t pixelCount = int64_t(width) * height;
    const int parts =
        int(std::clamp<int64_t>(pixelCount / PixelsPerStripe, 1, std::min(stripes, height)));
    auto stripe = [&](int part) {
        return Stripe{pixels,
                      bytesPerLine,
                      target,
                      targetStride,
                      width,
                      int(int64_t(height) * part / parts),
                      int(int64_t(height) * (part + 1) / parts)};
    };
    if (parts > 1 && !helpers) {
        helpers = std::make_unique<QThreadPool>();
        helpers->setMaxThreadCount(stripes - 1);
    }
    QSemaphore done;
    for (int part = 1; part < parts; ++part) {
        const Stripe work = stripe(part);
        helpers->start([work, &done] {
            work.run();
            done.release();
        });
    }
    stripe(0).run();
    done.acquire(parts - 1);
    return image;
}
