// Where this fits: docs/architecture.md
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// The process-wide store of user settings.
//
// Every setting is a public static member named after its INI key, so any code
// on the GUI thread reads and writes it directly: `AppSettings::cacheSize = 1024;`.
// Nothing reaches the file until save(). GUI thread only; there is no locking.
//
// The file is <home>/.quellmark/tavella.ini in QSettings' INI format. Keys the
// program does not know are kept by save(). When no configuration directory can
// be made (home missing or not writable), load() and save() do nothing and the
// values keep what they hold.
//
// Before the first load every value holds its default, except the booleans,
// which all start false; load() then gives each missing key its default.
class AppSettings
{
public:
    AppSettings() = delete;

    // [main]
    static QByteArray windowGeometry; // QWidget::saveGeometry() form
    // The window's last place and size (frame excluded), in screen pixels;
    // a width or height of 0 means none is kept.
    static int windowX;
    static int windowY;
    static int windowWidth;
    static int windowHeight;
    static bool showTimeline;
    static bool showRangeTimeline;
    static bool showMenuBar;
    static bool showBottomToolbar;
    static int volume; // volume control value, 0..150 (100 = unchanged level)
    static bool muted;
    static bool alwaysOnTop;

    // [file], most recent first
    static QStringList recentFiles;
    static QStringList recentBookmarkFiles;

    // [playback]
    static bool loop;
    static bool loopOnStep;
    static bool loopOnScrub;
    static bool autoplay;
    static bool pingPong; // playback turns at the range ends instead of wrapping

    // [audio]
    static bool audioScrub;
    static bool soundAtAllSpeeds; // sound at other speeds than 1x, pitch kept

    // [preferences]
    static int cacheSize;          // megabytes (10^6 bytes), 256..4096
    static float cacheTrailingPct; // share of the cache behind the playhead, 0..1
    static int numRecentFiles;     // maximum length of recentFiles, 0..10
    static int numRecentBookmarkFiles;
    static bool openMediaInNewPlayers;
    static bool resizeToFit;
    static bool continuePlayingAfterSeek;
    static bool endlessMouseScrub;
    static int tcpPort; // 0..65535
    // Frames per second of an image sequence, which has no rate of its own.
    static double imageSequenceFrameRate;

    // [timeline]; display types are DISPLAY_TYPE values 0..3
    static int timelineDisplayType;
    static bool timelinePositionAtTop;
    static bool timelineShowFrameBookmarks;
    static bool timelineShowRangeBookmarks;
    static bool timelineShowCache;
    static int rangeTimelineDisplayType;
    static bool rangeTimelinePositionAtTop;
    static bool rangeTimelineShowFrameBookmarks;
    static bool rangeTimelineShowCache;

    // [console]
    static QByteArray consoleGeometry;
    static int displayConsoleOnType; // console "Show on" level

    // Defaults and limits that other parts (the Preferences dialog) share.
    static constexpr int defaultCacheSize = 512;
    static constexpr int minCacheSize = 256;
    static constexpr int maxCacheSize = 4096;
    static constexpr float defaultCacheTrailingPct = 0.8f;
    static constexpr int defaultNumRecent = 5;
    static constexpr int maxNumRecent = 10;
    static constexpr int defaultTcpPort = 17171;
    static constexpr double defaultImageSequenceFrameRate = 24.0;
    static constexpr double minFrameRate = 1.0; // frames per second, for sequences
    static constexpr double maxFrameRate = 1000.0;
    // The cache sizes above are in megabytes of 10^6 bytes.
    static constexpr int64_t bytesPerCacheMB = 1000000;
    static int64_t cacheBytes() { return int64_t(cacheSize) * bytesPerCacheMB; }

    // Whether a rate lies within minFrameRate..maxFrameRate (nan does not).
    static bool isFrameRate(double fps);
    // A frame rate as a user writes it (command line, remote control): a
    // decimal number ("23.976", "25") or a ratio ("24000/1001"). Nothing for
    // other text or a rate outside the limits.
    static std::optional<double> parseFrameRate(const QString& text);

    // Bookmark file extension, without the dot: "bmk".
    static const QString bookmarkExtension;

    // <home>/.quellmark, created with its parents when missing; empty when it
    // still does not exist afterwards.
    static QString configDirectory();
    // configDirectory() + "/tavella.ini", or empty.
    static QString settingsFilePath();
    // configDirectory() + "/bookmarks", created when missing; empty when that fails.
    static QString bookmarksDirectory();

    // Reads every key (missing keys take their defaults), then validate().
    static void load();
    // Writes every key. The file is replaced atomically (a temporary file in the
    // same directory, then a rename), so a crash never leaves it half-written.
    // False when it could not be written, with the system's reason in `error`
    // when given; true (writing nothing) without a configuration directory.
    static bool save(QString* error = nullptr);
    // Whether a value differs from what the last load() or successful save()
    // left in the file, so that a caller can write soon after each change.
    static bool hasUnsavedChanges();
    // Brings out-of-range values back to their defaults and trims the recent lists.
    static void validate();

    // Puts the path at the head of the list (removing an equal, case-sensitive
    // entry first) and trims the list to its maximum.
    static void addRecentFile(const QString& path);
    static void addRecentBookmarkFile(const QString& path);
    // Stores a new maximum and trims the list to it (no range check here).
    static void setNumRecentFiles(int count);
    static void setNumRecentBookmarkFiles(int count);

    // Every value back to its state at process start (defaults, booleans false).
    // For tests.
    static void resetToInitialValues();
};
