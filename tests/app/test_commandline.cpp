// The command line's options: which words are options, which are arguments,
// and what the program answers without a window.

#include "commandline.h"

#include <QTextStream>
#include <QtTest>

// Qt Test fills a table from each slot ending in _data and runs the slot of the same name once for
// each row, so a new case is normally a new row and no new code.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void answers_data();
    void answers();
    void usageListsEveryOption();
    void openOptions();
};

// The argument lists leave out the program path, which parse() puts in front. In a row that
// expects an error the two middle columns are not compared, because parse() returns once the error
// has matched, so "none" is only a filler there.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("positional"); // after the program path
    QTest::addColumn<QStringList>("set");        // options found
    QTest::addColumn<QString>("error");          // start of the error, or empty

    const QStringList none;
    QTest::newRow("nothing") << QStringList{} << none << none << "";
    QTest::newRow("arguments only")
        << QStringList{"a.mov", "10", "20"} << QStringList{"a.mov", "10", "20"} << none << "";
    QTest::newRow("help") << QStringList{"--help"} << none << QStringList{"help"} << "";
    QTest::newRow("short help") << QStringList{"-h"} << none << QStringList{"help"} << "";
    QTest::newRow("version after a file") << QStringList{"a.mov", "--version"}
                                          << QStringList{"a.mov"} << QStringList{"version"} << "";
    // The set column is tested by membership, so its order need not follow the order on the
    // command line.
    QTest::newRow("both") << QStringList{"--version", "--help"} << none
                          << QStringList{"help", "version"} << "";
    // Only the first "--" is taken away. What follows it is kept word for word, including the
    // second "--".
    QTest::newRow("-- ends the options") << QStringList{"--", "--help", "-h", "--"}
                                         << QStringList{"--help", "-h", "--"} << none << "";
    QTest::newRow("options before --") << QStringList{"--version", "--", "--help"}
                                       << QStringList{"--help"} << QStringList{"version"} << "";
    // A dash followed by a digit marks an argument, since a range value may be negative. The word
    // need not be a number as a whole: -12x stays an argument, while -x further down is refused.
    QTest::newRow("negative range values")
        << QStringList{"a.mov", "-7", "-12x"} << QStringList{"a.mov", "-7", "-12x"} << none << "";
    QTest::newRow("lone dash") << QStringList{"-"} << QStringList{"-"} << none << "";
    QTest::newRow("blanks kept") << QStringList{"/tmp/my", "clip.mov"}
                                 << QStringList{"/tmp/my", "clip.mov"} << none << "";
    // An empty word keeps its place. If it were dropped, "5" would move up from the range start to
    // the file's position.
    QTest::newRow("empty argument kept")
        << QStringList{"", "5"} << QStringList{"", "5"} << none << "";

    QTest::newRow("unknown long") << QStringList{"--fullscreen"} << none << none
                                  << "unknown option '--fullscreen'";
    QTest::newRow("unknown short")
        << QStringList{"a.mov", "-x"} << none << none << "unknown option '-x'";
    QTest::newRow("Qt's own options are not ours")
        << QStringList{"-platform", "offscreen"} << none << none << "unknown option '-platform'";
    // Long names must match in full, so a shortened form is an error even when it could mean just
    // one option.
    QTest::newRow("prefix of an option")
        << QStringList{"--hel"} << none << none << "unknown option '--hel'";
    QTest::newRow("file named like an option")
        << QStringList{"--help.mov"} << none << none << "unknown option '--help.mov'";
    QTest::newRow("value for a switch")
        << QStringList{"--help=yes"} << none << none << "option '--help' takes no value";
    // Short options cannot be bundled: -hh is one unknown word and not -h given twice.
    QTest::newRow("cluster of short options")
        << QStringList{"-hh"} << none << none << "unknown option '-hh'";

    QTest::newRow("single and a rate")
        << QStringList{"s_1001.png", "--single", "--fps", "25"} << QStringList{"s_1001.png"}
        << QStringList{"single", "fps"} << "";
    // The value after the equals sign belongs to the same word, so "3" behind the file stays an
    // argument. The ratio stands for about 23.976 frames per second.
    QTest::newRow("rate as a ratio, inline")
        << QStringList{"--fps=24000/1001", "s_1001.png", "3"} << QStringList{"s_1001.png", "3"}
        << QStringList{"fps"} << "";
    QTest::newRow("rate missing") << QStringList{"s_1001.png", "--fps"} << none << none
                                  << "option '--fps' needs a value";
    QTest::newRow("rate not a number")
        << QStringList{"--fps", "fast", "s_1001.png"} << none << none
        << "option '--fps' takes a frame rate from 1 to 1000, not 'fast'";
    QTest::newRow("rate of zero") << QStringList{"--fps=0"} << none << none
                                  << "option '--fps' takes a frame rate from 1 to 1000, not '0'";
    // The word after --fps is its value whatever it begins with. The message therefore complains
    // about the rate -24, not about a missing value or an unknown option.
    QTest::newRow("negative rate takes the next word")
        << QStringList{"--fps", "-24"} << none << none
        << "option '--fps' takes a frame rate from 1 to 1000, not '-24'";
    QTest::newRow("single takes no value")
        << QStringList{"--single=yes"} << none << none << "option '--single' takes no value";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, positional);
    QFETCH(QStringList, set);
    QFETCH(QString, error);

    // The program path comes first, as in the list a Qt application gets, and parse() keeps it as
    // the first positional entry.
    const CommandLineOptions options =
        CommandLineOptions::parse(QStringList{QStringLiteral("/usr/bin/tavella")} + arguments);
    // The whole message is compared, so a row has to hold the full text with its quotes. Rows
    // without an error expect an empty one.
    QCOMPARE(options.error(), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(options.positional(), QStringList{QStringLiteral("/usr/bin/tavella")} + positional);
    // Going through the full option table also proves that options the row does not name stay
    // unset.
    for (const OptionSpec& option : commandLineOptions()) {
        const QString name = QLatin1String(option.name);
        QCOMPARE(options.isSet(name), set.contains(name));
    }
}

// These rows fix which answer wins when several are possible: an error before help, and help
// before the version, whatever their order on the command line.
void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code"); // -1: the program starts its window
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("start") << QStringList{"a.mov", "3"} << -1 << ""
                           << "";
    QTest::newRow("help") << QStringList{"--help"} << 0 << usageText() << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << versionText() + '\n' << "";
    QTest::newRow("help wins over version")
        << QStringList{"--version", "-h"} << 0 << usageText() << "";
    // An error leaves the normal output empty. The message, a blank line and the usage text all go
    // to the error stream, and the exit code is 2.
    QTest::newRow("error wins over help") << QStringList{"--help", "--nope"} << 2 << ""
                                          << "tavella: unknown option '--nope'\n\n" + usageText();
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QString outText;
    QString errText;
    QTextStream outStream(&outText);
    QTextStream errStream(&errText);
    const std::optional<int> answer = answerWithoutWindow(
        CommandLineOptions::parse(QStringList{QStringLiteral("tavella")} + arguments), outStream,
        errStream);
    // An empty answer means that the program should go on to its window. No row expects -1 as a
    // real exit code, so it can stand for that case.
    QCOMPARE(answer.value_or(-1), code);
    QCOMPARE(outText, out);
    QCOMPARE(errText, err);
}

// The loop follows the option table, so an option added there must also show up in the usage text.
// Its help has to appear in one piece, as a line break put inside it would make the search fail.
void TestCommandLine::usageListsEveryOption()
{
    const QString usage = usageText();
    QVERIFY(usage.startsWith(
        QStringLiteral("Usage: tavella [options] [--] [file [range-start [range-end]]]\n")));
    for (const OptionSpec& option : commandLineOptions()) {
        QVERIFY2(usage.contains(QStringLiteral("--") + QLatin1String(option.name)), option.name);
        QVERIFY2(usage.contains(QLatin1String(option.help)), option.name);
    }
    // The version answer is the program name, one blank and three numbers, for example "tavella
    // 1.2.3".
    QVERIFY(QRegularExpression(QStringLiteral("^tavella \\d+\\.\\d+\\.\\d+$"))
                .match(versionText())
                .hasMatch());
}

void TestCommandLine::openOptions()
{
    // Runs the full parse and then the conversion, so the checks below cover both steps.
    const auto read = [](const QStringList& arguments) {
        return CommandLineOptions::parse(QStringList{QStringLiteral("tavella")} + arguments)
            .openOptions();
    };
    QCOMPARE(read({"a.png"}), OpenOptions());
    // The rate is given twice and in both spellings. The ratio, about 23.976, has to give way to
    // the later 29.97.
    const OpenOptions both = read({"a.png", "--single", "--fps", "24000/1001", "--fps=29.97"});
    QVERIFY(both.singleImage);
    QCOMPARE(both.frameRate, 29.97); // the last one given
    QCOMPARE(read({"--fps", "30", "a.png"}).frameRate, 30.0);
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
