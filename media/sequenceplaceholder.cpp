#include "sequenceplaceholder.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>

namespace SequencePlaceholder {

void draw(uint8_t* pixels, int width, int height, int bytesPerLine, const QString& text,
          const QString& detail)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Stripes a tenth of the shorter side wide, so that they survive any
    // scaling of the view.
    const int stripe = std::max(4, std::min(width, height) / 10);
    const QRgb colours[2] = {groundColour.rgb(), stripeColour.rgb()};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + int64_t(y) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const QRgb c = colours[((x + y) / stripe) % 2];
            row[3 * x] = uint8_t(qRed(c));
            row[3 * x + 1] = uint8_t(qGreen(c));
            row[3 * x + 2] = uint8_t(qBlue(c));
        }
    }
    // Text needs the font database, which only a GUI application has, and
    // fonts that may be rendered off the GUI thread.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        !QFontDatabase::supportsThreadedFontRendering())
        return;
    QImage image(pixels, width, height, bytesPerLine, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(8, height / 12));
    painter.setFont(font);
    const QRect upper(0, height / 2 - height / 8, width, height / 8);
    const QRect lower(0, height / 2 + height / 32, width, height / 8);
    // A dark band behind the text keeps it readable on both stripes.
    painter.fillRect(
        QRect(0, upper.top() - height / 32, width, lower.bottom() - upper.top() + height / 16),
        QColor(60, 0, 42));
    painter.setPen(Qt::white);
    painter.drawText(upper, Qt::AlignCenter, text);
    if (!detail.isEmpty())
        painter.drawText(lower, Qt::AlignCenter, detail);
}

bool isPlaceholderColour(QRgb pixel, int tolerance)
{
    for (const QColor& c : {groundColour, stripeColour}) {
        if (std::abs(qRed(pixel) - c.red()) <= tolerance &&
            std::abs(qGreen(pixel) - c.green()) <= tolerance &&
            std::abs(qBlue(pixel) - c.blue()) <= tolerance)
            return true;
    }
    return false;
}

} // namespace SequencePlaceholder
