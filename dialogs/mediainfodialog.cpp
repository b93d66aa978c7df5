#include "mediainfodialog.h"

#include "ui_mediainfodialog.h"

#include <QFileInfo>
#include <QLabel>
#include <cmath>

MediaInfoDialog::MediaInfoDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), ui(std::make_unique<Ui::MediaInfoDialog>())
{
    ui->setupUi(this);
    setWindowTitle(tr("Media Information"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Kept for diagnosis: still filled by refresh(), but not shown to users.
    for (QLabel* label : {ui->videoCacheLabel, ui->videoCache, ui->audioCacheLabel, ui->audioCache,
                          ui->cachedRangeLabel, ui->cachedRange})
        label->hide();
    clear();
}

MediaInfoDialog::~MediaInfoDialog() = default;

void MediaInfoDialog::clear()
{
    ui->filename->setText(QStringLiteral("<b>%1</b>").arg(tr("No Media")));
    for (QLabel* label :
         {ui->source, ui->frameRange, ui->frameRate, ui->currentTime, ui->duration, ui->normalSize,
          ui->currentSize, ui->videoCache, ui->audioCache, ui->cachedRange})
        label->clear();
}

void MediaInfoDialog::setSource(const QString& path)
{
    if (path == ui->source->text())
        return;
    // The title is rich text; a file name may hold "<" or "&".
    ui->filename->setText(
        QStringLiteral("<b>%1</b>").arg(QFileInfo(path).fileName().toHtmlEscaped()));
    ui->source->setText(path);
}

void MediaInfoDialog::setFrameRange(const QString& text)
{
    ui->frameRange->setText(text);
}

void MediaInfoDialog::setFrameRate(const QString& text)
{
    ui->frameRate->setText(text);
}

void MediaInfoDialog::setCurrentTime(const QString& text)
{
    ui->currentTime->setText(text);
}

void MediaInfoDialog::setDuration(const QString& text)
{
    ui->duration->setText(text);
}

void MediaInfoDialog::setNormalSize(const QString& text)
{
    ui->normalSize->setText(text);
}

void MediaInfoDialog::setCurrentSize(const QString& text)
{
    ui->currentSize->setText(text);
}

void MediaInfoDialog::setVideoCache(const QString& text)
{
    ui->videoCache->setText(text);
}

void MediaInfoDialog::setAudioCache(const QString& text)
{
    ui->audioCache->setText(text);
}

void MediaInfoDialog::setCachedRange(const QString& text)
{
    ui->cachedRange->setText(text);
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
    const int lastFrame = static_cast<int>(facts.duration * fps + 1.0);
    setFrameRange(QStringLiteral("%1 - %2").arg(1).arg(lastFrame));
    setFrameRate(QString::number(fps, 'f', 3));
    setCurrentTime(formatTime(frameTimeMilliseconds(facts.currentTime, fps)));
    setDuration(formatTime(frameTimeMilliseconds(facts.duration, fps)));
    setNormalSize(QStringLiteral("%1x%2").arg(facts.videoWidth).arg(facts.videoHeight));
    setCurrentSize(QStringLiteral("%1x%2").arg(facts.displayedWidth).arg(facts.displayedHeight));
    setVideoCache(QStringLiteral("%1 MB (%2 frames)")
                      .arg(facts.videoCacheBytes / 1000000.0, 0, 'f', 2)
                      .arg(facts.videoCacheFrameCount));
    setAudioCache(QStringLiteral("%1 MB").arg(facts.audioBufferSamples * 2 / 1000000.0, 0, 'f', 2));
    setCachedRange(QStringLiteral("%1 - %2")
                       .arg(facts.cacheStartTime, 0, 'f', 2)
                       .arg(facts.cacheEndTime, 0, 'f', 2));
}

qint64 MediaInfoDialog::frameTimeMilliseconds(double seconds, double fps)
{
    const double frame = std::trunc(seconds * fps + 1.0);
    const double wholeRate = std::floor(fps + 0.5);
    // Before a frame rate is known (or for a broken one) there is no time to show.
    if (!(wholeRate >= 1.0) || !(frame >= 1.0))
        return 0;
    return static_cast<qint64>((frame - 1) / wholeRate * 1000.0);
}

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
