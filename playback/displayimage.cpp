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
constexpr int64_t pixelsPerStripe = 500000;
constexpr int maxStripes = 4;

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
    const __m128i order =
        _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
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
    : m_stripes(std::clamp(QThread::idealThreadCount(), 1, maxStripes))
{
}

DisplayImageConverter::~DisplayImageConverter() = default; // the pool waits for its threads

void DisplayImageConverter::release()
{
    m_helpers.reset();
    m_kept = {};
    m_keptSize = QSize();
    m_shownKey = m_previousKey = 0;
    m_nextImage = 0;
}

int64_t DisplayImageConverter::keptBytes() const
{
    int64_t bytes = 0;
    for (const Kept& k : m_kept)
        bytes += k.image.sizeInBytes();
    return bytes;
}

bool DisplayImageConverter::usable(const uint8_t* pixels, int width, int height, int bytesPerLine)
{
    return pixels && width > 0 && height > 0 && bytesPerLine >= width * 3;
}

void DisplayImageConverter::useSize(const QSize& size)
{
    if (size == m_keptSize)
        return;
    // A new picture size (a new file): the images are made as they are first
    // needed, the first one for the first frame, the others preferably while
    // the event loop is idle (prepare), where touching fresh memory delays
    // nobody.
    m_kept = {};
    m_keptSize = size;
    m_shownKey = m_previousKey = 0;
    m_nextImage = 0;
}

int DisplayImageConverter::find(uint64_t key) const
{
    for (size_t i = 0; i < m_kept.size(); ++i) {
        if (key != 0 && m_kept[i].key == key)
            return int(i);
    }
    return -1;
}

int DisplayImageConverter::freeImage(uint64_t spared, bool make)
{
    // The one the viewer shows is still shared with its pixmap; the others
    // are free once the frames before them were replaced.
    for (size_t i = 0; i < m_kept.size(); ++i) {
        const size_t index = (size_t(m_nextImage) + i) % m_kept.size();
        Kept& k = m_kept[index];
        const bool free = k.image.isNull() ? make : k.image.isDetached();
        if (free && (spared == 0 || k.key != spared)) {
            m_nextImage = int((index + 1) % m_kept.size());
            if (k.image.isNull())
                k.image = QImage(m_keptSize, QImage::Format_RGB32);
            return int(index);
        }
    }
    return -1;
}

const QImage& DisplayImageConverter::write(Kept& k, uint64_t key, const uint8_t* pixels,
                                           int bytesPerLine)
{
    k.key = 0;
    if (!k.image.isNull()) { // null: out of memory
        convertInto(k.image, pixels, bytesPerLine);
        k.key = key;
    }
    return k.image;
}

QImage DisplayImageConverter::convert(uint64_t key, const uint8_t* pixels, int width, int height,
                                      int bytesPerLine)
{
    if (!usable(pixels, width, height, bytesPerLine))
        return QImage();
    useSize(QSize(width, height));
    int index = find(key);
    if (index < 0) {
        // While playing, or on a jump, the picture shown before is worth less
        // than not touching fresh memory on the way to the screen.
        index = freeImage(m_previousKey, false);
        if (index < 0)
            index = freeImage(0, false);
        if (index < 0)
            index = freeImage(0, true);
        if (index < 0) {
            // All held elsewhere: a new one takes a slot; whoever holds the
            // old one keeps it.
            index = m_nextImage;
            m_nextImage = (m_nextImage + 1) % int(m_kept.size());
            m_kept[size_t(index)].image = QImage(m_keptSize, QImage::Format_RGB32);
        }
        if (write(m_kept[size_t(index)], key, pixels, bytesPerLine).isNull())
            return QImage();
    }
    if (key != m_shownKey) {
        m_previousKey = m_shownKey;
        m_shownKey = key;
    }
    return m_kept[size_t(index)].image;
}

QImage DisplayImageConverter::prepare(uint64_t key, const uint8_t* pixels, int width, int height,
                                      int bytesPerLine)
{
    if (key == 0 || !usable(pixels, width, height, bytesPerLine))
        return QImage();
    useSize(QSize(width, height));
    const int found = find(key);
    if (found >= 0)
        return m_kept[size_t(found)].image;
    // In place of the picture shown before, if need be: the step it is
    // prepared for is the likelier one.
    const int index = freeImage(0, true);
    return index < 0 ? QImage() : write(m_kept[size_t(index)], key, pixels, bytesPerLine);
}

void DisplayImageConverter::convertInto(QImage& image, const uint8_t* pixels, int bytesPerLine)
{
    const int width = image.width();
    const int height = image.height();
    // bits() marks the image changed, so a pixmap made from it gets a new cache key.
    uint8_t* target = image.bits();
    const int targetStride = int(image.bytesPerLine());

    const int64_t pixelCount = int64_t(width) * height;
    const int parts =
        int(std::clamp<int64_t>(pixelCount / pixelsPerStripe, 1, std::min(m_stripes, height)));
    auto stripe = [&](int part) {
        return Stripe{pixels,
                      bytesPerLine,
                      target,
                      targetStride,
                      width,
                      int(int64_t(height) * part / parts),
                      int(int64_t(height) * (part + 1) / parts)};
    };
    if (parts > 1 && !m_helpers) {
        m_helpers = std::make_unique<QThreadPool>();
        m_helpers->setMaxThreadCount(m_stripes - 1);
    }
    QSemaphore done;
    for (int part = 1; part < parts; ++part) {
        const Stripe work = stripe(part);
        m_helpers->start([work, &done] {
            work.run();
            done.release();
        });
    }
    stripe(0).run();
    done.acquire(parts - 1);
}
