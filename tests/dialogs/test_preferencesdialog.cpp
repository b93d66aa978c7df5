/*
 * Tests the Preferences dialog on its own, without a player window or engine. Each test starts
 * from known values in the static settings store, builds a dialog that reads them, drives its
 * child widgets by object name and compares what the getters return. The dialog only reports the
 * edited values and leaves the store alone, so store values must be set before the dialog is
 * constructed. Other tests cover ranges, page switching and two kinds of warning: a modal box
 * about multiple players and a label about cache size against physical memory.
 */
#include "appsettings.h"
#include "preferencesdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

// The tests share nothing but the settings store, which init() refills before each function and
// data row. They may therefore run in any order or singly.
class TestPreferencesDialog : public QObject
{
    Q_OBJECT

    template <typename T> static T* child(QWidget& dialog, const char* name)
    {
        // Finds a widget by object name and type at any depth. On a miss it warns with the name
        // and returns null, which most callers dereference directly.
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no widget %s", name);
        return widget;
    }

    static void setStoreValues()
    {
        // The reset comes first so that settings not listed below, such as the sequence frame
        // rate, do not keep what an earlier test gave them.
        AppSettings::resetToInitialValues();
        AppSettings::cacheSize = 1024;
        AppSettings::cacheTrailingPct = 0.3f;
        AppSettings::numRecentFiles = 7;
        AppSettings::numRecentBookmarkFiles = 2;
        AppSettings::openMediaInNewPlayers = false;
        AppSettings::resizeToFit = true;
        AppSettings::continuePlayingAfterSeek = false;
        AppSettings::endlessMouseScrub = true;
        AppSettings::tcpPort = 23456;
    }

private slots:
    void init() { setStoreValues(); }

    // Checks the same values twice, first in the widgets and then through the getters, so a
    // failure tells whether loading or reading back went wrong.
    void showsAndReturnsTheStoredValues()
    {
        PreferencesDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(child<QSpinBox>(dialog, "cacheSizeSB")->value(), 1024);
        // The stored float 0.3f is about 0.30000001 as a double. The comparison with 0.3 holds
        // because the spin box rounds to its number of decimals.
        QCOMPARE(child<QDoubleSpinBox>(dialog, "cacheTrailingDSB")->value(), 0.3);
        QCOMPARE(child<QSpinBox>(dialog, "numRecentFilesSB")->value(), 7);
        QCOMPARE(child<QSpinBox>(dialog, "numRecentBookmarksSB")->value(), 2);
        QCOMPARE(child<QCheckBox>(dialog, "resizeToFitCB")->isChecked(), true);
        QCOMPARE(child<QCheckBox>(dialog, "continuePlayingAfterSeekCB")->isChecked(), false);
        QCOMPARE(child<QCheckBox>(dialog, "endlessMouseScrubCB")->isChecked(), true);
        QCOMPARE(child<QSpinBox>(dialog, "portSB")->value(), 23456);

        QCOMPARE(dialog.cacheSize(), 1024);
        QCOMPARE(dialog.cacheTrailingPct(), 0.3f); // narrowed to float: equal to the stored value
        QCOMPARE(dialog.numRecentFiles(), 7);
        QCOMPARE(dialog.numRecentBookmarkFiles(), 2);
        QCOMPARE(dialog.openMediaInNewPlayers(), false);
        QCOMPARE(dialog.resizeToFit(), true);
        QCOMPARE(dialog.continuePlayingAfterSeek(), false);
        QCOMPARE(dialog.endlessMouseScrub(), true);
        QCOMPARE(dialog.tcpPort(), 23456);
    }

    void readsTheEditedWidgetsButNeverWritesTheStore()
    {
        PreferencesDialog dialog(nullptr);
        child<QSpinBox>(dialog, "cacheSizeSB")->setValue(2048);
        child<QDoubleSpinBox>(dialog, "cacheTrailingDSB")->setValue(0.7);
        child<QSpinBox>(dialog, "numRecentFilesSB")->setValue(1);
        child<QSpinBox>(dialog, "numRecentBookmarksSB")->setValue(9);
        child<QCheckBox>(dialog, "resizeToFitCB")->setChecked(false);
        child<QCheckBox>(dialog, "continuePlayingAfterSeekCB")->setChecked(true);
        child<QCheckBox>(dialog, "endlessMouseScrubCB")->setChecked(false);
        child<QSpinBox>(dialog, "portSB")->setValue(4000);
        // Queued before exec() and delivered by the event loop that exec() starts. A direct click
        // at this point would come before the dialog runs.
        QTimer::singleShot(0, child<QPushButton>(dialog, "okButton"), &QPushButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));

        QCOMPARE(dialog.cacheSize(), 2048);
        QCOMPARE(dialog.cacheTrailingPct(), 0.7f);
        QCOMPARE(dialog.numRecentFiles(), 1);
        QCOMPARE(dialog.numRecentBookmarkFiles(), 9);
        QCOMPARE(dialog.resizeToFit(), false);
        QCOMPARE(dialog.continuePlayingAfterSeek(), true);
        QCOMPARE(dialog.endlessMouseScrub(), false);
        QCOMPARE(dialog.tcpPort(), 4000);

        // Even after OK the store keeps its old values. Applying them is left to whoever opened
        // the dialog.
        QCOMPARE(AppSettings::cacheSize, 1024);
        QCOMPARE(AppSettings::cacheTrailingPct, 0.3f);
        QCOMPARE(AppSettings::numRecentFiles, 7);
        QCOMPARE(AppSettings::tcpPort, 23456);
        QCOMPARE(AppSettings::resizeToFit, true);
    }

    // The usual rates by name, any other as "Custom" with its value.
    void sequenceFrameRate_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("customShown");
        QTest::newRow("default") << 24.0 << "24" << false;
        QTest::newRow("23.976") << 23.976 << "23.976" << false;
        QTest::newRow("29.97") << 29.97 << "29.97" << false;
        QTest::newRow("60") << 60.0 << "60" << false;
        QTest::newRow("custom") << 12.5 << "Custom" << true;
    }

    void sequenceFrameRate()
    {
        QFETCH(double, stored);
        QFETCH(QString, shown);
        QFETCH(bool, customShown);
        AppSettings::imageSequenceFrameRate = stored;
        PreferencesDialog dialog(nullptr);
        // isVisible() is false for every child of a dialog that is not shown, so without this the
        // visibility checks would say nothing.
        dialog.show();
        auto* choice = child<QComboBox>(dialog, "sequenceRateCB");
        auto* custom = child<QDoubleSpinBox>(dialog, "sequenceRateDSB");
        QCOMPARE(choice->count(), 9);
        QCOMPARE(choice->currentText(), shown);
        QCOMPARE(custom->isVisible(), customShown);
        QCOMPARE(dialog.imageSequenceFrameRate(), stored);

        // Walks from the stored rate to a custom one and back. While Custom is chosen the getter
        // takes the number from the spin box (7.25); with 50 chosen it follows the list again and
        // the box is hidden.
        choice->setCurrentText("Custom");
        QVERIFY(custom->isVisible());
        custom->setValue(7.25);
        QCOMPARE(dialog.imageSequenceFrameRate(), 7.25);
        choice->setCurrentText("50");
        QVERIFY(!custom->isVisible());
        QCOMPARE(dialog.imageSequenceFrameRate(), 50.0);
        QCOMPARE(AppSettings::imageSequenceFrameRate, stored); // never written here
    }

    void cancelRejects()
    {
        PreferencesDialog dialog(nullptr);
        QTimer::singleShot(0, child<QPushButton>(dialog, "cancelButton"), &QPushButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Neither button may swallow Return as the default.
        QVERIFY(!child<QPushButton>(dialog, "okButton")->autoDefault());
        QVERIFY(!child<QPushButton>(dialog, "cancelButton")->autoDefault());
        QVERIFY(!child<QPushButton>(dialog, "cancelButton")->isDefault());
    }

    // Values beyond a widget's range are cut to the nearest limit when the dialog loads them: 9000
    // becomes 4096, 0.99 becomes 0.95, 11 becomes 10 and 70000 becomes 65535. Typed input behaves
    // differently, as the next test shows.
    void outOfRangeStoreValuesAreShownClamped()
    {
        AppSettings::cacheSize = 9000;
        AppSettings::cacheTrailingPct = 0.99f;
        AppSettings::numRecentFiles = 11;
        AppSettings::tcpPort = 70000;
        PreferencesDialog dialog(nullptr);
        QCOMPARE(dialog.cacheSize(), 4096);
        QCOMPARE(dialog.cacheTrailingPct(), 0.95f);
        QCOMPARE(dialog.numRecentFiles(), 10);
        QCOMPARE(dialog.tcpPort(), 65535);
    }

    void typingStopsAtTheRange_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        // Digits that would leave the range are refused as they are typed.
        // clang-format off
        QTest::newRow("cache size 5000") << "cacheSizeSB" << "5000" << 500;
        QTest::newRow("cache size 4096") << "cacheSizeSB" << "4096" << 4096;
        QTest::newRow("recent files 12") << "numRecentFilesSB" << "12" << 1;
        QTest::newRow("recent bookmarks 10") << "numRecentBookmarksSB" << "10" << 10;
        QTest::newRow("port 70000") << "portSB" << "70000" << 7000;
        QTest::newRow("port 65535") << "portSB" << "65535" << 65535;
        // clang-format on
    }

    void typingStopsAtTheRange()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        PreferencesDialog dialog(nullptr);
        dialog.show();
        auto* spinBox = dialog.findChild<QSpinBox*>(box);
        QVERIFY(spinBox);
        // A widget on a hidden page cannot take the keyboard focus, so the page holding the box is
        // turned up first: row 1 for the port, row 0 for the others.
        child<QListWidget>(dialog, "menuListWdg")->setCurrentRow(box == "portSB" ? 1 : 0);
        spinBox->setFocus();
        // With the old value selected, the first digit replaces it. Otherwise the digits would be
        // added to the stored number.
        spinBox->selectAll();
        QTest::keyClicks(spinBox, typed);
        // Enter commits the typed text, so value() is read only after it.
        QTest::keyClick(spinBox, Qt::Key_Enter);
        QCOMPARE(spinBox->value(), expected);
        QCOMPARE(spinBox->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }

    void listTurnsThePages()
    {
        PreferencesDialog dialog(nullptr);
        auto* list = child<QListWidget>(dialog, "menuListWdg");
        auto* pages = child<QStackedWidget>(dialog, "preferencesStackedWdg");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("General"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("Network"));
        // No row is selected at first, yet the general page is already showing, so the stack does
        // not depend on an initial selection.
        QCOMPARE(list->currentRow(), -1);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("generalPage"));

        list->setCurrentRow(1);
        // The page's object name really is networkPath, so the test has to use that spelling.
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("networkPath"));
        QVERIFY(pages->currentWidget()->isAncestorOf(child<QSpinBox>(dialog, "portSB")));
        list->setCurrentRow(0);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("generalPage"));
        QVERIFY(pages->currentWidget()->isAncestorOf(child<QSpinBox>(dialog, "cacheSizeSB")));
    }

    void openInNewPlayersIsHiddenAndWarnsOnlyWhenChecked()
    {
        PreferencesDialog dialog(nullptr);
        dialog.show();
        auto* box = child<QCheckBox>(dialog, "openMediaInNewPlayersCB");
        // isHidden() looks at the widget's own state, not at its parents. The visible checkbox on
        // the next line shows that the dialog itself is on screen.
        QVERIFY(box->isHidden());
        QVERIFY(child<QCheckBox>(dialog, "resizeToFitCB")->isVisible());

        // Unchecked: no message box, the call returns at once.
        int boxesSeen = 0;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Called by the timer below, from within the message box's own event loop. It records what
        // the box shows and then accepts it, which lets the blocked warning call return.
        auto closeBox = [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* message = qobject_cast<QMessageBox*>(w);
                if (message && message->isVisible()) {
                    ++boxesSeen;
                    title = message->windowTitle();
                    text = message->text();
                    icon = message->icon();
                    QVERIFY(message->parentWidget() == &dialog);
                    message->accept();
                }
            }
        };
        QTimer poll;
        connect(&poll, &QTimer::timeout, closeBox);
        poll.start(20);
        dialog.openInNewPlayersWarning();
        QCOMPARE(boxesSeen, 0);

        // The total of exactly 1 also shows that ticking the checkbox from code opens no box of
        // its own.
        box->setChecked(true);
        dialog.openInNewPlayersWarning(); // returns once the box is closed
        QCOMPARE(boxesSeen, 1);
        QCOMPARE(title, QStringLiteral("Multiple Players Warning"));
        QCOMPARE(text, QStringLiteral("A separate cache exists for each player"));
        QCOMPARE(icon, QMessageBox::Warning);
    }

    // The rows surround the limit of three quarters. For 4000 MB that is 3000 MB: a cache of 3000
    // gives no warning, 3001 does. Sizes are shown in whole decimal megabytes, so 2147483648 bytes
    // appear as 2147 MB. Zero bytes means an unknown size and hides both labels.
    void physicalMemoryAndTheWarning_data()
    {
        QTest::addColumn<qint64>("physicalBytes");
        QTest::addColumn<int>("cacheMB");
        QTest::addColumn<QString>("memoryText");
        QTest::addColumn<QString>("warning"); // empty: none shown
        const QString warning = QStringLiteral(
            "A cache of %1 MB is more than three quarters of the %2 MB of physical memory.");
        QTest::newRow("8 GB machine, largest cache")
            << qint64(8000000000) << 4096 << "of 8000 MB physical memory" << QString();
        QTest::newRow("4 GB machine, exactly three quarters")
            << qint64(4000000000) << 3000 << "of 4000 MB physical memory" << QString();
        QTest::newRow("4 GB machine, one MB more")
            << qint64(4000000999) << 3001 << "of 4000 MB physical memory"
            << warning.arg(3001).arg(4000);
        QTest::newRow("2 GB machine, allowed all the same")
            << qint64(2147483648) << 4096 << "of 2147 MB physical memory"
            << warning.arg(4096).arg(2147);
        QTest::newRow("unknown machine: neither") << qint64(0) << 4096 << QString() << QString();
    }

    void physicalMemoryAndTheWarning()
    {
        QFETCH(qint64, physicalBytes);
        QFETCH(int, cacheMB);
        QFETCH(QString, memoryText);
        QFETCH(QString, warning);
        AppSettings::cacheSize = cacheMB;
        PreferencesDialog dialog(nullptr);
        // Replaces the figure of the machine running the test, so the outcome is the same on every
        // computer.
        dialog.setPhysicalMemory(physicalBytes);
        auto* memory = child<QLabel>(dialog, "physicalMemoryLabel");
        auto* warningLabel = child<QLabel>(dialog, "cacheWarningLabel");
        // The dialog is never shown here, so isVisible() would be false throughout. isVisibleTo()
        // tells whether the label would appear if the dialog were.
        QCOMPARE(memory->isVisibleTo(&dialog), !memoryText.isEmpty());
        if (!memoryText.isEmpty())
            QCOMPARE(memory->text(), memoryText);
        QCOMPARE(warningLabel->isVisibleTo(&dialog), !warning.isEmpty());
        if (!warning.isEmpty())
            QCOMPARE(warningLabel->text(), warning);
        QCOMPARE(dialog.cacheSize(), cacheMB); // a warning, never a refusal
    }

    void theWarningFollowsTheSizeTyped()
    {
        AppSettings::cacheSize = 512;
        PreferencesDialog dialog(nullptr);
        // Puts the limit at 3000 MB, so 512 starts without a warning, 3500 brings it up and 1024
        // takes it away again, each time without reopening the dialog.
        dialog.setPhysicalMemory(4000000000);
        auto* size = child<QSpinBox>(dialog, "cacheSizeSB");
        auto* warningLabel = child<QLabel>(dialog, "cacheWarningLabel");
        QVERIFY(!warningLabel->isVisibleTo(&dialog));
        size->setValue(3500);
        QVERIFY(warningLabel->isVisibleTo(&dialog));
        QVERIFY(warningLabel->text().contains(QLatin1String("3500 MB")));
        size->setValue(1024);
        QVERIFY(!warningLabel->isVisibleTo(&dialog));
        // The dialog starts with this machine's own figure.
        PreferencesDialog fresh(nullptr);
        // Checked first because an unknown size of 0 would hide the label, and the text comparison
        // below would then mean little.
        QVERIFY(PreferencesDialog::machinePhysicalMemory() > 0);
        QCOMPARE(child<QLabel>(fresh, "physicalMemoryLabel")->text(),
                 QStringLiteral("of %1 MB physical memory")
                     .arg(PreferencesDialog::machinePhysicalMemory() / 1000000));
    }
};

// Provides main() with the QApplication that widgets require. The moc include must follow the
// class, whose Q_OBJECT code it contains.
QTEST_MAIN(TestPreferencesDialog)
#include "test_preferencesdialog.moc"
