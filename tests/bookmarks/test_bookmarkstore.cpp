/*
 * Checks a store of frame and range bookmarks, first in memory and then through its INI files. The
 * helpers at the top turn a store into plain lists that can be compared, read and write raw bytes,
 * and state the rules that hold for any loaded store. The file tests write either through save()
 * or as raw text, then look at the result through load() or directly through QSettings, so that
 * the format is checked apart from the code that reads it. All files live in one temporary
 * directory shared by the tests, and a counter keeps their names apart.
 */
#include "bookmarkstore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Range = QPair<int, int>;

namespace {

// Gives the pairs in the store's own order and without names, so a comparison shows a wrong order
// or a repeated pair.
QList<Range> ranges(const BookmarkStore& store)
{
    QList<Range> result;
    for (const RangeBookmark& range : store.rangeBookmarks())
        result << Range(range.start, range.end);
    return result;
}

// Same order as ranges(). When a pair was added twice, the name tells which of the two was kept.
QStringList names(const BookmarkStore& store)
{
    QStringList result;
    for (const RangeBookmark& range : store.rangeBookmarks())
        result << range.name;
    return result;
}

// The tests compare this with ascending lists, so the store's container has to hand out its keys
// in ascending order.
QList<int> frames(const BookmarkStore& store)
{
    return store.frameBookmarks().keys();
}

// What must hold for any store, whatever it was read from.
bool wellFormed(const BookmarkStore& store)
{
    // Each frame is stored under itself, so a key that differs from its value means a damaged
    // entry.
    for (auto it = store.frameBookmarks().cbegin(); it != store.frameBookmarks().cend(); ++it) {
        if (it.key() < 0 || it.value() != it.key())
            return false;
    }
    const QList<RangeBookmark>& list = store.rangeBookmarks();
    // Neighbours are compared by start and then by end, and must strictly rise: 10-15 may come
    // before 10-20, but not before another 10-15. A start after its end is not refused here,
    // because a store may hold such a range.
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].start < 0 || list[i].end < 0)
            return false;
        if (i > 0 && !(list[i - 1].start < list[i].start ||
                       (list[i - 1].start == list[i].start && list[i - 1].end < list[i].end)))
            return false; // out of order, or a repeated pair
    }
    return true;
}

// A failed check in here marks the test as failed but returns only from this helper, so the
// calling test still runs on. The file is closed on return, and its content can then be read by
// path.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    // Hidden entries and subfolders are listed too, so that a temporary file left behind by a save
    // cannot go unnoticed.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(dir.size() + 1);
    // The iterator promises no order, and the lists are compared as a whole.
    files.sort();
    return files;
}

// Builds the text of an INI value in the form QSettings uses for serialised variants. It announces
// a count of 2147483632 but holds no elements, so a reader that reserves memory by the count alone
// would ask for far too much.
QByteArray hugeCountVariant(quint32 type)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    out << type << quint8(0) << quint32(0x7ffffff0);
    QByteArray text = "@Variant(";
    // The bytes are taken as unsigned: 0xf0 would be -16 as a signed char and give other hex
    // digits. No padding to two digits is needed, since a backslash or the closing bracket ends
    // each escape.
    for (uchar c : bytes)
        text += "\\x" + QByteArray::number(c, 16);
    return text + ")";
}

} // namespace

class BookmarkStoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Raised before it is used, so the first file is b1.bmk.
    int m_fileCount = 0;

    // A new file name for every use: QSettings caches what it read per path.
    QString newPath() { return m_dir.filePath(QStringLiteral("b%1.bmk").arg(++m_fileCount)); }

private slots:
    // The value -1 stands for "no current range" throughout, as 0 is a valid frame.
    void newStoreIsEmpty()
    {
        BookmarkStore store;
        QVERIFY(store.mediaPath().isEmpty());
        QVERIFY(store.frameBookmarks().isEmpty());
        QVERIFY(store.rangeBookmarks().isEmpty());
        QCOMPARE(store.currentRangeStart(), -1);
        QCOMPARE(store.currentRangeEnd(), -1);
    }

    // Ranges are ordered by start and then by end, whatever the order of adding, and a pair can be
    // in the list only once.
    void rangeBookmarksStaySortedAndUnique()
    {
        BookmarkStore store;
        store.addRangeBookmark(10, 20, "10 - 20");
        store.addRangeBookmark(5, 30, "5 - 30");
        store.addRangeBookmark(10, 15, "10 - 15");
        QCOMPARE(ranges(store), (QList<Range>{{5, 30}, {10, 15}, {10, 20}}));
        // The pair is already there, so the call changes nothing and the old name "10 - 15" stays.
        store.addRangeBookmark(10, 15, "again");
        QCOMPARE(names(store), (QStringList{"5 - 30", "10 - 15", "10 - 20"}));

        // Negative ends are refused; a start after the end is kept as it is.
        store.addRangeBookmark(-1, 5, "");
        store.addRangeBookmark(5, -1, "");
        store.addRangeBookmark(40, 12, "backwards");
        store.addRangeBookmark(0, 0, "zero");
        QCOMPARE(ranges(store), (QList<Range>{{0, 0}, {5, 30}, {10, 15}, {10, 20}, {40, 12}}));

        QVERIFY(store.hasRangeBookmark(10, 15));
        // The order within a pair counts: 15-10 is not the stored 10-15.
        QVERIFY(!store.hasRangeBookmark(15, 10));
        store.removeRangeBookmark(10, 15);
        store.removeRangeBookmark(7, 7); // absent: nothing
        QCOMPARE(ranges(store), (QList<Range>{{0, 0}, {5, 30}, {10, 20}, {40, 12}}));
    }

    void frameBookmarks()
    {
        BookmarkStore store;
        store.addFrameBookmark(-1);
        QVERIFY(store.frameBookmarks().isEmpty());
        // The frames come out of order and 10 comes twice, so this checks both the sorting and the
        // single entry.
        for (int frame : {30, 0, 10, 20, 10})
            store.addFrameBookmark(frame);
        QCOMPARE(frames(store), (QList<int>{0, 10, 20, 30}));
        QVERIFY(store.isFrameBookmark(0));
        QVERIFY(!store.isFrameBookmark(15));
        store.removeFrameBookmark(0);
        store.removeFrameBookmark(15);
        QCOMPARE(frames(store), (QList<int>{10, 20, 30}));
    }

    void removeFrameBookmarksInRange_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("ends included") << 10 << 20 << QList<int>{0, 30};
        QTest::newRow("between bookmarks") << 11 << 19 << QList<int>{0, 10, 20, 30};
        QTest::newRow("one frame") << 20 << 20 << QList<int>{0, 10, 30};
        QTest::newRow("everything") << 0 << 30 << QList<int>{};
        // The ends are not swapped, so a range from 30 to 0 contains no frame and nothing is
        // removed.
        QTest::newRow("start greater than end") << 30 << 0 << QList<int>{0, 10, 20, 30};
    }

    void removeFrameBookmarksInRange()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QList<int>, left);
        BookmarkStore store;
        for (int frame : {0, 10, 20, 30})
            store.addFrameBookmark(frame);
        store.removeFrameBookmarksInRange(start, end);
        QCOMPARE(frames(store), left);
    }

    // The current range is a remembered pair of its own, not a reference into the list. It
    // therefore outlives the removal of its bookmark and goes only when the range bookmarks are
    // cleared, everything is cleared or the pair itself is cleared.
    void clearing()
    {
        BookmarkStore store;
        store.setMediaPath("/shots/a.mov");
        store.addFrameBookmark(4);
        store.addRangeBookmark(1, 9, "1 - 9");
        store.setCurrentRangeBookmark(1, 9);
        store.clearFrameBookmarks();
        QVERIFY(store.frameBookmarks().isEmpty());
        QCOMPARE(store.currentRangeStart(), 1);
        // Removing the range bookmark keeps the remembered pair.
        store.removeRangeBookmark(1, 9);
        QCOMPARE(store.currentRangeEnd(), 9);
        store.addRangeBookmark(2, 3, "2 - 3");
        // At this point the remembered pair is still 1-9, while the list holds only 2-3. Clearing
        // the list resets the pair even though the two do not match.
        store.clearRangeBookmarks();
        QVERIFY(store.rangeBookmarks().isEmpty());
        QCOMPARE(store.currentRangeStart(), -1);
        QCOMPARE(store.currentRangeEnd(), -1);

        store.addFrameBookmark(4);
        store.addRangeBookmark(2, 3, "2 - 3");
        store.setCurrentRangeBookmark(2, 3);
        store.clearBookmarks();
        QVERIFY(store.frameBookmarks().isEmpty() && store.rangeBookmarks().isEmpty());
        QCOMPARE(store.currentRangeStart(), -1);
        // The media path is not a bookmark, so clearing leaves it alone.
        QCOMPARE(store.mediaPath(), QStringLiteral("/shots/a.mov"));
        store.setCurrentRangeBookmark(5, 6);
        store.clearCurrentRangeBookmark();
        QCOMPARE(store.currentRangeEnd(), -1);
    }

    // Reads the saved file with QSettings instead of load(), so a mistake made alike in writing
    // and reading cannot hide.
    void writtenForm()
    {
        BookmarkStore store;
        store.setMediaPath("/shots/a, b.mov");
        for (int frame : {100, 10, 25})
            store.addFrameBookmark(frame);
        store.addRangeBookmark(10, 20, "Shot A");
        store.addRangeBookmark(3, 4, "3 - 4");
        store.setCurrentRangeBookmark(10, 20);
        const QString path = newPath();
        QVERIFY(store.save(path));

        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.childGroups(), QStringList{"main"});
        // QSettings splits an unquoted value at its commas into a list, so a path with a comma
        // comes back as one string only if it was written in quotes.
        QCOMPARE(file.value("main/mediaPath").toString(), QStringLiteral("/shots/a, b.mov"));
        // The frames form one string in ascending order, with a comma after each number including
        // the last.
        QCOMPARE(file.value("main/frames").toString(), QStringLiteral("10,25,100,"));
        // The ranges form a list with one "start,end,name" entry each, in the store's order and
        // not in the order of adding.
        QCOMPARE(file.value("main/ranges").toStringList(),
                 (QStringList{"3,4,3 - 4", "10,20,Shot A"}));
        QCOMPARE(file.value("main/start").toInt(), 10);
        QCOMPARE(file.value("main/end").toInt(), 20);

        BookmarkStore empty;
        const QString emptyPath = newPath();
        QVERIFY(empty.save(emptyPath));
        QSettings emptyFile(emptyPath, QSettings::IniFormat);
        QCOMPARE(emptyFile.value("main/frames").toString(), QString());
        QVERIFY(emptyFile.value("main/ranges").toStringList().isEmpty());
        QCOMPARE(emptyFile.value("main/start").toInt(), -1);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mediaPath");
        QTest::addColumn<QList<int>>("expectedFrames");
        QTest::addColumn<QStringList>("expectedRanges"); // "start end name"
        QTest::addColumn<Range>("current");

        const QByteArray head = "[main]\nmediaPath=/m.mov\n";
        QTest::newRow("frames with gaps, text and negatives")
            << head + "frames=\"5,,x,-3,7\""
            << "/m.mov" << QList<int>{5, 7} << QStringList{} << Range(-1, -1);
        // Without quotes QSettings returns a list of strings instead of one string. The result has
        // to be the same as in the row above.
        QTest::newRow("frames unquoted, as a hand-edited file has them")
            << head + "frames=5,,x,-3,7,"
            << "/m.mov" << QList<int>{5, 7} << QStringList{} << Range(-1, -1);
        // 99999999999 is beyond the largest int, 2147483647, and is dropped instead of being
        // wrapped or cut to fit.
        QTest::newRow("frames repeated and too large")
            << head + "frames=\"9,9,99999999999,0,\""
            << "/m.mov" << QList<int>{0, 9} << QStringList{} << Range(-1, -1);
        // An entry needs a start, an end and a name. "10,20" has no third piece and is skipped,
        // without harm to the entry after it.
        QTest::newRow("range with two pieces skipped, three kept")
            << head + "ranges=\"10,20\", \"10,20,Shot A\""
            << "/m.mov" << QList<int>{} << QStringList{"10 20 Shot A"} << Range(-1, -1);
        // QSettings returns a list with one element as a plain string, which still has to be read
        // as one range.
        QTest::newRow("single range element")
            << head + "ranges=\"1,2,only\""
            << "/m.mov" << QList<int>{} << QStringList{"1 2 only"} << Range(-1, -1);
        // The name is everything after the second comma, put together again without its empty
        // pieces. So "a,b" keeps its comma, "x,,y" becomes "x,y" and ",lead" loses the comma in
        // front.
        QTest::newRow("names with commas")
            << head + "ranges=\"1,2,a,b\", \"3,4,x,,y\", \"5,6,,lead\""
            << "/m.mov" << QList<int>{} << QStringList{"1 2 a,b", "3 4 x,y", "5 6 lead"}
            << Range(-1, -1);
        // Of two entries with the same pair the first one wins: 10-20 keeps the name "c" and not
        // "again".
        QTest::newRow("out of order and repeated ranges")
            << head + "ranges=\"10,20,c\", \"5,30,a\", \"10,15,b\", \"10,20,again\""
            << "/m.mov" << QList<int>{} << QStringList{"5 30 a", "10 15 b", "10 20 c"}
            << Range(-1, -1);
        // Text, negative numbers, fractions and numbers too large for an int each drop their own
        // entry only, so the last one is still read.
        QTest::newRow("bad numbers in ranges")
            << head + "ranges=\"x,2,n\", \"1,y,n\", \"-1,2,n\", \"1,-2,n\", \"1.5,2,n\", "
                      "\"99999999999,2,n\", \"7,8,ok\""
            << "/m.mov" << QList<int>{} << QStringList{"7 8 ok"} << Range(-1, -1);
        // Such a text is a name like any other, and the frames on the next line must still be
        // read. The zero characters are added one by one to the expected name because a C string
        // would end at the first of them.
        QTest::newRow("range names that look like serialised values")
            << head + "ranges=\"1,2,@Variant(\\0\\0\\0\\x7f)\", \"3,4,x @Variant(y\"\nframes=8,"
            << "/m.mov" << QList<int>{8}
            << QStringList{QStringLiteral("1 2 @Variant(") + QChar(0) + QChar(0) + QChar(0) +
                               QChar(0x7f) + ")",
                           "3 4 x @Variant(y"}
            << Range(-1, -1);
        // Loading swaps a range stored as 50-5 into 5-50, unlike adding one in memory. The second
        // entry then becomes a repeat and is dropped, and the current range is put in order in the
        // same way.
        QTest::newRow("range stored end first is put in order")
            << head + "ranges=\"50,5,backwards\", \"5,50,twin\", \"7,7,one\"\nstart=50\nend=5"
            << "/m.mov" << QList<int>{} << QStringList{"5 50 backwards", "7 7 one"} << Range(5, 50);
        QTest::newRow("current range")
            << head + "start=12\nend=40"
            << "/m.mov" << QList<int>{} << QStringList{} << Range(12, 40);
        QTest::newRow("current range not numbers")
            << head + "start=soon\nend=4.5"
            << "/m.mov" << QList<int>{} << QStringList{} << Range(-1, -1);
        // A file that exists but has no media path gives an empty one, while a file that does not
        // exist leaves the old path in place.
        QTest::newRow("missing keys")
            << QByteArray("[main]\n") << "" << QList<int>{} << QStringList{} << Range(-1, -1);
        // Only keys in the main group count. Those above the first heading and the start in the
        // other group are ignored.
        QTest::newRow("keys outside the group")
            << QByteArray("mediaPath=/m.mov\nframes=1,\n[other]\nstart=3") << "" << QList<int>{}
            << QStringList{} << Range(-1, -1);
        // The length is given because the text holds zero bytes, and a conversion from a C string
        // would stop after the first 8 of the 23 bytes.
        QTest::newRow("not INI at all") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR binary", 23)
                                        << "" << QList<int>{} << QStringList{} << Range(-1, -1);
        QTest::newRow("plain prose") << QByteArray("These are my notes about shot 12.\n") << ""
                                     << QList<int>{} << QStringList{} << Range(-1, -1);
    }

    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, mediaPath);
        QFETCH(QList<int>, expectedFrames);
        QFETCH(QStringList, expectedRanges);
        // The short type name is needed here, as the macro would split QPair<int, int> at its
        // comma.
        QFETCH(Range, current);
        const QString path = newPath();
        writeFile(path, content);

        // The store is filled with values that no row expects, so anything that survives the load
        // shows up in the comparisons.
        BookmarkStore store;
        store.setMediaPath("/before.mov");
        store.addFrameBookmark(1000);
        store.addRangeBookmark(1000, 2000, "old");
        store.setCurrentRangeBookmark(1000, 2000);
        store.load(QFileInfo(path));

        QCOMPARE(store.mediaPath(), mediaPath);
        QCOMPARE(frames(store), expectedFrames);
        QStringList read;
        for (const RangeBookmark& range : store.rangeBookmarks())
            read << QStringLiteral("%1 %2 %3").arg(range.start).arg(range.end).arg(range.name);
        QCOMPARE(read, expectedRanges);
        QCOMPARE(Range(store.currentRangeStart(), store.currentRangeEnd()), current);
    }

    void missingFileClearsButKeepsMediaPath()
    {
        BookmarkStore store;
        store.setMediaPath("/kept.mov");
        store.addFrameBookmark(3);
        store.addRangeBookmark(1, 2, "x");
        store.setCurrentRangeBookmark(1, 2);
        store.load(QFileInfo(m_dir.filePath("absent.bmk")));
        // The caller may have set the path already, so a load that finds no file clears the
        // bookmarks and leaves the path.
        QCOMPARE(store.mediaPath(), QStringLiteral("/kept.mov"));
        QVERIFY(store.frameBookmarks().isEmpty() && store.rangeBookmarks().isEmpty());
        QCOMPARE(store.currentRangeStart(), -1);
        // Loading must not create the file it was looking for.
        QVERIFY(!QFile::exists(m_dir.filePath("absent.bmk")));
    }

    void saveThenLoadGivesBackTheSameStore()
    {
        BookmarkStore store;
        // Quotes, commas, semicolons, equals signs and backslashes have a meaning in INI files,
        // and the accented letter tests the encoding.
        store.setMediaPath(QStringLiteral("/r\u00e9views/\"final\" cut, v2\\take;1=a.mov"));
        // The last frame is the largest int, so reading has to accept the full range up to its
        // end.
        for (int frame : {0, 1, 7, 240, 2147483647})
            store.addFrameBookmark(frame);
        // Each name holds something that the file format, QSettings or a text placeholder could
        // take for its own: separators, quotes, escapes, a value prefix, a line break, or blanks
        // at the ends.
        const QStringList tricky{
            "10 - 20", "Shot A, take 2", "\"quoted\"",    "back\\slash", "\u30b7\u30e7\u30c3\u30c8",
            "%1 %2",   "semi;colon=eq",  "@ByteArray(x)", "line\nbreak", "  padded  "};
        // The starts rise by 3, so the store keeps the names in the order of this list. Entry 1
        // becomes 3-23, the pair made current below.
        for (int i = 0; i < tricky.size(); ++i)
            store.addRangeBookmark(i * 3, i * 3 + 20, tricky.at(i));
        store.setCurrentRangeBookmark(3, 23);
        const QString path = newPath();
        QVERIFY(store.save(path));

        BookmarkStore loaded;
        loaded.load(QFileInfo(path));
        QCOMPARE(loaded.mediaPath(), store.mediaPath());
        QCOMPARE(loaded.frameBookmarks(), store.frameBookmarks());
        QCOMPARE(names(loaded), names(store));
        QCOMPARE(ranges(loaded), ranges(store));
        QCOMPARE(loaded.currentRangeStart(), 3);
        QCOMPARE(loaded.currentRangeEnd(), 23);

        // A store without range bookmarks reads back with none.
        BookmarkStore plain;
        plain.addFrameBookmark(5);
        const QString plainPath = newPath();
        QVERIFY(plain.save(plainPath));
        // The same object is loaded a second time, so the ranges of the first file have to be
        // gone.
        loaded.load(QFileInfo(plainPath));
        QVERIFY(loaded.rangeBookmarks().isEmpty());
        QCOMPARE(frames(loaded), QList<int>{5});
    }

    // An image file reopens as it was reviewed: its sequence at the rate it
    // played at, or the image alone. A movie's file has neither key, so that
    // it reads as before, and a file written before sequences reads as a movie's.
    void imageOpeningRoundTrips()
    {
        BookmarkStore sequence;
        sequence.setMediaPath("/shots/shot_1001.png");
        sequence.addFrameBookmark(7);
        // Adding the frame made the store unsaved. The mark is taken back first, so the check
        // below sees only what setImageOpening() does.
        sequence.markSaved();
        sequence.setImageOpening(24000.0 / 1001.0, false);
        QVERIFY(!sequence.hasUnsavedChanges()); // how it opens is no bookmark edit
        const QString path = newPath();
        QVERIFY(sequence.save(path));
        BookmarkStore loaded;
        loaded.load(QFileInfo(path));
        // A rate of about 23.976 has no short decimal form, so the file has to keep enough digits.
        // QCOMPARE allows doubles a tiny relative difference.
        QCOMPARE(loaded.sequenceFrameRate(), 24000.0 / 1001.0);
        QVERIFY(!loaded.singleImage());
        QCOMPARE(frames(loaded), QList<int>{7});

        sequence.setImageOpening(30.0, true);
        QVERIFY(sequence.save(path));
        loaded.load(QFileInfo(path));
        QCOMPARE(loaded.sequenceFrameRate(), 30.0);
        QVERIFY(loaded.singleImage());

        // The same file saved for a movie loses both keys.
        sequence.setImageOpening(0.0, false);
        QVERIFY(sequence.save(path));
        QSettings file(path, QSettings::IniFormat);
        QVERIFY(!file.contains("main/sequenceFrameRate"));
        QVERIFY(!file.contains("main/singleImage"));

        // An older file, and one with a broken rate, open as a movie's would.
        writeFile(path, "[main]\nmediaPath=/old.mov\nframes=\"3,\"\nstart=1\nend=2\n");
        // Both values are set beforehand to show that a file without the keys resets them.
        loaded.setImageOpening(25.0, true);
        loaded.load(QFileInfo(path));
        QCOMPARE(loaded.sequenceFrameRate(), 0.0);
        QVERIFY(!loaded.singleImage());
        QCOMPARE(frames(loaded), QList<int>{3});
        // The text "nan" can be read as a number that is not below, equal to or above any other,
        // so a simple test for rates of 0 or less would let it through.
        writeFile(path, "[main]\nmediaPath=/s/a_1.png\nsequenceFrameRate=nan\n");
        loaded.load(QFileInfo(path));
        QCOMPARE(loaded.sequenceFrameRate(), 0.0);
    }

    void saveReplacesTheFileWholeAndKeepsOtherKeys()
    {
        const QString path = newPath();
        // The key "note" and the group "extra" do not belong to the store and have to survive the
        // save, while the frames are replaced and not added to.
        writeFile(path, "[main]\nmediaPath=/old.mov\nframes=\"1,\"\nnote=keep\n[extra]\nx=1\n");
        struct stat before;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &before), 0);
        BookmarkStore store;
        store.setMediaPath("/new.mov");
        store.addFrameBookmark(2);
        QVERIFY(store.save(path));

        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value("main/note").toString(), QStringLiteral("keep"));
        QCOMPARE(file.value("extra/x").toInt(), 1);
        QCOMPARE(file.value("main/frames").toString(), QStringLiteral("2,"));
        struct stat after;
        QCOMPARE(stat(QFile::encodeName(path).constData(), &after), 0);
        // A file overwritten in place would keep its inode number, so a new number shows that
        // another file took its place.
        QVERIFY(after.st_ino != before.st_ino); // written beside it, then renamed
        // The listed paths are relative to the test directory, so a "tmp" in the directory's own
        // path cannot upset this check.
        QVERIFY(!filesUnder(m_dir.path()).join(' ').contains("tmp", Qt::CaseInsensitive));
    }

    void unwritableTargetIsReportedAndChangesNothing()
    {
        const QString blocker = m_dir.filePath("plainfile");
        writeFile(blocker, "x");
        BookmarkStore store;
        store.addFrameBookmark(1);
        // A plain file stands where a folder is needed. This fails for every user, whereas a
        // folder without write permission would not stop root.
        QVERIFY(!store.save(blocker + "/inside.bmk"));
        QCOMPARE(readFile(blocker), QByteArray("x"));
        // A directory standing where the file should be.
        const QString directory = m_dir.filePath("adir.bmk");
        QVERIFY(QDir().mkpath(directory));
        QVERIFY(!store.save(directory));
        QVERIFY(QFileInfo(directory).isDir());
    }

    // For most rows the second column is 0, because nothing is laid down about how much of a
    // damaged file is read, only that the store keeps its rules.
    void hostileFilesNeverCrashOrSpill_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("minimumRanges");

        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(7);
        QByteArray noise(256 * 1024, '\0');
        for (char& c : noise)
            c = char(random.bounded(256));
        QTest::newRow("random bytes") << noise << 0;
        // The heading puts the noise into the group that loading reads, where it can reach the
        // parsing of values.
        QTest::newRow("random bytes inside the group") << "[main]\n" + noise << 0;
        QTest::newRow("zero bytes") << QByteArray(4096, '\0') << 0;
        QTest::newRow("a 16 MB media path")
            << "[main]\nmediaPath=" + QByteArray(16 << 20, 'p') << 0;
        QTest::newRow("a million frames")
            << "[main]\nframes=\"" + QByteArray("123456,").repeated(1000000) + "\"" << 0;
        // The ends run from 100000 down to 1 and are all different, so no pair repeats. The starts
        // are the ends modulo 5000 and never exceed them, so no pair is swapped, and all 100000
        // ranges have to be kept. The reverse order makes sorting by repeated insertion as costly
        // as possible.
        QByteArray many = "[main]\nranges=";
        for (int i = 100000; i > 0; --i)
            many += "\"" + QByteArray::number(i % 5000) + "," + QByteArray::number(i) + ",n\", ";
        QTest::newRow("100000 ranges in reverse order") << many << 100000;
        QTest::newRow("commas only")
            << "[main]\nframes=" + QByteArray(1 << 20, ',') + "\nranges=" + QByteArray(1 << 20, ',')
            << 0;
        QTest::newRow("unclosed quote") << QByteArray("[main]\nranges=\"1,2,open\nstart=1") << 0;
        QTest::newRow("escapes cut short") << QByteArray("[main]\nmediaPath=\\x\\0\\") << 0;
        // In these three rows the announced type and the key differ, so each key is met with a
        // value whose length cannot be believed.
        QTest::newRow("serialised list with a huge count")
            << "[main]\nranges=" + hugeCountVariant(QMetaType::QStringList) << 0;
        QTest::newRow("serialised string with a huge length")
            << "[main]\nframes=" + hugeCountVariant(QMetaType::QString) << 0;
        QTest::newRow("serialised map as the media path")
            << "[main]\nmediaPath=" + hugeCountVariant(QMetaType::QVariantMap) << 0;
    }

    void hostileFilesNeverCrashOrSpill()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, minimumRanges);
        const QString path = newPath();
        writeFile(path, content);
        // Taken after the file is written, so that any difference later comes from the load.
        const QStringList filesBefore = filesUnder(m_dir.path());

        BookmarkStore store;
        store.load(QFileInfo(path));
        QVERIFY(wellFormed(store));
        QVERIFY(store.rangeBookmarks().size() >= minimumRanges);
        // Reading writes nothing: the file and its folder are as they were.
        QCOMPARE(readFile(path), content);
        QCOMPARE(filesUnder(m_dir.path()), filesBefore);
    }
};

QTEST_GUILESS_MAIN(BookmarkStoreTest)
#include "test_bookmarkstore.moc"
