// Random and mutated input for every reader of outside text: the remote
// command line, bookmark files and the settings file. Each must take anything
// without a crash, and leave its data in a state the rest of the program can
// rely on.
#include "fuzzing.h"

#include "appsettings.h"
#include "bookmarkstore.h"
#include "remotecommand.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QtTest>
#include <cmath>

namespace {

// An empty input succeeds and leaves an empty file. The file object is destroyed on return, which
// flushes and closes it, so a reader opened afterwards finds the bytes on disk.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each one builds its own Fuzzer, so it has
// its own corpus folder (remote, bookmarks, settings) and its own time budget: with the default of
// 3 seconds the random part takes about 9 seconds in total.
class ParserFuzzTest : public QObject
{
    Q_OBJECT

private slots:
    // Checks rules that hold for whatever line comes in, since the right answer for a random line
    // is not known. Several of them parse a second, related line and compare the two results.
    void remoteCommandLines()
    {
        Fuzzer fuzzer(QStringLiteral("remote"));
        for (const char* seed : {"file \"/clips/my shot.mov\" 10 250\n",
                                 "file '/a/b.bmk' 1.9 3e2\r\n",
                                 "frame 12.9\n",
                                 "frameRelative 5\n",
                                 "rstart 12\n",
                                 "rend 2147483648\n",
                                 "exit\n",
                                 "\"frame\" 3\n",
                                 "file \"unterminated 5 6\n",
                                 "file \"/a/director's cut.mp4\" 1 2\n",
                                 "file '/a/\"q\" \xd0\xae.mov'\n",
                                 "file /a/caf\xe9\xc3.mp4\n",
                                 "frame -1e308\n",
                                 "rstart +0012\n",
                                 "status\n",
                                 "notify on\n",
                                 "notify off\r\n",
                                 "notify\n",
                                 "file \"/a/\\\"q\\\" \\\\.mp4\" 2\n",
                                 "file /s/shot_1001.png fps=24000/1001 3\n",
                                 "file /s/a.png 1 2 fps=1e308\n"}) {
            // The seeds are C strings, so none contains a NUL byte; those come in through
            // mutation, random bytes or corpus files.
            fuzzer.addSeed(QByteArray(seed));
        }
        const long count = fuzzer.run([](const QByteArray& line) {
            const RemoteCommand command = parseRemoteCommand(line);
            using Type = RemoteCommand::Type;
            if ((command.type == Type::File || command.type == Type::BookmarksFile) &&
                command.path.isEmpty()) {
                return false; // a file command always names a file
            }
            // Checked in one direction only: a plain File command whose path ends in .bmk would
            // pass here.
            if (command.type == Type::BookmarksFile &&
                !command.path.endsWith(QLatin1String(".bmk"), Qt::CaseInsensitive)) {
                return false;
            }
            // Text after a NUL byte is never seen.
            const int nul = line.indexOf('\0');
            // The line is cut before its first NUL and parsed again. Only the type is compared, so
            // a difference in path or numbers would not show.
            if (nul >= 0 && parseRemoteCommand(line.left(nul)).type != command.type) {
                return false;
            }
            // A line is carried out or refused with a reason; only a line
            // without words is passed over without one.
            if ((command.type == Type::None) == command.refusal.isEmpty() &&
                !splitRemoteWords(decodeRemoteLine(line)).isEmpty()) {
                // Two cases end here when the line has words: no command and no reason given, or a
                // command that also carries a refusal.
                return false;
            }
            // A rate given is one the player can play at.
            if (command.frameRate != 0.0 && !AppSettings::isFrameRate(command.frameRate))
                return false;
            // A path quoted as the player's answers quote it reads back whole.
            if ((command.type == Type::File || command.type == Type::BookmarksFile) &&
                !command.path.contains(QLatin1Char('\n')) &&
                !command.path.contains(QLatin1Char('\r')) &&
                parseRemoteCommand("file " + quoteRemoteText(command.path).toUtf8()).path !=
                    command.path) {
                // The path is quoted, put into a new file command and parsed again, so quoting and
                // parsing are tested as a pair. Paths with CR or LF are left out, as a command is
                // a single line.
                return false;
            }
            return true;
        });
        // A failing input makes run() return -1. It is shown percent-encoded so that NUL, control
        // and non-ASCII bytes survive in a one-line message and can be turned back into the exact
        // input.
        QVERIFY2(count > 0,
                 qPrintable(QString::fromLatin1(fuzzer.failedInput().toPercentEncoding())));
        qInfo("%ld inputs", count);
    }

    // Loads each input as a bookmark file, checks what the store kept, then saves it and loads the
    // copy into a second store. The comparison is between the two stores, not with the input,
    // since bad entries may be dropped on the first load.
    void bookmarkFiles()
    {
        Fuzzer fuzzer(QStringLiteral("bookmarks"));
        // The frames list mixes good numbers with an empty item, a word, a negative number and a
        // trailing comma; one range has a comma inside its text and one has no text at all.
        fuzzer.addSeed(
            "[main]\nmediaPath=/clips/shot.mov\nframes=\"5,,x,-3,7,\"\n"
            "ranges=\"10,20,first\", \"30,40,with, commas\", \"1,2\"\nstart=10\nend=20\n");
        // The frame number has twenty digits, more than a 64-bit integer holds, and @Invalid() is
        // how QSettings writes a value that is not set.
        fuzzer.addSeed("[main]\nranges=@Invalid()\nframes=99999999999999999999\nstart=-5\n");
        fuzzer.addSeed("not an ini file at all\x01\x02");
        fuzzer.addSeed("[main]\nmediaPath=/s/shot_1001.png\nsequenceFrameRate=23.976\n"
                       "singleImage=true\n");
        const QString path = QDir::temp().filePath(QStringLiteral("fuzz.bmk"));
        const long count = fuzzer.run([&path](const QByteArray& bytes) {
            // A failed write counts as a failing input, because going on would test whatever an
            // earlier input left in the file.
            if (!writeFile(path, bytes)) {
                return false;
            }
            BookmarkStore store;
            store.load(QFileInfo(path));
            for (auto it = store.frameBookmarks().cbegin(); it != store.frameBookmarks().cend();
                 ++it) {
                // The first seed lists frame -3, so this rule is put to work from the start.
                if (it.key() < 0) {
                    return false;
                }
            }
            const QList<RangeBookmark>& ranges = store.rangeBookmarks();
            for (int i = 0; i < ranges.size(); ++i) {
                if (ranges[i].start < 0 || ranges[i].end < 0) {
                    return false;
                }
                // The comparison is strict and goes by start, then end: 10-20 followed by 10-30
                // passes, while 10-20 twice or 30-40 before 10-20 fails.
                if (i > 0 && !(std::make_pair(ranges[i - 1].start, ranges[i - 1].end) <
                               std::make_pair(ranges[i].start, ranges[i].end))) {
                    return false; // kept sorted and unique
                }
            }
            // What was read saves and reads back the same.
            const QString again = path + QStringLiteral(".again");
            // The name is the same for every input, so the old copy goes first; otherwise a
            // leftover could be read back as if this save had written it.
            QFile::remove(again);
            if (!store.save(again)) {
                return false;
            }
            // A fresh store, so that what it holds after loading comes from the saved file and not
            // from the first load.
            BookmarkStore reread;
            reread.load(QFileInfo(again));
            // How an image opens is a rate to play at, or none.
            if (!(store.sequenceFrameRate() == 0.0 ||
                  (std::isfinite(store.sequenceFrameRate()) && store.sequenceFrameRate() > 0.0)))
                return false;
            // The media path is compared only when the first store has one; everything else must
            // match even when empty or zero.
            return reread.frameBookmarks() == store.frameBookmarks() &&
                   reread.sequenceFrameRate() == store.sequenceFrameRate() &&
                   reread.singleImage() == store.singleImage() &&
                   reread.rangeBookmarks() == store.rangeBookmarks() &&
                   reread.currentRangeStart() == store.currentRangeStart() &&
                   reread.currentRangeEnd() == store.currentRangeEnd() &&
                   (store.mediaPath().isEmpty() || reread.mediaPath() == store.mediaPath());
        });
        QVERIFY2(count > 0,
                 qPrintable(QString::fromLatin1(fuzzer.failedInput().toPercentEncoding())));
        qInfo("%ld inputs", count);
    }

    void settingsFiles()
    {
        Fuzzer fuzzer(QStringLiteral("settings"));
        // Most values here lie just outside the limits tested below: cacheSize 100 is under 256,
        // tcpPort 70000 is over 65535, numRecentFiles 11 is over 10 and timelineDisplayType 4 is
        // over 3.
        fuzzer.addSeed("[main]\nvolume=150\nwindowGeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n"
                       "[file]\nrecentFiles=/a.mov, /b.mov, /c.mov, /d.mov, /e.mov, /f.mov\n"
                       "[preferences]\ncacheSize=100\ntcpPort=70000\nnumRecentFiles=11\n"
                       "cacheTrailingPct=0.8\nimageSequenceFrameRate=0\n"
                       "[timeline]\ntimelineDisplayType=4\n"
                       "[console]\ndisplayConsoleOnType=9\n");
        // Covers a port that is not a number, a cache size exactly at its upper limit, and a list
        // stored as a serialized variant where file names are expected.
        fuzzer.addSeed("[preferences]\ntcpPort=abc\ncacheSize=4096\nnumRecentBookmarkFiles=0\n"
                       "[file]\nrecentBookmarkFiles=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x18)\n");
        // load() takes no path, so the inputs have to go where the settings code itself looks, and
        // each one replaces the content of that file.
        const QString path = AppSettings::settingsFilePath();
        QVERIFY(!path.isEmpty());
        const long count = fuzzer.run([&path](const QByteArray& bytes) {
            if (!writeFile(path, bytes)) {
                return false;
            }
            // The settings are static and outlive each input. Without the reset, a key absent from
            // this file could still show the value read from the previous one.
            AppSettings::resetToInitialValues();
            AppSettings::load();
            // Only the ranges are checked, so clamping a bad value and falling back to a default
            // both pass. The list sizes are held against the loaded counts: if a count of 0 is
            // kept, its list must be empty.
            return AppSettings::cacheSize >= 256 && AppSettings::cacheSize <= 4096 &&
                   AppSettings::numRecentFiles >= 0 && AppSettings::numRecentFiles <= 10 &&
                   AppSettings::numRecentBookmarkFiles >= 0 &&
                   AppSettings::numRecentBookmarkFiles <= 10 &&
                   AppSettings::recentFiles.size() <= AppSettings::numRecentFiles &&
                   AppSettings::recentBookmarkFiles.size() <= AppSettings::numRecentBookmarkFiles &&
                   AppSettings::tcpPort >= 0 && AppSettings::tcpPort <= 65535 &&
                   AppSettings::timelineDisplayType >= 0 && AppSettings::timelineDisplayType <= 3 &&
                   AppSettings::rangeTimelineDisplayType >= 0 &&
                   AppSettings::rangeTimelineDisplayType <= 3 &&
                   AppSettings::isFrameRate(AppSettings::imageSequenceFrameRate);
        });
        QVERIFY2(count > 0,
                 qPrintable(QString::fromLatin1(fuzzer.failedInput().toPercentEncoding())));
        qInfo("%ld inputs", count);
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(ParserFuzzTest)
#include "test_parsers.moc"
