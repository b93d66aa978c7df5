// Where this fits: docs/architecture.md
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <memory>

// Qt's INI reader rebuilds "@Variant(...)" (and "@DateTime(...)") values from
// serialised data by the sizes they claim, so a hostile settings or bookmark
// file can make it allocate without bound (std::bad_alloc, which ends the
// process). Entries whose value holds such an element are left out before
// QSettings sees the file. Small well-formed kinds that cannot claim a size
// (numbers such as a float an older version wrote, points, rectangles,
// colours, dates) are kept, and so is every text that merely contains
// "@Variant(" without being read as one. The entries are cut the way QSettings
// cuts them (quotes and escaped line ends span lines, escapes are undone).

// The path QSettings may read for `path`: the file itself, or a private copy
// without the serialised values. The file itself is never written. Keep the
// object alive while QSettings reads.
class SafeIniPath
{
public:
    explicit SafeIniPath(const QString& path);
    const QString& path() const { return m_readable; }

private:
    QString m_readable;
    std::unique_ptr<QTemporaryFile> m_copy;
};

// Before a save that keeps the file's other keys: removes the entries with
// unbounded serialised values from the file itself (replaced whole, never half-written).
// False when the file held some and could not be rewritten.
bool removeSerialisedValues(const QString& path);

// The text without its entries that hold an unbounded serialised value; `found` tells
// whether there were any.
QByteArray withoutSerialisedValues(const QByteArray& text, bool* found = nullptr);

// Why a settings file at `path` cannot be written, as the system says it
// ("Permission denied", "No space left on device", ...). QSettings reports only
// that a write failed; this writes a throw-away copy beside the file to learn
// the reason, and never changes the file.
QString iniWriteFailureReason(const QString& path);
