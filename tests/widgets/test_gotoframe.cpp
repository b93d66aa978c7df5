// The go-to-frame entry: what each kind of entry reads as, what is refused and
// why, and the field's Enter / Esc handling with real key events.

#include "gotoframefield.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

// parse() checks the reading of an entry without a widget; the other two drive the field with key
// events and watch frameChosen.
class TestGoToFrame : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void enterGoesOrSaysWhy();
    void escapeLeaves();
};

void TestGoToFrame::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("expected");   // 0: refused
    QTest::addColumn<QString>("reason"); // a part of the refusal

    // The clip: 240 frames at the rate given, frame 100 on screen.
    QTest::newRow("frame") << "120" << 24.0 << 120 << "";
    QTest::newRow("first and last frame") << "1" << 24.0 << 1 << "";
    QTest::newRow("last frame") << "240" << 24.0 << 240 << "";
    QTest::newRow("blanks around") << "  42 " << 24.0 << 42 << "";
    QTest::newRow("frame 0") << "0" << 24.0 << 0 << "Frame 0 is outside the clip (frames 1 to 240)";
    QTest::newRow("past the end") << "241" << 24.0 << 0 << "Frame 241 is outside";
    QTest::newRow("huge number") << "999999999" << 24.0 << 0 << "Frame 999999999 is outside";

    // Offsets count from frame 100: 100 + 10 = 110, while 100 - 100 = 0 and 100 + 141 = 241 fall
    // just outside the clip.
    QTest::newRow("offset forward") << "+10" << 24.0 << 110 << "";
    QTest::newRow("offset back") << "-3" << 24.0 << 97 << "";
    QTest::newRow("offset with blank") << "- 3" << 24.0 << 97 << "";
    QTest::newRow("offset before 1") << "-100" << 24.0 << 0 << "Frame 0 is outside";
    QTest::newRow("offset past end") << "+141" << 24.0 << 0 << "Frame 241 is outside";

    // 00:00:00:00 is the first frame; one second at 24 fps starts frame 25.
    QTest::newRow("tc zero") << "00:00:00:00" << 24.0 << 1 << "";
    // The frame is seconds * rate + frames + 1, the 1 because frames count from 1: 1 * 24 + 0 + 1
    // = 25. With three fields the hours are left out, so 00:05:07 is 5 * 24 + 7 + 1 = 128.
    QTest::newRow("tc one second") << "00:00:01:00" << 24.0 << 25 << "";
    QTest::newRow("tc short form") << "00:05:07" << 24.0 << 128 << "";
    QTest::newRow("tc minutes") << "0:00:09:23" << 24.0 << 240 << "";
    QTest::newRow("tc 25 fps") << "00:00:02:10" << 25.0 << 61 << "";
    // Timecode counts with the rate rounded to whole frames, 30 here, so one second is 30 + 1 =
    // 31.
    QTest::newRow("tc 29.97 counts 30") << "00:01:00" << 29.97 << 31 << "";
    QTest::newRow("tc frames too big") << "00:00:01:24" << 24.0 << 0 << "run from 00 to 23";
    QTest::newRow("tc seconds too big") << "00:60:00" << 24.0 << 0 << "from 00 to 59";
    QTest::newRow("tc minutes too big") << "00:60:00:00" << 24.0 << 0 << "from 00 to 59";
    QTest::newRow("tc past end") << "00:00:10:00" << 24.0 << 0 << "Frame 241 is outside";
    QTest::newRow("tc too many fields") << "1:00:00:00:00" << 24.0 << 0 << "is not a frame number";
    QTest::newRow("tc two fields") << "01:00" << 24.0 << 0 << "is not a frame number";

    // Seconds name the frame shown at that time, boundaries included.
    QTest::newRow("seconds") << "2s" << 24.0 << 49 << "";
    // Time * rate is cut to a whole number and 1 is added: 2.5 * 24 = 60 gives 61, and 0.05 * 24 =
    // 1.2 gives 2.
    QTest::newRow("seconds fraction") << "2.5s" << 24.0 << 61 << "";
    QTest::newRow("seconds inside a frame") << "0.05s" << 24.0 << 2 << "";
    QTest::newRow("seconds upper case, blank") << "1.5 S" << 24.0 << 37 << "";
    // Mathematically 1.16 * 25 is 29 and the frame 30; a plain cut of the slightly smaller double
    // would give 29.
    QTest::newRow("seconds on a boundary")
        << "1.16s" << 25.0 << 30 << ""; // 1.16 * 25 < 29 in doubles
    QTest::newRow("seconds zero") << ".0s" << 24.0 << 1 << "";
    QTest::newRow("seconds past end") << "10s" << 24.0 << 0 << "Frame 241 is outside";
    // 999999999 * 24 + 1 is far beyond a 32-bit int, so the message shows that the sum is kept in
    // a wider type before the range check.
    QTest::newRow("seconds huge") << "999999999s" << 24.0 << 0 << "Frame 23999999977 is outside";
    // A minus sign belongs to frame offsets only, so this is refused as unreadable and not as out
    // of range.
    QTest::newRow("negative seconds") << "-2s" << 24.0 << 0 << "\"-2s\" is not a frame number";

    QTest::newRow("empty") << "" << 24.0 << 0 << "Enter a frame number";
    QTest::newRow("blanks") << "   " << 24.0 << 0 << "Enter a frame number";
    QTest::newRow("word") << "abc" << 24.0 << 0 << "\"abc\" is not a frame number";
    QTest::newRow("decimal frame") << "12.5" << 24.0 << 0 << "is not a frame number";
    QTest::newRow("two signs") << "+-3" << 24.0 << 0 << "is not a frame number";
}

void TestGoToFrame::parse()
{
    QFETCH(QString, text);
    QFETCH(double, rate);
    QFETCH(int, expected);
    QFETCH(QString, reason);
    const FrameEntryResult result = parseFrameEntry(text, {rate, 100, 240});
    // 0 can stand for a refusal because valid frames start at 1.
    QCOMPARE(result.ok, expected != 0);
    if (result.ok) {
        QCOMPARE(result.frame, expected);
        QVERIFY(result.reason.isEmpty());
    } else {
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    }
}

void TestGoToFrame::enterGoesOrSaysWhy()
{
    QWidget window;
    window.resize(400, 300);
    GoToFrameField field(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy chosen(&field, &GoToFrameField::frameChosen);

    // Without media every entry is refused.
    field.open({});
    QTest::keyClicks(field.entry(), "10");
    QTest::keyClick(field.entry(), Qt::Key_Return);
    QCOMPARE(chosen.count(), 0);
    QVERIFY(field.isVisible());
    QCOMPARE(field.refusal(), QStringLiteral("No media is open."));

    field.open({24.0, 100, 240});
    QVERIFY(field.isVisible());
    QVERIFY(field.entry()->hasFocus());
    QVERIFY(field.entry()->text().isEmpty());
    QVERIFY(field.refusal().isEmpty()); // the last refusal is gone

    QTest::keyClicks(field.entry(), "500");
    QTest::keyClick(field.entry(), Qt::Key_Return);
    QCOMPARE(chosen.count(), 0);
    QVERIFY(field.isVisible());
    QVERIFY2(field.refusal().contains("Frame 500 is outside"), qPrintable(field.refusal()));
    // The entry is kept, selected, so typing replaces it.
    QCOMPARE(field.entry()->selectedText(), QStringLiteral("500"));

    // Had the 500 not been selected, the text would now be 500+10; instead it reads +10, and 100 +
    // 10 = 110 is sent. Enter is the keypad key, Return the main one, and both confirm.
    QTest::keyClicks(field.entry(), "+10");
    QTest::keyClick(field.entry(), Qt::Key_Enter);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 110);
    QVERIFY(!field.isVisible());
}

void TestGoToFrame::escapeLeaves()
{
    QWidget window;
    GoToFrameField field(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy chosen(&field, &GoToFrameField::frameChosen);
    field.open({24.0, 1, 240});
    // 12 is a valid frame, so it is Escape that keeps it from being sent.
    QTest::keyClicks(field.entry(), "12");
    QTest::keyClick(field.entry(), Qt::Key_Escape);
    QVERIFY(!field.isVisible());
    QCOMPARE(chosen.count(), 0);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included for
// the program to link.
QTEST_MAIN(TestGoToFrame)
#include "test_gotoframe.moc"
