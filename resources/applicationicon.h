// Where this fits: docs/architecture.md
#pragma once

#include <QIcon>
#include <QImage>

// The application's icon (GUI thread), rendered from the one drawing compiled into the
// program (":/icons/tavella.svg") at the sizes window managers and the
// About box ask for. The icon theme's files are rendered by the same code.
QIcon applicationIcon();
// The drawing at size x size pixels (transparent outside the tile).
QImage renderApplicationIcon(int size);
