// Where this fits: docs/architecture.md
#pragma once

#include <QStringList>

class QTextStream;

// The command line's side of the remote protocol (tavella --send, --status):
// a blocking client for the player listening on 127.0.0.1 at `port`. Needs an
// application object, no event loop and no display.
//
// Both return the exit code: 0 when the player took the lines (or answered),
// 1 when no player listens there or the connection failed, with a message on
// `err`.

// Sends each line (a line feed is added) over one connection between two
// "status" requests: the first makes the player answer the lines it refuses,
// which are printed on `err`, and the answer to the second says that every
// line has been read and carried out. A player that ends the connection first ("exit" among the
// lines) or does not answer in time has still been given every line.
int sendRemoteLines(quint16 port, const QStringList& lines, QTextStream& out, QTextStream& err,
                    int timeoutMs = 5000);

// Prints the player's status line on `out`.
int printRemoteStatus(quint16 port, QTextStream& out, QTextStream& err, int timeoutMs = 5000);
