/*
 * Feeds the media information dialog with hand-made facts and reads its rows back as label texts.
 * Each test builds its own dialog, mostly shows it, calls refresh and looks labels up by object
 * name. Showing comes first because refresh leaves a hidden dialog as it is, while setSource,
 * addRow and setRowText work before it is shown. The static time functions are tested apart from
 * the widgets, with tables of worked values. The remaining tests cover which rows are visible,
 * copying, added rows and the escaping of file names.
 */
#include "frametime.h"
#include "mediainfodialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Rows that must be empty whenever no media is loaded, both at the start and after clearing. The
// title is left out because it then reads "No Media".
const char* const valueNames[] = {"source",     "frameRange", "frameRate",   "currentTime",
                                  "duration",   "normalSize", "currentSize", "videoCache",
                                  "audioCache", "cachedRange"};

// A missing label gives a text that names it, so a failed comparison tells which row was not
// found.
QString text(const MediaInfoDialog& dialog, const char* name)
{
    auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// What the engine reports for the 240-frame 24 fps clip, paused on frame 25.
MediaFacts clipFacts()
{
    MediaFacts facts;
    facts.filename = QStringLiteral("/clips/shot010.mov");
    facts.frameRate = 24.0;
    facts.duration = 9.9999; // a tenth of a millisecond short of 10 s
    // Just past 1 s: 1.0001 * 24 is 24.0024, which falls in frame index 24, the 25th frame, and is
    // shown as 00:00:01.000.
    facts.currentTime = 1.0001;
    facts.videoWidth = 320;
    facts.videoHeight = 240;
    facts.displayedWidth = 640;
    facts.displayedHeight = 480;
    facts.videoCacheBytes = 12345678;
    facts.videoCacheFrameCount = 53;
    facts.audioBufferSamples = 96000;
    facts.cacheStartTime = 0.0;
    facts.cacheEndTime = 2.2083;
    return facts;
}

} // namespace

class TestMediaInfoDialog : public QObject
{
    Q_OBJECT

private slots:
    void startsClearedWithTheCacheRowsHidden()
    {
        MediaInfoDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Media Information"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>No Media</b>"));
        for (const char* name : valueNames)
            QVERIFY2(text(dialog, name).isEmpty(), name);

        // isVisible() is true only when the window itself is shown too, so the dialog has to be
        // shown before the rows are checked.
        dialog.show();
        for (const char* name :
             {"sourceLabel", "frameRangeLabel", "frameRateLabel", "currentTimeLabel",
              "durationLabel", "normalSizeLabel", "currentSizeLabel", "source", "currentSize"})
            QVERIFY2(dialog.findChild<QLabel*>(name)->isVisible(), name);
        for (const char* name : {"videoCacheLabel", "videoCache", "audioCacheLabel", "audioCache",
                                 "cachedRangeLabel", "cachedRange"})
            QVERIFY2(dialog.findChild<QLabel*>(name)->isHidden(), name);
    }

    void captionsLineUpWithTheirValues()
    {
        MediaInfoDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Even while the values are empty each caption must stay on its value's row.
        const QPair<const char*, const char*> rows[] = {{"sourceLabel", "source"},
                                                        {"frameRateLabel", "frameRate"},
                                                        {"currentSizeLabel", "currentSize"}};
        for (const auto& row : rows) {
            // Centres are compared rather than tops because caption and value may differ in
            // height; two pixels are allowed for rounding.
            const QRect caption = dialog.findChild<QLabel*>(row.first)->geometry();
            const QRect value = dialog.findChild<QLabel*>(row.second)->geometry();
            QVERIFY2(qAbs(caption.center().y() - value.center().y()) <= 2, row.first);
        }
    }

    void timeFormat_data()
    {
        // The table accepts only the exact column type, so each number is wrapped in qint64.
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "00:00:00.000";
        QTest::newRow("minute") << qint64(65250) << "00:01:05.250";
        QTest::newRow("one hour") << qint64(3600000) << "01:00:00.000";
        // 37230500 is 10 * 3600000 + 20 * 60000 + 30 * 1000 + 500.
        QTest::newRow("ten hours") << qint64(37230500) << "10:20:30.500";
        QTest::newRow("last ms") << qint64(59999) << "00:00:59.999";
        // Hours neither wrap at a day nor stop at two digits: 360000007 / 3600000 is 100, with 7
        // ms left over.
        QTest::newRow("hundred hours") << qint64(360000000 + 7) << "100:00:00.007";
    }

    void timeFormat()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, expected);
        QCOMPARE(MediaInfoDialog::formatTime(milliseconds), expected);
    }

    // A time is brought back to the start of the frame it lies in, then given in whole
    // milliseconds with the fraction dropped.
    void frameTimes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("fps");
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("start") << 0.0 << 24.0 << qint64(0);
        // 9.9999 * 24 is 239.9976, so the frame index is 239, and 239 / 24 s is 9958.33 ms, cut to
        // 9958.
        QTest::newRow("last of 240 at 24") << 9.9999 << 24.0 << qint64(9958);
        // 0.06 * 24 is 1.44, so the index is 1, which starts at 41.67 ms and is cut to 41;
        // rounding would give 42.
        QTest::newRow("inside a frame") << 0.06 << 24.0 << qint64(41);
        // 29.97 fps counts 30 frames to the second: frame 31 is at 1.000.
        QTest::newRow("frame 31 at 29.97")
            << frameRequestTime(31, 1 / 29.97) << 29.97 << qint64(1000);
        // Frames are numbered from 1, so frame 49 has 48 before it, and 48 / 24 is 2.000 s.
        QTest::newRow("23.976 as 24") << frameRequestTime(49, 1 / 23.976) << 23.976 << qint64(2000);
        // A rate of zero or below gives 0 rather than a division by it.
        QTest::newRow("no rate yet") << 5.0 << -1.0 << qint64(0);
        QTest::newRow("zero rate") << 5.0 << 0.0 << qint64(0);
    }

    void frameTimes()
    {
        QFETCH(double, seconds);
        QFETCH(double, fps);
        QFETCH(qint64, milliseconds);
        QCOMPARE(MediaInfoDialog::frameTimeMilliseconds(seconds, fps), milliseconds);
    }

    void refreshShowsTheFactsOfTheClip()
    {
        MediaInfoDialog dialog(nullptr);
        dialog.show();
        dialog.refresh(clipFacts());
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>shot010.mov</b>"));
        QCOMPARE(text(dialog, "source"), QStringLiteral("/clips/shot010.mov"));
        // The range still ends at 240 although the duration is slightly short of 10 s: 9.9999 * 24
        // must not be cut down to 239.
        QCOMPARE(text(dialog, "frameRange"), QStringLiteral("1 - 240"));
        QCOMPARE(text(dialog, "frameRate"), QStringLiteral("24.000"));
        QCOMPARE(text(dialog, "currentTime"), QStringLiteral("00:00:01.000"));
        // The duration row gives the start of the last frame, index 239, and not the 10 s at which
        // the clip ends.
        QCOMPARE(text(dialog, "duration"), QStringLiteral("00:00:09.958"));
        QCOMPARE(text(dialog, "normalSize"), QStringLiteral("320x240"));
        QCOMPARE(text(dialog, "currentSize"), QStringLiteral("640x480"));
        // Hidden rows, still filled.
        QCOMPARE(text(dialog, "videoCache"), QStringLiteral("12.35 MB (53 frames)"));
        // 96000 samples at two bytes each are 192000 bytes, shown as 0.19 MB.
        QCOMPARE(text(dialog, "audioCache"), QStringLiteral("0.19 MB"));
        QCOMPARE(text(dialog, "cachedRange"), QStringLiteral("0.00 - 2.21"));
    }

    // A sequence shows its file numbers and colour conversion; a movie
    // afterwards hides those rows again.
    void sequenceRows()
    {
        MediaInfoDialog dialog(nullptr);
        dialog.show();
        // Starting from the movie's facts leaves the times at 240 frames, which agrees with file
        // numbers 1001 to 1240.
        MediaFacts facts = clipFacts();
        facts.filename = QStringLiteral("/renders/shot_1137.png");
        facts.described = true;
        facts.description.fileBytes = 2048;
        facts.description.hasVideo = true;
        facts.sequenceName = QStringLiteral("shot_####.png");
        facts.firstFileNumber = QStringLiteral("1001");
        facts.lastFileNumber = QStringLiteral("1240");
        facts.missingFiles = 3;
        facts.unreadableFiles = 1;
        facts.colourConversion = QStringLiteral("DPX log to sRGB");
        dialog.refresh(facts);
        // The title takes the pattern of the sequence, while the source row keeps the path of the
        // one image that was opened.
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>shot_####.png</b>"));
        QCOMPARE(text(dialog, "source"), QStringLiteral("/renders/shot_1137.png"));
        QCOMPARE(text(dialog, "fileNumbers"),
                 QStringLiteral("1001 - 1240, 3 missing, 1 unreadable"));
        QCOMPARE(text(dialog, "colourConversion"), QStringLiteral("DPX log to sRGB"));
        QCOMPARE(text(dialog, "frameCount"), QStringLiteral("240 (one per file number)"));
        QCOMPARE(text(dialog, "frameRate"), QStringLiteral("24.000 (chosen for the sequence)"));
        // A small size is given in bytes alone; the movie further down, at over 123 million bytes,
        // gets megabytes as well.
        QCOMPARE(text(dialog, "fileSize"), QStringLiteral("2,048 bytes (the image opened)"));
        for (const char* name : {"fileNumbers", "fileNumbersLabel", "colourConversion"})
            QVERIFY2(dialog.findChild<QLabel*>(name)->isVisible(), name);
        QVERIFY(dialog.allText().contains("File Numbers: 1001 - 1240"));

        // With both counts at zero their parts of the text vanish, leaving the bare range.
        facts.missingFiles = facts.unreadableFiles = 0;
        dialog.refresh(facts);
        QCOMPARE(text(dialog, "fileNumbers"), QStringLiteral("1001 - 1240"));
        // An empty first number marks a single image, even though the sequence name and the last
        // number are still set.
        facts.firstFileNumber.clear();
        dialog.refresh(facts);
        QCOMPARE(text(dialog, "fileNumbers"), QStringLiteral("one image, opened alone"));

        // The movie's facts carry no sequence name, so the rows must be hidden again and also
        // leave the collected text.
        dialog.refresh(clipFacts());
        for (const char* name : {"fileNumbers", "fileNumbersLabel", "colourConversion"})
            QVERIFY2(dialog.findChild<QLabel*>(name)->isHidden(), name);
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>shot010.mov</b>"));
        QVERIFY(!dialog.allText().contains("File Numbers"));
    }

    void refreshWithoutMediaClears()
    {
        MediaInfoDialog dialog(nullptr);
        dialog.show();
        dialog.refresh(clipFacts());
        // Facts with nothing filled in stand for no media and must undo all that the first refresh
        // wrote.
        dialog.refresh(MediaFacts());
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>No Media</b>"));
        for (const char* name : valueNames)
            QVERIFY2(text(dialog, name).isEmpty(), name);
        // The same file again after clearing is shown again.
        dialog.refresh(clipFacts());
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>shot010.mov</b>"));
    }

    void hiddenDialogIsNotRefreshed()
    {
        MediaInfoDialog dialog(nullptr);
        // Not shown yet, so the facts are dropped and the cleared state remains.
        dialog.refresh(clipFacts());
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>No Media</b>"));
        QVERIFY(text(dialog, "frameRange").isEmpty());

        dialog.show();
        dialog.refresh(clipFacts());
        dialog.hide();
        // Hiding again stops even a refresh that would clear the rows: the old range must survive
        // it.
        dialog.refresh(MediaFacts());
        QCOMPARE(text(dialog, "frameRange"), QStringLiteral("1 - 240"));
    }

    void sourceIsRewrittenOnlyWhenThePathChanges()
    {
        MediaInfoDialog dialog(nullptr);
        auto* title = dialog.findChild<QLabel*>("filename");
        dialog.setSource(QStringLiteral("/clips/shot010.mov"));
        QCOMPARE(title->text(), QStringLiteral("<b>shot010.mov</b>"));

        // A text planted by hand shows whether the label is written: it survives setting the same
        // path and is replaced for a new one.
        title->setText(QStringLiteral("marker"));
        dialog.setSource(QStringLiteral("/clips/shot010.mov"));
        QCOMPARE(title->text(), QStringLiteral("marker"));

        dialog.setSource(QStringLiteral("/clips/shot020.mov"));
        QCOMPARE(title->text(), QStringLiteral("<b>shot020.mov</b>"));
        QCOMPARE(text(dialog, "source"), QStringLiteral("/clips/shot020.mov"));
    }

    // Each value can be selected and copied; Copy All gives every shown row.
    void rowsAreSelectableAndCopiedTogether()
    {
        MediaInfoDialog dialog(nullptr);
        dialog.show();
        MediaFacts facts = clipFacts();
        facts.described = true;
        facts.description.hasVideo = true;
        facts.description.container = QStringLiteral("QuickTime / MOV");
        facts.description.videoCodec = QStringLiteral("prores");
        facts.description.videoProfile = QStringLiteral("HQ");
        facts.description.pixelFormat = QStringLiteral("yuv422p10le");
        facts.description.bitDepth = 10;
        facts.description.colourPrimaries = QStringLiteral("bt709");
        facts.description.colourRange = QStringLiteral("limited");
        // The exact fraction is shown beside the decimal rate. The two come from separate fields,
        // so the row can read 24.000 next to 24000/1001.
        facts.description.rateNumerator = 24000;
        facts.description.rateDenominator = 1001;
        facts.description.variableRate = true;
        facts.description.fileBytes = 123456789;
        facts.description.bitRate = 98765432;
        dialog.refresh(facts);

        QCOMPARE(text(dialog, "videoCodec"), QStringLiteral("prores (HQ)"));
        QCOMPARE(text(dialog, "pixelFormat"), QStringLiteral("yuv422p10le, 10 bits"));
        // The facts leave the transfer unset, and the row says so rather than staying blank.
        QCOMPARE(text(dialog, "colourTransfer"), QStringLiteral("not stated"));
        QCOMPARE(text(dialog, "frameRate"),
                 QStringLiteral("24.000 (24000/1001), variable: the average rate"));
        QCOMPARE(text(dialog, "frameCount"),
                 QStringLiteral("240 (from the stream's times; the file stores no count)"));
        QCOMPARE(text(dialog, "fileSize"), QStringLiteral("123.46 MB (123,456,789 bytes)"));
        // 98765432 / 1000000 is 98.77, rounded to one decimal.
        QCOMPARE(text(dialog, "bitRate"), QStringLiteral("98.8 Mbit/s"));
        QCOMPARE(text(dialog, "audioCodec"), QStringLiteral("No audio"));

        for (QLabel* value : dialog.findChildren<QLabel*>()) {
            // Captions end in "Label" by naming rule, and the title is no row value; the other
            // labels must be selectable.
            if (value->objectName().endsWith("Label") || value->objectName() == "filename")
                continue;
            QVERIFY2(value->textInteractionFlags() & Qt::TextSelectableByMouse,
                     qPrintable(value->objectName()));
        }

        auto* copyAll = dialog.findChild<QPushButton*>("copyAllButton");
        QVERIFY(copyAll);
        // Emptied first, so that text found afterwards can only come from the click.
        QGuiApplication::clipboard()->clear();
        copyAll->click();
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
        // The first line is the bare file name, without the bold tags the title label holds.
        QCOMPARE(lines.value(0), QStringLiteral("shot010.mov"));
        QVERIFY(lines.contains("Video Codec: prores (HQ)"));
        QVERIFY(lines.contains("Frame Range: 1 - 240"));
        // Hidden rows stay out.
        QVERIFY(!QGuiApplication::clipboard()->text().contains("Video Cache:"));

        // Every row fits: nothing is cut or left to scroll to.
        QVERIFY(dialog.width() >= dialog.sizeHint().width());
        QVERIFY(dialog.height() >= dialog.sizeHint().height());
    }

    // Rows added later (by other parts of the window) line up with the rest and
    // are cleared with them.
    void addedRowsJoinTheTable()
    {
        MediaInfoDialog dialog(nullptr);
        QLabel* value = dialog.addRow("memory", "Memory:");
        // Asking for an existing name returns the same label, so callers may repeat the call
        // without making a second row.
        QCOMPARE(dialog.addRow("memory", "Memory:"), value);
        dialog.setRowText("memory", "512 MB");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(text(dialog, "memory"), QStringLiteral("512 MB"));
        // The caption's object name is the row name with "Label" added.
        const QRect caption = dialog.findChild<QLabel*>("memoryLabel")->geometry();
        QVERIFY(qAbs(caption.center().y() - value->geometry().center().y()) <= 2);
        QVERIFY(dialog.allText().contains("Memory: 512 MB"));
        dialog.clear();
        QVERIFY(text(dialog, "memory").isEmpty());
    }

    void markupInFileNamesIsShownAsText()
    {
        MediaInfoDialog dialog(nullptr);
        const QString path = QStringLiteral("/clips/a&b <c>.mov");
        dialog.setSource(path);
        // The title is rich text because of its bold tags, so the characters &, < and > in a name
        // must be escaped or they would be read as markup. The source row is plain text and keeps
        // the path unchanged.
        QCOMPARE(text(dialog, "filename"), QStringLiteral("<b>a&amp;b &lt;c&gt;.mov</b>"));
        QCOMPARE(text(dialog, "source"), path);
        QCOMPARE(dialog.findChild<QLabel*>("source")->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestMediaInfoDialog)
#include "test_mediainfodialog.moc"
