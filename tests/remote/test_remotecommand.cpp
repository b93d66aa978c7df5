// The line parser of the remote-control protocol, without a socket.

#include "remotecommand.h"

#include <QRandomGenerator>
#include <QtTest>

// Checks the two text functions of the remote-control protocol, parseRemoteCommand and
// quoteRemoteText, mostly through tables of raw input and expected result. A parsed command is
// flattened by describe into one text, so a table row needs only the line's bytes and that text;
// the encoding test looks at type and path directly instead. The random test has no fixed
// expectations and compares the parses of related lines with each other. The quoting test also
// feeds its output back into the parser, which ties the escape rules of both functions together.
// The tests share no state, so they can run singly or in any order.
Q_DECLARE_METATYPE(RemoteCommand::Type)

namespace {

using Type = RemoteCommand::Type;

// One comparable text per command, so that a failure shows all of it at once.
QString describe(const RemoteCommand& c)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // Type that has no text here.
    switch (c.type) {
    case Type::None:
        // A refused line and a line with nothing in it both have Type::None; only a non-empty
        // refusal tells them apart.
        return c.refusal.isEmpty() ? QStringLiteral("none")
                                   : QStringLiteral("refused: %1").arg(c.refusal);
    case Type::Exit:
        return QStringLiteral("exit");
    case Type::File:
    case Type::BookmarksFile:
        // The rate is added only when it is above 0, so rows without a rate need no suffix. arg
        // prints a double with six significant digits: 30000/1001 = 29.97002... shows as 29.97.
        return QStringLiteral("%1[%2] %3 %4%5")
            .arg(c.type == Type::File ? "file" : "bookmarks")
            .arg(c.path)
            .arg(c.rangeStart)
            .arg(c.rangeEnd)
            .arg(c.frameRate > 0.0 ? QStringLiteral(" fps=%1").arg(c.frameRate) : QString());
    case Type::Frame:
        return QStringLiteral("frame %1").arg(c.number);
    case Type::FrameRelative:
        return QStringLiteral("frameRelative %1").arg(c.number);
    case Type::RangeStart:
        return QStringLiteral("rstart %1").arg(c.number);
    case Type::RangeEnd:
        return QStringLiteral("rend %1").arg(c.number);
    case Type::Status:
        return QStringLiteral("status");
    case Type::NotifyOn:
        return QStringLiteral("notify on");
    case Type::NotifyOff:
        return QStringLiteral("notify off");
    case Type::Sound:
        return QStringLiteral("sound[%1] %2").arg(c.path).arg(c.number);
    }
    // Reached only for a value outside the cases above. No row expects an empty text, so such a
    // command fails its comparison.
    return {};
}

} // namespace

class TestRemoteCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests and calls a slot ending in _data first, to fill the
    // table for the test of the same name. Rename both together, or the test loses its rows.
    void parsesLines_data();
    void parsesLines();
    void quotesInsideQuotes_data();
    void quotesInsideQuotes();
    void decodesUtf8ElseLatin1_data();
    void decodesUtf8ElseLatin1();
    void lineEndsAndTrailingNulDoNotChangeTheCommand();
    void quotesTextAsOneWord_data();
    void quotesTextAsOneWord();
};

void TestRemoteCommand::parsesLines_data()
{
    // QFETCH in parsesLines finds the columns by these names, and the types must agree as well.
    // Each row gives the raw line, then the text describe must return for it.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    // Files and their ranges.
    QTest::newRow("quoted path with space, two numbers")
        << QByteArray("file \"/tmp/my clip.mp4\" 10 250\n") << "file[/tmp/my clip.mp4] 10 250";
    // Without numbers both range ends stay -1, which stands for "not given".
    QTest::newRow("bmk path") << QByteArray("file /tmp/review.bmk\n")
                              << "bookmarks[/tmp/review.bmk] -1 -1";
    QTest::newRow("BMK in capitals is media")
        << QByteArray("file /tmp/review.BMK\n") << "file[/tmp/review.BMK] -1 -1";
    QTest::newRow("quoted bmk path with range")
        << QByteArray("file '/tmp/shot 1.bmk' 5 9\n") << "bookmarks[/tmp/shot 1.bmk] 5 9";
    // Truncation drops the fraction: 10.9 becomes 10 and -3.7 becomes -3, where rounding down
    // would give -4. A negative end is passed on as it is.
    QTest::newRow("range truncated toward zero")
        << QByteArray("file a.mp4 10.9 -3.7\n") << "file[a.mp4] 10 -3";
    // An unreadable number keeps its place: abc leaves the start at -1, and 20 is still the end
    // rather than moving up to be the start.
    QTest::newRow("unreadable start, readable end")
        << QByteArray("file a.mp4 abc 20\n") << "file[a.mp4] -1 20";
    QTest::newRow("start only") << QByteArray("file a.mp4 7\n") << "file[a.mp4] 7 -1";
    // 1e12 is beyond the largest 32-bit int, 2147483647, and converting such a double, or inf, to
    // int is undefined in C++. A file command falls back to -1 here, while frame refuses the same
    // number.
    QTest::newRow("range too large for a frame")
        << QByteArray("file a.mp4 1e12 inf\n") << "file[a.mp4] -1 -1";
    QTest::newRow("extra arguments ignored")
        << QByteArray("file a.mp4 1 2 3 4\n") << "file[a.mp4] 1 2";
    QTest::newRow("unterminated quote keeps the rest")
        << QByteArray("file \"/tmp/a b.mp4\n") << "file[/tmp/a b.mp4] -1 -1";
    // The byte e9 would open a three-byte UTF-8 sequence, but a full stop follows, so the line is
    // read as Latin-1, where e9 is é.
    QTest::newRow("Latin-1 path") << QByteArray("file /tmp/caf\xe9.mp4\n")
                                  << QString::fromUtf8("file[/tmp/café.mp4] -1 -1");
    QTest::newRow("escaped quote and backslash in double quotes")
        << QByteArray("file \"/a/\\\"q\\\" \\\\ b.mp4\" 3\n") << "file[/a/\"q\" \\ b.mp4] 3 -1";
    // Only a quote or a backslash after it makes a backslash an escape, so Windows paths come
    // through without doubling.
    QTest::newRow("other backslashes kept")
        << QByteArray("file \"C:\\clips\\a.mp4\"\n") << "file[C:\\clips\\a.mp4] -1 -1";
    // Both backslashes in the middle are kept, and the one before the closing apostrophe does not
    // hold the word open, so 4 is still read as the start.
    QTest::newRow("no escapes in apostrophes")
        << QByteArray("file '/a\\\\b\\' 4\n") << "file[/a\\\\b\\] 4 -1";
    QTest::newRow("relative path unchanged")
        << QByteArray("file ../clips/a.mov\n") << "file[../clips/a.mov] -1 -1";

    // Frames: floating point, truncated.
    QTest::newRow("frame 12.9") << QByteArray("frame 12.9\n") << "frame 12";
    QTest::newRow("frame abc") << QByteArray("frame abc\n")
                               << "refused: frame: not a frame number: abc";
    QTest::newRow("frame negative fraction") << QByteArray("frame -2.5\n") << "frame -2";
    QTest::newRow("frame exponent") << QByteArray("frame 1.5e2\n") << "frame 150";
    QTest::newRow("frame too large")
        << QByteArray("frame 1e12\n") << "refused: frame: not a frame number: 1e12";
    QTest::newRow("frame nan") << QByteArray("frame nan\n")
                               << "refused: frame: not a frame number: nan";
    QTest::newRow("frame inf") << QByteArray("frame -inf\n")
                               << "refused: frame: not a frame number: -inf";
    QTest::newRow("frameRelative") << QByteArray("frameRelative 5\n") << "frameRelative 5";
    // A fraction below 1 truncates to 0 and still counts as a valid move, not as a refusal.
    QTest::newRow("frameRelative fraction")
        << QByteArray("frameRelative 0.99\n") << "frameRelative 0";

    // Range ends: base-10 integers only.
    QTest::newRow("rstart 12.5") << QByteArray("rstart 12.5\n")
                                 << "refused: rstart: not a whole frame number: 12.5";
    QTest::newRow("rstart 12") << QByteArray("rstart 12\n") << "rstart 12";
    QTest::newRow("rend 40") << QByteArray("rend 40\n") << "rend 40";
    // A conversion that detects the base would read 0x10 as 16; base 10 is fixed, so the x makes
    // the word invalid.
    QTest::newRow("rend hex") << QByteArray("rend 0x10\n")
                              << "refused: rend: not a whole frame number: 0x10";
    QTest::newRow("rend beyond int") << QByteArray("rend 99999999999\n")
                                     << "refused: rend: not a whole frame number: 99999999999";

    // Sound files: a whole frame offset, 0 when not given.
    QTest::newRow("sound") << QByteArray("sound \"/cuts/sc 1.wav\"\n") << "sound[/cuts/sc 1.wav] 0";
    QTest::newRow("sound with offset") << QByteArray("sound a.flac -12\n") << "sound[a.flac] -12";
    QTest::newRow("sound without path") << QByteArray("sound\n") << "refused: sound needs a path";
    // The offset follows the strict rule of rstart and rend: 2.5 is refused, where a range number
    // of the file command would become 2.
    QTest::newRow("sound with a fraction")
        << QByteArray("sound a.wav 2.5\n") << "refused: sound: not a whole frame offset: 2.5";

    // Empty, quoted and malformed lines.
    QTest::newRow("empty line") << QByteArray("\n") << "none";
    QTest::newRow("nothing at all") << QByteArray() << "none";
    QTest::newRow("line of spaces") << QByteArray("     \n") << "none";
    QTest::newRow("only quotes") << QByteArray("\"\" ''\n") << "none";
    // Quotes are removed before the command word is compared, so a client may quote each word
    // alike.
    QTest::newRow("first word quoted")
        << QByteArray("\"file\" \"/tmp/a b.mp4\"\n") << "file[/tmp/a b.mp4] -1 -1";
    QTest::newRow("first word in apostrophes") << QByteArray("'frame' 7\n") << "frame 7";
    QTest::newRow("spaces around words") << QByteArray("   frame    9   \n") << "frame 9";
    QTest::newRow("file without path") << QByteArray("file\n") << "refused: file needs a path";
    QTest::newRow("sequence rate")
        << QByteArray("file /s/shot_1001.png fps=25\n") << "file[/s/shot_1001.png] -1 -1 fps=25";
    QTest::newRow("rate after the range") << QByteArray("file \"/s/a 1.png\" 10 20 fps=23.976\n")
                                          << "file[/s/a 1.png] 10 20 fps=23.976";
    // The rate word is taken out of the arguments wherever it stands, so 5 is still the start and
    // not the end.
    QTest::newRow("rate before the range, as a ratio")
        << QByteArray("file /s/a.png fps=30000/1001 5\n") << "file[/s/a.png] 5 -1 fps=29.97";
    QTest::newRow("rate of zero") << QByteArray("file /s/a.png fps=0\n")
                                  << "refused: file: not a frame rate from 1 to 1000: 0";
    // The refusal repeats what follows "fps=", here nothing, so the expected text ends in a blank
    // that must stay.
    QTest::newRow("rate empty") << QByteArray("file /s/a.png 3 fps=\n")
                                << "refused: file: not a frame rate from 1 to 1000: ";
    QTest::newRow("rate in words") << QByteArray("file /s/a.png fps=fast\n")
                                   << "refused: file: not a frame rate from 1 to 1000: fast";
    // The first word after file is the path whatever it looks like; only later words can be a
    // rate. So 7 is the start.
    QTest::newRow("a path that looks like a rate")
        << QByteArray("file fps=25 7\n") << "file[fps=25] 7 -1";
    // FPS=25 is taken as an ordinary range word; it is no number, so the start is -1 and the
    // command still stands.
    QTest::newRow("the word is case-sensitive")
        << QByteArray("file /s/a.png FPS=25\n") << "file[/s/a.png] -1 -1";
    QTest::newRow("frame without number")
        << QByteArray("frame\n") << "refused: frame needs a frame number";
    QTest::newRow("rstart without number")
        << QByteArray("rstart \n") << "refused: rstart needs a frame number";
    QTest::newRow("unknown command") << QByteArray("play 3\n") << "refused: unknown command: play";
    QTest::newRow("commands are case-sensitive")
        << QByteArray("Frame 3\n") << "refused: unknown command: Frame";
    // The tab belongs to the word, so the whole of frame, tab and 3 is looked up as a command, and
    // the refusal repeats it with the tab.
    QTest::newRow("tab is not a separator")
        << QByteArray("frame\t3\n") << "refused: unknown command: frame\t3";
    QTest::newRow("exit") << QByteArray("exit\n") << "exit";
    QTest::newRow("exit with argument") << QByteArray("exit now\n") << "exit";

    // Asking for answers.
    QTest::newRow("status") << QByteArray("status\n") << "status";
    QTest::newRow("status with extra words") << QByteArray("status please\n") << "status";
    // The CR has to go before the mode is compared, or the word would be "on" plus CR and be
    // refused.
    QTest::newRow("notify on") << QByteArray("notify on\r\n") << "notify on";
    QTest::newRow("notify off") << QByteArray("'notify' \"off\"\n") << "notify off";
    QTest::newRow("notify without mode")
        << QByteArray("notify\n") << "refused: notify takes on or off";
    QTest::newRow("notify mode is case-sensitive")
        << QByteArray("notify ON\n") << "refused: notify takes on or off";
    QTest::newRow("Status in capitals")
        << QByteArray("Status\n") << "refused: unknown command: Status";

    // Line ends and NUL bytes.
    QTest::newRow("NUL ends the text") << QByteArray("frame 7\0 garbage\n", 17) << "frame 7";
    QTest::newRow("NUL before the argument")
        << QByteArray("frame \0 7\n", 10) << "refused: frame needs a frame number";
    QTest::newRow("NUL first") << QByteArray("\0frame 7\n", 9) << "none";
    QTest::newRow("CR LF") << QByteArray("frame 8\r\n") << "frame 8";
    QTest::newRow("CR LF after a path")
        << QByteArray("file /tmp/a.mp4 1 2\r\n") << "file[/tmp/a.mp4] 1 2";
    // If the CR stayed on the path, the name would no longer end in .bmk and the file would be
    // taken for media.
    QTest::newRow("CR LF after a bare bmk path")
        << QByteArray("file /tmp/a.bmk\r\n") << "bookmarks[/tmp/a.bmk] -1 -1";
}

void TestRemoteCommand::parsesLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    // Only the fields that describe prints for a type are checked; a stray range in a frame
    // command, for example, would go unnoticed.
    QCOMPARE(describe(parseRemoteCommand(line)), expected);
}

// Inside quotes only the quote character that opened them closes them.
void TestRemoteCommand::quotesInsideQuotes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("apostrophe inside double quotes")
        << QByteArray("file \"/shots/director's cut.mp4\"\n")
        << "file[/shots/director's cut.mp4] -1 -1";
    QTest::newRow("apostrophe inside double quotes, then a range")
        << QByteArray("file \"/shots/director's cut.mp4\" 10 20\n")
        << "file[/shots/director's cut.mp4] 10 20";
    QTest::newRow("two apostrophes inside double quotes")
        << QByteArray("file \"/a/it's Bob's.bmk\" 3\n") << "bookmarks[/a/it's Bob's.bmk] 3 -1";
    QTest::newRow("double quote inside apostrophes")
        << QByteArray("file '/a/the \"final\" take.mov' 1 2\n")
        << "file[/a/the \"final\" take.mov] 1 2";
    QTest::newRow("unterminated double quote with an apostrophe")
        << QByteArray("file \"/a/don't stop.mp4\n") << "file[/a/don't stop.mp4] -1 -1";
    // The opening quote starts a new word without a blank. The path is therefore /a/b, the quoted
    // text becomes an unreadable start, giving -1, and 5 is the end.
    QTest::newRow("quote ends the unquoted word before it")
        << QByteArray("file /a/b\"c d.mp4\" 5\n") << "file[/a/b] -1 5";
    // The empty pair is dropped instead of standing for an empty path, so /a.mp4 moves up to be
    // the path and 4 to be the start.
    QTest::newRow("empty quotes are no word")
        << QByteArray("file \"\" /a.mp4 4\n") << "file[/a.mp4] 4 -1";
    QTest::newRow("quoted words side by side")
        << QByteArray("'file'\"/a b.mp4\"'7'\n") << "file[/a b.mp4] 7 -1";
}

void TestRemoteCommand::quotesInsideQuotes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QCOMPARE(describe(parseRemoteCommand(line)), expected);
}

// A line is UTF-8 when it is well-formed UTF-8, otherwise Latin-1.
void TestRemoteCommand::decodesUtf8ElseLatin1_data()
{
    // Here the second column is the bare path, not a text from describe.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("path");

    // The letters reach the parser as the bytes of the literal, so this source must be saved and
    // compiled as UTF-8.
    QTest::newRow("accents in UTF-8")
        << QByteArray("file \"/home/zoë/café.mov\"\n") << QString::fromUtf8("/home/zoë/café.mov");
    QTest::newRow("Cyrillic") << QByteArray("file /home/Юлия/сцена.mp4\n")
                              << QString::fromUtf8("/home/Юлия/сцена.mp4");
    QTest::newRow("CJK with a blank") << QByteArray("file \"/home/山田/ショット 1.mkv\"\n")
                                      << QString::fromUtf8("/home/山田/ショット 1.mkv");
    // These bytes are U+1F3AC, which lies outside the 16-bit range and takes two QChars in the
    // path.
    QTest::newRow("four-byte sequence") << QByteArray("file /a/\xf0\x9f\x8e\xac.mp4\n")
                                        << QString::fromUtf8("/a/\xf0\x9f\x8e\xac.mp4");
    QTest::newRow("Latin-1 e acute")
        << QByteArray("file /tmp/caf\xe9.mp4\n") << QString::fromUtf8("/tmp/café.mp4");
    // c3 announces a two-byte sequence, but the blank after it is no continuation byte.
    QTest::newRow("Latin-1 that looks like a lead byte")
        << QByteArray("file '/tmp/\xc3 x.mp4'\n") << QString::fromUtf8("/tmp/Ã x.mp4");
    // e2 82 lacks its third byte. Read as Latin-1, 82 becomes the control character U+0082,
    // written in the expected text as its UTF-8 bytes c2 82.
    QTest::newRow("sequence cut short at the end")
        << QByteArray("file /tmp/a\xe2\x82\n") << QString::fromUtf8("/tmp/aâ\xc2\x82");
    // A lax decoder would turn c0 af into U+002F, a slash. Well-formed UTF-8 allows only the
    // shortest form, so the two bytes count as Latin-1.
    QTest::newRow("overlong slash")
        << QByteArray("file /tmp/\xc0\xaf.mp4\n") << QString::fromUtf8("/tmp/À¯.mp4");
    QTest::newRow("overlong three-byte form")
        << QByteArray("file /t/\xe0\x80\xaf\n") << QString::fromUtf8("/t/à\xc2\x80¯");
    // ed a0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate")
        << QByteArray("file /t/\xed\xa0\x80\n") << QString::fromUtf8("/t/í\xc2\xa0\xc2\x80");
    // f4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("file /t/\xf4\x90\x80\x80\n")
                                     << QString::fromUtf8("/t/ô\xc2\x90\xc2\x80\xc2\x80");
    // The encoding is chosen once per line: ff is invalid, so the good é, bytes c3 a9, is read as
    // Latin-1 too and becomes Ã©.
    QTest::newRow("one bad byte makes the whole line Latin-1")
        << QByteArray("file /t/é\xff\n") << QString::fromUtf8("/t/Ã©ÿ");
    QTest::newRow("valid UTF-8 before a NUL, junk after it")
        << QByteArray("file /t/é\0\xff\n", 11) << QString::fromUtf8("/t/é");
}

void TestRemoteCommand::decodesUtf8ElseLatin1()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, path);
    const RemoteCommand command = parseRemoteCommand(line);
    QCOMPARE(command.type, Type::File);
    QCOMPARE(command.path, path);
}

// Properties that must hold for any input, checked on random lines built from
// the characters that matter to the parser (quotes, spaces, digits, command
// words, NUL, CR, high Latin-1 bytes). Also a crash and undefined-behaviour
// probe when built with sanitizers.
void TestRemoteCommand::lineEndsAndTrailingNulDoNotChangeTheCommand()
{
    // The blank is listed twice so that it is drawn twice as often, which gives more lines of
    // several words.
    static const char* const tokens[] = {"file",     "frame",  "frameRelative",
                                         "rstart",   "rend",   "exit",
                                         "status",   "notify", "on",
                                         " ",        " ",      "\"",
                                         "'",        "1",      "12.5",
                                         "-3",       "1e9",    "1e300",
                                         "nan",      ".bmk",   ".mp4",
                                         "/tmp/a b", "\t",     "\r",
                                         "\xff",     "\xe9",   "x"};
    // The fixed seed gives the same lines in each run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    for (int i = 0; i < 20000; ++i) {
        QByteArray line;
        // Gives 0 to 7 tokens, so the empty line is covered as well.
        const int count = random.bounded(8);
        for (int t = 0; t < count; ++t)
            line += tokens[random.bounded(int(std::size(tokens)))];
        const QString plain = describe(parseRemoteCommand(line));
        // The line may already end in a CR token, so this also demands that "x" with one CR and
        // "x" with two CRs and a line feed give the same command.
        QCOMPARE(describe(parseRemoteCommand(line + "\r\n")), plain);
        // What follows the NUL is a valid command on purpose: if the parser read past it, an empty
        // line would turn into "frame 1".
        QCOMPARE(describe(parseRemoteCommand(line + QByteArray("\0frame 1\n", 9))), plain);
    }
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes(random.bounded(64), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        // There is nothing to compare for arbitrary bytes; the call only has to return.
        parseRemoteCommand(bytes);
    }
}

void TestRemoteCommand::quotesTextAsOneWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("empty") << QString() << "\"\"";
    QTest::newRow("spaces kept") << "/clips/shot 010.mov"
                                 << "\"/clips/shot 010.mov\"";
    QTest::newRow("double quote") << "say \"hi\""
                                  << "\"say \\\"hi\\\"\"";
    QTest::newRow("backslash") << "a\\b"
                               << "\"a\\\\b\"";
    QTest::newRow("apostrophe as it is") << "director's cut"
                                         << "\"director's cut\"";
    // A raw line feed would split the text over two protocol lines, so each line end is written as
    // a backslash and a letter.
    QTest::newRow("line ends stay on the line") << "a\nb\rc"
                                                << "\"a\\nb\\rc\"";
    QTest::newRow("non-Latin letters")
        << QString::fromUtf8("/видео/ショット.mp4") << QString::fromUtf8("\"/видео/ショット.mp4\"");
}

void TestRemoteCommand::quotesTextAsOneWord()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    // The exact form is checked first, then the way back: a\b goes out as a\\b in quotes, and the
    // parser must make one backslash of the two again.
    QCOMPARE(quoteRemoteText(text), quoted);
    // A path the player reports can be sent back as it came. (Line ends
    // cannot be part of a line, and an empty path opens nothing.)
    if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        QCOMPARE(parseRemoteCommand("file " + quoted.toUtf8() + " 1 2\n").path, text);
}

// This main creates no application object, which is enough as long as the tests call plain
// functions; a test that needs an event loop needs another macro. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestRemoteCommand)
#include "test_remotecommand.moc"
