/*
 * Keeps frame bookmarks in a map and range bookmarks in a sorted list, and carries both to and
 * from an INI file. Edits look their place up by key or binary search and raise the unsaved flag
 * only when the contents change. Loading empties the store first, reads through a SafeIniPath,
 * puts the ranges in order and lowers the flag last. Saving strips unbounded serialised values
 * from the file before QSettings opens it.
 */
#include "bookmarkstore.h"

#include "inifile/safeinifile.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// The name takes no part, so two ranges with the same pair count as equal whatever they are
// called. (10, 20) comes before (10, 30), and both before (11, 5).
bool lessByStartThenEnd(const RangeBookmark& a, const RangeBookmark& b)
{
    return a.start < b.start || (a.start == b.start && a.end < b.end);
}

// The first entry not ordered before (start, end).
QList<RangeBookmark>::const_iterator lowerBound(const QList<RangeBookmark>& list, int start,
                                                int end)
{
    RangeBookmark probe;
    probe.start = start;
    probe.end = end;
    return std::lower_bound(list.cbegin(), list.cend(), probe, lessByStartThenEnd);
}

// A value the file holds as one text. An unquoted value with commas in a
// hand-edited file reaches us as a list; its pieces are put back together.
QString readText(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

int readInt(const QSettings& settings, const QString& key, int fallback)
{
    // A missing key or text that is no number leaves ok false, so a stored 0 stays distinct from
    // no value.
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

bool BookmarkStore::isFrameBookmark(int frame) const
{
    return m_frameBookmarks.contains(frame);
}

bool BookmarkStore::hasRangeBookmark(int start, int end) const
{
    // The bound may be a later pair or the end of the list: with only (10, 20) stored, looking for
    // (10, 15) lands on (10, 20). Hence both numbers are compared.
    const auto it = lowerBound(m_rangeBookmarks, start, end);
    return it != m_rangeBookmarks.cend() && it->start == start && it->end == end;
}

void BookmarkStore::addFrameBookmark(int frame)
{
    // A repeated frame returns before the flag is raised, so adding it again is no edit.
    if (frame < 0 || m_frameBookmarks.contains(frame))
        return;
    m_frameBookmarks.insert(frame, frame);
    m_unsaved = true;
}

void BookmarkStore::addRangeBookmark(int start, int end, const QString& name)
{
    if (start < 0 || end < 0 || hasRangeBookmark(start, end))
        return;
    // Before the first entry ordered after (start, end): with the pair absent
    // that is the lower bound.
    const int index = int(lowerBound(m_rangeBookmarks, start, end) - m_rangeBookmarks.cbegin());
    // Inserting at the bound keeps the order the binary search relies on: (10, 30) added to (10,
    // 20), (30, 40) goes in at index 1.
    m_rangeBookmarks.insert(index, RangeBookmark{start, end, name});
    m_unsaved = true;
}

void BookmarkStore::removeFrameBookmark(int frame)
{
    if (m_frameBookmarks.remove(frame) > 0)
        m_unsaved = true;
}

void BookmarkStore::removeFrameBookmarksInRange(int start, int end)
{
    if (start > end)
        return;
    // Starts at the first key not below start. With frames 5, 10 and 20, the range 8 to 20 removes
    // 10 and 20.
    auto it = m_frameBookmarks.lowerBound(start);
    while (it != m_frameBookmarks.end() && it.key() <= end) {
        // erase returns the entry after the removed one, so the loop has no step of its own.
        it = m_frameBookmarks.erase(it);
        m_unsaved = true;
    }
}

void BookmarkStore::removeRangeBookmark(int start, int end)
{
    const auto it = lowerBound(m_rangeBookmarks, start, end);
    if (it != m_rangeBookmarks.cend() && it->start == start && it->end == end) {
        m_rangeBookmarks.removeAt(int(it - m_rangeBookmarks.cbegin()));
        m_unsaved = true;
    }
}

void BookmarkStore::clearFrameBookmarks()
{
    // Tested before clearing, as afterwards the map is empty in either case.
    if (!m_frameBookmarks.isEmpty())
        m_unsaved = true;
    m_frameBookmarks.clear();
}

void BookmarkStore::clearRangeBookmarks()
{
    if (!m_rangeBookmarks.isEmpty())
        m_unsaved = true;
    m_rangeBookmarks.clear();
    clearCurrentRangeBookmark();
}

void BookmarkStore::clearBookmarks()
{
    clearFrameBookmarks();
    clearRangeBookmarks();
}

void BookmarkStore::clearCurrentRangeBookmark()
{
    setCurrentRangeBookmark(-1, -1);
}

void BookmarkStore::setCurrentRangeBookmark(int start, int end)
{
    m_currentRangeStart = start;
    m_currentRangeEnd = end;
}

int BookmarkStore::load(const QFileInfo& file)
{
    // Clearing may raise the unsaved flag, so it is lowered again below, before the early returns.
    clearBookmarks();
    setSound(QString(), 0);
    setImageOpening(0.0, false);
    m_unsaved = false;
    if (!file.exists())
        return 0;

    // Declared before the QSettings so that it is destroyed after it: the path may be that of a
    // temporary copy which goes with this object. An empty path means no such copy could be
    // written, and the store stays cleared.
    const SafeIniPath readable(file.absoluteFilePath());
    if (readable.path().isEmpty())
        return 0;
    QSettings settings(readable.path(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("main"));

    m_mediaPath = readText(settings, QStringLiteral("mediaPath"));

    // Skipping empty parts absorbs the trailing comma: "10,25,100," gives three pieces.
    const QStringList frames =
        readText(settings, QStringLiteral("frames")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& piece : frames) {
        bool ok = false;
        const int frame = piece.toInt(&ok, 10);
        if (ok)
            addFrameBookmark(frame);
    }

    // Collected, then sorted once: the same result as adding them one by one
    // (first of a repeated pair wins, order by start then end), without the
    // quadratic cost of a file with very many ranges.
    QList<RangeBookmark> ranges;
    int reversed = 0;
    // Read as a list, not through readText, because the element borders separate the ranges. A
    // single stored text becomes a list of one.
    const QStringList elements = settings.value(QStringLiteral("ranges")).toStringList();
    for (const QString& element : elements) {
        const QStringList pieces = element.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (pieces.size() < 3)
            continue;
        bool startOk = false;
        bool endOk = false;
        const int start = pieces.at(0).toInt(&startOk, 10);
        const int end = pieces.at(1).toInt(&endOk, 10);
        if (!startOk || !endOk || start < 0 || end < 0)
            continue;
        // Commas inside a name were split too, so the rest is joined again: "10,20,intro, take 2"
        // gives the name "intro, take 2".
        const QString name = pieces.mid(2).join(QLatin1Char(','));
        if (start > end) {
            // Counted here, so a reversed range counts even if it is dropped below as a repeat.
            ++reversed;
            ranges.append(RangeBookmark{end, start, name});
        } else {
            ranges.append(RangeBookmark{start, end, name});
        }
    }
    // Stability keeps equal pairs in file order. "20,10,a" followed by "10,20,b" gives (10, 20)
    // twice, and the one named a is kept.
    std::stable_sort(ranges.begin(), ranges.end(), lessByStartThenEnd);
    for (const RangeBookmark& range : ranges) {
        // In sorted input a repeat follows its twin directly, so comparing with the last kept
        // entry is enough.
        if (m_rangeBookmarks.isEmpty() || lessByStartThenEnd(m_rangeBookmarks.last(), range))
            m_rangeBookmarks.append(range);
    }

    // Infinity would pass the check for a positive rate in setImageOpening, so values that are not
    // finite become 0 here.
    const double rate = settings.value(QStringLiteral("sequenceFrameRate")).toDouble();
    setImageOpening(std::isfinite(rate) ? rate : 0.0,
                    settings.value(QStringLiteral("singleImage")).toBool());
    m_currentRangeStart = readInt(settings, QStringLiteral("start"), -1);
    m_currentRangeEnd = readInt(settings, QStringLiteral("end"), -1);
    setSound(readText(settings, QStringLiteral("soundPath")),
             readInt(settings, QStringLiteral("soundOffset"), 0));
    settings.endGroup();
    // The remembered pair names a range bookmark, which is now in order too.
    if (m_currentRangeStart > m_currentRangeEnd && m_currentRangeEnd >= 0 &&
        hasRangeBookmark(m_currentRangeEnd, m_currentRangeStart))
        std::swap(m_currentRangeStart, m_currentRangeEnd);
    // addFrameBookmark raised the flag for each frame it took in.
    m_unsaved = false; // what the file holds
    return reversed;
}

bool BookmarkStore::save(const QString& path, QString* error) const
{
    QString frames;
    for (auto it = m_frameBookmarks.cbegin(); it != m_frameBookmarks.cend(); ++it)
        frames += QStringLiteral("%1,").arg(it.key());

    QStringList ranges;
    for (const RangeBookmark& range : m_rangeBookmarks)
        ranges << QString::number(range.start) + QLatin1Char(',') + QString::number(range.end) +
                      QLatin1Char(',') + range.name;

    // Has to come before QSettings opens the file, since QSettings reads the existing keys in
    // order to keep them.
    if (!removeSerialisedValues(path)) {
        if (error)
            *error = iniWriteFailureReason(path);
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setAtomicSyncRequired(true);
    settings.beginGroup(QStringLiteral("main"));
    settings.setValue(QStringLiteral("mediaPath"), m_mediaPath);
    // Only for an image, so that the file of a movie reads as before.
    if (m_sequenceFrameRate > 0.0)
        settings.setValue(QStringLiteral("sequenceFrameRate"), m_sequenceFrameRate);
    else
        settings.remove(QStringLiteral("sequenceFrameRate"));
    // Removed rather than just not written: other keys in the file are kept, so a value from an
    // earlier save would survive.
    if (m_singleImage)
        settings.setValue(QStringLiteral("singleImage"), true);
    else
        settings.remove(QStringLiteral("singleImage"));
    settings.setValue(QStringLiteral("frames"), frames);
    settings.setValue(QStringLiteral("ranges"), ranges);
    settings.setValue(QStringLiteral("start"), m_currentRangeStart);
    settings.setValue(QStringLiteral("end"), m_currentRangeEnd);
    // Only with a sound, so that the file of a clip without one reads as before.
    if (m_soundPath.isEmpty()) {
        settings.remove(QStringLiteral("soundPath"));
        settings.remove(QStringLiteral("soundOffset"));
    } else {
        settings.setValue(QStringLiteral("soundPath"), m_soundPath);
        settings.setValue(QStringLiteral("soundOffset"), m_soundOffset);
    }
    settings.endGroup();
    // Writes now, so that the status below tells how the write went instead of leaving it to the
    // destructor.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    if (error)
        *error = iniWriteFailureReason(path);
    return false;
}
