// Where this fits: docs/architecture.md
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
        File,          // open media: path, rangeStart, rangeEnd, frameRate
        BookmarksFile, // open a ".bmk" file: path, rangeStart, rangeEnd
        Frame,         // go to frame `number`
        FrameRelative, // go to range start + `number` - 1
        RangeStart,    // set the playback range start to `number`
        RangeEnd,      // set the playback range end to `number`
        Status,        // answer this connection with one status line
        NotifyOn,      // send this connection notices of frame, state, media and range
        NotifyOff,
        Sound, // attach the sound file `path`, its time 0 at frame 1 + `number`
    };

    Type type = Type::None;
    QString path;        // as the client sent it; relative paths are left to the window
    int rangeStart = -1; // -1: not given or unreadable
    int rangeEnd = -1;
    // "fps=R" among the words after the path: the frame rate for an image
    // sequence, in frames per second; 0 when not given.
    double frameRate = 0.0;
    int number = 0;
    // Why a line that is not empty became None (an unknown command, a missing
    // or unreadable argument); empty otherwise. Only connections that asked
    // for answers are told.
    QString refusal;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF, no sequence cut short).
bool isValidUtf8(const QByteArray& bytes);

// The text of one received line, cut at the first NUL byte and with white
// space (line feed and carriage return included) removed at both ends. A line
// that is valid UTF-8 is read as UTF-8, any other as Latin-1, so that clients
// which still send Latin-1 keep working.
QString decodeRemoteLine(const QByteArray& line);

// Splits text into words. Outside quotes, words are separated by spaces, and
// an apostrophe or a double quote ends the word before it and opens a quoted
// word. Inside, only the same quote character closes it, so a double-quoted
// word may hold apostrophes and spaces and the other way round. Inside double
// quotes a backslash before a double quote or a backslash stands for that
// character (the quoting the player's answers use); any other backslash is
// kept as it is, so paths written before stay as they were. Empty quoted words
// are dropped, and a quote left open runs to the end of the text.
QStringList splitRemoteWords(const QString& text);

// Text as one quoted word of the protocol: in double quotes, with a double
// quote or backslash inside escaped by a backslash; a line feed or carriage
// return inside becomes \n or \r, so an answer always stays one line.
QString quoteRemoteText(const QString& text);

// Parses one received line (with or without its line ending). Commands are
// case-sensitive; extra arguments are ignored.
RemoteCommand parseRemoteCommand(const QByteArray& line);
