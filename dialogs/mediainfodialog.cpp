/*
 * Turns one set of media facts into labelled text rows. The constructor builds the rows with
 * addRow(), and from then on they are found by object name, so a row needs no member of its own.
 * refresh() writes the general rows, then fills or blanks the described ones, then calls
 * fillSequence(), which overwrites some of both, and at last grows the window. The static
 * functions only format numbers and texts and use no dialog state. Copy All reads the rows back
 * through allText().
 */
#include "mediainfodialog.h"

#include "ui_mediainfodialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <cmath>

namespace {

// Rows of the description, filled only when the media is described.
const char* const describedRows[] = {
    "container",       "fileSize",       "bitRate",     "frameCount", "videoCodec", "pixelFormat",
    "colourPrimaries", "colourTransfer", "colourRange", "audioCodec", "sampleRate", "channels"};

// An empty profile leaves the codec alone; otherwise codec "h264" with profile "High" gives "h264
// (High)". Both go into one arg() call, so a percent sign in the codec name is not taken for a
// place marker.
QString withProfile(const QString& codec, const QString& profile)
{
    return profile.isEmpty() ? codec : QStringLiteral("%1 (%2)").arg(codec, profile);
}

} // namespace

MediaInfoDialog::MediaInfoDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(std::make_unique<Ui::MediaInfoDialog>())
{
    ui->setupUi(this);
    setWindowTitle(tr("Media Information"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The order of these calls is the order on screen and, through m_rowNames, the order in the
    // copied text.
    addRow(QStringLiteral("source"), tr("Source:"));
    addRow(QStringLiteral("container"), tr("Container:"));
    addRow(QStringLiteral("fileSize"), tr("File Size:"));
    addRow(QStringLiteral("bitRate"), tr("Bit Rate:"));
    addRow(QStringLiteral("frameRange"), tr("Frame Range:"));
    addRow(QStringLiteral("frameCount"), tr("Frame Count:"));
    addRow(QStringLiteral("fileNumbers"), tr("File Numbers:"));
    addRow(QStringLiteral("frameRate"), tr("Frame Rate:"));
    addRow(QStringLiteral("currentTime"), tr("Current Time:"));
    addRow(QStringLiteral("duration"), tr("Duration:"));
    addRow(QStringLiteral("normalSize"), tr("Normal Size:"));
    addRow(QStringLiteral("currentSize"), tr("Current Size:"));
    addRow(QStringLiteral("videoCodec"), tr("Video Codec:"));
    addRow(QStringLiteral("pixelFormat"), tr("Pixel Format:"));
    addRow(QStringLiteral("colourPrimaries"), tr("Primaries:"));
    addRow(QStringLiteral("colourTransfer"), tr("Transfer:"));
    addRow(QStringLiteral("colourRange"), tr("Colour Range:"));
    addRow(QStringLiteral("colourConversion"), tr("Colour Conversion:"));
    addRow(QStringLiteral("audioCodec"), tr("Audio Codec:"));
    addRow(QStringLiteral("sampleRate"), tr("Sample Rate:"));
    addRow(QStringLiteral("channels"), tr("Channels:"));
    addRow(QStringLiteral("videoCache"), tr("Video Cache:"));
    addRow(QStringLiteral("audioCache"), tr("Audio Cache:"));
    addRow(QStringLiteral("cachedRange"), tr("Cached Range:"));
    // Kept for diagnosis: still filled by refresh(), but not shown to users.
    for (const char* name :
         {"videoCache", "audioCache", "cachedRange", "fileNumbers", "colourConversion"})
        setRowVisible(QLatin1String(name), false);

    connect(ui->copyAllButton, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(allText()); });
    clear();
}

MediaInfoDialog::~MediaInfoDialog() = default;

QLabel* MediaInfoDialog::addRow(const QString& name, const QString& caption)
{
    // A name already in use gets its existing label back and the new caption is dropped, which
    // keeps the lookups by name unambiguous.
    if (auto* existing = findChild<QLabel*>(name))
        return existing;
    auto* captionLabel = new QLabel(caption, this);
    // setRowVisible() and allText() find the caption by this suffix, so it must stay the same in
    // all three.
    captionLabel->setObjectName(name + QStringLiteral("Label"));
    captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* value = new QLabel(this);
    value->setObjectName(name);
    // Values are data, not markup (a path may hold "<"), and a reviewer copies them.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui->rowsLayout->addRow(captionLabel, value);
    m_rowNames.append(name);
    return value;
}

void MediaInfoDialog::setRowText(const QString& name, const QString& text)
{
    // An unknown name is ignored without a message, so a misspelt row name shows up only as a
    // value that is not updated.
    if (auto* value = findChild<QLabel*>(name))
        value->setText(text);
}

QString MediaInfoDialog::rowText(const QString& name) const
{
    const auto* value = findChild<QLabel*>(name);
    return value ? value->text() : QString();
}

void MediaInfoDialog::setRowVisible(const QString& name, bool visible)
{
    for (const QString& objectName : {name, name + QStringLiteral("Label")}) {
        if (auto* label = findChild<QLabel*>(objectName))
            label->setVisible(visible);
    }
}

QString MediaInfoDialog::allText() const
{
    QStringList lines;
    lines << QFileInfo(rowText(QStringLiteral("source"))).fileName();
    for (const QString& name : m_rowNames) {
        const auto* caption = findChild<QLabel*>(name + QStringLiteral("Label"));
        const auto* value = findChild<QLabel*>(name);
        // isHidden() is true only for a label hidden itself, so the copy also holds the rows while
        // the whole dialog is closed, when isVisible() would be false for all of them.
        if (caption && value && !caption->isHidden())
            lines << caption->text() + QLatin1Char(' ') + value->text();
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void MediaInfoDialog::clear()
{
    ui->filename->setText(QStringLiteral("<b>%1</b>").arg(tr("No Media")));
    // Emptying the source row matters to setSource(): its early return compares with that row, so
    // after a clear the same path sets the title again.
    for (const QString& name : qAsConst(m_rowNames))
        setRowText(name, QString());
}

void MediaInfoDialog::setSource(const QString& path)
{
    if (path == rowText(QStringLiteral("source")))
        return;
    // The title is rich text; a file name may hold "<" or "&".
    ui->filename->setText(
        QStringLiteral("<b>%1</b>").arg(QFileInfo(path).fileName().toHtmlEscaped()));
    setRowText(QStringLiteral("source"), path);
}

void MediaInfoDialog::setFrameRange(const QString& text)
{
    setRowText(QStringLiteral("frameRange"), text);
}

void MediaInfoDialog::setFrameRate(const QString& text)
{
    setRowText(QStringLiteral("frameRate"), text);
}

void MediaInfoDialog::setCurrentTime(const QString& text)
{
    setRowText(QStringLiteral("currentTime"), text);
}

void MediaInfoDialog::setDuration(const QString& text)
{
    setRowText(QStringLiteral("duration"), text);
}

void MediaInfoDialog::setNormalSize(const QString& text)
{
    setRowText(QStringLiteral("normalSize"), text);
}

void MediaInfoDialog::setCurrentSize(const QString& text)
{
    setRowText(QStringLiteral("currentSize"), text);
}

void MediaInfoDialog::setVideoCache(const QString& text)
{
    setRowText(QStringLiteral("videoCache"), text);
}

void MediaInfoDialog::setAudioCache(const QString& text)
{
    setRowText(QStringLiteral("audioCache"), text);
}

void MediaInfoDialog::setCachedRange(const QString& text)
{
    setRowText(QStringLiteral("cachedRange"), text);
}

void MediaInfoDialog::refresh(const MediaFacts& facts)
{
    if (!isVisible())
        return;
    if (facts.filename.isEmpty()) {
        clear();
        return;
    }
    setSource(facts.filename);

    const double fps = facts.frameRate;
    // Media without a description count as having pictures; only a description that says otherwise
    // selects the "No video" texts.
    const bool noVideo = facts.described && !facts.description.hasVideo;
    // Frames count from 1 and the duration is taken as the time of the last one: 10 s at 24 fps
    // gives 10 x 24 + 1 = 241, shown as "1 - 241". fillDescription() and fillSequence() repeat
    // this formula for the frame count, so the three must change together.
    const int lastFrame = static_cast<int>(facts.duration * fps + 1.0);
    if (noVideo) {
        // Without pictures there are no frames: times are the sound's own.
        const QString none = tr("No video");
        for (const char* name : {"frameRange", "frameRate", "normalSize", "currentSize"})
            setRowText(QLatin1String(name), none);
        // These times skip frameTimeMilliseconds(), which returns 0 without a usable frame rate. A
        // negative time is shown as 0.
        setCurrentTime(formatTime(static_cast<qint64>(std::max(facts.currentTime, 0.0) * 1000)));
        setDuration(formatTime(static_cast<qint64>(std::max(facts.duration, 0.0) * 1000)));
    } else {
        setFrameRange(QStringLiteral("%1 - %2").arg(1).arg(lastFrame));
        setFrameRate(facts.described ? frameRateText(fps, facts.description)
                                     : QString::number(fps, 'f', 3));
        setCurrentTime(formatTime(frameTimeMilliseconds(facts.currentTime, fps)));
        setDuration(formatTime(frameTimeMilliseconds(facts.duration, fps)));
        setNormalSize(QStringLiteral("%1x%2").arg(facts.videoWidth).arg(facts.videoHeight));
        setCurrentSize(
            QStringLiteral("%1x%2").arg(facts.displayedWidth).arg(facts.displayedHeight));
    }
    setVideoCache(QStringLiteral("%1 MB (%2 frames)")
                      .arg(facts.videoCacheBytes / 1000000.0, 0, 'f', 2)
                      .arg(facts.videoCacheFrameCount));
    setAudioCache(QStringLiteral("%1 MB").arg(facts.audioBufferSamples * 2 / 1000000.0, 0, 'f', 2));
    setCachedRange(QStringLiteral("%1 - %2")
                       .arg(facts.cacheStartTime, 0, 'f', 2)
                       .arg(facts.cacheEndTime, 0, 'f', 2));

    // fillDescription() writes each row named in describedRows, and the other branch blanks the
    // same twelve. A row added to one needs adding to the other, or it keeps the value of the
    // media shown before.
    if (facts.described)
        fillDescription(facts);
    else
        for (const char* name : describedRows)
            setRowText(QLatin1String(name), QString());
    // Runs after the description, because for a sequence it replaces frame rate, frame count and
    // file size, and before fitContents(), because it shows or hides two rows and so changes the
    // size needed.
    fillSequence(facts);
    fitContents();
}

void MediaInfoDialog::fillDescription(const MediaFacts& facts)
{
    const MediaDescription& d = facts.description;
    const auto orUnknown = [this](const QString& text) {
        return text.isEmpty() ? tr("not stated") : text;
    };
    setRowText(QStringLiteral("container"), orUnknown(d.container));
    setRowText(QStringLiteral("fileSize"), fileSizeText(d.fileBytes));
    setRowText(QStringLiteral("bitRate"), bitRateText(d.bitRate));

    // The picture and sound halves are independent: when a stream is absent its rows are
    // overwritten, so values of earlier media do not linger.
    if (d.hasVideo) {
        const int frames = static_cast<int>(facts.duration * facts.frameRate + 1.0);
        setRowText(QStringLiteral("frameCount"), frameCountText(frames, d));
        setRowText(QStringLiteral("videoCodec"), withProfile(d.videoCodec, d.videoProfile));
        setRowText(QStringLiteral("pixelFormat"),
                   d.bitDepth > 0 ? tr("%1, %2 bits").arg(orUnknown(d.pixelFormat)).arg(d.bitDepth)
                                  : orUnknown(d.pixelFormat));
        setRowText(QStringLiteral("colourPrimaries"), orUnknown(d.colourPrimaries));
        setRowText(QStringLiteral("colourTransfer"), orUnknown(d.colourTransfer));
        setRowText(QStringLiteral("colourRange"), orUnknown(d.colourRange));
    } else {
        for (const char* name : {"frameCount", "videoCodec", "pixelFormat", "colourPrimaries",
                                 "colourTransfer", "colourRange"})
            setRowText(QLatin1String(name), tr("No video"));
    }

    if (d.hasAudio) {
        setRowText(QStringLiteral("audioCodec"), withProfile(d.audioCodec, d.audioProfile));
        setRowText(QStringLiteral("sampleRate"), tr("%1 Hz").arg(d.sampleRate));
        setRowText(QStringLiteral("channels"),
                   d.channelLayout.isEmpty()
                       ? QString::number(d.channels)
                       : QStringLiteral("%1 (%2)").arg(d.channels).arg(d.channelLayout));
    } else {
        for (const char* name : {"audioCodec", "sampleRate", "channels"})
            setRowText(QLatin1String(name), tr("No audio"));
    }
}

void MediaInfoDialog::fillSequence(const MediaFacts& facts)
{
    const bool sequence = !facts.sequenceName.isEmpty();
    for (const char* name : {"fileNumbers", "colourConversion"})
        setRowVisible(QLatin1String(name), sequence);
    if (!sequence) {
        for (const char* name : {"fileNumbers", "colourConversion"})
            setRowText(QLatin1String(name), QString());
        return;
    }
    ui->filename->setText(QStringLiteral("<b>%1</b>").arg(facts.sequenceName.toHtmlEscaped()));
    setRowText(QStringLiteral("fileNumbers"), fileNumbersText(facts));
    setRowText(QStringLiteral("colourConversion"), facts.colourConversion);
    // The files are the frames, and the rate is the one chosen for them.
    const int frames = static_cast<int>(facts.duration * facts.frameRate + 1.0);
    setRowText(QStringLiteral("frameCount"), tr("%1 (one per file number)").arg(frames));
    setRowText(QStringLiteral("frameRate"),
               tr("%1 (chosen for the sequence)").arg(facts.frameRate, 0, 'f', 3));
    // Without a description there is no size to quote, and the row stays blank as refresh() left
    // it.
    if (facts.described)
        setRowText(QStringLiteral("fileSize"),
                   tr("%1 (the image opened)").arg(fileSizeText(facts.description.fileBytes)));
}

QString MediaInfoDialog::fileNumbersText(const MediaFacts& facts)
{
    if (facts.firstFileNumber.isEmpty())
        return tr("one image, opened alone");
    // The numbers are texts, so leading zeros survive: "0001" and "0240" give "0001 - 0240".
    QString text = QStringLiteral("%1 - %2").arg(facts.firstFileNumber, facts.lastFileNumber);
    if (facts.missingFiles > 0)
        text += tr(", %n missing", nullptr, facts.missingFiles);
    if (facts.unreadableFiles > 0)
        text += tr(", %n unreadable", nullptr, facts.unreadableFiles);
    return text;
}

void MediaInfoDialog::fitContents()
{
    // Each dimension grows on its own and never shrinks: a window of 400 x 300 that needs 350 x
    // 420 becomes 400 x 420.
    const QSize wanted = sizeHint().expandedTo(minimumSizeHint());
    if (width() < wanted.width() || height() < wanted.height())
        resize(size().expandedTo(wanted));
}

void MediaInfoDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // refresh() does not reach fitContents() while the dialog is hidden, so the fit is made up for
    // here.
    fitContents();
}

// From 1,000,000 bytes on, megabytes of 10^6 bytes come first: 1,500,000 gives "1.50 MB (1,500,000
// bytes)". Digit grouping is English whatever the system's locale. Zero is a valid size; only a
// negative one means unreadable.
QString MediaInfoDialog::fileSizeText(qint64 bytes)
{
    if (bytes < 0)
        return tr("not readable");
    const QString exact = QLocale(QLocale::English).toString(bytes);
    if (bytes < 1000000)
        return tr("%1 bytes").arg(exact);
    return tr("%1 MB (%2 bytes)").arg(bytes / 1000000.0, 0, 'f', 2).arg(exact);
}

QString MediaInfoDialog::bitRateText(qint64 bitsPerSecond)
{
    if (bitsPerSecond <= 0)
        return tr("not stated");
    if (bitsPerSecond >= 10000000)
        return tr("%1 Mbit/s").arg(bitsPerSecond / 1000000.0, 0, 'f', 1);
    // Adding 500 before the integer division rounds to the nearest thousand: 128,500 gives 129 and
    // 128,499 gives 128. Megabits start at 10,000,000, shown as "10.0 Mbit/s".
    return tr("%1 kbit/s").arg((bitsPerSecond + 500) / 1000);
}

QString MediaInfoDialog::frameRateText(double fps, const MediaDescription& description)
{
    // The fraction is added only when both parts are positive, as in "23.976 (24000/1001)"; it is
    // quoted beside fps and not used to compute it.
    QString text = QString::number(fps, 'f', 3);
    if (description.rateNumerator > 0 && description.rateDenominator > 0)
        text += QStringLiteral(" (%1/%2)")
                    .arg(description.rateNumerator)
                    .arg(description.rateDenominator);
    if (description.variableRate)
        text += tr(", variable: the average rate");
    return text;
}

QString MediaInfoDialog::frameCountText(int frames, const MediaDescription& description)
{
    if (description.storedFrameCount > 0)
        return tr("%1 (counted in the file)").arg(description.storedFrameCount);
    return tr("%1 (from the stream's times; the file stores no count)").arg(frames);
}

qint64 MediaInfoDialog::frameTimeMilliseconds(double seconds, double fps)
{
    // At 1.0 s and 29.97 fps, 29.97 + 1 is cut to frame 30. The rate rounds to 30, so the result
    // is 29 / 30 x 1000, cut to 966 ms: the start of a frame on a whole-rate clock, not the time
    // passed in. The negated tests below also catch NaN, since comparing it gives false.
    const double frame = std::trunc(seconds * fps + 1.0);
    const double wholeRate = std::floor(fps + 0.5);
    // Before a frame rate is known (or for a broken one) there is no time to show.
    if (!(wholeRate >= 1.0) || !(frame >= 1.0))
        return 0;
    return static_cast<qint64>((frame - 1) / wholeRate * 1000.0);
}

// 3,723,250 ms gives 1 hour, 62 % 60 = 2 minutes, 3,723 % 60 = 3 seconds and .250, so
// "01:02:03.250". Hours have no modulus and can pass 24. Negative input counts as 0. The fraction
// is at most 0.999, so three decimals cannot round it up to "1.000" and the character dropped is
// always a zero.
QString MediaInfoDialog::formatTime(qint64 milliseconds)
{
    const qint64 m = qMax<qint64>(0, milliseconds);
    const qint64 hours = m / 3600000;
    const qint64 minutes = (m / 60000) % 60;
    const qint64 seconds = (m / 1000) % 60;
    // "0.250" without its leading zero.
    const QString fraction = QString::number((m % 1000) / 1000.0, 'f', 3).mid(1);
    return QStringLiteral("%1:%2:%3%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(fraction);
}
