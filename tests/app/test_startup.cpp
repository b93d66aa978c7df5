/*
 * Checks the steps that prepare the player before its window opens: reading the file and range
 * from the command line, giving the application its dark look, setting up the window system's
 * environment and loading the built-in icons. The command line rows depend on which paths exist,
 * so they use a file created in a temporary directory that lives as long as the test object. The
 * test program's main function creates no application object; darkLook() builds its own and drops
 * it at the end. The environment test changes a variable of the whole process and removes it
 * again.
 */
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProxyStyle>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("rangeStart");
        QTest::addColumn<int>("rangeEnd");

        // The file has to exist, because the words after a missing file may be taken for the rest
        // of its name.
        const QString clip = existing(QStringLiteral("clip.mov"));
        // In both range columns -1 means that no value was given or that it could not be read.
        QTest::newRow("no arguments") << QStringList{"tavella"} << "" << -1 << -1;
        QTest::newRow("file only") << QStringList{"tavella", clip} << clip << -1 << -1;
        QTest::newRow("start only") << QStringList{"tavella", clip, "10"} << clip << 10 << -1;
        QTest::newRow("both") << QStringList{"tavella", clip, "10", "250"} << clip << 10 << 250;
        // The two range words are read independently: "abc" leaves the start at -1, and 20 still
        // becomes the end.
        QTest::newRow("start not a number")
            << QStringList{"tavella", clip, "abc", "20"} << clip << -1 << 20;
        QTest::newRow("end not a number")
            << QStringList{"tavella", clip, "5", "1.5"} << clip << 5 << -1;
        QTest::newRow("extra arguments ignored")
            << QStringList{"tavella", clip, "1", "2", "3"} << clip << 1 << 2;
        // A negative number is passed on as it is and not turned into -1.
        QTest::newRow("negative") << QStringList{"tavella", clip, "-7"} << clip << -7 << -1;

        // A path split at its blank by the launching shell.
        QTest::newRow("joined") << QStringList{"tavella", "/tmp/my", "clip.mov"}
                                << "/tmp/my clip.mov" << -1 << -1;
        // The second and third words are read as the range first, so "clip.mov" gives -1 and "12"
        // gives 12. Only then are all words joined into the name, which is why 12 appears in both
        // results.
        QTest::newRow("joined, ranges read before joining")
            << QStringList{"tavella", "/tmp/my", "clip.mov", "12"} << "/tmp/my clip.mov 12" << -1
            << 12;
        QTest::newRow("missing file without blank stays")
            << QStringList{"tavella", "/nowhere/clip.mov"} << "/nowhere/clip.mov" << -1 << -1;
        // A directory counts as an existing path, so "x" is read as a range start, which fails and
        // gives -1.
        QTest::newRow("existing directory is not joined")
            << QStringList{"tavella", QDir::tempPath(), "x"} << QDir::tempPath() << -1 << -1;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, fileName);
        QFETCH(int, rangeStart);
        QFETCH(int, rangeEnd);
        // The joining rows only make sense while this path is absent, so a machine that has it
        // fails here with a clear cause.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/my")));

        const CommandLine line = parseCommandLine(arguments);
        QCOMPARE(line.fileName, fileName);
        QCOMPARE(line.rangeStart, rangeStart);
        QCOMPARE(line.rangeEnd, rangeEnd);
    }

    void darkLook()
    {
        int argc = 1;
        char name[] = "tavella";
        char* argv[] = {name, nullptr};
        // QApplication keeps a reference to argc and uses argv for its whole life, so both are
        // locals declared before it.
        QApplication app(argc, argv);
        applyDarkLook(app);

        // With a style sheet installed the application's style is a proxy that
        // keeps the real style as its child.
        QStyle* style = app.style();
        if (QByteArray(style->metaObject()->className()) == "QStyleSheetStyle") {
            style = style->findChild<QStyle*>();
            QVERIFY(style);
        }
        // Menus get their own drawing over Fusion (visible check boxes, every key).
        QCOMPARE(QByteArray(style->metaObject()->className()), QByteArray("MenuStyle"));
        // The class name was compared just above, and the cast relies on it: MenuStyle has to
        // derive from QProxyStyle.
        style = static_cast<QProxyStyle*>(style)->baseStyle();
        QCOMPARE(QByteArray(style->metaObject()->className()), QByteArray("QFusionStyle"));
        const QPalette palette = QApplication::palette();
        const struct
        {
            QPalette::ColorRole role;
            QColor colour;
        } table[] = {
            {QPalette::Window, {45, 45, 48}},         {QPalette::WindowText, {208, 208, 208}},
            {QPalette::Base, {25, 25, 25}},           {QPalette::AlternateBase, {45, 45, 48}},
            {QPalette::ToolTipBase, {208, 208, 208}}, {QPalette::ToolTipText, {208, 208, 208}},
            {QPalette::Text, {208, 208, 208}},        {QPalette::Button, {45, 45, 48}},
            {QPalette::ButtonText, {208, 208, 208}},  {QPalette::BrightText, {255, 0, 0}},
            {QPalette::Link, {42, 130, 218}},         {QPalette::Highlight, {42, 130, 218}},
            {QPalette::HighlightedText, {0, 0, 0}},
        };
        for (const auto& row : table) {
            // The disabled group is held to the same colours as the other two, so no greyed
            // variant is expected from the palette.
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                QCOMPARE(palette.color(group, row.role), row.colour);
                // A brush can carry the right colour and still paint nothing, so its pattern is
                // checked as well.
                QCOMPARE(palette.brush(group, row.role).style(), Qt::SolidPattern);
            }
        }

        // Exactly the two active rules of the resource, comments aside.
        const QString sheet = app.styleSheet();
        QVERIFY(sheet.contains(QStringLiteral("QMenu::separator")));
        QVERIFY(sheet.contains(QStringLiteral("QToolTip")));
        QString active = sheet;
        // The match is the shortest possible, as a greedy one would also remove the rules between
        // two comments. The option lets a comment run over several lines.
        active.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                         QRegularExpression::DotMatchesEverythingOption));
        // Each rule has one opening brace, so counting braces counts rules.
        QCOMPARE(active.count(QLatin1Char('{')), 2);
        QVERIFY(active.contains(QStringLiteral("#333337")));
        QVERIFY(active.contains(QStringLiteral("#2a82da")));
        QVERIFY(!active.contains(QStringLiteral("QMenuBar")));
    }

    void windowSystemSkipsOpenGlUnlessAsked()
    {
        qunsetenv("QT_XCB_GL_INTEGRATION");
        prepareWindowSystem();
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
        // A value that is already set has to survive the call, so that a user can still ask for
        // OpenGL.
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
        prepareWindowSystem();
        QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_glx"));
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }

    void iconsAreCompiledIn()
    {
        for (const char* name : {":/icons/play", ":/icons/pause", ":/icons/stepfwd",
                                 ":/icons/stepbwd", ":/icons/seekend", ":/icons/seekstart"}) {
            // A missing resource gives a null image of size 0 x 0, so the size check also proves
            // that the icon was found and decoded.
            const QImage icon(QString::fromLatin1(name));
            QVERIFY2(icon.size() == QSize(48, 48), name);
            QVERIFY2(icon.hasAlphaChannel(), name);
        }
        for (const char* name : {":/icons/mute", ":/icons/volume"}) {
            QCOMPARE(QImage(QString::fromLatin1(name)).size(), QSize(14, 14));
        }
    }

private:
    // Opening for writing creates an empty file, which is enough because only its existence
    // matters. The file is closed when the local object goes.
    QString existing(const QString& name)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QFile::WriteOnly);
        return path;
    }
    // The rows are built before the first of them runs, so the directory has to outlive
    // commandLine_data().
    QTemporaryDir m_dir;
};

QTEST_APPLESS_MAIN(StartupTest)
#include "test_startup.moc"
