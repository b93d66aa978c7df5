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
// Two things make this cheaper than letting QPixmap::fromImage convert: the
// result goes into one of two kept images instead of a fresh allocation of
// several megabytes for every frame (whose page faults, now and then, cost
// more than the conversion itself), and a large frame is converted in stripes
// by a few helper threads while the caller does the first stripe. The caller
// keeps whatever it needs locked until this returns; the helpers only read the
// pixels meanwhile. GUI thread only.
class DisplayImageConverter
{
public:
    DisplayImageConverter();
    ~DisplayImageConverter();
    DisplayImageConverter(const DisplayImageConverter&) = delete;
    DisplayImageConverter& operator=(const DisplayImageConverter&) = delete;

    // `bytesPerLine` is the source's row length (at least width x 3). An image
    // handed out earlier is written again only once nobody else holds it; a
    // pixmap made from it stays as it was.
    QImage convert(const uint8_t* pixels, int width, int height, int bytesPerLine);
    // Gives up the kept images and the helper threads (until the next
    // convert), for when no media is loaded.
    void release();

private:
    QImage& imageFor(int width, int height);

    std::array<QImage, 2> images;
    int nextImage = 0;
    int stripes = 1;
    std::unique_ptr<QThreadPool> helpers; // made on first use
};
