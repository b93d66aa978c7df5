#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One line of the remote-control protocol, parsed. Pure functions, no socket:
// any thread.
struct RemoteCommand
{
    enum class Type
    {
        None, // empty line, unknown command, missing or unreadable argument
        Exit,
        File,          // open media: path, rangeStart, rangeEnd
        BookmarksFile, // open a ".bmk" file: path, rangeStart, rangeEnd
        Frame,         // go to frame `number`
        FrameRelative, // go to range start + `number` - 1
        RangeStart,    // set the playback range start to `number`
        RangeEnd,      // set the playback range end to `number`
    };

    Type type = Type::None;
    QString path;        // as the client sent it; relative paths are left to the window
    int rangeStart = -1; // -1: not given or unreadable
    int rangeEnd = -1;
    int number = 0;
};

// The text of one received line: Latin-1, cut at the first NUL byte, white
// space (line feed and carriage return included) removed at both ends.
QString decodeRemoteLine(const QByteArray& line);

// Splits text into words. Apostrophes and double quotes alike open and close a
// quoted word that keeps its spaces; outside quotes words are separated by
// spaces. The text is cut at every quote character and the empty pieces are
// dropped; the pieces then alternate between outside and inside quotes, the
// first being inside when the text starts with a quote.
QStringList splitRemoteWords(const QString& text);

// Parses one received line (with or without its line ending). Commands are
// case-sensitive; extra arguments are ignored.
RemoteCommand parseRemoteCommand(const QByteArray& line);
