// How a launch's words become a file and a range, on both routes: a first
// launch reads them itself, a second one resolves them before the hand-over
// and the running player reads what it was given with the same rule.

#include "launcharguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks how launch words turn into a file name, a frame range and options, and that a launch
// handed to another process reads the same there. Qt Test runs initTestCase first, which fills a
// temporary folder, then runs each test slot once per row of the slot with the same name plus
// _data. The expected results depend on exactly which files exist in that folder. The hand-over
// tests compare the exact words sent, then read them back with the root as base folder and compare
// with a direct reading of the original words.
class LaunchArgumentsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir; // holds "shot", "shot 12 v3.mp4", "my clip.mov", "sub/a.mov"

    // Only builds the path and does not look at the disk, so it also serves for files that are
    // meant to be missing, such as "gone.mov".
    QString at(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // Has to come before the loop: opening "sub/a.mov" for writing creates the file but not
        // its folder.
        QVERIFY(QDir(m_dir.path()).mkdir("sub"));
        // The names are chosen to compete: "shot" is a file and also the first word of "shot 12
        // v3.mp4", and "a  b.mov" holds two blanks. Adding or removing one can change which rule a
        // row exercises.
        for (const char* name :
             {"shot", "shot 12 v3.mp4", "my clip.mov", "sub/a.mov", "a  b.mov"}) {
            QFile file(at(name));
            QVERIFY(file.open(QFile::WriteOnly));
        }
    }

    void readsWords_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");

        QTest::newRow("nothing") << QStringList{} << "" << -1 << -1;
        QTest::newRow("file and range")
            << QStringList{"sub/a.mov", "10", "20"} << "sub/a.mov" << 10 << 20;
        // Taking "shot" as the file would make 12 the range start; the longer name exists, so 12
        // belongs to the name.
        QTest::newRow("joining wins over a file that exists")
            << QStringList{"shot", "12", "v3.mp4"} << "shot 12 v3.mp4" << -1 << -1;
        QTest::newRow("joined, then a range")
            << QStringList{"shot", "12", "v3.mp4", "5", "9"} << "shot 12 v3.mp4" << 5 << 9;
        // A range value that was not given reads as -1, here the end.
        QTest::newRow("first word missing, joined")
            << QStringList{"my", "clip.mov", "7"} << "my clip.mov" << 7 << -1;
        QTest::newRow("existing first word, no joined file")
            << QStringList{"shot", "3", "4"} << "shot" << 3 << 4;
        // The 12 counts twice: it stays in the joined name and, as the third word, is also the
        // end. The second word, "clip.mov", is no number, so the start is -1.
        QTest::newRow("nothing names a file: all joined, ranges kept")
            << QStringList{"/nowhere/my", "clip.mov", "12"} << "/nowhere/my clip.mov 12" << -1
            << 12;
        // Words are joined with one blank, so the existing "a  b.mov" is not found and the name
        // falls back to all words joined.
        QTest::newRow("a double blank is not rebuilt")
            << QStringList{"a", "b.mov"} << "a b.mov" << -1 << -1;
        // The values go by position: an unreadable start becomes -1 and 20 remains the end.
        QTest::newRow("range not a number")
            << QStringList{"sub/a.mov", "x", "20"} << "sub/a.mov" << -1 << 20;
    }

    void readsWords()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, file);
        QFETCH(int, start);
        QFETCH(int, end);
        // The folder is passed in, so lookups do not depend on the directory the test runs from.
        // The name comes back as given, still relative.
        const LaunchArguments launch = readLaunchArguments(words, m_dir.path());
        QCOMPARE(launch.fileName, file);
        QCOMPARE(launch.rangeStart, start);
        QCOMPARE(launch.rangeEnd, end);
    }

    // What a second launch sends: absolute in its own folder, joined, and read
    // back the same by the receiver in any other folder.
    void handOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("no file") << QStringList{"tavella"} << QStringList{"tavella"};
        QTest::newRow("relative path")
            << QStringList{"tavella", "sub/a.mov"} << QStringList{"tavella", at("sub/a.mov")};
        QTest::newRow("relative with dots and a range")
            << QStringList{"tavella", "./sub/../sub/a.mov", "10", "20"}
            << QStringList{"tavella", at("sub/a.mov"), "10", "20"};
        QTest::newRow("split path joined first") << QStringList{"tavella", "shot", "12", "v3.mp4"}
                                                 << QStringList{"tavella", at("shot 12 v3.mp4")};
        // The unreadable "x" is sent as -1 to hold its place; without it, 8 would arrive as the
        // start.
        QTest::newRow("end only") << QStringList{"tavella", "shot", "x", "8"}
                                  << QStringList{"tavella", at("shot"), "-1", "8"};
        QTest::newRow("missing file still absolute")
            << QStringList{"tavella", "gone.mov"} << QStringList{"tavella", at("gone.mov")};
    }

    // The options of a launch travel after both range values, so that a
    // player that does not know them reads the file and range as before.
    void handOverWithOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("single");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QStringList>("sent");

        const QString shot = at("sub/a.mov");
        QTest::newRow("none") << QStringList{"tavella", "sub/a.mov"} << false << 0.0
                              << QStringList{"tavella", shot};
        // With no range given, two -1 words fill both range places ahead of the option.
        QTest::newRow("single") << QStringList{"tavella", "sub/a.mov"} << true << 0.0
                                << QStringList{"tavella", shot, "-1", "-1", "--single"};
        QTest::newRow("rate and range")
            << QStringList{"tavella", "sub/a.mov", "5"} << false << 23.976
            << QStringList{"tavella", shot, "5", "-1", "--fps=23.976"};
        // 24000/1001 needs 17 significant digits to survive the trip as text, while 23.976 above
        // stays short.
        QTest::newRow("both, a ratio's every digit")
            << QStringList{"tavella", "sub/a.mov", "5", "9"} << true << 24000.0 / 1001.0
            << QStringList{"tavella", shot, "5", "9", "--single", "--fps=23.976023976023978"};
        QTest::newRow("split path")
            << QStringList{"tavella", "my", "clip.mov"} << true << 25.0
            << QStringList{"tavella", at("my clip.mov"), "-1", "-1", "--single", "--fps=25"};
    }

    void handOverWithOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, single);
        QFETCH(double, fps);
        QFETCH(QStringList, sent);
        OpenOptions options;
        options.singleImage = single;
        options.frameRate = fps;
        QCOMPARE(handOverArguments(arguments, m_dir.path(), options), sent);

        // Any path still relative would resolve against the root here and fail the comparison
        // below. mid(1) drops the program name, which the readers do not expect.
        const LaunchArguments received = readHandOverArguments(sent.mid(1), QDir::rootPath());
        const LaunchArguments original = readLaunchArguments(arguments.mid(1), m_dir.path());
        QCOMPARE(received.fileName,
                 QDir::cleanPath(QDir(m_dir.path()).absoluteFilePath(original.fileName)));
        QCOMPARE(received.rangeStart, original.rangeStart);
        QCOMPARE(received.rangeEnd, original.rangeEnd);
        QCOMPARE(received.options.singleImage, single);
        // QCOMPARE on doubles allows a tiny relative difference, so the exact digits are checked
        // by the word comparison above.
        QCOMPARE(received.options.frameRate, fps);
        // A player without the options reads the same file and range.
        const LaunchArguments older = readLaunchArguments(sent.mid(1), QDir::rootPath());
        QCOMPARE(older.fileName, received.fileName);
        QCOMPARE(older.rangeStart, received.rangeStart);
        QCOMPARE(older.rangeEnd, received.rangeEnd);
    }

    // Only trailing option words count, and never the file itself.
    void receivedOptions_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("single");
        QTest::addColumn<double>("fps");

        QTest::newRow("a file named like the option")
            << QStringList{"--single"} << "--single" << false << 0.0;
        QTest::newRow("unreadable rate ignored")
            << QStringList{at("sub/a.mov"), "-1", "-1", "--fps=fast"} << at("sub/a.mov") << false
            << 0.0;
        // Qt converts "inf" to a double successfully, so a successful conversion alone does not
        // make a rate usable.
        QTest::newRow("rate of inf ignored")
            << QStringList{at("sub/a.mov"), "-1", "-1", "--fps=inf"} << at("sub/a.mov") << false
            << 0.0;
        // The sender writes --single first, but the reader does not rely on that order.
        QTest::newRow("options in any order")
            << QStringList{at("sub/a.mov"), "-1", "-1", "--fps=30", "--single"} << at("sub/a.mov")
            << true << 30.0;
    }

    void receivedOptions()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, file);
        QFETCH(bool, single);
        QFETCH(double, fps);
        const LaunchArguments received = readHandOverArguments(words, m_dir.path());
        QCOMPARE(received.fileName, file);
        QCOMPARE(received.options.singleImage, single);
        QCOMPARE(received.options.frameRate, fps);
    }

    void handOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, sent);
        QCOMPARE(handOverArguments(arguments, m_dir.path()), sent);
        // With only the program name there is no file to compare: the empty name would resolve to
        // the folder itself below.
        if (sent.size() < 2)
            return;
        // The running player has another working folder.
        const LaunchArguments received = readLaunchArguments(sent.mid(1), QDir::rootPath());
        const LaunchArguments original = readLaunchArguments(arguments.mid(1), m_dir.path());
        // The original name may be relative or hold dots, so it is made absolute and cleaned
        // before comparing.
        QCOMPARE(received.fileName,
                 QDir::cleanPath(QDir(m_dir.path()).absoluteFilePath(original.fileName)));
        QCOMPARE(received.rangeStart, original.rangeStart);
        QCOMPARE(received.rangeEnd, original.rangeEnd);
    }
};

// Starts a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(LaunchArgumentsTest)
#include "test_launcharguments.moc"
