#pragma once

#include <QImage>

// Reads the frame number that a generated test clip draws into every frame:
// a 4 x 4 grid of black and white blocks (bit = column + 4 * row, least
// significant first) on a grey ground. The picture may sit anywhere inside a
// black surround (a letterboxed viewer, or a grab of the whole window with its
// menus, timelines and controls) and may be scaled.
// Returns the 1-based frame number, or -1 when no clean code is found (no
// picture, a blend of two frames, a rotated picture). A mirrored picture reads
// as another number: undo the mirroring first.
int readFrameNumber(const QImage& image);
