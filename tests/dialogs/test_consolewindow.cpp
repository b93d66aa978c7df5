/*
 * Drives the console window through its four writing calls and checks what appears, in which
 * colour, and whether the window comes forward. The display level decides only about coming
 * forward; text is appended at every level. The helpers at the top choose the writing call by name
 * and read the highlighter's result back from the text area. Other tests cover the level chooser,
 * keys, buttons and the geometry kept between closing and showing. Several of them need real
 * window activation, so they wait for the window system before going on.
 */
#include "consolewindow.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {

QPlainTextEdit* textArea(ConsoleWindow& console)
{
    return console.findChild<QPlainTextEdit*>(QStringLiteral("textArea"));
}

// A kind other than the three named ones is written as plain output.
void write(ConsoleWindow& console, const QString& kind, const QString& text)
{
    if (kind == "error")
        console.error(text);
    else if (kind == "warning")
        console.warning(text);
    else if (kind == "info")
        console.info(text);
    else
        console.output(text);
}

struct Colouring
{
    int start;
    int length;
    QColor colour;
};

// The highlighter's colouring of one line of the text area.
QList<Colouring> colouring(ConsoleWindow& console, int line)
{
    // Lines count from 0, and the line must exist: an invalid block has no layout to read.
    const QTextBlock block = textArea(console)->document()->findBlockByNumber(line);
    QList<Colouring> result;
    // A syntax highlighter keeps its colours as extra formats in the block's layout, so the
    // document's own character formats would not show them.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        result << Colouring{range.start, range.length, range.format.foreground().color()};
    return result;
}

} // namespace

class ConsoleWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void automaticShowing_data()
    {
        QTest::addColumn<int>("showLevel");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("comesForward");

        // Here level is the lowest display level at which that kind brings the window forward, and
        // prefix is what the console puts before the text.
        const struct
        {
            const char* kind;
            int level;
            const char* prefix;
        } kinds[] = {{"error", 1, "ERROR: "},
                     {"warning", 2, "WARNING: "},
                     {"info", 3, "INFO: "},
                     {"output", 4, ""}};
        // Five display levels times four kinds give 20 rows.
        for (int showLevel : {1, 2, 3, 4, 0}) {
            for (const auto& k : kinds) {
                // A warning has level 2: it stays back at display level 1, since 2 <= 1 is false,
                // and comes forward at 2, 3 and 4. At 0 nothing does.
                const bool forward = showLevel != 0 && k.level <= showLevel;
                QTest::addRow("show on %d, %s", showLevel, k.kind)
                    << showLevel << k.kind << QString(k.prefix) + "disk full" << forward;
            }
        }
    }

    void automaticShowing()
    {
        QFETCH(int, showLevel);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(bool, comesForward);
        ConsoleWindow console(nullptr, Qt::Window);
        console.setDisplayOnType(showLevel);
        QCOMPARE(console.displayOnType(), showLevel);
        // The window must start hidden, or its being visible later would not show that the write
        // caused it.
        QVERIFY(console.isHidden());

        write(console, kind, "disk full");
        QCOMPARE(console.isVisible(), comesForward);
        // Appended in every case, as one new paragraph.
        QCOMPARE(textArea(console)->toPlainText(), line);
        write(console, kind, "second");
        // Two writes make exactly two blocks, so no blank paragraph is left before, between or
        // after them.
        QCOMPARE(textArea(console)->document()->blockCount(), 2);
    }

    void visibleConsoleIsRaisedInPlace()
    {
        QWidget other;
        other.setGeometry(50, 50, 200, 200);
        ConsoleWindow console(nullptr, Qt::Window);
        console.setDisplayOnType(1);
        console.setGeometry(300, 200, 420, 260);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        other.show();
        other.activateWindow();
        // The other window must really be active first; otherwise the console could still be
        // active from show() and the check after the error would prove nothing.
        QTRY_VERIFY(other.isActiveWindow());
        const QRect before = console.geometry();

        console.error("lost the clip");
        // Activation arrives through the event loop, hence the retrying check; the geometry must
        // be unchanged once it has come.
        QTRY_VERIFY(console.isActiveWindow());
        QCOMPARE(console.geometry(), before);
    }

    void levelSelection()
    {
        ConsoleWindow console(nullptr, Qt::Window);
        auto* chooser = console.findChild<QComboBox*>();
        QStringList items;
        for (int i = 0; i < chooser->count(); ++i)
            items << chooser->itemText(i);
        QCOMPARE(items, (QStringList{"Errors Only", "Errors and Warnings",
                                     "Errors, Warnings and Info", "Any Output", "Disabled"}));
        QCOMPARE(console.displayOnType(), 1);

        console.setDisplayOnType(3);
        console.setDisplayOnType(7); // above 4: ignored
        QCOMPARE(console.displayOnType(), 3);
        QCOMPARE(chooser->currentText(), QStringLiteral("Errors, Warnings and Info"));
        // Levels 1 to 4 follow the order of the items, but 0 belongs to the last one: level 3 is
        // the third item, level 0 the fifth.
        console.setDisplayOnType(0);
        QCOMPARE(chooser->currentText(), QStringLiteral("Disabled"));

        // A negative level leaves no item current, which acts as disabled.
        console.setDisplayOnType(-1);
        QCOMPARE(chooser->currentIndex(), -1);
        QCOMPARE(console.displayOnType(), 0);
        console.error("quiet");
        QVERIFY(console.isHidden());
    }

    void prefixColouring_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QColor>("colour");

        // The length takes in the blank after the colon: "ERROR: " is 7 characters, "WARNING: " 9
        // and "INFO: " 6. A length of 0 means that no colour is expected.
        QTest::newRow("error") << "error"
                               << "no file" << 7 << QColor(255, 0, 0);
        QTest::newRow("warning") << "warning"
                                 << "slow disk" << 9 << QColor(255, 255, 0);
        QTest::newRow("info") << "info"
                              << "ready" << 6 << QColor(0, 255, 255);
        // This row and the next two miss the rule by one point each: the prefix must open the
        // line, be in capitals and end with a blank.
        QTest::newRow("prefix later in the line") << "output"
                                                  << "see ERROR: below" << 0 << QColor();
        QTest::newRow("other letter case") << "output"
                                           << "Error: no file" << 0 << QColor();
        QTest::newRow("prefix without its blank") << "output"
                                                  << "INFO:x" << 0 << QColor();
        // The colour follows from the text of the line, not from the call that wrote it.
        QTest::newRow("plain output starting with a prefix")
            << "output"
            << "WARNING: from a tool" << 9 << QColor(255, 255, 0);
    }

    void prefixColouring()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QColor, colour);
        ConsoleWindow console(nullptr, Qt::Window);
        // At level 0 the window stays hidden, so the colouring has to work without being shown.
        console.setDisplayOnType(0);
        write(console, kind, text);

        const QList<Colouring> ranges = colouring(console, 0);
        if (length == 0) {
            QVERIFY(ranges.isEmpty());
            return;
        }
        // The prefix only: the rest of the line keeps the text colour.
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges.at(0).start, 0);
        QCOMPARE(ranges.at(0).length, length);
        QCOMPARE(ranges.at(0).colour, colour);
    }

    void multiLineTextMakesLinesColouredOnTheirOwn()
    {
        ConsoleWindow console(nullptr, Qt::Window);
        console.setDisplayOnType(0);
        // The line break splits the text into two blocks, but the prefix is added once, at the
        // front. The second line has its "ERROR: " in the middle and so stays uncoloured.
        console.error("first\nsecond ERROR: not a prefix");
        QCOMPARE(textArea(console)->document()->blockCount(), 2);
        QCOMPARE(colouring(console, 0).size(), 1);
        QVERIFY(colouring(console, 1).isEmpty());
    }

    void keysAndButtons()
    {
        ConsoleWindow console(nullptr, Qt::Window);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));

        for (int key : {Qt::Key_A, Qt::Key_Space, Qt::Key_Return, Qt::Key_F1}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // Events start out accepted. Ignoring this one first means that it ends accepted only
            // if the console accepts it.
            press.ignore();
            QCoreApplication::sendEvent(&console, &press);
            QVERIFY2(press.isAccepted(), "keys are swallowed, not passed on");
            QVERIFY(console.isVisible());
        }
        QTest::keyClick(&console, Qt::Key_Escape);
        QVERIFY(console.isHidden());

        // Level 4 lets plain output reopen the window that Escape has just hidden.
        console.setDisplayOnType(4);
        console.output("some text");
        QVERIFY(console.isVisible());
        console.findChild<QPushButton*>("clearButton")->click();
        QVERIFY(textArea(console)->toPlainText().isEmpty());
        console.findChild<QPushButton*>("closeButton")->click();
        QVERIFY(console.isHidden());
    }

    void reopensAtLastClosedGeometry()
    {
        ConsoleWindow console(nullptr, Qt::Window);
        console.setGeometry(120, 140, 480, 320);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        // Moved once more after showing, so the geometry at closing differs from the one set at
        // first, and the test can tell which of them is kept.
        console.setGeometry(200, 210, 520, 330);
        QTRY_COMPARE(console.geometry(), QRect(200, 210, 520, 330));
        console.close();
        QVERIFY(console.isHidden());

        console.setGeometry(10, 10, 310, 200); // moved while hidden
        console.show();
        QTRY_COMPARE(console.geometry(), QRect(200, 210, 520, 330));
    }
};

QTEST_MAIN(ConsoleWindowTest)
#include "test_consolewindow.moc"
