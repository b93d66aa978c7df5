// Where this fits: docs/architecture.md
#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QFileInfo;

// One bookmarked frame range. Frames count from 1 as everywhere else; the store
// also accepts 0. Nothing requires start <= end.
struct RangeBookmark
{
    int start = 0;
    int end = 0;
    QString name; // menu text, "10 - 20" for a range the window adds itself

    bool operator==(const RangeBookmark& other) const
    {
        return start == other.start && end == other.end && name == other.name;
    }
    bool operator!=(const RangeBookmark& other) const { return !(*this == other); }
};

// The bookmarks of one window's media: the media path, frame bookmarks, range
// bookmarks and the range bookmark chosen last. Plain data owned by value by the
// Player; GUI thread only, no signals. Invalid input (negative frames) is ignored.
//
// Range bookmarks are kept sorted by start, then end, with no two entries of the
// same start and end. The current range is a remembered pair that need not name
// an existing range bookmark (-1, -1 when there is none): users check it.
//
// Bookmark files are QSettings INI files with one group "main": "mediaPath"
// (string), "frames" ("10,25,100," with a trailing comma), "ranges" (string list
// of "start,end,name"), "start" and "end" (the current range), and with a sound
// file attached "soundPath" (string) and "soundOffset" (frames from frame 1 to
// the sound's time 0), which readers that do not know them pass over.
class BookmarkStore
{
public:
    BookmarkStore() = default;

    const QString& mediaPath() const { return m_mediaPath; }
    void setMediaPath(const QString& path) { m_mediaPath = path; }

    // The sound file attached to the media, empty for none. Attaching one is
    // no bookmark edit: it leaves hasUnsavedChanges() as it was.
    const QString& soundPath() const { return m_soundPath; }
    int soundOffset() const { return m_soundOffset; }
    void setSound(const QString& path, int offsetFrames)
    {
        m_soundPath = path;
        m_soundOffset = path.isEmpty() ? 0 : offsetFrames;
    }

    // Keys and values are both the frame number; only the keys mean something.
    const QMap<int, int>& frameBookmarks() const { return m_frameBookmarks; }
    const QList<RangeBookmark>& rangeBookmarks() const { return m_rangeBookmarks; }
    int currentRangeStart() const { return m_currentRangeStart; }
    int currentRangeEnd() const { return m_currentRangeEnd; }

    bool isFrameBookmark(int frame) const;
    bool hasRangeBookmark(int start, int end) const;

    void addFrameBookmark(int frame);
    // Ignored when start or end is negative or the pair is already present.
    void addRangeBookmark(int start, int end, const QString& name);
    void removeFrameBookmark(int frame);
    // Removes every frame bookmark k with start <= k <= end; nothing when start > end.
    void removeFrameBookmarksInRange(int start, int end);
    void removeRangeBookmark(int start, int end);
    void clearFrameBookmarks();
    // Also forgets the current range.
    void clearRangeBookmarks();
    // Frame and range bookmarks and the current range; the media path stays.
    void clearBookmarks();
    void clearCurrentRangeBookmark();
    void setCurrentRangeBookmark(int start, int end);

    // Whether frame or range bookmarks were added or removed since the store
    // was loaded, cleared for new media or marked saved. The current range
    // alone does not count: recalling a bookmark is no edit.
    bool hasUnsavedChanges() const { return m_unsaved; }
    void markSaved() { m_unsaved = false; }

    // How an image file opens again: its sequence at this frame rate (0 for a
    // movie, or a file written before sequences), or the image alone. Kept
    // in "sequenceFrameRate" and "singleImage", which older readers pass over
    // and which are absent for a movie. No bookmark edit.
    double sequenceFrameRate() const { return m_sequenceFrameRate; }
    bool singleImage() const { return m_singleImage; }
    void setImageOpening(double sequenceFrameRate, bool singleImage)
    {
        m_sequenceFrameRate = sequenceFrameRate > 0.0 ? sequenceFrameRate : 0.0;
        m_singleImage = singleImage;
    }

    // Replaces the bookmarks, the current range, the sound and how an image
    // opens with those of the file, and the media path with its "mediaPath"
    // when the file exists. A missing file
    // leaves everything cleared and the media path as it was; missing or
    // malformed keys leave their defaults. A range stored end first ("10,5") is
    // put in order. Never fails; returns how many ranges were put in order.
    // Leaves no unsaved changes.
    int load(const QFileInfo& file);
    // Writes the store into the file (other keys in it are kept), through a
    // temporary file in the same directory that replaces the old one, so a
    // failed save leaves the old file whole. Returns whether the file was
    // written; on failure `error` (when given) says why.
    bool save(const QString& path, QString* error = nullptr) const;

private:
    QString m_mediaPath;
    QString m_soundPath;
    int m_soundOffset = 0;
    QMap<int, int> m_frameBookmarks;
    QList<RangeBookmark> m_rangeBookmarks;
    int m_currentRangeStart = -1;
    int m_currentRangeEnd = -1;
    bool m_unsaved = false;
    double m_sequenceFrameRate = 0.0;
    bool m_singleImage = false;
};
