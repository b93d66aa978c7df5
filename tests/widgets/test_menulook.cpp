// Menus in the dark look, on grabs of real menus: an option that is off shows
// an empty check box (unlike an entry that is no option), and an entry with
// two keys shows both beside it.

#include "menustyle.h"
#include "startup.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace {

// Pixels of a row's check column that stand out from the menu's ground.
int markPixels(const QImage& image, const QRect& area)
{
    const QRgb ground = image.pixel(area.right() + 30, area.center().y());
    int marks = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            marks += qAbs(qGray(image.pixel(x, y)) - qGray(ground)) > 40;
    }
    return marks;
}

} // namespace

class TestMenuLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyDarkLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }

    void optionsShowTheirStateAndEveryKey()
    {
        QMenu menu;
        QAction* plain = menu.addAction(QStringLiteral("Close"));
        QAction* off = menu.addAction(QStringLiteral("Loop"));
        off->setCheckable(true);
        QAction* on = menu.addAction(QStringLiteral("Autoplay"));
        on->setCheckable(true);
        on->setChecked(true);
        QAction* twoKeys = menu.addAction(QStringLiteral("Range Start to Current"));
        twoKeys->setShortcuts({QKeySequence(Qt::Key_Comma), QKeySequence(Qt::Key_I)});
        plain->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_W));
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (qEnvironmentVariableIsSet("TAVELLA_KEEP_GRABS"))
            image.save(qEnvironmentVariable("TAVELLA_KEEP_GRABS") + "/menu.png");

        const auto checkColumn = [&](QAction* action) {
            const QRect row = menu.actionGeometry(action);
            return QRect(row.left() + 2, row.top() + 2, 24, row.height() - 4);
        };
        QCOMPARE(markPixels(image, checkColumn(plain)), 0);
        QVERIFY(markPixels(image, checkColumn(off)) > 20);
        QVERIFY(markPixels(image, checkColumn(on)) > markPixels(image, checkColumn(off)));

        // Both keys of the entry in the key column, whole: their ink is as wide
        // as the text that names both.
        const QRect row = menu.actionGeometry(twoKeys);
        const int keysWidth = menu.fontMetrics().horizontalAdvance(MenuStyle::keysText(twoKeys));
        int left = INT_MAX;
        int right = INT_MIN;
        const int textEnd = row.left() + 30 + menu.fontMetrics().horizontalAdvance(twoKeys->text());
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = textEnd + 4; x < row.right(); ++x) {
                if (qGray(image.pixel(x, y)) > 120) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        QVERIFY2(right - left + 1 >= keysWidth - 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(right - left + 1).arg(keysWidth)));
        QVERIFY(right < row.right());
    }
};

QTEST_MAIN(TestMenuLook)
#include "test_menulook.moc"
