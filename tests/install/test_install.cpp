// `cmake --install` into a fresh prefix, and the installed program run from
// there: the files the desktop needs, checked by the desktop's own tools, and
// the program's --version, --help beside its manual page, and a start with a
// clip on a virtual display.

#include "applicationicon.h"
#include "bookmarkstore.h"
#include "fixtures.h"
#include "imagesequence.h"
#include "playerprocess.h"
#include "tools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// The desktop entry, the bookmark type, the AppStream file and the icons are all looked up under
// this one id, so a file installed under another name fails the tests below.
const QString appId = QStringLiteral(TAVELLA_APP_ID);

// The outcome of one finished command. The code stays -1 when the command did not end by itself,
// so a comparison with 0 fails for a hang or a crash as well as for an error exit.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs a command to its end and collects its output, blocking for up to two minutes. The default
// environment is read anew at each call, so a variable set earlier with qputenv reaches later
// commands.
Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    // False for a command that could not be started as well as for one that ran too long; both
    // come back with code -1 and the reason in err.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
        return result;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // here.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The option names (-h, --help, ...) that a text lists at the start of its lines.
QSet<QString> optionsListed(const QString& text)
{
    QSet<QString> options;
    // Takes an indented line that begins with a dash. "  -h, --help  Shows this" gives -h and
    // --help, while a wrapped description line gives nothing. The first group needs only two
    // characters, so a bare "--" counts as an option too.
    const QRegularExpression line(QStringLiteral("^\\s+(-[-\\w][-\\w]*)(?:, (--[-\\w]+))?"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        options << match.captured(1);
        // The second group is empty for an option with a single name; adding it would put an empty
        // name into the set and upset the comparison of the two lists.
        if (!match.captured(2).isEmpty())
            options << match.captured(2);
    }
    return options;
}

// The text of a section of a rendered manual page, up to the next heading.
QString manSection(const QString& page, const QString& heading)
{
    // The heading goes into the pattern unescaped, so it must hold no regular expression
    // characters. It has to fill its whole line, which keeps a mention of the word within a
    // sentence from matching.
    const int start = page.indexOf(QRegularExpression(
        QStringLiteral("^") + heading + QStringLiteral("$"), QRegularExpression::MultilineOption));
    if (start < 0)
        return QString();
    // The next heading is the next line with a capital in its first column, as body text is
    // indented. With a seven-letter heading at 200 and the next at 900, the section is the 693
    // characters from 207. With no further heading it runs to the end of the page.
    const int end = page.indexOf(
        QRegularExpression(QStringLiteral("^[A-Z]"), QRegularExpression::MultilineOption),
        start + heading.size());
    return page.mid(start + heading.size(), end < 0 ? -1 : end - start - heading.size());
}

} // namespace

// Tests of one installed tree. Qt Test runs the slots in the order declared, and the first one
// fills the prefix that the others read. Two tests change the environment of this process with
// qputenv and do not restore it, so tests placed after them inherit the change.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsTheDesktopFiles_data();
    void installsTheDesktopFiles();
    void themeIconsAreTheDrawing();
    void desktopToolsAcceptTheFiles();
    void fileTypesResolveToTavella();
    void versionRunsWithoutADisplay();
    void helpAndManualPageAgree();
    void startsOffscreenWithAClip();
    void startsWithAClipAsTheDesktopEntrySays();

private:
    QString installed(const QString& relative) const
    {
        return m_prefix + QLatin1Char('/') + relative;
    }
    // The keys of the installed entry's [Desktop Entry] group.
    QHash<QString, QString> desktopEntry() const;

    // Holds the prefix and the scratch files of the tests, and is deleted with this object.
    QTemporaryDir m_root;
    QString m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A prefix whose path has a blank in it and is nothing like /usr.
    m_prefix = m_root.filePath(QStringLiteral("some prefix"));
    // Needs a build directory that is already built. The prefix given here takes the place of the
    // configured one, so nothing is written outside the temporary folder by the prefix. If this
    // fails in initTestCase, Qt Test runs none of the other tests.
    const Run install = run(QStringLiteral(CMAKE_COMMAND),
                            {QStringLiteral("--install"), QStringLiteral(TAVELLA_BUILD_DIR),
                             QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(install.code == 0, qPrintable(install.out + install.err));
}

void TestInstall::installsTheDesktopFiles_data()
{
    QTest::addColumn<QString>("path");
    // Compared in both directions: a program without its executable bit fails, and so does a data
    // file that has one.
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/tavella" << true;
    QTest::newRow("desktop entry") << "share/applications/" + appId + ".desktop" << false;
    QTest::newRow("bookmark type") << "share/mime/packages/" + appId + ".xml" << false;
    QTest::newRow("AppStream") << "share/metainfo/" + appId + ".metainfo.xml" << false;
    QTest::newRow("manual page") << "share/man/man1/tavella.1.gz" << false;
    QTest::newRow("scalable icon")
        << "share/icons/hicolor/scalable/apps/" + appId + ".svg" << false;
    QTest::newRow("copyright") << "share/doc/tavella/copyright" << false;
}

void TestInstall::installsTheDesktopFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
}

void TestInstall::themeIconsAreTheDrawing()
{
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString path =
            installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId));
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        // QImage compares formats as well as pixels, and a loaded PNG may have another format than
        // a freshly drawn image, so both are brought to the same one first. After that every pixel
        // must be equal.
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32),
                 renderApplicationIcon(size).convertToFormat(QImage::Format_ARGB32));
    }
}

void TestInstall::desktopToolsAcceptTheFiles()
{
    TAVELLA_REQUIRE_TOOL("desktop-file-validate", "desktop-file-utils");
    TAVELLA_REQUIRE_TOOL("appstreamcli", "appstream");
    const Run entry = run(QStringLiteral("desktop-file-validate"),
                          {installed("share/applications/" + appId + ".desktop")});
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    QVERIFY2(entry.code == 0 && entry.out.isEmpty(), qPrintable(entry.out + entry.err));
    // Without network access the result does not depend on whether the links in the file can be
    // reached at the moment.
    const Run metainfo =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
             installed("share/metainfo/" + appId + ".metainfo.xml")});
    QVERIFY2(metainfo.code == 0, qPrintable(metainfo.out + metainfo.err));
}

void TestInstall::fileTypesResolveToTavella()
{
    TAVELLA_REQUIRE_TOOL("update-mime-database", "shared-mime-info");
    // Compiles the installed package XML into the lookup files beside it, so it has to run before
    // the first type is looked up.
    const Run update = run(QStringLiteral("update-mime-database"), {installed("share/mime")});
    QVERIFY2(update.code == 0, qPrintable(update.out + update.err));
    // The installed types beside the system's (Qt reads these folders when it
    // first looks a type up).
    qputenv("XDG_DATA_DIRS", (installed("share") + QStringLiteral(":/usr/share")).toLocal8Bit());
    const QMimeDatabase types;

    // The list normally ends with a semicolon, which would otherwise give an empty last type. A
    // missing key gives an empty list, and the checks below then fail.
    const QStringList handled = desktopEntry()
                                    .value(QStringLiteral("MimeType"))
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts);

    // A real bookmark file, by its name and, without its suffix, by its content.
    BookmarkStore store;
    store.setMediaPath(fixturePath(QStringLiteral("h264_24.mp4")));
    store.addRangeBookmark(3, 9, QStringLiteral("shot"));
    const QString bookmarks = m_root.filePath(QStringLiteral("review.bmk"));
    QVERIFY(store.save(bookmarks));
    const QString bare = m_root.filePath(QStringLiteral("review"));
    // The copy has no suffix, so only a rule on the content can recognise it.
    QVERIFY(QFile::copy(bookmarks, bare));
    QCOMPARE(types.mimeTypeForFile(bookmarks).name(),
             QStringLiteral("application/x-tavella-bookmarks"));
    QCOMPARE(types.mimeTypeForFile(bare, QMimeDatabase::MatchContent).name(),
             QStringLiteral("application/x-tavella-bookmarks"));
    QVERIFY(handled.contains(QStringLiteral("application/x-tavella-bookmarks")));

    // Every kind of clip the tests play, and every numbered image that opens
    // as a sequence, is offered to Tavella by its name.
    QStringList names;
    for (const Fixture& clip : videoFixtures())
        names << clip.name;
    for (const QString& suffix : ImageSequence::imageSuffixes())
        names << QStringLiteral("shot_0001.") + suffix;
    for (const QString& name : names) {
        // These names need not exist as files here, because matching by extension looks at the
        // name alone.
        const QMimeType type = types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        bool offered = false;
        for (const QString& handledType : handled)
            offered = offered || type.inherits(handledType);
        QVERIFY2(offered, qPrintable(name + QStringLiteral(" is ") + type.name()));
    }
}

void TestInstall::versionRunsWithoutADisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    // With this platform forced and no display to connect to, creating the GUI application would
    // abort. An exit code of 0 therefore shows that the version is printed before that point.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Run version = run(installed("bin/tavella"), {QStringLiteral("--version")}, env);
    QCOMPARE(version.code, 0);
    QCOMPARE(version.out, QStringLiteral("tavella " TAVELLA_VERSION "\n"));
}

void TestInstall::helpAndManualPageAgree()
{
    TAVELLA_REQUIRE_TOOL("man", "man-db");
    const Run help = run(installed("bin/tavella"), {QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    // Cuts off the usage text before the options, so that only the list itself is searched for
    // option names.
    const QString helpOptions = help.out.mid(help.out.indexOf(QStringLiteral("\nOptions:\n")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed width and locale keep the rendered page the same whatever terminal and language the
    // tests run under.
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
    env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Run page = run(QStringLiteral("man"),
                         {QStringLiteral("--warnings"), QStringLiteral("-l"),
                          installed("share/man/man1/tavella.1.gz")},
                         env);
    QCOMPARE(page.code, 0);
    QVERIFY2(page.err.isEmpty(), qPrintable(page.err)); // renders without a warning
    for (const char* heading : {"SYNOPSIS", "OPTIONS", "ARGUMENTS", "REMOTE CONTROL", "FILES",
                                "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
        QVERIFY2(!manSection(page.out, QLatin1String(heading)).trimmed().isEmpty(), heading);
    // Runs of blanks and line breaks are reduced to single blanks first, so indentation and
    // wrapping do not matter, but the wording must match exactly.
    QVERIFY(manSection(page.out, QStringLiteral("SYNOPSIS")).simplified() ==
            QStringLiteral("tavella [options] [--] [file [range-start [range-end]]]"));

    const QSet<QString> inHelp = optionsListed(helpOptions);
    const QSet<QString> inPage = optionsListed(manSection(page.out, QStringLiteral("OPTIONS")));
    // Guards the comparison below: if the pattern found nothing in either text, two empty sets
    // would agree and the test would pass without checking anything.
    QVERIFY(inHelp.contains(QStringLiteral("--help")));
    QVERIFY(inHelp.contains(QStringLiteral("--")));
    // subtract changes the set it is called on, so each difference is taken from a copy.
    const QStringList onlyInHelp = QSet<QString>(inHelp).subtract(inPage).values();
    const QStringList onlyInPage = QSet<QString>(inPage).subtract(inHelp).values();
    QVERIFY2(
        onlyInHelp.isEmpty() && onlyInPage.isEmpty(),
        qPrintable(QStringLiteral("only in --help: %1; only in the manual page: %2")
                       .arg(onlyInHelp.join(QLatin1Char(' ')), onlyInPage.join(QLatin1Char(' ')))));
}

// The installed program on Qt's off-screen platform, asked over its remote
// control (the installed program's own --status) what it has loaded.
void TestInstall::startsOffscreenWithAClip()
{
    const Fixture& clip = fixture(QStringLiteral("h264_24.mp4"));
    const QString home = m_root.filePath(QStringLiteral("offscreen-home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.quellmark")));
    QFile settings(home + QStringLiteral("/.quellmark/tavella.ini"));
    QVERIFY(settings.open(QFile::WriteOnly | QFile::Text));
    // Autoplay is off so that the clip stays on the frame it was opened at. The player and the
    // --status calls get the same home, and so the same settings with the same port.
    settings.write(QStringLiteral("[console]\ndisplayConsoleOnType=0\n[playback]\nautoplay=false\n"
                                  "[preferences]\ntcpPort=%1\n")
                       .arg(freeTcpPort())
                       .toUtf8());
    // Closed before the program starts, so that the buffered settings are on disk when it reads
    // them.
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(installed("bin/tavella"), {clip.path, QStringLiteral("5")});
    QVERIFY(player.waitForStarted(10000));

    // The blank at the end closes the number: for a clip of 48 frames, a reply of 480 does not
    // match.
    const QString expected = QStringLiteral("status 5 %1 ").arg(clip.frames);
    QString status;
    const QDeadlineTimer deadline(30000);
    // Early replies may be empty or come from before the clip has loaded, so the question is
    // repeated. The loop also ends when the player exits, and the deadline is checked only between
    // two calls.
    while (!deadline.hasExpired() && player.state() == QProcess::Running) {
        status = run(installed("bin/tavella"), {QStringLiteral("--status")}, env).out.trimmed();
        if (status.startsWith(expected))
            break;
        QThread::msleep(200);
    }
    // Stopped before the checks, since a failing QVERIFY returns from the test at once.
    player.kill();
    player.waitForFinished(10000);
    QVERIFY2(status.startsWith(expected), qPrintable(status));
    QVERIFY2(status.endsWith(QLatin1Char('"') + clip.path + QLatin1Char('"')), qPrintable(status));
}

QHash<QString, QString> TestInstall::desktopEntry() const
{
    QFile file(installed("share/applications/" + appId + ".desktop"));
    QHash<QString, QString> keys;
    // An entry that cannot be read gives no keys, so the callers' comparisons fail and not this
    // function.
    if (!file.open(QFile::ReadOnly | QFile::Text))
        return keys;
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Other groups of a desktop entry, such as its actions, may have keys of the same name,
        // for example Exec, which would overwrite those of the main group.
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        // Split at the first equals sign, so a value may contain further ones. Blank lines and
        // lines with nothing before the sign are passed over.
        const int equals = line.indexOf(QLatin1Char('='));
        if (inEntry && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

void TestInstall::startsWithAClipAsTheDesktopEntrySays()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    TAVELLA_REQUIRE_TOOL("xprop", "x11-utils");
    const QHash<QString, QString> entry = desktopEntry();
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("tavella %F"));

    // Declared before the player, so that it is destroyed after it and the display outlives the
    // program that uses it.
    VirtualDisplay display;
    QVERIFY2(display.start(), qPrintable(display.errorString()));
    qputenv("TAVELLA_PROGRAM", installed("bin/tavella").toLocal8Bit());
    PlayerProcess player(display);
    player.setSettingsLines({QStringLiteral("[console]"), QStringLiteral("displayConsoleOnType=0"),
                             QStringLiteral("[playback]"), QStringLiteral("autoplay=false")});
    QVERIFY2(player.start({fixturePath(QStringLiteral("h264_24.mp4")), QStringLiteral("12")}),
             qPrintable(player.errorString()));
    // With autoplay off the title stays at the start frame given above, so the wait cannot miss
    // it.
    QVERIFY2(player.waitForTitle(QStringLiteral("h264_24.mp4 -- Frame 12")),
             qPrintable(player.windowTitle()));

    // The desktop groups the window under its entry by the window's class.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.display());
    const Run wmClass = run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), QString::number(player.waitForWindow()),
                             QStringLiteral("WM_CLASS")},
                            env);
    // The property holds two strings, the instance name and then the class name. From "one", "Two"
    // the second capture is Two, which is what StartupWMClass has to equal.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("WM_CLASS\\(STRING\\) = \"([^\"]*)\", \"([^\"]*)\""))
            .match(wmClass.out);
    QVERIFY2(match.hasMatch(), qPrintable(wmClass.out + wmClass.err));
    QCOMPARE(match.captured(2), entry.value(QStringLiteral("StartupWMClass")));
    // Comes last because xprop needs the window to exist, and also requires the program to end
    // with exit code 0.
    QCOMPARE(player.close(), 0);
}

QTEST_MAIN(TestInstall)
#include "test_install.moc"
