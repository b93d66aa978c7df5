/*
 * Builds the about dialog afresh in each test and inspects its child widgets, which are found by
 * object name. The tests cover the fixed label texts, the formatting and order of the notices, and
 * the fixed window size together with the OK button. Object names are therefore part of what the
 * dialog must keep: renaming a widget breaks the lookups here.
 */
#include "aboutdialog.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsNameVersionAndCredits()
    {
        AboutDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About Tavella"));
        // A label that is not found yields a marker text, so a comparison reports a mismatch
        // instead of reading through null.
        auto label = [&](const char* name) {
            auto* l = dialog.findChild<QLabel*>(name);
            return l ? l->text() : QStringLiteral("<missing>");
        };
        QCOMPARE(label("titleLabel"), QStringLiteral("Tavella"));
        QVERIFY(dialog.findChild<QLabel*>("titleLabel")->font().bold());
        QCOMPARE(dialog.findChild<QLabel*>("titleLabel")->font().pointSize(), 12);
        QCOMPARE(label("versionLabel"), QStringLiteral("Version: "));
        QCOMPARE(label("versionNumberLabel"), QStringLiteral("1.5.2"));
        QCOMPARE(label("authorLabel"), QStringLiteral("Author: "));
        QCOMPARE(label("authorLabel_2"), QStringLiteral("Website:"));
        QVERIFY(!label("authorNameLabel").isEmpty());
        QVERIFY(!label("authorNameLabel_2").isEmpty());
    }

    void noticesCarryTheQtVersionAtTenPoints()
    {
        AboutDialog dialog(nullptr);
        auto* edit = dialog.findChild<QTextEdit*>("textEdit");
        QVERIFY(edit);
        QVERIFY(edit->isReadOnly());
        QVERIFY(!edit->toHtml().contains(QLatin1String("font-size:8pt;")));

        QStringList paragraphs;
        // Blank blocks used for spacing are skipped, so they count neither as paragraphs nor in
        // the font check.
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty())
                continue;
            paragraphs << block.text();
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().fontPointSize(), 10.0);
        }
        QCOMPARE(paragraphs.size(), 7);
        QCOMPARE(paragraphs.first(), QStringLiteral("Tavella"));
        // Of the seven paragraphs the last four, from index 3, are compared word for word.
        QCOMPARE(paragraphs.mid(3),
                 QStringList({QStringLiteral("Qt Version: ") + QLatin1String(QT_VERSION_STR),
                              "This software uses libraries from Qt project under LGPLv2.1.",
                              "This software uses libraries from the FFmpeg project under the "
                              "LGPLv2.1.",
                              "This software uses libraries from PortAudio under the MIT "
                              "license."}));
    }

    void cannotBeResizedAndOkAccepts()
    {
        AboutDialog dialog(nullptr);
        // With this constraint the layout sets minimum and maximum size alike, so the resize below
        // is clamped back to the old size.
        QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const QSize fixed = dialog.size();
        dialog.resize(fixed + QSize(200, 100));
        QCOMPARE(dialog.size(), fixed);

        auto* ok = dialog.findChild<QPushButton*>("okButton");
        QVERIFY(ok->minimumWidth() >= 60 && ok->minimumHeight() >= 24);
        // exec() blocks until the dialog closes, so the click is queued first and runs once its
        // event loop starts.
        QTimer::singleShot(0, ok, &QPushButton::click);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestAboutDialog)
#include "test_aboutdialog.moc"
