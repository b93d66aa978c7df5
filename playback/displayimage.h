// Where this fits: docs/architecture.md
#pragma once

#include <QImage>
#include <QThreadPool>
#include <array>
#include <cstdint>
#include <memory>

// Turns a cached frame (24-bit RGB rows) into a QImage::Format_RGB32 image,
// the format a pixmap takes over without converting it again. The result is
// exactly what QImage::convertToFormat(Format_RGB32) gives for the RGB888
// image laid over the same pixels.
//
// Three things make this cheaper than letting QPixmap::fromImage convert: the
// result goes into one of two kept images instead of a fresh allocation of
// several megabytes for every frame (whose page faults, now and then, cost
// more than the conversion itself); a large frame is converted in stripes by
// a few helper threads while the caller does the first stripe; and a step to
// a picture kept already costs nothing. Two images are kept, no more: a 4K
// picture takes 33 MB in this format. One holds the picture shown; the other
// the one prepared while the event loop was idle (the next step's), else the
// one shown before (a step back after a step on). The caller keeps whatever
// it needs locked until a call returns; the helpers only read the pixels
// meanwhile. GUI thread only.
class DisplayImageConverter
{
public:
    DisplayImageConverter();
    ~DisplayImageConverter();
    DisplayImageConverter(const DisplayImageConverter&) = delete;
    DisplayImageConverter& operator=(const DisplayImageConverter&) = delete;

    // `bytesPerLine` is the source's row length (at least width x 3); `key`
    // names the source picture (0 for none). An image handed out earlier is
    // written again only once nobody else holds it; a pixmap made from it
    // stays as it was. When the picture with `key` was prepared, its image is
    // returned at once and `pixels` are not read.
    QImage convert(uint64_t key, const uint8_t* pixels, int width, int height, int bytesPerLine);
    // Converts ahead of time the picture likely to be asked for next (the
    // next step's), into a kept image that nobody else holds, and returns it
    // (also when it was prepared already); null when no image is free.
    QImage prepare(uint64_t key, const uint8_t* pixels, int width, int height, int bytesPerLine);
    // Gives up the kept images and the helper threads (until the next
    // convert), for when no media is loaded.
    void release();
    // Bytes of the images kept now, for the memory figures.
    int64_t keptBytes() const;

private:
    struct Kept
    {
        QImage image;
        uint64_t key = 0; // of the picture it holds, 0 for none
    };
    static bool usable(const uint8_t* pixels, int width, int height, int bytesPerLine);
    // Forgets the images when the picture size changes.
    void useSize(const QSize& size);
    // The kept image holding `key`, -1 for none.
    int find(uint64_t key) const;
    // A kept image nobody else holds, other than the one with `spared`
    // (0 spares nothing); a slot without an image gets one made only with
    // `make`. -1 when there is none.
    int freeImage(uint64_t spared, bool make);
    // Converts into `k` and names it `key`; a null image (out of memory)
    // stays null and unnamed.
    const QImage& write(Kept& k, uint64_t key, const uint8_t* pixels, int bytesPerLine);
    void convertInto(QImage& image, const uint8_t* pixels, int bytesPerLine);

    std::array<Kept, 2> m_kept;
    QSize m_keptSize;           // of the pictures the images are for
    uint64_t m_shownKey = 0;    // the last picture convert() handed out
    uint64_t m_previousKey = 0; // the one it handed out before that
    int m_nextImage = 0;
    int m_stripes = 1;
    std::unique_ptr<QThreadPool> m_helpers; // made on first use
};
