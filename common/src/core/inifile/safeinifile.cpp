#include "safeinifile.h"

#include "logger/logger.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QByteArray serialisedMark("@Variant(");

QByteArray readFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QFile::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

QByteArray withoutSerialisedValues(const QByteArray& text, bool* found)
{
    if (found) {
        *found = false;
    }
    if (!text.contains(serialisedMark)) {
        return text;
    }
    QByteArray out;
    out.reserve(text.size());
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        end = end < 0 ? text.size() : end + 1;
        const QByteArray line = text.mid(start, end - start);
        if (line.contains(serialisedMark)) {
            if (found) {
                *found = true;
            }
        } else {
            out += line;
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
    m_copy = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("tavella-ini-XXXXXX")));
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
