/*
 * Edits the player's frame and range bookmarks, steps through them, and loads and saves them as
 * files. The marks live in m_bookmarks: an edit changes that store and then calls
 * repaintTimelines, which also refreshes the unsaved label, and range edits update the range menu
 * in between. m_bookmarksFilePath is the save target and is set by opening or saving a file.
 * Opening reads into a separate store, checks the media, settles unsaved changes and then replaces
 * the shared state before requesting the clip. Unattended runs write a recovery copy instead of
 * asking, and leave the save target alone.
 */
#include "player.h"

#include "appsettings.h"
#include "consolewindow.h"
#include "rangetimelinewidget.h"
#include "timelinewidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

namespace {

// Folder of the last bookmark file chosen in the open dialog during this run.
QString lastBookmarksFolder;

// The list has to contain the exact text returned by bookmarkSelectedFilter, because the file
// dialogs find the preselected filter by its string. Change the wording or the pattern in both
// functions together.
QString bookmarkFilters()
{
    return QStringLiteral("All Files (*.*);;Bookmarks Files (*.%1)")
        .arg(AppSettings::bookmarkExtension);
}

QString bookmarkSelectedFilter()
{
    return QStringLiteral("Bookmarks Files (*.%1)").arg(AppSettings::bookmarkExtension);
}

} // namespace

void Player::repaintTimelines()
{
    m_timeline->update();
    m_rangeTimeline->update();
    updateUnsavedIndicator();
}

// Clearing the last mark of an opened file still counts as work, because saving would change that
// file. With no file path, an empty store counts as nothing even when the store reports changes.
bool Player::hasWorkToLose() const
{
    // Marks added and cleared again before any file was chosen leave nothing.
    const bool empty =
        m_bookmarks.frameBookmarks().isEmpty() && m_bookmarks.rangeBookmarks().isEmpty();
    return m_bookmarks.hasUnsavedChanges() && !(empty && m_bookmarksFilePath.isEmpty());
}

void Player::updateUnsavedIndicator()
{
    if (m_unsavedLabel)
        m_unsavedLabel->setVisible(hasWorkToLose() && barsShown());
}

// Returns true when the caller may go on and replace the bookmarks, and false when it must leave
// them as they are. Callers have to stop on false, or the unsaved marks are overwritten.
bool Player::settleUnsavedBookmarks()
{
    if (!hasWorkToLose())
        return true;
    // A modal box would block an unattended player until somebody answered it, so the marks go to
    // a recovery file. If that file cannot be written the result is false and the marks stay in
    // place.
    if (m_unattended)
        return writeRecoveryFile();
    QMessageBox box(QMessageBox::Question, tr("Unsaved Bookmarks"),
                    tr("The bookmarks have changes that are not saved. Save them first?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    // Reachable from the keyboard: Alt+S, Alt+D, and Escape or Alt+C.
    box.button(QMessageBox::Save)->setText(tr("&Save"));
    box.button(QMessageBox::Discard)->setText(tr("&Discard"));
    box.button(QMessageBox::Cancel)->setText(tr("&Cancel"));
    switch (box.exec()) {
    case QMessageBox::Save:
        // Passes on the result of the save, so a cancelled file dialog or a failed write also
        // stops the caller rather than dropping the marks.
        return saveBookmarks();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

// Writes a time-stamped copy into the bookmarks folder and marks the store as saved.
// m_bookmarksFilePath is not touched, so a later save still goes to the file the user chose and
// not to the recovery copy.
bool Player::writeRecoveryFile()
{
    const QString folder = AppSettings::bookmarksDirectory();
    QString base = QFileInfo(m_bookmarks.mediaPath()).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("bookmarks");
    // Hyphens stand between hours, minutes and seconds because Windows does not accept a colon in
    // a file name.
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path = QDir(folder).filePath(
        QStringLiteral("%1 %2.%3").arg(base, stamp, AppSettings::bookmarkExtension));
    // Two copies of the same media within one second would share a name. The second becomes "clip
    // 2024-01-01 10-00-00 (2)", the third ends in "(3)", so an earlier copy is not overwritten.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 %2 (%3).%4")
                                         .arg(base, stamp)
                                         .arg(n)
                                         .arg(AppSettings::bookmarkExtension));
    QString reason;
    // The folder is tested before saving: with an empty folder the path would be relative and the
    // file would land in the working directory.
    if (folder.isEmpty() || !m_bookmarks.save(path, &reason)) {
        if (m_console)
            m_console->error(tr("Unsaved bookmarks could not be kept in %1: %2")
                                 .arg(path, folder.isEmpty() ? tr("no bookmarks folder") : reason));
        return false;
    }
    if (m_console)
        m_console->info(tr("Unsaved bookmarks written to %1").arg(path));
    m_bookmarks.markSaved();
    updateUnsavedIndicator();
    return true;
}

// Shared last step of Save and Save As. The path becomes the save target only once the write has
// succeeded; after a failure the old target and the unsaved state both remain, so the user can try
// again.
bool Player::saveBookmarksTo(const QString& path)
{
    QString reason;
    if (!m_bookmarks.save(path, &reason)) {
        if (m_console)
            m_console->error(tr("Bookmarks not saved to %1: %2").arg(path, reason));
        return false;
    }
    m_bookmarksFilePath = path;
    m_bookmarks.markSaved();
    updateUnsavedIndicator();
    // The list is extended before the menu is rebuilt from it; the other way round the menu would
    // lack this file.
    AppSettings::addRecentBookmarkFile(path);
    updateRecentBookmarksMenu();
    return true;
}

// ---------------------------------------------------------------------------
// Frame bookmarks

void Player::addFrameBookmark()
{
    addFrameBookmark(currentFrame());
}

// Frame edits leave the range menu alone, since it lists ranges only; repainting the timelines is
// enough.
void Player::addFrameBookmark(int frame)
{
    m_bookmarks.addFrameBookmark(frame);
    repaintTimelines();
}

void Player::clearCurrentFrameBookmark()
{
    m_bookmarks.removeFrameBookmark(currentFrame());
    repaintTimelines();
}

void Player::clearFrameBookmarksInRange()
{
    m_bookmarks.removeFrameBookmarksInRange(rangeStart(), rangeEnd());
    repaintTimelines();
}

void Player::clearAllFrameBookmarks()
{
    m_bookmarks.clearFrameBookmarks();
    repaintTimelines();
}

// Jumps to the nearest frame bookmark strictly before or after the current frame and wraps at the
// ends. With marks at 10, 50 and 90, going back from 50 gives 10, and going back from 10 gives 90.
// The strict comparison keeps a mark under the playhead from being picked again, unless it is the
// only one.
void Player::cycleFrameBookmarks(bool backward)
{
    const QList<int> frames = m_bookmarks.frameBookmarks().keys(); // ascending
    if (frames.isEmpty())
        return;
    const int current = currentFrame();
    int target = -1;
    if (backward) {
        target = frames.last(); // wraps when no bookmark lies before
        for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
            if (*it < current) {
                target = *it;
                break;
            }
        }
    } else {
        // Mirror of the backward case: the first mark is the fallback when none lies after the
        // current frame, so going on from 90 leads to 10.
        target = frames.first();
        for (int frame : frames) {
            if (frame > current) {
                target = frame;
                break;
            }
        }
    }
    setCurrentFrame(target, false, false, false);
}

void Player::previousFrameBookmark()
{
    cycleFrameBookmarks(true);
}

void Player::nextFrameBookmark()
{
    cycleFrameBookmarks(false);
}

// ---------------------------------------------------------------------------
// Range bookmarks

void Player::addRangeBookmark()
{
    addRangeBookmark(rangeStart(), rangeEnd());
}

void Player::addRangeBookmark(int startFrame, int endFrame)
{
    // The frame pair doubles as the name shown in the range menu: frames 10 and 50 give "10 - 50".
    m_bookmarks.addRangeBookmark(startFrame, endFrame,
                                 QStringLiteral("%1 - %2").arg(startFrame).arg(endFrame));
    m_bookmarks.setCurrentRangeBookmark(startFrame, endFrame);
    updateSetRangeMenu();
    repaintTimelines();
}

// Acts on the bookmark whose frames equal the range now set on the timeline, not on the pair last
// stored as current.
void Player::clearCurrentRangeBookmark()
{
    m_bookmarks.removeRangeBookmark(rangeStart(), rangeEnd());
    updateSetRangeMenu();
    repaintTimelines();
}

void Player::clearAllRangeBookmarks()
{
    m_bookmarks.clearRangeBookmarks();
    updateSetRangeMenu();
    repaintTimelines();
}

void Player::clearAllBookmarks()
{
    m_bookmarks.clearFrameBookmarks();
    m_bookmarks.clearRangeBookmarks();
    updateSetRangeMenu();
    repaintTimelines();
}

// Finds the bookmark matching the shown range exactly and moves one place in list order, wrapping
// at both ends. If the shown range is no bookmark, going forward starts at the first entry and
// going back at the last.
void Player::cycleRangeBookmarks(bool backward)
{
    const QList<RangeBookmark> ranges = m_bookmarks.rangeBookmarks();
    if (ranges.isEmpty())
        return;
    const int start = rangeStart();
    const int end = rangeEnd();
    int index = -1;
    for (int i = 0; i < ranges.size(); ++i) {
        if (ranges.at(i).start == start && ranges.at(i).end == end) {
            index = i;
            break;
        }
    }
    const int n = ranges.size();
    // Adding n before the modulo keeps the backward index from going negative: with three ranges,
    // back from index 0 gives (0 + 3 - 1) % 3 = 2, and forward from index 2 gives 0.
    int target;
    if (n == 1 || index < 0)
        target = backward ? n - 1 : 0;
    else
        target = backward ? (index + n - 1) % n : (index + 1) % n;
    setRangeBookmark(ranges.at(target).start, ranges.at(target).end);
}

void Player::previousRangeBookmark()
{
    cycleRangeBookmarks(true);
}

void Player::nextRangeBookmark()
{
    cycleRangeBookmarks(false);
}

// Shows a stored range on both timelines and moves to its first frame. A pair that is not in the
// store is ignored, as is a call while the frame rate is zero or less.
void Player::setRangeBookmark(int startFrame, int endFrame)
{
    if (!m_bookmarks.hasRangeBookmark(startFrame, endFrame) || m_frameRate <= 0.0)
        return;
    const int last = lastFrame();
    // Frames count from 1. In a clip of 100 frames, the pair 90 to 120 is shown as 90 to 100, and
    // 120 to 150 shrinks to the single frame 100. The end never falls below the clamped start.
    const int start = qBound(1, startFrame, last);
    const int end = endFrame > last ? last : std::max(endFrame, start);
    m_timeline->setRange(start, end);
    m_rangeTimeline->setRange(start, end);
    // The stored pair stays unclamped: it names the bookmark, not the range shown.
    m_bookmarks.clearCurrentRangeBookmark();
    m_bookmarks.setCurrentRangeBookmark(startFrame, endFrame);
    setCurrentFrame(start, false, false, false);
}

// Slot for the range menu entries. The frames come from the data of the action that sent the
// signal, so a direct call, which has no sender, does nothing.
void Player::setRangeBookmark()
{
    const auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QStringList pair = action->data().toStringList();
    if (pair.size() != 2)
        return;
    bool startOk = false;
    bool endOk = false;
    const int start = pair.at(0).toInt(&startOk);
    const int end = pair.at(1).toInt(&endOk);
    if (startOk && endOk)
        setRangeBookmark(start, end);
}

// Picks which slice of the ranges the top menu shows; the overload below builds the entries. The
// binary search relies on the ranges being sorted by start frame.
void Player::fillRangeBookmarkMenu(QMenu* menu)
{
    const QList<RangeBookmark>& ranges = m_bookmarks.rangeBookmarks();
    // The entries nearest the current frame: the first range starting at or
    // after it sits in the middle.
    const int frame = m_frameRate > 0.0 ? currentFrame() : 1;
    const auto nearest =
        std::lower_bound(ranges.cbegin(), ranges.cend(), frame,
                         [](const RangeBookmark& range, int f) { return range.start < f; });
    const int centre = int(nearest - ranges.cbegin());
    // Half the limit goes before the centre, then the slice is pushed back inside the list. With
    // 100 ranges and a limit of 20, centre 50 gives first = 40, while centre 95 gives 80 so that
    // the slice stays full. A list shorter than the limit makes the inner value negative, and max
    // turns it into 0.
    const int first = std::max(
        0, std::min(centre - maxRangeMenuEntries / 2, int(ranges.size()) - maxRangeMenuEntries));
    fillRangeBookmarkMenu(menu, first, std::min(int(ranges.size()), first + maxRangeMenuEntries),
                          true, true);
}

// Shows the ranges from first up to but not including last. The two flags say in which directions
// further submenus are offered: a submenu continues in its own direction only, otherwise it would
// lead back to entries its parent already shows.
void Player::fillRangeBookmarkMenu(QMenu* menu, int first, int last, bool earlier, bool later)
{
    // clear() drops the actions, not the submenus made below.
    qDeleteAll(menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    menu->clear();
    const QList<RangeBookmark>& ranges = m_bookmarks.rangeBookmarks();
    if (ranges.isEmpty()) {
        menu->addAction(QStringLiteral("<No Bookmarks>"));
        return;
    }
    // A file may hold a great many ranges: the menu shows a bounded slice,
    // and the ranges before and after it are one submenu away, each built
    // only when it opens.
    if (earlier && first > 0) {
        QMenu* submenu = menu->addMenu(tr("Earlier Ranges (%1)").arg(first));
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu, first]() {
            fillRangeBookmarkMenu(submenu, std::max(0, first - maxRangeMenuEntries), first, true,
                                  false);
        });
    }
    // The second bound matters because a submenu keeps the indexes from when its parent was
    // filled, and the list may have become shorter before it opens.
    for (int i = first; i < last && i < ranges.size(); ++i) {
        const RangeBookmark& range = ranges.at(i);
        QAction* action = menu->addAction(range.name);
        // The frames travel as data because the visible text is the bookmark's name, which need
        // not contain them.
        action->setData(QStringList{QString::number(range.start), QString::number(range.end)});
        connect(action, &QAction::triggered, this, qOverload<>(&Player::setRangeBookmark));
    }
    if (later && last < ranges.size()) {
        QMenu* submenu = menu->addMenu(tr("Later Ranges (%1)").arg(ranges.size() - last));
        const int count = int(ranges.size());
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu, last, count]() {
            fillRangeBookmarkMenu(submenu, last, std::min(count, last + maxRangeMenuEntries), false,
                                  true);
        });
    }
}

void Player::updateSetRangeMenu()
{
    // A short list is kept up to date at once; a long one is built when the
    // menu opens (see createMenus), so that loading or editing a file of many
    // ranges does not rebuild thousands of entries each time.
    if (m_setRangeMenu && m_bookmarks.rangeBookmarks().size() <= maxRangeMenuEntries)
        fillRangeBookmarkMenu(m_setRangeMenu);
    else if (m_setRangeMenu)
        m_setRangeMenu->clear();
}

// ---------------------------------------------------------------------------
// Bookmark files

void Player::openBookmarksFile(QString filename, int rangeStart, int rangeEnd)
{
    if (filename.isEmpty())
        return;
    show();

    const QFileInfo bookmarksInfo(filename);
    if (!bookmarksInfo.exists()) {
        reportOpenFailure(tr("Bookmarks file not found: %1").arg(bookmarksInfo.absoluteFilePath()));
        return;
    }

    // Read aside first: a file whose media does not open changes nothing, so
    // its marks never land on the clip under review nor become its save target.
    BookmarkStore loaded;
    // The result is the number of ranges stored end first; it is reported further down, once the
    // file has really been taken over.
    const int reordered = loaded.load(bookmarksInfo);

    const QString mediaPath = loaded.mediaPath();
    if (mediaPath.isEmpty()) {
        reportOpenFailure(tr("Media path not set in bookmarks file."));
        return;
    }

    QFileInfo mediaInfo(mediaPath);
    if (!mediaInfo.exists()) {
        // A review moved together with its media: look beside the bookmark file.
        // The stored media path stays as it was, so a later save keeps it.
        const QFileInfo beside(bookmarksInfo.absoluteDir(), mediaInfo.fileName());
        if (!beside.exists()) {
            reportOpenFailure(tr("Media file not found: %1").arg(beside.absoluteFilePath()));
            return;
        }
        mediaInfo = beside;
    }
    // A sequence opens again at the rate it was reviewed at.
    OpenOptions options;
    options.singleImage = loaded.singleImage();
    options.frameRate = loaded.sequenceFrameRate();
    QString reason;
    if (!PlaybackManager::canOpen(mediaInfo.absoluteFilePath(), &reason,
                                  mediaOpenOptions(options))) {
        reportOpenFailure(
            tr("Media of bookmarks file %1 cannot be opened: %2 (%3)")
                .arg(bookmarksInfo.absoluteFilePath(), mediaInfo.absoluteFilePath(), reason));
        return;
    }
    // Asked this late so that the user is not bothered about unsaved marks for a file that cannot
    // be opened anyway. Up to here the player's own bookmarks are unchanged, so a cancel leaves
    // them intact.
    if (!settleUnsavedBookmarks())
        return;

    // A sound moved together with the review is found beside the bookmark file.
    if (!loaded.soundPath().isEmpty() && !QFileInfo::exists(loaded.soundPath())) {
        const QFileInfo beside(bookmarksInfo.absoluteDir(),
                               QFileInfo(loaded.soundPath()).fileName());
        if (beside.exists())
            loaded.setSound(beside.absoluteFilePath(), loaded.soundOffset());
    }
    // From here on the old marks are gone. The store and the save target change together, or a
    // save would write these marks into the previous file.
    m_bookmarks = loaded;
    m_bookmarksFilePath = bookmarksInfo.absoluteFilePath();
    if (reordered > 0 && m_console)
        m_console->info(tr("%1: %2 range bookmarks stored end first were put in order")
                            .arg(m_bookmarksFilePath)
                            .arg(reordered));
    updateSetRangeMenu();
    repaintTimelines();

    AppSettings::addRecentBookmarkFile(m_bookmarksFilePath);
    updateRecentBookmarksMenu();
    requestMedia(mediaInfo.absoluteFilePath(), rangeStart, rangeEnd, options);
}

void Player::openBookmarksFile()
{
    // The folder of the review at hand first, then the one chosen last.
    QString folder =
        m_bookmarksFilePath.isEmpty() ? QString() : QFileInfo(m_bookmarksFilePath).absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // Worked out once per run, on first need: the folder of the most recent bookmark file if
        // that file still exists, otherwise the default bookmarks folder. After that it follows
        // the files picked in this dialog.
        if (lastBookmarksFolder.isEmpty()) {
            const QString recent = AppSettings::recentBookmarkFiles.value(0);
            if (!recent.isEmpty() && QFileInfo::exists(recent))
                lastBookmarksFolder = QFileInfo(recent).absolutePath();
            else
                lastBookmarksFolder = AppSettings::bookmarksDirectory();
        }
        folder = lastBookmarksFolder;
    }
    QString selected = bookmarkSelectedFilter();
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Bookmarks"), folder,
                                                      bookmarkFilters(), &selected);
    if (file.isEmpty())
        return;
    lastBookmarksFolder = QFileInfo(file).absolutePath();
    openBookmarksFile(file, -1, -1);
}

// The menu command does nothing without an open clip. settleUnsavedBookmarks calls saveBookmarks
// directly, so its save does not depend on the playback state.
void Player::saveBookmarksFile()
{
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        saveBookmarks();
}

void Player::saveBookmarksFileAs()
{
    if (m_playbackManager->state() != PlaybackManager::StoppedState)
        saveBookmarksAs();
}

bool Player::saveBookmarks()
{
    if (m_bookmarksFilePath.isEmpty())
        return saveBookmarksAs();
    return saveBookmarksTo(m_bookmarksFilePath);
}

// Returns false when the dialog is cancelled, which settleUnsavedBookmarks takes as a reason to
// stop.
bool Player::saveBookmarksAs()
{
    QString selected = bookmarkSelectedFilter();
    QString file =
        QFileDialog::getSaveFileName(this, tr("Save Bookmarks"), AppSettings::bookmarksDirectory(),
                                     bookmarkFilters(), &selected);
    if (file.isEmpty())
        return false;
    // Without a suffix the open dialog's filter would not show the file.
    if (QFileInfo(file).suffix().isEmpty()) {
        // A name such as "shot." also has an empty suffix; adding another dot would give two in a
        // row.
        if (!file.endsWith(QLatin1Char('.')))
            file += QLatin1Char('.');
        file += AppSettings::bookmarkExtension;
    }
    return saveBookmarksTo(QFileInfo(file).absoluteFilePath());
}
