// The Player's dialog commands: Preferences (with the apply path), Media
// Information (with its refresh from the statistics update) and About.

#include "player.h"

#include "aboutdialog.h"
#include "appsettings.h"
#include "imagesequence.h"
#include "mediainfodialog.h"
#include "preferencesdialog.h"
#include "softwareviewer.h"

#include <cstdint>

// Runs dialogs with two kinds of lifetime. Preferences and About live on the stack and block in
// exec(), so they are gone when their method returns, while the media dialog is created once and
// then shown, hidden and refreshed. Accepted preferences go field by field into AppSettings and
// are saved once at the end. The media dialog gets its data as one MediaFacts value, which
// refreshMediaInfo() fills from the playback manager, the viewer and the Player's own fields.
void Player::preferences()
{
    PreferencesDialog dialog(this);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Cancelling leaves every setting as it was and saves nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Changing the limits empties the frame cache and refills it through the
    // reader, so the engine is only told when something really changed.
    if (dialog.cacheSize() != AppSettings::cacheSize ||
        dialog.cacheTrailingPct() != AppSettings::cacheTrailingPct) {
        // Stored before the engine is told, since cacheBytes() takes no argument and works from
        // the settings.
        AppSettings::cacheSize = dialog.cacheSize();
        AppSettings::cacheTrailingPct = dialog.cacheTrailingPct();
        m_playbackManager->setCacheLimits(AppSettings::cacheBytes(), AppSettings::cacheTrailingPct);
    }

    AppSettings::setNumRecentFiles(dialog.numRecentFiles());
    updateRecentFilesMenu();
    AppSettings::setNumRecentBookmarkFiles(dialog.numRecentBookmarkFiles());
    updateRecentBookmarksMenu();

    AppSettings::openMediaInNewPlayers = dialog.openMediaInNewPlayers();
    AppSettings::resizeToFit = dialog.resizeToFit();
    AppSettings::continuePlayingAfterSeek = dialog.continuePlayingAfterSeek();
    AppSettings::endlessMouseScrub = dialog.endlessMouseScrub();
    // The server keeps listening where it is; the new port counts from the next start.
    AppSettings::tcpPort = dialog.tcpPort();
    // For the sequences opened from now on; the one on screen keeps its rate.
    AppSettings::imageSequenceFrameRate = dialog.imageSequenceFrameRate();

    AppSettings::save();
}

void Player::mediaInfo()
{
    // Made on first use and kept; as a child of the Player it is deleted with it.
    if (!m_mediaInfoDialog)
        m_mediaInfoDialog = new MediaInfoDialog(this);
    refreshMediaInfo();
    // A dialog that is already open may lie behind other windows, so it is raised and activated
    // instead.
    if (m_mediaInfoDialog->isHidden()) {
        m_mediaInfoDialog->show();
    } else {
        m_mediaInfoDialog->raise();
        m_mediaInfoDialog->activateWindow();
    }
}

void Player::about()
{
    AboutDialog dialog(this);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.exec();
}

void Player::refreshMediaInfo()
{
    // No facts are gathered for a missing or hidden dialog, so frequent calls cost little.
    if (!m_mediaInfoDialog || !m_mediaInfoDialog->isVisible())
        return;
    MediaFacts facts;
    facts.filename = m_playbackManager->filename();
    // With no media the facts stay as constructed but still go to the dialog, so it hears that
    // nothing is loaded.
    if (!facts.filename.isEmpty()) {
        facts.frameRate = m_frameRate;
        facts.duration = m_playbackManager->duration();
        facts.currentTime = m_playbackManager->currentTime();
        facts.videoWidth = m_playbackManager->videoWidth();
        facts.videoHeight = m_playbackManager->videoHeight();
        facts.displayedWidth = m_viewer->displayedWidth();
        facts.displayedHeight = m_viewer->displayedHeight();
        facts.videoCacheBytes = m_playbackManager->videoCacheBytes();
        facts.videoCacheFrameCount = m_playbackManager->videoCacheFrameCount();
        facts.audioBufferSamples = m_playbackManager->audioBufferSamples();
        facts.cacheStartTime = m_playbackManager->cacheStartTime();
        facts.cacheEndTime = m_playbackManager->cacheEndTime();
        facts.described = m_mediaDescribed;
        facts.description = m_mediaDescription;
        if (const auto sequence = m_playbackManager->imageSequence()) {
            facts.sequenceName = sequence->displayName();
            // A single image has no range of numbers, so both texts stay unset.
            if (!sequence->isSingleImage()) {
                facts.firstFileNumber = sequence->numberText(sequence->firstNumber());
                facts.lastFileNumber = sequence->numberText(sequence->lastNumber());
            }
            facts.missingFiles = sequence->missingNumbers().size();
            facts.unreadableFiles = m_playbackManager->unreadableFileNumbers().size();
            facts.colourConversion =
                QString::fromUtf8(describeSequenceColour(m_playbackManager->sequenceColour()));
        }
    }
    m_mediaInfoDialog->refresh(facts);
}

void Player::hideMediaInfo()
{
    // Hidden, not deleted: the next mediaInfo() shows the same dialog.
    if (m_mediaInfoDialog)
        m_mediaInfoDialog->hide();
}
