// Where this fits: docs/architecture.md
#pragma once

#include "mediadescription.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

class QLabel;

namespace Ui {
class MediaInfoDialog;
}

// What the main window reads from the playback engine for one refresh of the
// media information window. Times in seconds, sizes in pixels.
struct MediaFacts
{
    QString filename;         // full path; empty when nothing is loaded
    double frameRate = 0.0;   // the window's frames per second of the media
    double duration = 0.0;    // the engine's duration
    double currentTime = 0.0; // the engine's current time
    int videoWidth = 0;       // native picture size
    int videoHeight = 0;
    int displayedWidth = 0; // size at which the video display last drew
    int displayedHeight = 0;
    qint64 videoCacheBytes = 0;
    int videoCacheFrameCount = 0;
    qint64 audioBufferSamples = 0; // 16-bit samples of decoded audio held
    double cacheStartTime = 0.0;   // cached span of the video cache
    double cacheEndTime = 0.0;
    // Container, streams and file, read once when the media loaded; without
    // it (described false) only the rows above are filled.
    bool described = false;
    MediaDescription description;
    // An image sequence's own facts; sequenceName is empty for a movie.
    QString sequenceName;    // "shot_####.png"
    QString firstFileNumber; // as the file names write them: "1001"; empty for one image alone
    QString lastFileNumber;
    int missingFiles = 0;     // numbers without a file, shown as placeholders
    int unreadableFiles = 0;  // found so far by the decoders
    QString colourConversion; // how the pictures are turned into display colours
};

// Small non-modal window of facts about the open media. It only shows text:
// the main window gathers the values (MediaFacts) and calls refresh() from its
// statistics update. Created on first use by the main window, which owns it
// (as its Qt parent) for the rest of its life; closing only hides it. GUI
// thread only.
class MediaInfoDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MediaInfoDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediaInfoDialog() override;

    // Title "<b>No Media</b>", every value empty.
    void clear();
    // Full path of the media. Title = the file name in bold, source = the path;
    // a path equal to the one shown changes nothing.
    void setSource(const QString& path);
    void setFrameRange(const QString& text);
    void setFrameRate(const QString& text);
    void setCurrentTime(const QString& text);
    void setDuration(const QString& text);
    void setNormalSize(const QString& text);
    void setCurrentSize(const QString& text);
    void setVideoCache(const QString& text);
    void setAudioCache(const QString& text);
    void setCachedRange(const QString& text);

    // Shows the facts; does nothing while the dialog is hidden. Facts without a
    // file name clear the dialog. The three cache rows are filled though hidden.
    void refresh(const MediaFacts& facts);

    // Labelled rows: a right-aligned caption "<name>Label" and a value "<name>"
    // that can be selected and copied. addRow appends one (or returns the value
    // label of the row of that name); rows are cleared with the dialog.
    QLabel* addRow(const QString& name, const QString& caption);
    void setRowText(const QString& name, const QString& text);
    QString rowText(const QString& name) const;
    void setRowVisible(const QString& name, bool visible);
    // The title and every visible row as "Caption value" lines, as Copy All
    // puts them on the clipboard.
    QString allText() const;

    // Texts of the description's rows (Qt's translation applies).
    static QString fileSizeText(qint64 bytes);
    static QString bitRateText(qint64 bitsPerSecond);
    static QString frameRateText(double fps, const MediaDescription& description);
    static QString frameCountText(int frames, const MediaDescription& description);
    // "1001 - 1240, 3 missing, 1 unreadable" (the counts only when not 0).
    static QString fileNumbersText(const MediaFacts& facts);

    // Milliseconds of the frame shown at a time: frame = trunc(seconds x fps + 1),
    // counted at the frame rate rounded to whole frames per second (29.97 as 30).
    // 0 when the rate rounds below one frame per second.
    static qint64 frameTimeMilliseconds(double seconds, double fps);
    // hh:mm:ss.mmm, hours written with at least two digits ("00:", "05:", "123:").
    static QString formatTime(qint64 milliseconds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillDescription(const MediaFacts& facts);
    // The rows only a sequence has, shown for one and hidden for a movie.
    void fillSequence(const MediaFacts& facts);
    // Grows the window to show every row; a size the user made larger stays.
    void fitContents();

    std::unique_ptr<Ui::MediaInfoDialog> ui;
    QStringList m_rowNames; // in display order
};
