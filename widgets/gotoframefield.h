// Where this fits: docs/architecture.md
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;

// What the go-to entry is read against: the clip's frame rate (frames per
// second), the frame on screen and the clip's frame count (frames from 1).
struct FrameEntryClip
{
    double frameRate = 0.0;
    int currentFrame = 0;
    int frameCount = 0;
};

// The result of reading an entry: the frame to go to (from 1) when ok,
// otherwise the reason it was refused, in words for the user.
struct FrameEntryResult
{
    bool ok = false;
    int frame = 0;
    QString reason;
};

// Reads a frame position typed by the user: a frame number ("120"), a time
// code "HH:MM:SS:FF" or "MM:SS:FF" (non-drop, at the rate rounded to whole
// frames a second, 00:00:00:00 being frame 1), seconds ("12.5s", the frame
// shown at that time) or an offset from the current frame ("+10", "-3").
// Blanks around the entry are ignored. A frame outside 1..frameCount is
// refused, not clamped, so a mistyped entry does not jump to an end.
FrameEntryResult parseFrameEntry(const QString& text, const FrameEntryClip& clip);

// A small field that asks for a frame position (see parseFrameEntry). Enter
// emits frameChosen() and hides the field when the entry is good, and shows
// the reason otherwise, keeping the entry for correction; Esc hides it.
// Placed by its parent over the picture. GUI thread only.
class GoToFrameField : public QFrame
{
    Q_OBJECT

public:
    explicit GoToFrameField(QWidget* parent = nullptr);

    // Shows the field empty, focused, reading entries against the clip.
    void open(const FrameEntryClip& clip);

    QLineEdit* entry() const { return m_entry; }
    QString refusal() const; // the reason shown for the last refused entry, or empty

signals:
    void frameChosen(int frame);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void accept();

    QLineEdit* m_entry = nullptr;
    QLabel* m_reason = nullptr;
    FrameEntryClip m_clip;
};
