// File, speed, volume and tool commands of the Player window.

#include "player.h"

#include "appsettings.h"
#include "consolewindow.h"
#include "gotoframefield.h"
#include "imagesequence.h"
#include "softwareviewer.h"
#include "soundfile.h"
#include "volumewidget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <logger/failurelog.h>

#include <algorithm>
#include <array>

namespace {

// Folder of the media file dialog, kept for the whole run so that the dialog
// reopens where the user last picked a file.
QString lastMediaFolder;

// These limits equal the first and last entry of speedSteps, and speedStepBelow and speedStepAbove
// fall back on them. Change the table and the limits together.
constexpr double minSpeed = 0.1;
constexpr double maxSpeed = 4.0;
// 0.333 and 0.667 are meant as these decimals, not as thirds.
constexpr std::array<double, 10> speedSteps = {0.1,  0.25, 0.333, 0.5, 0.667,
                                               0.75, 1.0,  1.5,   2.0, 4.0};
// The engine may keep the speed in single precision (0.333f is a little above
// 0.333, 0.667f a little below 0.667): a step counts as reached within this.
constexpr double speedTolerance = 1e-4;
constexpr int volumeStep = 5;

// Applied to speeds that come from a caller or a dialog; the fixed speeds and the table steps
// already lie within the limits. A request for 10 becomes 4.0 and a request for 0 becomes 0.1.
double clampSpeed(double speed)
{
    return std::clamp(speed, minSpeed, maxSpeed);
}

} // namespace

// Returns the first table step clearly above the given speed, or the maximum when there is none.
// From 0.667f, a little below 0.667, the tolerance skips the step already reached and gives 0.75;
// without it the speed would stay at 0.667 on each call. A speed between steps, such as 1.2, goes
// to 1.5.
double Player::speedStepAbove(double speed)
{
    for (double step : speedSteps) {
        if (step > speed + speedTolerance)
            return step;
    }
    return maxSpeed;
}

// Same search over whole speeds only: 0.5 goes to 1.0, 1.5 goes to 2.0, and 4.0 stays at 4.0.
double Player::shuttleSpeedAbove(double speed)
{
    for (double step : {1.0, 2.0, 4.0}) {
        if (step > speed + speedTolerance)
            return step;
    }
    return maxSpeed;
}

// Walks the table from the top, so the first hit is the nearest lower step. From 0.333f, a little
// above 0.333, the tolerance leads on to 0.25 instead of finding 0.333 again.
double Player::speedStepBelow(double speed)
{
    for (auto it = speedSteps.rbegin(); it != speedSteps.rend(); ++it) {
        if (*it < speed - speedTolerance)
            return *it;
    }
    return minSpeed;
}

void Player::open()
{
    // Runs until a folder is known: the home folder is the fallback, and the folder of the latest
    // media file replaces it if that file still exists.
    if (lastMediaFolder.isEmpty()) {
        lastMediaFolder = QDir::homePath();
        if (!AppSettings::recentFiles.isEmpty()) {
            const QFileInfo recent(AppSettings::recentFiles.first());
            if (recent.exists())
                lastMediaFolder = recent.absolutePath();
        }
    }

    const QStringList filters = mediaFileFilters();
    // Index 1 is the combined media filter, so this depends on the order of the list built in
    // mediaFileFilters.
    QString selectedFilter = filters.at(1);
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Open File"), lastMediaFolder,
                                     filters.join(QStringLiteral(";;")), &selectedFilter);
    if (file.isEmpty())
        return;
    lastMediaFolder = QFileInfo(file).absolutePath();
    OpenOptions options;
    // The dialog writes the filter the user chose back into selectedFilter. Comparing that text is
    // how a single image is told from a sequence, so the list has to hold exactly what
    // singleImageFilter returns.
    options.singleImage = selectedFilter == singleImageFilter();
    open(file, -1, -1, options);
}

// The order is part of the contract, since open() preselects an entry by its index. New filters
// belong after the second one.
QStringList Player::mediaFileFilters()
{
    const QString video = QStringLiteral(
        "*.avi *.f4v *.flv *.m4v *.mkv *.mov *.mp4 *.mpeg *.mpeg4 *.mpg *.webm *.wmv");
    const QString images = imagePatterns();
    return {tr("All Files (*.*)"), tr("Media Files (%1 %2)").arg(video, images),
            tr("Video Files (%1)").arg(video), tr("Image Sequences (%1)").arg(images),
            singleImageFilter()};
}

QString Player::singleImageFilter()
{
    return tr("Single Image, Not Its Sequence (%1)").arg(imagePatterns());
}

// Builds the pattern list from the suffixes ImageSequence reports, so the dialog filters follow
// that class without a second list to maintain.
QString Player::imagePatterns()
{
    QStringList patterns;
    for (const QString& suffix : ImageSequence::imageSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    return patterns.join(QLatin1Char(' '));
}

// The text of the menu entry is the file path itself, as set in updateRecentFilesMenu. Any change
// to how entries are labelled has to carry the path some other way.
void Player::openRecent()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        open(action->text(), -1, -1);
}

void Player::openRecentBookmarksFile()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        openBookmarksFile(action->text(), -1, -1);
}

void Player::updateRecentFilesMenu()
{
    m_recentMediaMenu->clear();
    // The stored list may be shorter or longer than the number shown: 3 stored files with a limit
    // of 10 give 3 entries, and 15 give 10.
    const int count = std::min(AppSettings::recentFiles.size(), AppSettings::numRecentFiles);
    for (int i = 0; i < count; ++i) {
        QAction* action = m_recentMediaMenu->addAction(AppSettings::recentFiles.at(i));
        connect(action, &QAction::triggered, this, &Player::openRecent);
    }
}

void Player::updateRecentBookmarksMenu()
{
    m_recentBookmarksMenu->clear();
    const int count =
        std::min(AppSettings::recentBookmarkFiles.size(), AppSettings::numRecentBookmarkFiles);
    for (int i = 0; i < count; ++i) {
        QAction* action = m_recentBookmarksMenu->addAction(AppSettings::recentBookmarkFiles.at(i));
        connect(action, &QAction::triggered, this, &Player::openRecentBookmarksFile);
    }
}

// Copies the open file to a place the user picks. A sequence goes to copySequence, which asks for
// a folder instead; a single image is copied like any other file.
void Player::copyCurrentMedia()
{
    if (m_playbackManager->state() == PlaybackManager::StoppedState)
        return;
    const QFileInfo source(m_playbackManager->filename());
    if (!source.exists())
        return;
    // A sequence is all of its files, not the one it was opened from.
    if (const auto sequence = m_playbackManager->imageSequence()) {
        if (!sequence->isSingleImage()) {
            copySequence(*sequence);
            return;
        }
    }

    const QString suffix = source.suffix();
    const QString filters = QStringLiteral("All Files (*.*);;Current Media (*.%1)").arg(suffix);
    QString selectedFilter = QStringLiteral("Current Media (*.%1)").arg(suffix);
    const QString target = QFileDialog::getSaveFileName(
        this, tr("Copy Current Media"), source.absoluteFilePath(), filters, &selectedFilter);
    if (target.isEmpty())
        return;

    // Choosing the media file itself would remove the only copy before
    // copying it: the file is already where the user wants it.
    const QFileInfo targetInfo(target);
    // Canonical paths resolve symbolic links and relative parts, so the same file reached by
    // another route is recognised too.
    if (targetInfo.exists() && targetInfo.canonicalFilePath() == source.canonicalFilePath())
        return;

    QFile existing(target);
    // QFile::copy refuses to write over an existing file, so the old one has to go first. If it
    // cannot be removed, the copy is not tried.
    if (existing.exists() && !existing.remove()) {
        m_console->error(tr("Failed to overwrite file: %1").arg(target));
        FailureLog::report(QStringLiteral("remove"), target, existing.errorString());
        return;
    }
    QFile media(source.absoluteFilePath());
    if (!media.copy(target)) {
        m_console->error(tr("Failed to copy file to %1").arg(target));
        FailureLog::report(QStringLiteral("copy %1 to").arg(source.absoluteFilePath()), target,
                           media.errorString());
    }
}

// Copies the files one by one and goes on after a failure, so one unreadable image does not stop
// the rest. The outcome is reported once, at the end.
void Player::copySequence(const ImageSequence& sequence)
{
    const QString target = QFileDialog::getExistingDirectory(
        this, tr("Copy Current Media"), QFileInfo(sequence.folder()).absolutePath());
    if (target.isEmpty())
        return;
    // Into its own folder: every file is already there.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(sequence.folder()).canonicalFilePath())
        return;

    int copied = 0;
    int failed = 0;
    // Goes through the numbers that are present, so gaps in the sequence are neither copied nor
    // counted as failures. The number is turned into a frame first because filePath takes a frame.
    for (int64_t number : sequence.presentNumbers()) {
        const QString from = sequence.filePath(sequence.frameOf(number));
        const QString to = QDir(target).filePath(QFileInfo(from).fileName());
        QFile existing(to);
        QFile file(from);
        // If the old target is still there after a failure, removing it was what failed, and its
        // error is reported; otherwise the error comes from the copy.
        if ((existing.exists() && !existing.remove()) || !file.copy(to)) {
            // The first reason says enough; the count says how many.
            if (failed++ == 0)
                FailureLog::report(QStringLiteral("copy %1 to").arg(from), to,
                                   existing.exists() ? existing.errorString() : file.errorString());
            continue;
        }
        ++copied;
    }
    if (failed > 0)
        m_console->error(tr("Failed to copy %1 of the %2 files of %3 to %4")
                             .arg(failed)
                             .arg(sequence.presentNumbers().size())
                             .arg(sequence.displayName(), target));
    else
        m_console->info(
            tr("Copied the %1 files of %2 to %3").arg(copied).arg(sequence.displayName(), target));
}

void Player::setSpeedMultiplier(double multiplier)
{
    m_playbackManager->setSpeed(clampSpeed(multiplier));
}

void Player::setSpeedNormal()
{
    m_playbackManager->setSpeed(1.0);
}

void Player::setSpeedHalf()
{
    m_playbackManager->setSpeed(0.5);
}

void Player::setSpeedQuarter()
{
    m_playbackManager->setSpeed(0.25);
}

void Player::increaseSpeed()
{
    m_playbackManager->setSpeed(speedStepAbove(m_playbackManager->speed()));
}

void Player::decreaseSpeed()
{
    m_playbackManager->setSpeed(speedStepBelow(m_playbackManager->speed()));
}

void Player::goToFrame()
{
    // The field is made on first use and then kept, so the signal is connected once. Connecting on
    // each call would move to the chosen frame several times.
    if (!m_goToFrameField) {
        m_goToFrameField = new GoToFrameField(this);
        connect(m_goToFrameField, &GoToFrameField::frameChosen, this,
                [this](int frame) { setCurrentFrame(frame); });
    }
    const bool loaded = m_playbackManager->state() != PlaybackManager::StoppedState;
    // With no clip open the field gets zeros for rate, current frame and last frame, rather than
    // values left from an earlier clip.
    m_goToFrameField->open(
        {loaded ? m_frameRate : 0.0, loaded ? currentFrame() : 0, loaded ? lastFrame() : 0});
    // Over the picture's top left corner, clear of the timelines and transport.
    m_goToFrameField->move(m_viewer->mapTo(this, QPoint(8, 8)));
}

void Player::setCustomSpeed()
{
    if (m_playbackManager->state() == PlaybackManager::StoppedState)
        return;

    QInputDialog dialog(this);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setWindowTitle(tr("Playback Speed"));
    dialog.setLabelText(tr("Speed Multiplier:"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    // The dialog uses the same limits as clampSpeed, so a value it accepts is not changed
    // afterwards by the clamp.
    dialog.setDoubleMinimum(minSpeed);
    dialog.setDoubleMaximum(maxSpeed);
    dialog.setDoubleDecimals(2);
    dialog.setDoubleValue(m_playbackManager->speed());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The media may have been closed (TCP, hand-over) while the dialog was open.
    if (m_playbackManager->state() == PlaybackManager::StoppedState)
        return;
    m_playbackManager->setSpeed(clampSpeed(dialog.doubleValue()));
}

// Only the setting changes here, whereas the sound at all speeds option below is also passed to
// the playback manager at once.
void Player::setAudioScrubEnabled(bool enable)
{
    AppSettings::audioScrub = enable;
}

void Player::setSoundAtAllSpeedsEnabled(bool enable)
{
    AppSettings::soundAtAllSpeeds = enable;
    m_playbackManager->setSoundAtAllSpeeds(enable);
}

void Player::setVolume(int volume)
{
    m_playbackManager->setVolume(volume);
}

void Player::toggleMute()
{
    m_volumeWidget->toggleMute();
}

void Player::increaseVolume()
{
    incrementVolume(volumeStep);
}

void Player::decreaseVolume()
{
    incrementVolume(-volumeStep);
}

// Changing the volume while muted unmutes first, so the user hears the effect. The new value is
// read back from the widget before it goes to the playback manager, so both hold the same volume
// even if the widget adjusts what it is given.
void Player::incrementVolume(int increment)
{
    if (m_volumeWidget->isMuted())
        m_volumeWidget->toggleMute();
    m_volumeWidget->setVolume(m_volumeWidget->volume() + increment);
    m_playbackManager->setVolume(m_volumeWidget->volume());
}

// A hidden console is shown; one already open is brought to the front, since it may be covered by
// other windows.
void Player::console()
{
    if (!m_console)
        return;
    if (m_console->isHidden()) {
        m_console->show();
    } else {
        m_console->raise();
        m_console->activateWindow();
    }
}

// Attaches a sound to the clip that is open or still loading, then requests the same media again
// with its range, options and position. The sound is recorded in the bookmarks only after the
// playback manager has accepted it.
void Player::attachSound(const QString& filename, int offsetFrames)
{
    // The file asked of the engine: a bookmark file's media found beside it
    // is not where the bookmarks say.
    const QString media = m_requestedMedia;
    if (media.isEmpty() ||
        (m_playbackManager->status() == PlaybackManager::NoMedia && !m_loading)) {
        reportOpenFailure(tr("No clip to attach the sound to: open one first"));
        return;
    }
    const QString sound = QFileInfo(filename).absoluteFilePath();
    // Checked before anything changes: a refused file leaves the clip as it is.
    if (!m_playbackManager->setSound(sound, offsetFrames))
        return;
    m_bookmarks.setSound(sound, offsetFrames);
    // While a clip is loading, the current frame and range do not belong to it yet. The pending
    // range is used instead, and -1 means there is no frame to return to.
    const int frame = m_loading ? -1 : currentFrame();
    const int start = m_loading ? m_pendingRangeStart : rangeStart();
    const int end = m_loading ? m_pendingRangeEnd : rangeEnd();
    // Copied before requestMedia and put back after it, so that requests waiting for the earlier
    // load are not lost. The frame to return to is added behind them.
    const QVector<LoadRequest> kept = m_loadRequests;
    // The engine takes a sound when it loads a clip: the clip is loaded again
    // and brought back where it was.
    // The same sequence again, at the rate it plays at.
    if (!requestMedia(media, start, end, m_openOptions))
        return;
    m_loadRequests = kept;
    if (frame > 0)
        m_loadRequests.append(LoadRequest{LoadRequest::Frame, frame});
}

// The dialog starts in the folder of the sound already attached, or beside the media when there is
// none.
void Player::attachSound()
{
    if (m_playbackManager->state() == PlaybackManager::StoppedState)
        return;
    QString folder = QFileInfo(m_bookmarks.soundPath()).absolutePath();
    if (m_bookmarks.soundPath().isEmpty())
        folder = QFileInfo(m_bookmarks.mediaPath()).absolutePath();
    QStringList patterns;
    for (const QString& suffix : SoundFile::suffixes())
        patterns << QStringLiteral("*.") + suffix;
    const QString filters =
        tr("Sound Files (%1);;All Files (*)").arg(patterns.join(QLatin1Char(' ')));
    const QString file = QFileDialog::getOpenFileName(this, tr("Attach Sound"), folder, filters);
    // Picking another sound keeps the offset of the one it replaces; a first sound starts at
    // offset 0.
    if (!file.isEmpty())
        attachSound(file, m_bookmarks.soundPath().isEmpty() ? 0 : m_bookmarks.soundOffset());
}
