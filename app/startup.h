// Where this fits: docs/architecture.md
#pragma once

#include "launcharguments.h"

#include <QStringList>

class QApplication;

// What the command line asks for: program [file [range-start [range-end]]].
struct CommandLine
{
    QString fileName;    // empty when not given
    int rangeStart = -1; // -1 when not given or not an integer
    int rangeEnd = -1;
    OpenOptions options; // --single, --fps
};

// Reads the arguments (program path first); a path the launching shell split
// at its blanks is joined again (readLaunchArguments, in this process's
// working folder).
CommandLine parseCommandLine(const QStringList& arguments,
                             const OpenOptions& options = OpenOptions());

// Settles platform choices that must be made before the application object
// exists: unless the environment names an X11 OpenGL integration, none is
// loaded, since every window here is drawn in software and probing OpenGL
// costs about a tenth of a second of every launch. Leaves whatever the user
// has set.
void prepareWindowSystem();

// The application's look: Fusion style, the dark palette and the style sheet
// resource (skipped silently when it cannot be read).
void applyDarkLook(QApplication& app);

// The dark palette on its own, for tests and for windows built before the look.
class QPalette;
QPalette darkPalette();
