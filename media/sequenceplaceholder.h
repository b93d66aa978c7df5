// Where this fits: docs/architecture.md
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

// The picture shown in place of a frame of an image sequence that has no
// file ("Missing frame 0137") or whose file cannot be read ("Cannot read
// frame"): diagonal stripes in two shades of a magenta that renders and
// film never use for a whole frame, with the text in white. Safe on any
// thread; the text needs a QGuiApplication (without one only the stripes
// are drawn).
namespace SequencePlaceholder {

// The two colours of the stripes.
const QColor groundColour(232, 0, 160);
const QColor stripeColour(150, 0, 104);

// Draws over `pixels`: 24-bit RGB, `width` x `height`, rows `bytesPerLine`
// bytes apart. `text` is the first line, `detail` (may be empty) the second.
void draw(uint8_t* pixels, int width, int height, int bytesPerLine, const QString& text,
          const QString& detail);

// True when the pixel at (x, y) of an RGB picture is one of the two stripe
// colours, within `tolerance` per component (for scaled pictures).
bool isPlaceholderColour(QRgb pixel, int tolerance = 12);

} // namespace SequencePlaceholder
