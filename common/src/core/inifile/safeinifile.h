#pragma once

#include <QString>
#include <QTemporaryFile>

#include <memory>

// Qt's INI reader rebuilds "@Variant(...)" values from serialised data by the
// sizes they claim, so a hostile settings or bookmark file can make it
// allocate without bound (std::bad_alloc, which ends the process). Tavella
// never writes such values (its settings and bookmarks are numbers, texts,
// lists and "@ByteArray(...)"), so every line that holds one is foreign and
// is left out before QSettings sees the file.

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

// Before a save that keeps the file's other keys: removes the lines with
// serialised values from the file itself (replaced whole, never half-written).
// False when the file held some and could not be rewritten.
bool removeSerialisedValues(const QString& path);

// The text without its lines that hold a serialised value; `found` tells
// whether there were any.
QByteArray withoutSerialisedValues(const QByteArray& text, bool* found = nullptr);
