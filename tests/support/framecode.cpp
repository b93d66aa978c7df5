#include "framecode.h"

#include <QPoint>
#include <QRect>

#include <vector>

namespace {

// Brightest channel: the grey ground and the white blocks stand out from the
// black surround whatever the colour conversion did to them.
int brightness(QRgb pixel)
{
    return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel)));
}

// The picture is the largest connected area that is not near black: the
// clip's grey ground joins the whole picture (the code sits inside a grey
// margin, so its black blocks never cut it), while a window's own texts and
// marks are small areas of their own and the letterbox bands are black.
QRect pictureRect(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    const auto lit = [&image](int x, int y) {
        return brightness(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]) > 72;
    };
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<QPoint> stack;
    QRect best;
    qint64 bestArea = 0;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * w + x0] || !lit(x0, y0)) {
                continue;
            }
            int left = x0, right = x0, top = y0, bottom = y0;
            qint64 area = 0;
            stack.assign(1, QPoint(x0, y0));
            seen[size_t(y0) * w + x0] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++area;
                left = qMin(left, p.x());
                right = qMax(right, p.x());
                top = qMin(top, p.y());
                bottom = qMax(bottom, p.y());
                const QPoint next[] = {
                    {p.x() + 1, p.y()}, {p.x() - 1, p.y()}, {p.x(), p.y() + 1}, {p.x(), p.y() - 1}};
                for (const QPoint& n : next) {
                    if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h) {
                        continue;
                    }
                    char& mark = seen[size_t(n.y()) * w + n.x()];
                    if (!mark && lit(n.x(), n.y())) {
                        mark = 1;
                        stack.push_back(n);
                    }
                }
            }
            if (area > bestArea) {
                bestArea = area;
                best = QRect(QPoint(left, top), QPoint(right, bottom));
            }
        }
    }
    return best;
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
