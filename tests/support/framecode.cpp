#include "framecode.h"

#include <QRect>

namespace {

// Brightest channel: the grey ground and the white blocks stand out from the
// black surround whatever the colour conversion did to them.
int brightness(QRgb pixel)
{
    return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel)));
}

// The picture is the bounding box of everything that is not near black; the
// code sits inside a grey margin, so its black blocks never shrink the box.
QRect pictureRect(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (brightness(row[x]) > 72) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    if (right < left || bottom < top) {
        return QRect();
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Mean brightness over the middle third of one block.
int blockLevel(const QImage& image, const QRect& picture, int column, int row)
{
    const double blockW = picture.width() * 0.2;
    const double blockH = picture.height() * 0.15;
    const double cx = picture.left() + picture.width() * 0.1 + (column + 0.5) * blockW;
    const double cy = picture.top() + picture.height() * 0.1 + (row + 0.5) * blockH;
    const int halfW = qMax(0, int(blockW / 6));
    const int halfH = qMax(0, int(blockH / 6));
    long sum = 0;
    int count = 0;
    for (int y = int(cy) - halfH; y <= int(cy) + halfH; ++y) {
        for (int x = int(cx) - halfW; x <= int(cx) + halfW; ++x) {
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) {
                sum += brightness(image.pixel(x, y));
                ++count;
            }
        }
    }
    return count ? int(sum / count) : -1;
}

} // namespace

int readFrameNumber(const QImage& source)
{
    if (source.isNull()) {
        return -1;
    }
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QRect picture = pictureRect(image);
    if (picture.width() < 8 || picture.height() < 8) {
        return -1;
    }
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const int level = blockLevel(image, picture, bit % 4, bit / 4);
        if (level > 170) {
            number |= 1 << bit;
        } else if (level < 0 || level > 60) {
            return -1; // grey or a blend: not a clean code
        }
    }
    return number;
}
