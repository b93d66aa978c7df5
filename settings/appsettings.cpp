/*
 * Keeps the user's settings in static members and moves them to and from an INI file by way of one
 * table that ties a key to its member and default. load() fills the members group by group, has
 * validate() correct them and remembers the result; save() writes them back and remembers what it
 * wrote. hasUnsavedChanges() compares the members with that remembered list, so both sides are
 * built by currentValues() in table order. The recent lists are cut to their maxima on loading, on
 * adding a path and on changing a maximum.
 */
#include "appsettings.h"

#include "inifile/safeinifile.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

#include <cmath>
#include <variant>
#include <vector>

// These values hold until load() runs. For members other than booleans they have to agree with the
// defaults in settingKeys(), because resetToInitialValues() takes them from there.
QByteArray AppSettings::windowGeometry;
int AppSettings::windowX = 0;
int AppSettings::windowY = 0;
int AppSettings::windowWidth = 0;
int AppSettings::windowHeight = 0;
bool AppSettings::showTimeline = false;
bool AppSettings::showRangeTimeline = false;
bool AppSettings::showMenuBar = false;
bool AppSettings::showBottomToolbar = false;
int AppSettings::volume = 100;
bool AppSettings::muted = false;
bool AppSettings::alwaysOnTop = false;

QStringList AppSettings::recentFiles;
QStringList AppSettings::recentBookmarkFiles;

bool AppSettings::loop = false;
bool AppSettings::loopOnStep = false;
bool AppSettings::loopOnScrub = false;
bool AppSettings::pingPong = false;
bool AppSettings::autoplay = false;

bool AppSettings::audioScrub = false;
bool AppSettings::soundAtAllSpeeds = false;

int AppSettings::cacheSize = AppSettings::defaultCacheSize;
float AppSettings::cacheTrailingPct = AppSettings::defaultCacheTrailingPct;
int AppSettings::numRecentFiles = AppSettings::defaultNumRecent;
int AppSettings::numRecentBookmarkFiles = AppSettings::defaultNumRecent;
bool AppSettings::openMediaInNewPlayers = false;
bool AppSettings::resizeToFit = false;
bool AppSettings::continuePlayingAfterSeek = false;
bool AppSettings::endlessMouseScrub = false;
int AppSettings::tcpPort = AppSettings::defaultTcpPort;
double AppSettings::imageSequenceFrameRate = AppSettings::defaultImageSequenceFrameRate;

int AppSettings::timelineDisplayType = 0;
bool AppSettings::timelinePositionAtTop = false;
bool AppSettings::timelineShowFrameBookmarks = false;
bool AppSettings::timelineShowRangeBookmarks = false;
bool AppSettings::timelineShowCache = false;
int AppSettings::rangeTimelineDisplayType = 0;
bool AppSettings::rangeTimelinePositionAtTop = false;
bool AppSettings::rangeTimelineShowFrameBookmarks = false;
bool AppSettings::rangeTimelineShowCache = false;

QByteArray AppSettings::consoleGeometry;
int AppSettings::displayConsoleOnType = 1;

const QString AppSettings::bookmarkExtension = QStringLiteral("bmk");

namespace {

using ValuePtr = std::variant<bool*, int*, float*, double*, QStringList*, QByteArray*>;

// Ties one INI key to the static member that holds it. The pointer's type in the variant decides
// how store() converts the text read from the file, so the default has to be convertible to that
// same type.
struct SettingKey
{
    const char* group;
    const char* key;
    ValuePtr value;
    QVariant defaultValue;
};

using A = AppSettings;

// One row per key of the file: its group, its name, where the value lives and
// the value a missing key takes.
const std::vector<SettingKey>& settingKeys()
{
    // A row added here is loaded, saved, compared and reset without further code, provided its
    // group appears in both loadOrder and saveOrder. The boolean defaults apply to keys missing
    // from the file, not to the state before load().
    static const std::vector<SettingKey> table = {
        {"main", "windowGeometry", &A::windowGeometry, QByteArray()},
        {"main", "windowX", &A::windowX, 0},
        {"main", "windowY", &A::windowY, 0},
        {"main", "windowWidth", &A::windowWidth, 0},
        {"main", "windowHeight", &A::windowHeight, 0},
        {"main", "showTimeline", &A::showTimeline, true},
        {"main", "showRangeTimeline", &A::showRangeTimeline, true},
        {"main", "showMenuBar", &A::showMenuBar, true},
        {"main", "showBottomToolbar", &A::showBottomToolbar, true},
        {"main", "volume", &A::volume, 100},
        {"main", "muted", &A::muted, false},
        {"main", "alwaysOnTop", &A::alwaysOnTop, false},
        {"file", "recentFiles", &A::recentFiles, QStringList()},
        {"file", "recentBookmarkFiles", &A::recentBookmarkFiles, QStringList()},
        {"playback", "loop", &A::loop, false},
        {"playback", "loopOnStep", &A::loopOnStep, false},
        {"playback", "loopOnScrub", &A::loopOnScrub, false},
        {"playback", "autoplay", &A::autoplay, false},
        {"playback", "pingPong", &A::pingPong, false},
        {"audio", "audioScrub", &A::audioScrub, true},
        {"audio", "soundAtAllSpeeds", &A::soundAtAllSpeeds, false},
        {"preferences", "cacheSize", &A::cacheSize, A::defaultCacheSize},
        {"preferences", "cacheTrailingPct", &A::cacheTrailingPct, A::defaultCacheTrailingPct},
        {"preferences", "numRecentFiles", &A::numRecentFiles, A::defaultNumRecent},
        {"preferences", "numRecentBookmarkFiles", &A::numRecentBookmarkFiles, A::defaultNumRecent},
        {"preferences", "openMediaInNewPlayers", &A::openMediaInNewPlayers, false},
        {"preferences", "resizeToFit", &A::resizeToFit, true},
        {"preferences", "continuePlayingAfterSeek", &A::continuePlayingAfterSeek, true},
        {"preferences", "endlessMouseScrub", &A::endlessMouseScrub, true},
        {"preferences", "tcpPort", &A::tcpPort, A::defaultTcpPort},
        {"preferences", "imageSequenceFrameRate", &A::imageSequenceFrameRate,
         A::defaultImageSequenceFrameRate},
        {"timeline", "timelineDisplayType", &A::timelineDisplayType, 0},
        {"timeline", "timelinePositionAtTop", &A::timelinePositionAtTop, false},
        {"timeline", "timelineShowFrameBookmarks", &A::timelineShowFrameBookmarks, true},
        {"timeline", "timelineShowRangeBookmarks", &A::timelineShowRangeBookmarks, true},
        {"timeline", "timelineShowCache", &A::timelineShowCache, false},
        {"timeline", "rangeTimelineDisplayType", &A::rangeTimelineDisplayType, 0},
        {"timeline", "rangeTimelinePositionAtTop", &A::rangeTimelinePositionAtTop, true},
        {"timeline", "rangeTimelineShowFrameBookmarks", &A::rangeTimelineShowFrameBookmarks, true},
        {"timeline", "rangeTimelineShowCache", &A::rangeTimelineShowCache, true},
        {"console", "consoleGeometry", &A::consoleGeometry, QByteArray()},
        {"console", "displayConsoleOnType", &A::displayConsoleOnType, 1},
    };
    return table;
}

// Keys are reached through these group names, so a group left out of this list would not be
// loaded, and one left out of saveOrder would not be written.
const char* const loadOrder[] = {"main",        "file",    "playback", "audio",
                                 "preferences", "console", "timeline"};
const char* const saveOrder[] = {"main",        "file",     "playback", "audio",
                                 "preferences", "timeline", "console"};

// Numeric text that does not parse gives 0 (QVariant's own conversion), which
// the range checks of validate() then judge like any other value.
void store(const ValuePtr& target, const QVariant& v)
{
    // The branch is chosen at compile time from the member's type. A recent list with a single
    // entry may come back from the INI file as a plain string; toStringList() turns that into a
    // list of one.
    std::visit(
        [&v](auto* value) {
            using T = std::remove_pointer_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>)
                *value = v.toBool();
            else if constexpr (std::is_same_v<T, int>)
                *value = v.toInt();
            else if constexpr (std::is_same_v<T, float>)
                *value = v.toFloat();
            else if constexpr (std::is_same_v<T, double>)
                *value = v.toDouble();
            else if constexpr (std::is_same_v<T, QStringList>)
                *value = v.toStringList();
            else
                *value = v.toByteArray();
        },
        target);
}

// Gives the member's value in the form that is both written to the file and compared for changes,
// so the two uses cannot disagree about rounding.
QVariant current(const ValuePtr& source)
{
    return std::visit(
        [](auto* value) {
            // A float widened to double would be written as 0.800000011920929:
            // write the fewest digits that give back the same float.
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(value)>, float>) {
                // Nine significant digits are enough to restore any finite float, so the loop ends
                // with a faithful text. 0.8f already matches at six digits and is written as 0.8;
                // one third as a float fails at six and seven and matches at eight, 0.33333334.
                QString text;
                for (int digits = 6; digits <= 9; ++digits) {
                    text = QString::number(double(*value), 'g', digits);
                    if (text.toFloat() == *value)
                        break;
                }
                return QVariant(text.toDouble());
            } else
                return QVariant::fromValue(*value);
        },
        source);
}

// Drops entries from the end, the oldest ones. A negative maximum counts as 0; without that the
// condition would still hold for an empty list and removeLast() would be called on it.
void trimToLength(QStringList& list, int maximum)
{
    while (list.size() > qMax(maximum, 0))
        list.removeLast();
}

void putAtHead(QStringList& list, const QString& path, int maximum)
{
    // The old entry goes before the new one is added, so reopening a listed file costs no other
    // entry its place: with a maximum of 3, adding c to a, b, c gives c, a, b. With a maximum of 0
    // the list ends up empty.
    const int existing = list.indexOf(path);
    if (existing >= 0)
        list.removeAt(existing);
    list.prepend(path);
    trimToLength(list, maximum);
}

// Every value as last read from or written to the file.
QVariantList& lastWritten()
{
    // Empty until a load() or save() has run to its end; until then hasUnsavedChanges() returns
    // true, as the current list has one value per table row.
    static QVariantList values;
    return values;
}

// The values carry no names: a position in the list stands for a table row, so two lists compare
// correctly because the table stays the same while the program runs.
QVariantList currentValues()
{
    QVariantList values;
    for (const SettingKey& key : settingKeys())
        values << current(key.value);
    return values;
}

// Both ends belong to the range: 65535 is accepted as a port, 65536 is not.
bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

QString AppSettings::configDirectory()
{
    const QString path = QDir::homePath() + QStringLiteral("/.quellmark");
    // The result of mkpath() is not needed, since the check that follows decides. It also covers a
    // plain file of that name, for which the answer is an empty string.
    QDir().mkpath(path);
    return QFileInfo(path).isDir() ? path : QString();
}

QString AppSettings::settingsFilePath()
{
    const QString dir = configDirectory();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/tavella.ini");
}

QString AppSettings::bookmarksDirectory()
{
    const QString dir = configDirectory();
    if (dir.isEmpty())
        return QString();
    // Asking for the path creates the directory, so a caller can write into it straight away once
    // it has checked for an empty answer.
    const QString path = dir + QStringLiteral("/bookmarks");
    QDir().mkpath(path);
    return QFileInfo(path).isDir() ? path : QString();
}

void AppSettings::load()
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return;
    const SafeIniPath readable(path);
    // Returning here leaves the members and the remembered list as they were; not even the
    // defaults are applied.
    if (readable.path().isEmpty())
        return;
    QSettings settings(readable.path(), QSettings::IniFormat);
    for (const char* group : loadOrder) {
        // Must be paired with endGroup(), or the next group would be nested inside this one and
        // its keys looked up under names such as main/file/recentFiles.
        settings.beginGroup(QLatin1String(group));
        for (const SettingKey& key : settingKeys()) {
            if (qstrcmp(key.group, group) == 0)
                store(key.value, settings.value(QLatin1String(key.key), key.defaultValue));
        }
        settings.endGroup();
    }
    // Comes before the values are remembered, so a correction does not count as a change: a
    // cacheSize of 10 in the file becomes 512, and hasUnsavedChanges() still returns false
    // afterwards.
    validate();
    lastWritten() = currentValues();
}

bool AppSettings::save(QString* error)
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return true;
    // QSettings keeps the keys it read from the file and, with atomic syncing
    // (its default), writes through a temporary file that replaces the old one.
    if (!removeSerialisedValues(path)) {
        if (error)
            *error = iniWriteFailureReason(path);
        return false;
    }
    const QVariantList values = currentValues();
    QSettings settings(path, QSettings::IniFormat);
    // With this set, sync() reports an error when the temporary file cannot be used, instead of
    // writing over the existing file directly.
    settings.setAtomicSyncRequired(true);
    for (const char* group : saveOrder) {
        settings.beginGroup(QLatin1String(group));
        for (const SettingKey& key : settingKeys()) {
            if (qstrcmp(key.group, group) == 0)
                settings.setValue(QLatin1String(key.key), current(key.value));
        }
        settings.endGroup();
    }
    // Writes now, so that status() tells how the write went. Left to the destructor, the write
    // would happen after the result had been decided.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (error)
            *error = iniWriteFailureReason(path);
        return false;
    }
    // Reached only after a successful write. A failed save leaves the older list in place, so
    // hasUnsavedChanges() goes on reporting the difference and the caller can try again.
    lastWritten() = values;
    return true;
}

bool AppSettings::hasUnsavedChanges()
{
    return currentValues() != lastWritten();
}

// Most numbers out of range go back to their default rather than to the nearest limit: a cacheSize
// of 5000 becomes 512, not 4096. The cache share is the exception and is clamped when finite.
void AppSettings::validate()
{
    if (!inRange(cacheSize, minCacheSize, maxCacheSize))
        cacheSize = defaultCacheSize;
    if (!inRange(numRecentFiles, 0, maxNumRecent))
        numRecentFiles = defaultNumRecent;
    if (!inRange(numRecentBookmarkFiles, 0, maxNumRecent))
        numRecentBookmarkFiles = defaultNumRecent;
    // The maxima have to be corrected first: a numRecentFiles of 40 becomes 5, and the list is
    // then cut to 5 entries.
    trimToLength(recentFiles, numRecentFiles);
    trimToLength(recentBookmarkFiles, numRecentBookmarkFiles);
    // One negative side discards both, since a width without a height is of no use; 0 stands for
    // no size kept.
    if (windowWidth < 0 || windowHeight < 0)
        windowWidth = windowHeight = 0;
    if (!inRange(timelineDisplayType, 0, 3))
        timelineDisplayType = 0;
    if (!inRange(rangeTimelineDisplayType, 0, 3))
        rangeTimelineDisplayType = 0;
    if (!isFrameRate(imageSequenceFrameRate))
        imageSequenceFrameRate = defaultImageSequenceFrameRate;
    if (!inRange(tcpPort, 0, 65535))
        tcpPort = defaultTcpPort;
    // The cache splits its bytes by this share; a share that is not a number
    // or lies outside 0..1 would make one side negative or undefined.
    if (!std::isfinite(cacheTrailingPct))
        cacheTrailingPct = defaultCacheTrailingPct;
    // The finite check has to come first, because nan does not compare with the bounds. An
    // infinite share therefore becomes 0.8, while 1.5 becomes 1.
    cacheTrailingPct = qBound(0.0f, cacheTrailingPct, 1.0f);
}

bool AppSettings::isFrameRate(double fps)
{
    // Both comparisons are false for nan, so it is refused without a test of its own.
    return fps >= minFrameRate && fps <= maxFrameRate;
}

std::optional<double> AppSettings::parseFrameRate(const QString& text)
{
    // Splits at the first slash: 24000/1001 gives 24000 and 1001, about 23.976. With a second
    // slash the right-hand part is no number and the text is refused.
    const int slash = text.indexOf(QLatin1Char('/'));
    bool ok = false;
    double fps = 0.0;
    if (slash < 0) {
        fps = text.toDouble(&ok);
    } else {
        bool denominatorOk = false;
        const double numerator = text.left(slash).toDouble(&ok);
        const double denominator = text.mid(slash + 1).toDouble(&denominatorOk);
        // A zero, negative or nan denominator is refused before the division is made.
        ok = ok && denominatorOk && denominator > 0.0;
        if (ok)
            fps = numerator / denominator;
    }
    // The limits apply to the quotient: 1/2 parses well but gives 0.5, below the minimum of 1, so
    // nothing is returned.
    if (!ok || !isFrameRate(fps))
        return std::nullopt;
    return fps;
}

void AppSettings::addRecentFile(const QString& path)
{
    putAtHead(recentFiles, path, numRecentFiles);
}

void AppSettings::addRecentBookmarkFile(const QString& path)
{
    putAtHead(recentBookmarkFiles, path, numRecentBookmarkFiles);
}

void AppSettings::setNumRecentFiles(int count)
{
    // The new maximum is stored as given, while the trimming treats a negative count as 0;
    // validate() puts a value outside 0..10 back to 5 at the next load.
    numRecentFiles = count;
    trimToLength(recentFiles, count);
}

void AppSettings::setNumRecentBookmarkFiles(int count)
{
    numRecentBookmarkFiles = count;
    trimToLength(recentBookmarkFiles, count);
}

void AppSettings::resetToInitialValues()
{
    for (const SettingKey& key : settingKeys()) {
        const bool isBool = std::holds_alternative<bool*>(key.value);
        // Booleans are set to false even where the table says true, as for showTimeline, to match
        // the definitions at the top. The remembered list is left alone, so hasUnsavedChanges()
        // still compares with the last load or save.
        store(key.value, isBool ? QVariant(false) : key.defaultValue);
    }
}
