// Where this fits: docs/architecture.md
#pragma once

#include <QString>
#include <QStringList>

// How a file is opened beyond its name and range: what the --single and --fps
// options ask for, carried along by a hand-over.
struct OpenOptions
{
    bool singleImage = false; // one image alone, not the sequence it is part of
    double frameRate = 0.0;   // frames per second for a sequence; 0: the Preferences value

    bool operator==(const OpenOptions& other) const
    {
        return singleImage == other.singleImage && frameRate == other.frameRate;
    }
};

// What a command line asks the player to open: file [range-start [range-end]].
struct LaunchArguments
{
    QString fileName;    // as given, or joined; empty when not given
    int rangeStart = -1; // -1 when not given or not an integer
    int rangeEnd = -1;
    OpenOptions options; // only a hand-over carries them (readHandOverArguments)
};

// Reads the words after the program path. A shell splits an unquoted path at
// its blanks, so the words are joined again: the longest run of leading words
// that, joined with single blanks, names a file is the file name, and the
// words after it are the range ("shot 12 v3.mp4" opens that file, not "shot"
// with range 12). When no such run of two or more words names a file, the
// first word is the file name and the next two the range, and a first word
// that names nothing on disk is joined with all the others (the range values
// keep what they were). Relative paths are looked up in `baseDir`.
//
// The same rule serves a first launch and a hand-over, on both sides.
LaunchArguments readLaunchArguments(const QStringList& words, const QString& baseDir);

// The arguments a second launch hands over (program path first, as given):
// the file resolved as above and made absolute against the launching
// process's `baseDir` (the running player has a working folder of its own),
// then the range values that were read. Without a file, only the program path.
// Open options that differ from the defaults follow as "--single" and
// "--fps=<rate>" after both range values (written out, -1 for none), where a
// player that does not know them finds words past its range and skips them.
QStringList handOverArguments(const QStringList& arguments, const QString& baseDir,
                              const OpenOptions& options = OpenOptions());

// The receiving side: the open options are taken from the end of the words,
// the rest is read as readLaunchArguments reads it.
LaunchArguments readHandOverArguments(const QStringList& words, const QString& baseDir);
