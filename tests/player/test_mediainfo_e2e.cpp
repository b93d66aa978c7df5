// The media information of the real program under a virtual X server: F9
// opens it, Copy All (Alt+C) puts every row on the clipboard, and this test
// reads the clipboard back through the X server, as another program would.
//
// Run with --print-clipboard, the test program prints the X clipboard's text
// and exits: that is how the test reads it from its offscreen process.

#include "fixtures.h"
#include "playerprocess.h"
#include "soundserver.h"
#include "tools.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>

class TestMediaInfoEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsOfTheOpenFile_data();
    void rowsOfTheOpenFile();

private:
    QString run(const QString& program, const QStringList& args);
    QString clipboardText();

    VirtualDisplay m_display;
    PrivateSoundServer m_sound; // audio-only media needs an output to load
    QTemporaryDir m_clips;
};

void TestMediaInfoEndToEnd::initTestCase()
{
    TAVELLA_REQUIRE_TOOL("Xvfb", "xvfb");
    TAVELLA_REQUIRE_TOOL("xdotool", "xdotool");
    QVERIFY2(m_display.start(), qPrintable(m_display.errorString()));
    QVERIFY2(m_sound.start(), qPrintable(m_sound.errorString()));
    QVERIFY(m_clips.isValid());
    // 10-bit pictures with their colours stated, whose frames come at 24 fps
    // for a second and then at 12: a variable rate; mono sound at 44.1 kHz.
    QVERIFY(makeClip({"-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=160x120:rate=24:duration=2",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:sample_rate=44100:duration=2",
                      "-vf",
                      "setpts='if(lt(N,24),N,24+(N-24)*2)/24/TB'",
                      "-fps_mode",
                      "vfr",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p10le",
                      "-color_primaries",
                      "bt709",
                      "-color_trc",
                      "bt709",
                      "-colorspace",
                      "bt709",
                      "-color_range",
                      "tv",
                      "-c:a",
                      "aac",
                      "-ac",
                      "1",
                      m_clips.filePath("graded.mp4")}));
}

QString TestMediaInfoEndToEnd::run(const QString& program, const QStringList& args)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    if (!tool.waitForFinished(15000)) {
        tool.kill();
        tool.waitForFinished();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString TestMediaInfoEndToEnd::clipboardText()
{
    return run(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-clipboard")});
}

void TestMediaInfoEndToEnd::rowsOfTheOpenFile_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("graded, variable rate")
        << "graded.mp4"
        << QStringList{"Container: QuickTime / MOV", "Video Codec: h264 (High 10)",
                       "Pixel Format: yuv420p10le, 10 bits", "Primaries: bt709", "Transfer: bt709",
                       "Colour Range: limited",
                       // Its average rate depends on the encoder's timing.
                       "re:Frame Rate: \\d+\\.\\d{3} \\(\\d+/\\d+\\), variable: the average rate",
                       "Frame Count: 48 (counted in the file)", "Audio Codec: aac (LC)",
                       "Sample Rate: 44100 Hz", "Channels: 1 (mono)"};
    QTest::newRow("audio only") << "audio_only.mp4"
                                << QStringList{"Frame Rate: No video",  "Frame Range: No video",
                                               "Video Codec: No video", "Pixel Format: No video",
                                               "Audio Codec: aac (LC)", "Channels: 2 (stereo)"};
}

void TestMediaInfoEndToEnd::rowsOfTheOpenFile()
{
    QFETCH(QString, clip);
    QFETCH(QStringList, rows);
    const QString path = clip == "graded.mp4" ? m_clips.filePath(clip) : fixturePath(clip);

    PlayerProcess player(m_display);
    player.setSettingsLines({"[playback]", "autoplay=false", "[preferences]", "resizeToFit=false"});
    QVERIFY2(player.start({path}), qPrintable(player.errorString()));
    const QString main = QString::number(player.waitForWindow());
    QVERIFY(main != "0");
    // The title shows the file once it is loaded.
    QDeadlineTimer loaded(20000);
    while (!player.windowTitle().startsWith(clip) && !loaded.hasExpired())
        QThread::msleep(100);
    QVERIFY2(player.windowTitle().startsWith(clip), qPrintable(player.windowTitle()));

    run("xdotool", {"windowfocus", "--sync", main, "key", "--window", main, "F9"});
    QString dialog;
    QDeadlineTimer shown(10000);
    while (dialog.isEmpty() && !shown.hasExpired()) {
        dialog = run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                 QString::number(player.process().processId()), "--name",
                                 "^Media Information$"})
                     .section('\n', 0, 0)
                     .trimmed();
        QThread::msleep(100);
    }
    QVERIFY2(!dialog.isEmpty(), "no Media Information window");

    // The dialog fills in at the next statistics update: copy until it has.
    QString text;
    QDeadlineTimer copied(15000);
    while (!text.contains(QRegularExpression("\nContainer: \\S")) && !copied.hasExpired()) {
        run("xdotool", {"windowfocus", "--sync", dialog, "key", "--window", dialog, "alt+c"});
        text = clipboardText();
        QThread::msleep(200);
    }
    const QStringList lines = text.split('\n');
    QVERIFY2(lines.value(0) == clip, qPrintable("--- copied:\n" + text));
    // A row is a line as written, or after "re:" a pattern for the whole line.
    for (const QString& row : rows) {
        const QRegularExpression line(row.startsWith("re:")
                                          ? "^" + row.mid(3) + "$"
                                          : "^" + QRegularExpression::escape(row) + "$");
        QVERIFY2(!lines.filter(line).isEmpty(), qPrintable(row + "\n--- copied:\n" + text));
    }
    QVERIFY(text.contains(QRegularExpression("\nFile Size: [0-9,]+ bytes\n")));
    QVERIFY(text.contains(QRegularExpression("\nBit Rate: \\d+ kbit/s\n")));
    QCOMPARE(player.close(), 0);
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--print-clipboard") == 0) {
        QGuiApplication app(argc, argv);
        const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    TestMediaInfoEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mediainfo_e2e.moc"
