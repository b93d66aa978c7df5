#include "safeinifile.h"

#include "logger/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

namespace {

QByteArray readFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QFile::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Where the entry starting at `pos` ends, the way QSettings cuts its INI text
// into entries: a line feed or carriage return ends it unless it is escaped by
// a backslash or inside double quotes, and a ';' outside quotes starts a
// comment that runs to the end of the line. Sets `valueStart` past the first
// '=' (at `pos` when there is none) and `valueEnd` at the comment or the end.
int entryEnd(const QByteArray& text, int pos, int* valueStart, int* valueEnd)
{
    const int size = text.size();
    *valueStart = -1;
    *valueEnd = -1;
    bool inQuotes = false;
    int i = pos;
    while (i < size) {
        const char ch = text.at(i);
        if (ch == '\n' || ch == '\r') {
            if (!inQuotes)
                break;
        } else if (ch == '\\') {
            // The escaped character; an escaped line end may be a pair.
            if (i + 2 < size && (text.at(i + 1) == '\r' || text.at(i + 1) == '\n') &&
                (text.at(i + 2) == '\r' || text.at(i + 2) == '\n') &&
                text.at(i + 1) != text.at(i + 2))
                ++i;
            ++i;
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == '=' && *valueStart < 0) {
            *valueStart = i + 1;
        } else if (ch == ';' && !inQuotes) {
            *valueEnd = i;
            while (i < size && text.at(i) != '\n' && text.at(i) != '\r')
                ++i;
            break;
        }
        ++i;
    }
    i = qMin(i, size);
    if (*valueEnd < 0)
        *valueEnd = i;
    if (*valueStart < 0)
        *valueStart = pos; // judged whole, whatever QSettings makes of it
    while (i < size && (text.at(i) == '\n' || text.at(i) == '\r'))
        ++i;
    return i;
}

int digitValue(char ch, int base)
{
    int digit = -1;
    if (ch >= '0' && ch <= '9')
        digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        digit = ch - 'A' + 10;
    return digit < base ? digit : -1;
}

// The elements of an INI value as QSettings unescapes them before it turns an
// element into a typed value: escapes (\x.., octal, \n, ...), double quotes and
// unquoted commas between the elements of a list. Element text is Latin-1, as
// only its first bytes matter here.
QStringList valueElements(const QByteArray& value)
{
    QStringList elements;
    QString current;
    bool inQuotes = false;
    const int size = value.size();
    int i = 0;
    const auto skipBlanks = [&]() {
        while (i < size && (value.at(i) == ' ' || value.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    while (i < size) {
        const char ch = value.at(i++);
        if (ch == '\\') {
            if (i >= size)
                break;
            const char code = value.at(i++);
            if (code == 'x' || (code >= '0' && code <= '7')) {
                const int base = code == 'x' ? 16 : 8;
                uint number = code == 'x' ? 0 : uint(code - '0');
                for (int digit; i < size && (digit = digitValue(value.at(i), base)) >= 0; ++i)
                    number = (number * uint(base) + uint(digit)) & 0xffffu; // QChar keeps 16 bits
                current += QChar(ushort(number));
            } else if (code == '\n' || code == '\r') {
                if (i < size && (value.at(i) == '\n' || value.at(i) == '\r') && value.at(i) != code)
                    ++i; // a continued line
            } else {
                current += QLatin1Char(code); // the letter codes do not matter here
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            elements << current;
            current.clear();
            skipBlanks();
        } else {
            current += QLatin1Char(ch);
        }
    }
    elements << current;
    return elements;
}

// Serialised kinds whose reading cannot allocate more than a few bytes: plain
// numbers, characters, dates and times, geometry and colours. Their ids are
// those of the Qt 4 stream format that QSettings writes and reads. Anything
// else (texts, lists, maps, byte arrays, named user types) claims sizes that
// are allocated before they are checked.
bool isFixedSizeKind(quint32 id)
{
    return (id >= 1 && id <= 7) // bool, int, uint, long long, unsigned long long, double, QChar
           || (id >= 14 && id <= 16)    // QDate, QTime, QDateTime
           || (id >= 19 && id <= 26)    // rectangles, sizes, lines, points
           || id == 67                  // QColor
           || (id >= 129 && id <= 135); // long, short, char, unsigned kinds, float
}

bool isUnboundedElement(const QString& element)
{
    const QString trimmed = element.trimmed();
    if (!trimmed.endsWith(QLatin1Char(')')))
        return false; // QSettings reads it as text
    if (trimmed.startsWith(QLatin1String("@DateTime("))) {
        // Qt 5.6 stream: day, milliseconds, time spec, then a zone name for
        // Qt::TimeZone (3), whose length is claimed.
        const QByteArray bytes = trimmed.mid(10).toLatin1();
        return bytes.size() < 13 || quint8(bytes.at(12)) == 3;
    }
    if (!trimmed.startsWith(QLatin1String("@Variant(")))
        return false;
    const QByteArray bytes = trimmed.mid(9).toLatin1();
    if (bytes.size() < 4)
        return false; // reads as an invalid value
    const quint32 id = (quint32(quint8(bytes.at(0))) << 24) | (quint32(quint8(bytes.at(1))) << 16) |
                       (quint32(quint8(bytes.at(2))) << 8) | quint32(quint8(bytes.at(3)));
    return !isFixedSizeKind(id);
}

bool holdsUnboundedValue(const QByteArray& value)
{
    if (!value.contains('@') && !value.contains('\\'))
        return false; // an escape can spell the at sign
    const QStringList elements = valueElements(value);
    return std::any_of(elements.cbegin(), elements.cend(), isUnboundedElement);
}

} // namespace

QByteArray withoutSerialisedValues(const QByteArray& text, bool* found)
{
    if (found) {
        *found = false;
    }
    if (!text.contains('@') && !text.contains('\\')) {
        return text;
    }
    QByteArray out;
    out.reserve(text.size());
    int start = 0;
    while (start < text.size()) {
        int valueStart = -1;
        int valueEnd = -1;
        const int end = entryEnd(text, start, &valueStart, &valueEnd);
        if (holdsUnboundedValue(text.mid(valueStart, valueEnd - valueStart))) {
            if (found) {
                *found = true;
            }
        } else {
            out += text.mid(start, end - start);
        }
        start = end;
    }
    return out;
}

SafeIniPath::SafeIniPath(const QString& path) : m_readable(path)
{
    bool ok = false;
    const QByteArray text = readFile(path, &ok);
    bool found = false;
    const QByteArray clean = ok ? withoutSerialisedValues(text, &found) : QByteArray();
    if (!found) {
        return;
    }
    Logger::displayWarning(QStringLiteral("%1: serialised values ignored").arg(path));
    m_copy = std::make_unique<QTemporaryFile>(
        QDir::temp().filePath(QStringLiteral("tavella-ini-XXXXXX")));
    if (m_copy->open() && m_copy->write(clean) == clean.size() && m_copy->flush()) {
        m_readable = m_copy->fileName();
    } else {
        // Nothing safe to read: an empty file gives every key its default.
        m_copy.reset();
        m_readable.clear();
    }
}

bool removeSerialisedValues(const QString& path)
{
    bool ok = false;
    const QByteArray text = readFile(path, &ok);
    bool found = false;
    const QByteArray clean = ok ? withoutSerialisedValues(text, &found) : QByteArray();
    if (!found) {
        return true;
    }
    Logger::displayWarning(QStringLiteral("%1: serialised values removed").arg(path));
    QSaveFile file(path);
    return file.open(QFile::WriteOnly) && file.write(clean) == clean.size() && file.commit();
}

QString iniWriteFailureReason(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("Is a directory");
    if (!info.absoluteDir().exists())
        return QStringLiteral("No such directory: %1").arg(info.absolutePath());
    QSaveFile probe(path);
    probe.setDirectWriteFallback(false);
    if (!probe.open(QFile::WriteOnly))
        return probe.errorString();
    // As much as the file holds and more, so that a full disk shows.
    bool ok = false;
    const QByteArray old = readFile(path, &ok);
    const QByteArray filler(old.size() + 64 * 1024, ' ');
    if (probe.write(filler) != filler.size() || !probe.flush()) {
        const QString reason = probe.errorString();
        probe.cancelWriting();
        return reason;
    }
    probe.cancelWriting();
    return QStringLiteral("the file could not be replaced");
}
