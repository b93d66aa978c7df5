/*
 * Checks how the static fields of AppSettings travel to and from one INI file under the home
 * directory. Qt Test calls init() before each case and each data row; it points HOME at a new
 * folder and resets the fields, which would otherwise carry over, so the cases do not depend on
 * their order. A typical case writes an INI file by hand, calls load(), inspects the fields, calls
 * save(), then opens the result with a QSettings of its own. Slots ending in _data supply rows to
 * the slot of the same name. The free helpers build file contents, from default values to damaged
 * bytes.
 */
#include "appsettings.h"

#include <QDirIterator>
#include <QFile>
#include <QPoint>
#include <QPointF>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using A = AppSettings;

namespace {

// Every key with the value a first run gives it, as QSettings reads it back
// from the saved file.
const QList<QPair<QString, QVariant>>& defaults()
{
    // Built on the first call and kept until exit, so the returned reference stays valid.
    // firstRunGivesEveryDefault also compares its size with the number of saved keys, so a key
    // added to the settings needs a row here.
    static const QList<QPair<QString, QVariant>> table = {
        {"main/windowGeometry", QByteArray()},
        {"main/windowX", 0},
        {"main/windowY", 0},
        {"main/windowWidth", 0},
        {"main/windowHeight", 0},
        {"main/showTimeline", true},
        {"main/showRangeTimeline", true},
        {"main/showMenuBar", true},
        {"main/showBottomToolbar", true},
        {"main/volume", 100},
        {"main/muted", false},
        {"main/alwaysOnTop", false},
        {"file/recentFiles", QStringList()},
        {"file/recentBookmarkFiles", QStringList()},
        {"playback/loop", false},
        {"playback/loopOnStep", false},
        {"playback/loopOnScrub", false},
        {"playback/autoplay", false},
        {"playback/pingPong", false},
        {"audio/audioScrub", true},
        {"audio/soundAtAllSpeeds", false},
        {"preferences/cacheSize", 512},
        {"preferences/cacheTrailingPct", 0.8},
        {"preferences/numRecentFiles", 5},
        {"preferences/numRecentBookmarkFiles", 5},
        {"preferences/openMediaInNewPlayers", false},
        {"preferences/resizeToFit", true},
        {"preferences/continuePlayingAfterSeek", true},
        {"preferences/endlessMouseScrub", true},
        {"preferences/tcpPort", 17171},
        {"preferences/imageSequenceFrameRate", 24.0},
        {"timeline/timelineDisplayType", 0},
        {"timeline/timelinePositionAtTop", false},
        {"timeline/timelineShowFrameBookmarks", true},
        {"timeline/timelineShowRangeBookmarks", true},
        {"timeline/timelineShowCache", false},
        {"timeline/rangeTimelineDisplayType", 0},
        {"timeline/rangeTimelinePositionAtTop", true},
        {"timeline/rangeTimelineShowFrameBookmarks", true},
        {"timeline/rangeTimelineShowCache", true},
        {"console/consoleGeometry", QByteArray()},
        {"console/displayConsoleOnType", 1},
    };
    return table;
}

// QSettings reads back untyped text; compare in the key's own type.
bool sameValue(const QVariant& read, const QVariant& expected)
{
    // The expected side picks the comparison, because the value read back from INI may be plain
    // text whatever the key means.
    switch (expected.type()) {
    case QVariant::Bool:
        // An empty text also converts to false, so the extra test stops a blank entry from passing
        // as a stored false.
        return read.toBool() == expected.toBool() && !read.toString().isEmpty();
    case QVariant::Int:
        // Compared as text: toInt() gives 0 for any word, which would match a default of 0.
        return read.toString() == expected.toString();
    case QVariant::Double:
        // The tolerance is about one part in 10^12. A float 0.8 written with its widened digits,
        // 0.8000000119, would therefore fail against 0.8, while harmless rounding in the last
        // digits of a double passes.
        return qFuzzyCompare(read.toDouble(), expected.toDouble());
    case QVariant::StringList:
        return read.toStringList() == expected.toStringList();
    default:
        return read.toByteArray() == expected.toByteArray();
    }
}

// Returns folders as well as files, each as a path relative to dir with a leading slash, such as
// "/.quellmark/tavella.ini". Callers compare the whole list, so one stray temporary file is enough
// to fail a case. dir must not end in a slash, or the cut would take the leading slash off the
// results.
QStringList filesUnder(const QString& dir)
{
    QStringList files;
    // Hidden is needed because the settings folder starts with a dot; without it neither the
    // folder nor its contents would be listed.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(dir.size());
    // QDirIterator promises no order, and the callers compare against a fixed list.
    files.sort();
    return files;
}

// Creates the parent folders first, so a case can place a settings file before AppSettings has
// made its directory. The QVERIFY and QCOMPARE macros return from this helper only: on failure the
// case is marked failed, but the calling slot runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A fixed seed gives the same bytes on each run, so a failing row can be repeated.
QByteArray garbage(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// A QVariant serialised into an INI "@Variant(...)" value, byte by byte.
QByteArray variantValue(const QByteArray& stream)
{
    QByteArray text = "@Variant(";
    // The loop variable is unsigned because a negative char would print as a long run of f digits.
    // Escapes are not padded, so 0x0a becomes \xa; that is unambiguous since each byte is escaped
    // and the next character is a backslash or the closing bracket, never a hex digit.
    for (uchar c : stream)
        text += "\\x" + QByteArray::number(c, 16);
    return text + ")";
}

// Makes a nine-byte stream: the type number, a zero byte and a very large count with nothing after
// it. A reader that reserved memory for the claimed count before looking at the data would ask for
// far more than the file could ever fill.
QByteArray hugeCountStream(quint32 type)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << type << quint8(0) << quint32(0x7ffffff0);
    return bytes;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in order of declaration.
// The members here only track the current home folder; the state under test lives in the static
// fields of AppSettings.
class AppSettingsTest : public QObject
{
    Q_OBJECT

private:
    // Holds the home folders of all cases and is deleted with its contents when the test object
    // goes.
    QTemporaryDir m_root;
    // Grows for the whole run and is never reset, so two data rows of one slot also get different
    // folders, home1, home2 and so on.
    int m_homeCount = 0;
    QString m_home;

    // Spelt out by hand instead of asking settingsFilePath(), so that directories() can check that
    // function against an independent path.
    QString iniPath() const { return m_home + "/.quellmark/tavella.ini"; }

private slots:
    // Each case runs in a fresh home directory, from the values of process start.
    void init()
    {
        m_home = m_root.path() + QStringLiteral("/home%1").arg(++m_homeCount);
        QVERIFY(QDir().mkpath(m_home));
        // Must come before any path is asked of AppSettings in the case, since its directories are
        // expected under the HOME of that moment.
        qputenv("HOME", QFile::encodeName(m_home));
        A::resetToInitialValues();
    }

    void directories()
    {
        QCOMPARE(A::configDirectory(), m_home + "/.quellmark");
        // Nothing in the case has created this folder, so the configDirectory() call just above
        // must have done it. The same holds for the bookmarks folder below.
        QVERIFY(QFileInfo(m_home + "/.quellmark").isDir());
        QCOMPARE(A::settingsFilePath(), iniPath());
        QCOMPARE(A::bookmarksDirectory(), m_home + "/.quellmark/bookmarks");
        QVERIFY(QFileInfo(A::bookmarksDirectory()).isDir());
        // The extension is kept without a dot; code that builds a file name has to add it.
        QCOMPARE(A::bookmarkExtension, QStringLiteral("bmk"));
    }

    void firstRunGivesEveryDefault()
    {
        QVERIFY(!A::showTimeline); // booleans start false before any load
        A::load();
        QVERIFY(!QFile::exists(iniPath())); // loading alone writes nothing
        A::save();

        QSettings file(iniPath(), QSettings::IniFormat);
        for (const auto& entry : defaults()) {
            // Checked apart from the value, because a missing key reads as an invalid QVariant,
            // which converts to an empty list or byte array and would match the empty defaults.
            QVERIFY2(file.contains(entry.first), qPrintable(entry.first));
            QVERIFY2(sameValue(file.value(entry.first), entry.second),
                     qPrintable(entry.first + " = " + file.value(entry.first).toString()));
        }
        // With each expected key already found, equal counts mean the file holds no further key.
        QCOMPARE(file.allKeys().size(), defaults().size());
    }

    // Each row gives an INI text, the name of one field and the value expected in it after load().
    // The names are those of the map in checksAfterLoad(), without the section. Rows sit on and
    // just past the limits, so a changed limit shows up here.
    void checksAfterLoad_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        // An out-of-range size goes back to the default and is not moved to the nearest limit: 100
        // becomes 512, not 256. Both ends, 256 and 4096, are accepted.
        QTest::newRow("cacheSize 100")
            << QByteArray("[preferences]\ncacheSize=100") << "cacheSize" << QVariant(512);
        QTest::newRow("cacheSize 256")
            << QByteArray("[preferences]\ncacheSize=256") << "cacheSize" << QVariant(256);
        QTest::newRow("cacheSize 4096")
            << QByteArray("[preferences]\ncacheSize=4096") << "cacheSize" << QVariant(4096);
        QTest::newRow("cacheSize 4097")
            << QByteArray("[preferences]\ncacheSize=4097") << "cacheSize" << QVariant(512);
        QTest::newRow("numRecentFiles 11")
            << QByteArray("[preferences]\nnumRecentFiles=11") << "numRecentFiles" << QVariant(5);
        // Zero is a valid maximum, unlike 11 or -1, which fall back to 5. It has to reach the list
        // too: two stored entries are cut to none.
        QTest::newRow("numRecentFiles 0 empties the list")
            << QByteArray("[file]\nrecentFiles=/a.mov, /b.mov\n[preferences]\nnumRecentFiles=0")
            << "recentFiles" << QVariant(QStringList());
        QTest::newRow("numRecentBookmarkFiles -1")
            << QByteArray("[preferences]\nnumRecentBookmarkFiles=-1") << "numRecentBookmarkFiles"
            << QVariant(5);
        QTest::newRow("tcpPort -1")
            << QByteArray("[preferences]\ntcpPort=-1") << "tcpPort" << QVariant(17171);
        QTest::newRow("tcpPort 70000")
            << QByteArray("[preferences]\ntcpPort=70000") << "tcpPort" << QVariant(17171);
        QTest::newRow("tcpPort 0")
            << QByteArray("[preferences]\ntcpPort=0") << "tcpPort" << QVariant(0);
        QTest::newRow("tcpPort 65535")
            << QByteArray("[preferences]\ntcpPort=65535") << "tcpPort" << QVariant(65535);
        // Text that is no number converts to 0, and 0 lies within the accepted 0 to 65535, so the
        // port stays 0 and does not become 17171.
        QTest::newRow("tcpPort not a number reads as 0")
            << QByteArray("[preferences]\ntcpPort=seventeen") << "tcpPort" << QVariant(0);
        QTest::newRow("timelineDisplayType 4") << QByteArray("[timeline]\ntimelineDisplayType=4")
                                               << "timelineDisplayType" << QVariant(0);
        QTest::newRow("timelineDisplayType 3 (source frame numbers)")
            << QByteArray("[timeline]\ntimelineDisplayType=3") << "timelineDisplayType"
            << QVariant(3);
        QTest::newRow("timelineDisplayType 2") << QByteArray("[timeline]\ntimelineDisplayType=2")
                                               << "timelineDisplayType" << QVariant(2);
        QTest::newRow("rangeTimelineDisplayType -1")
            << QByteArray("[timeline]\nrangeTimelineDisplayType=-1") << "rangeTimelineDisplayType"
            << QVariant(0);
        // No maximum is stored here, so the default of 5 applies. The list runs from newest to
        // oldest, so trimming keeps the front.
        QTest::newRow("8 recent files trimmed to 5")
            << QByteArray("[file]\nrecentFiles=/1, /2, /3, /4, /5, /6, /7, /8") << "recentFiles"
            << QVariant(QStringList{"/1", "/2", "/3", "/4", "/5"});
        // The maximum stands after the list in the file, yet it is the stored 2 and not the
        // default 5 that must govern the trimming.
        QTest::newRow("8 recent bookmark files trimmed to 2")
            << QByteArray("[file]\nrecentBookmarkFiles=/1, /2, /3, /4, /5, /6, /7, /8\n"
                          "[preferences]\nnumRecentBookmarkFiles=2")
            << "recentBookmarkFiles" << QVariant(QStringList{"/1", "/2"});
        // QSettings reads an entry without a comma as a single string, not a list; it still has to
        // arrive as a list of one.
        QTest::newRow("one recent file") << QByteArray("[file]\nrecentFiles=/only.mov")
                                         << "recentFiles" << QVariant(QStringList{"/only.mov"});
        QTest::newRow("volume has no check")
            << QByteArray("[main]\nvolume=250") << "volume" << QVariant(250);
        QTest::newRow("displayConsoleOnType has no check")
            << QByteArray("[console]\ndisplayConsoleOnType=9") << "displayConsoleOnType"
            << QVariant(9);
        // The cache splits its bytes by this share: keep it a fraction.
        QTest::newRow("cacheTrailingPct 0.25") << QByteArray("[preferences]\ncacheTrailingPct=0.25")
                                               << "cacheTrailingPct" << QVariant(0.25f);
        // NaN compares false with any limit, so it needs handling of its own: it yields the
        // default 0.8, while numbers outside 0 to 1 move to the nearer end, 7 to 1.0 and -1 to
        // 0.0. The expected values are float literals because the field is a float, and 0.8f is
        // not the same number as the double 0.8.
        QTest::newRow("cacheTrailingPct nan") << QByteArray("[preferences]\ncacheTrailingPct=nan")
                                              << "cacheTrailingPct" << QVariant(0.8f);
        QTest::newRow("cacheTrailingPct 7") << QByteArray("[preferences]\ncacheTrailingPct=7")
                                            << "cacheTrailingPct" << QVariant(1.0f);
        QTest::newRow("imageSequenceFrameRate 23.976")
            << QByteArray("[preferences]\nimageSequenceFrameRate=23.976")
            << "imageSequenceFrameRate" << QVariant(23.976);
        // Unlike the cache share, an unusable rate is not moved to a limit. Zero, NaN and plain
        // words all give the default of 24.
        QTest::newRow("imageSequenceFrameRate 0")
            << QByteArray("[preferences]\nimageSequenceFrameRate=0") << "imageSequenceFrameRate"
            << QVariant(24.0);
        QTest::newRow("imageSequenceFrameRate nan")
            << QByteArray("[preferences]\nimageSequenceFrameRate=nan") << "imageSequenceFrameRate"
            << QVariant(24.0);
        QTest::newRow("imageSequenceFrameRate text")
            << QByteArray("[preferences]\nimageSequenceFrameRate=fast") << "imageSequenceFrameRate"
            << QVariant(24.0);
        QTest::newRow("cacheTrailingPct -1") << QByteArray("[preferences]\ncacheTrailingPct=-1")
                                             << "cacheTrailingPct" << QVariant(0.0f);
    }

    void checksAfterLoad()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        // The rows leave out the final line break, which is added here.
        writeFile(iniPath(), ini + "\n");
        A::load();

        // Maps the names used in the rows to the fields, so that one slot can serve settings of
        // different types.
        const QMap<QString, QVariant> values = {
            {"cacheSize", A::cacheSize},
            {"numRecentFiles", A::numRecentFiles},
            {"numRecentBookmarkFiles", A::numRecentBookmarkFiles},
            {"recentFiles", A::recentFiles},
            {"recentBookmarkFiles", A::recentBookmarkFiles},
            {"tcpPort", A::tcpPort},
            {"timelineDisplayType", A::timelineDisplayType},
            {"rangeTimelineDisplayType", A::rangeTimelineDisplayType},
            {"volume", A::volume},
            {"displayConsoleOnType", A::displayConsoleOnType},
            {"cacheTrailingPct", A::cacheTrailingPct},
            {"imageSequenceFrameRate", A::imageSequenceFrameRate},
        };
        // value() on an unknown name would return an invalid QVariant and a puzzling mismatch;
        // this reports the misspelt name instead.
        QVERIFY2(values.contains(key), qPrintable(key));
        QCOMPARE(values.value(key), expected);
        // A corrected value is what the next save writes.
        A::save();
        A::resetToInitialValues();
        A::load();
        QCOMPARE(values.value(key), expected);
    }

    // Accepted text is a number or a ratio whose result lies from 1 to 1000, both ends included.
    // 24000/1001, about 23.976024, differs from the decimal 23.976, so the ratio must be divided
    // out and not rounded.
    void frameRateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fps"); // 0: refused
        QTest::newRow("whole") << "25" << 25.0;
        QTest::newRow("decimal") << "23.976" << 23.976;
        QTest::newRow("ratio") << "24000/1001" << 24000.0 / 1001.0;
        QTest::newRow("lowest") << "1" << 1.0;
        QTest::newRow("highest") << "1000" << 1000.0;
        QTest::newRow("below the lowest") << "0.5" << 0.0;
        QTest::newRow("above the highest") << "1001" << 0.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-24" << 0.0;
        QTest::newRow("ratio over zero") << "24/0" << 0.0;
        QTest::newRow("ratio with no denominator") << "24/" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("words") << "fast" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }

    void frameRateText()
    {
        QFETCH(QString, text);
        QFETCH(double, fps);
        // parseFrameRate() returns an empty optional for refused text. Zero can stand for that in
        // the table because no accepted rate is below 1.
        QCOMPARE(A::parseFrameRate(text).value_or(0.0), fps);
    }

    void recentLists()
    {
        A::recentFiles = QStringList{"/a.mov", "/b.mov", "/c.mov", "/d.mov", "/e.mov"};
        A::numRecentFiles = 5;
        A::addRecentFile("/c.mov"); // third moves to the head
        QCOMPARE(A::recentFiles, (QStringList{"/c.mov", "/a.mov", "/b.mov", "/d.mov", "/e.mov"}));
        A::addRecentFile("/C.mov"); // letter case makes another entry; the oldest goes
        QCOMPARE(A::recentFiles, (QStringList{"/C.mov", "/c.mov", "/a.mov", "/b.mov", "/d.mov"}));
        // The setter trims the list at once, without waiting for the next load or save.
        A::setNumRecentFiles(2);
        QCOMPARE(A::recentFiles, (QStringList{"/C.mov", "/c.mov"}));
        A::setNumRecentFiles(0);
        // With a maximum of 0 the new path must not stay even as a single entry.
        A::addRecentFile("/new.mov");
        QVERIFY(A::recentFiles.isEmpty());

        // The bookmark list has its own maximum.
        A::numRecentBookmarkFiles = 3;
        // Traced with a maximum of 3: after three additions the list is 3, 2, 1; adding 1 again
        // moves it to the head, giving 1, 3, 2; adding 4 pushes out the last, giving 4, 1, 3.
        for (const char* path : {"/1.bmk", "/2.bmk", "/3.bmk", "/1.bmk", "/4.bmk"})
            A::addRecentBookmarkFile(path);
        QCOMPARE(A::recentBookmarkFiles, (QStringList{"/4.bmk", "/1.bmk", "/3.bmk"}));
        A::setNumRecentBookmarkFiles(1);
        QCOMPARE(A::recentBookmarkFiles, QStringList{"/4.bmk"});
    }

    // Gives the fields values that differ from their defaults, each boolean being the opposite of
    // its default, so a key that is not written or not read shows up as a default. The numbers
    // stay inside the ranges that load() enforces; otherwise they would be corrected and the
    // comparison would fail.
    void saveThenLoadGivesBackEveryValue()
    {
        A::load();
        QByteArray geometry;
        for (int i = 0; i < 256; ++i)
            geometry += char(i); // every byte value, zeros included
        A::windowGeometry = geometry;
        // The explicit length is needed because the data contains a zero byte, at which a plain
        // literal would be cut.
        A::consoleGeometry = QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6);
        A::showTimeline = false;
        A::showRangeTimeline = false;
        A::showMenuBar = false;
        A::showBottomToolbar = false;
        A::volume = 37;
        A::muted = true;
        A::alwaysOnTop = true;
        A::numRecentFiles = 10;
        A::numRecentBookmarkFiles = 9;
        // Each path carries something with a meaning in INI text: the comma that separates list
        // items, quotes, backslashes, non-ASCII letters, a leading @ that marks a typed value,
        // outer spaces that are normally stripped, and the semicolon and equals sign. The seven
        // entries fit the maximum of 10 set above, so load() trims none.
        A::recentFiles = QStringList{"/shots/a, b.mov",       "/shots/\"quoted\".mov",
                                     "C:\\windows\\path.avi", "/\u00e9t\u00e9/\u30af.mkv",
                                     "@ByteArray(not one)",   "  spaced  .mov",
                                     "/semi;colon=eq.mp4"};
        A::recentBookmarkFiles = QStringList{"/one.bmk"};
        A::loop = true;
        A::loopOnStep = true;
        A::loopOnScrub = true;
        A::autoplay = true;
        A::audioScrub = false;
        A::soundAtAllSpeeds = true;
        A::cacheSize = 3000;
        A::cacheTrailingPct = 0.123456789f; // more digits than the shortest text
        A::openMediaInNewPlayers = true;
        A::resizeToFit = false;
        A::continuePlayingAfterSeek = false;
        A::endlessMouseScrub = false;
        A::tcpPort = 4242;
        A::imageSequenceFrameRate = 24000.0 / 1001.0; // every digit of the double
        A::timelineDisplayType = 2;
        A::timelinePositionAtTop = true;
        A::timelineShowFrameBookmarks = false;
        A::timelineShowRangeBookmarks = false;
        A::timelineShowCache = true;
        A::rangeTimelineDisplayType = 1;
        A::rangeTimelinePositionAtTop = false;
        A::rangeTimelineShowFrameBookmarks = false;
        A::rangeTimelineShowCache = false;
        A::displayConsoleOnType = 4;
        // Copied before the reset below, which puts the field back to its initial value.
        const QStringList recent = A::recentFiles;
        A::save();

        // Clears the values from memory, so what is compared afterwards can only come from the
        // file.
        A::resetToInitialValues();
        A::load();
        QCOMPARE(A::windowGeometry, geometry);
        QCOMPARE(A::consoleGeometry, QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6));
        QCOMPARE(A::recentFiles, recent);
        QCOMPARE(A::recentBookmarkFiles, QStringList{"/one.bmk"});
        QCOMPARE(A::cacheTrailingPct, 0.123456789f);
        QCOMPARE(A::imageSequenceFrameRate, 24000.0 / 1001.0);
        // Compared by position: a field added here needs its expected value at the same place in
        // the list below.
        const QList<int> ints{A::volume,
                              A::numRecentFiles,
                              A::numRecentBookmarkFiles,
                              A::cacheSize,
                              A::tcpPort,
                              A::timelineDisplayType,
                              A::rangeTimelineDisplayType,
                              A::displayConsoleOnType};
        QCOMPARE(ints, (QList<int>{37, 10, 9, 3000, 4242, 2, 1, 4}));
        const QList<bool> bools{A::showTimeline,
                                A::showRangeTimeline,
                                A::showMenuBar,
                                A::showBottomToolbar,
                                A::muted,
                                A::alwaysOnTop,
                                A::loop,
                                A::loopOnStep,
                                A::loopOnScrub,
                                A::autoplay,
                                A::audioScrub,
                                A::soundAtAllSpeeds,
                                A::openMediaInNewPlayers,
                                A::resizeToFit,
                                A::continuePlayingAfterSeek,
                                A::endlessMouseScrub,
                                A::timelinePositionAtTop,
                                A::timelineShowFrameBookmarks,
                                A::timelineShowRangeBookmarks,
                                A::timelineShowCache,
                                A::rangeTimelinePositionAtTop,
                                A::rangeTimelineShowFrameBookmarks,
                                A::rangeTimelineShowCache};
        // In the order of the list above, eight to a line.
        const QList<bool> expected{false, false, false, false, true,  true,  true,  true,
                                   true,  true,  false, true,  true,  false, false, false,
                                   true,  false, false, true,  false, false, false};
        QCOMPARE(bools, expected);
    }

    void unknownKeysSurviveAndFileIsReplacedWhole()
    {
        // Holds an unknown key inside a known section and an entire unknown section, since either
        // could be lost if save() wrote out only the keys it knows.
        writeFile(iniPath(), "[main]\nvolume=20\nfutureOption=keep me\n"
                             "[plugins]\nlist=a, b\n");
        struct stat before;
        QCOMPARE(stat(QFile::encodeName(iniPath()).constData(), &before), 0);
        A::load();
        QCOMPARE(A::volume, 20);
        A::volume = 60;
        A::save();

        QSettings file(iniPath(), QSettings::IniFormat);
        QCOMPARE(file.value("main/futureOption").toString(), QStringLiteral("keep me"));
        // The unknown list must still be a list of two and not the single text "a, b".
        QCOMPARE(file.value("plugins/list").toStringList(), (QStringList{"a", "b"}));
        QCOMPARE(file.value("main/volume").toInt(), 60);
        // Written to a temporary file and renamed over the old one: a new inode,
        // and nothing left behind beside it.
        struct stat after;
        QCOMPARE(stat(QFile::encodeName(iniPath()).constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(filesUnder(m_home), (QStringList{"/.quellmark", "/.quellmark/tavella.ini"}));
    }

    // The window writes soon after each change: it asks whether anything
    // differs from the file, and a failed write says why.
    void unsavedChangesAndFailedWrites()
    {
        A::load();
        // No file exists yet, but defaults that were just loaded do not count as a change.
        QVERIFY(!A::hasUnsavedChanges());
        A::volume = 33;
        QVERIFY(A::hasUnsavedChanges());
        QString reason;
        QVERIFY(A::save(&reason));
        QVERIFY(!A::hasUnsavedChanges());
        // The field is changed directly, with no setter involved, so the answer has to come from
        // comparing values and not from a flag that setters raise.
        A::recentFiles.prepend("/x.mov");
        QVERIFY(A::hasUnsavedChanges());

        QVERIFY(QFile::remove(iniPath()));
        // A file cannot be renamed over a directory, so the write fails at that point even though
        // the folder around it is writable. The reason expected below is the system's own text for
        // that error.
        QVERIFY(QDir().mkdir(iniPath())); // a folder where the file goes
        QVERIFY(!A::save(&reason));
        QCOMPARE(reason, QStringLiteral("Is a directory"));
        // A failed save must not mark the values as stored, or the window would have no cause to
        // try again.
        QVERIFY(A::hasUnsavedChanges());
    }

    void unusableHomeMakesLoadAndSaveDoNothing()
    {
        // A home that is a plain file: no directory can be made under it.
        const QString home = m_home + "/not-a-directory";
        writeFile(home, "x");
        qputenv("HOME", QFile::encodeName(home));
        QCOMPARE(A::configDirectory(), QString());
        QCOMPARE(A::settingsFilePath(), QString());
        QCOMPARE(A::bookmarksDirectory(), QString());

        // Neither value is a default. An ordinary load without a settings file would turn them
        // into 512 and 17171, so finding them unchanged shows that load() touched nothing.
        A::cacheSize = 1000;
        A::tcpPort = 1;
        A::load();
        QVERIFY(!A::showTimeline); // still the initial value, not the default
        QCOMPARE(A::cacheSize, 1000);
        QCOMPARE(A::tcpPort, 1);
        A::save();
        // Lists the real folder m_home, not the unusable path below it: the plain file is still
        // the only entry, so save() put nothing elsewhere in it.
        QCOMPARE(filesUnder(m_home), QStringList{"/not-a-directory"});
    }

    void bookmarksDirectoryBlockedByAFile()
    {
        // writeFile() creates .quellmark on the way. Only the bookmarks path is blocked, so
        // configDirectory() has to go on working.
        writeFile(m_home + "/.quellmark/bookmarks", "in the way");
        QCOMPARE(A::bookmarksDirectory(), QString());
        QCOMPARE(A::configDirectory(), m_home + "/.quellmark");
    }

    // Which serialised values a stored file may hold: small fixed-size ones are
    // read (a float of an older version) or kept untouched under keys this
    // version does not know; values that claim sizes are left out, however
    // they are spelt; the entries around them are read as usual.
    void serialisedValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<float>("trailingPct"); // cacheTrailingPct after load
        QTest::addColumn<QString>("foreignKey");
        QTest::addColumn<QVariant>("foreignValue"); // after save; invalid: gone

        const QByteArray huge = variantValue(hugeCountStream(QMetaType::QVariantList));
        // The leading line break ends the entry under test. The 0.25 after it differs from the
        // default 0.8, so it proves that reading went on past a dropped entry.
        const QByteArray tail = "\n[preferences]\ncacheTrailingPct=0.25\n";
        QTest::newRow("float written by an older version")
            << QByteArray("[preferences]\ncacheTrailingPct=@Variant(\\0\\0\\0\\x87?\\0\\0\\0)\n")
            << 0.5f << "" << QVariant();
        QTest::newRow("point under a foreign key")
            << "[other]\nspot=@Variant(\\0\\0\\0\\x1a?\\xf8\\0\\0\\0\\0\\0\\0@"
               "\\0\\0\\0\\0\\0\\0\\0)" +
                   tail
            << 0.25f << "other/spot" << QVariant(QPointF(1.5, 2.0));
        QTest::newRow("integer point under a foreign key")
            << "[other]\nspot=@Point(3 4)" + tail << 0.25f << "other/spot"
            << QVariant(QPoint(3, 4));
        // The marker counts only at the start of a value; in the middle of a text it is ordinary
        // content and has to survive the save.
        QTest::newRow("text that mentions @Variant(")
            << "[other]\nnote=see @Variant(huge) notes" + tail << 0.25f << "other/note"
            << QVariant(QStringLiteral("see @Variant(huge) notes"));
        // A doubled @ is how INI text writes a leading @ that is not a marker, so the value read
        // back has a single one.
        QTest::newRow("escaped at sign is text")
            << "[other]\nnote=@@Variant(abc)" + tail << 0.25f << "other/note"
            << QVariant(QStringLiteral("@Variant(abc)"));
        QTest::newRow("huge list")
            << "[other]\nbig=" + huge + tail << 0.25f << "other/big" << QVariant();
        // \x40 is the @ sign itself, and mid(1) removes the literal one. A search of the raw text
        // for "@Variant(" would find nothing, although the decoded value starts with it.
        QTest::newRow("huge list spelt with an escaped at sign")
            << "[other]\nbig=\\x40" + huge.mid(1) + tail << 0.25f << "other/big" << QVariant();
        // A backslash at the end of a line joins it to the next, so the marker is not on the line
        // of its key. A check made line by line would miss it.
        QTest::newRow("huge list after a continued line")
            << "[other]\nbig=\\\n" + huge + tail << 0.25f << "other/big" << QVariant();
        QTest::newRow("huge list in quotes over two lines")
            << "[other]\nbig=\"\n" + huge + "\"" + tail << 0.25f << "other/big" << QVariant();
        // One unacceptable element drops the whole entry, the harmless "/a.mov" included.
        QTest::newRow("huge list as the second element of a list")
            << "[other]\nbig=/a.mov, " + huge + tail << 0.25f << "other/big" << QVariant();
        QTest::newRow("named user type")
            << "[other]\nbig=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x18)" + tail << 0.25f << "other/big"
            << QVariant();
        // A claimed length can sit behind a marker other than @Variant, so looking for that one
        // word is not enough.
        QTest::newRow("date and time with a zone name of claimed length")
            << "[other]\nwhen=@DateTime(\\0\\0\\0\\0\\0%"
               "\\x85\\x1c\\0\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)" +
                   tail
            << 0.25f << "other/when" << QVariant();
    }

    void serialisedValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(float, trailingPct);
        QFETCH(QString, foreignKey);
        QFETCH(QVariant, foreignValue);
        writeFile(iniPath(), content);
        A::load();
        QCOMPARE(A::cacheTrailingPct, trailingPct);
        // Changes a known field, so that save() has something new to write beside the foreign
        // entry.
        A::volume = 42;
        A::save();
        QSettings file(iniPath(), QSettings::IniFormat);
        QCOMPARE(file.value("main/volume").toInt(), 42);
        QCOMPARE(file.value("preferences/cacheTrailingPct").toFloat(), trailingPct);
        // Rows without a foreign entry leave the key empty. For a dropped entry value() returns an
        // invalid QVariant, which equals the empty one given in the row.
        if (!foreignKey.isEmpty())
            QCOMPARE(file.value(foreignKey), foreignValue);
    }

    void hostileFilesNeverCrashOrSpill_data()
    {
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("random bytes") << garbage(64 * 1024, 1);
        // The valid section asks for 9999, above the limit of 4096, so the range check has work to
        // do in a file that is otherwise unreadable.
        QTest::newRow("random bytes after a valid section")
            << ("[preferences]\ncacheSize=9999\n" + garbage(4096, 2));
        // The size is passed explicitly, since a literal made of zero bytes would count as empty.
        QTest::newRow("zero bytes everywhere") << QByteArray(10000, '\0');
        // None of these fits its field: the integers exceed 32 bits and 1e999 is beyond the range
        // of a double.
        QTest::newRow("huge numbers")
            << QByteArray("[preferences]\ncacheSize=99999999999999999999999\n"
                          "tcpPort=1e400\nnumRecentFiles=-99999999999999\n"
                          "cacheTrailingPct=1e999\n[main]\nvolume=18446744073709551616\n");
        QTest::newRow("a 16 MB line") << ("[main]\nwindowGeometry=" + QByteArray(16 << 20, 'g'));
        // Eight bytes repeated a million times make a list of about 8 MB, which must come down to
        // the maximum like any other.
        QTest::newRow("a million recent files")
            << ("[file]\nrecentFiles=" + QByteArray("/x.mov, ").repeated(1000000));
        QTest::newRow("unclosed quote and byte array")
            << QByteArray("[file]\nrecentFiles=\"/a.mov\n[main]\nwindowGeometry=@ByteArray(abc\n");
        // The text ends in a lone backslash with no line break after it, so the reader meets the
        // end of the file in the middle of an escape.
        QTest::newRow("escapes cut short") << QByteArray("[main]\nconsoleGeometry=\\x\\0\\");
        QTest::newRow("broken section headers") << QByteArray("[preferences\n[]\n[[x]]\n=\n==\n");
        // This row and the next two put the oversized value under a known key, which load()
        // converts to its own type, and not under a foreign one as in serialisedValues_data().
        QTest::newRow("serialised list with a huge count")
            << ("[file]\nrecentFiles=" + variantValue(hugeCountStream(QMetaType::QVariantList)));
        QTest::newRow("serialised string with a huge length")
            << ("[main]\nwindowGeometry=" + variantValue(hugeCountStream(QMetaType::QString)));
        QTest::newRow("serialised map with a huge count")
            << ("[main]\nvolume=" + variantValue(hugeCountStream(QMetaType::QVariantMap)));
    }

    // The exact values do not matter here, as damaged text may still contain valid entries. What
    // must hold is that load() returns, that the fields stay within their ranges and that save()
    // produces a complete file.
    void hostileFilesNeverCrashOrSpill()
    {
        QFETCH(QByteArray, content);
        writeFile(iniPath(), content);
        A::load();
        QVERIFY(A::cacheSize >= 256 && A::cacheSize <= 4096);
        QVERIFY(A::tcpPort >= 0 && A::tcpPort <= 65535);
        QVERIFY(A::numRecentFiles >= 0 && A::numRecentFiles <= 10);
        QVERIFY(A::recentFiles.size() <= A::numRecentFiles);
        // Both comparisons are false for NaN, so this rules it out as well.
        QVERIFY(A::cacheTrailingPct >= 0.0f && A::cacheTrailingPct <= 1.0f);
        A::save();
        QCOMPARE(filesUnder(m_home), (QStringList{"/.quellmark", "/.quellmark/tavella.ini"}));
        // What was written is a whole settings file again.
        QSettings file(iniPath(), QSettings::IniFormat);
        // Only the presence of the keys is checked, not their number, because unknown entries from
        // the damaged file may be carried over.
        for (const auto& entry : defaults())
            QVERIFY2(file.contains(entry.first), qPrintable(entry.first));
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc file
// included after it is needed because a class with Q_OBJECT is defined in a source file and not in
// a header.
QTEST_GUILESS_MAIN(AppSettingsTest)
#include "test_appsettings.moc"
