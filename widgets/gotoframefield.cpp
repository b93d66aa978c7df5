/*
 * Turns what a user types into a frame number of the clip, and wraps that in a small entry field.
 * parseFrameEntry() tells four notations apart by pattern, works out a frame in 64 bits and leaves
 * the range test to inClip(), so they share the same bounds and refusal text. On Enter the field
 * passes it the entry and the clip saved by open(). Before open() has run, entries are refused, as
 * the default clip has no frames.
 */
#include "gotoframefield.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A time that lands on a frame boundary must read as that frame, whatever the
// rounding of rate times seconds did.
constexpr double boundaryTolerance = 1e-6;

FrameEntryResult refused(const QString& reason)
{
    return {false, 0, reason};
}

QString outsideClip(qint64 frame, int frameCount)
{
    return QObject::tr("Frame %1 is outside the clip (frames 1 to %2).").arg(frame).arg(frameCount);
}

// The range test comes before the narrowing cast, so the value is known to fit an int by then.
// Earlier it may not: 9999:59:59:00 at 60 fps is index 2159999940.
FrameEntryResult inClip(qint64 frame, int frameCount)
{
    if (frame < 1 || frame > frameCount)
        return refused(outsideClip(frame, frameCount));
    return {true, static_cast<int>(frame), QString()};
}

// Takes three or four fields and consumes them from the end, so that both forms share one path. At
// 24 fps 00:00:05:00 gives index 120, hence frame 121.
FrameEntryResult fromTimeCode(const QStringList& fields, const FrameEntryClip& clip)
{
    // Non-drop counting: a 29.97 fps clip counts 30 frames to its second.
    const int framesPerSecond = static_cast<int>(std::lround(clip.frameRate));
    QList<qint64> values;
    for (const QString& f : fields)
        values << f.toLongLong();
    const qint64 frames = values.takeLast();
    const qint64 seconds = values.takeLast();
    const qint64 minutes = values.takeLast();
    const qint64 hours = values.isEmpty() ? 0 : values.takeLast();
    // Holds without hours too: 75:00:00 is refused, not read as an hour and a quarter.
    if (minutes > 59 || seconds > 59)
        return refused(QObject::tr("Minutes and seconds of a time code run from 00 to 59."));
    if (frames >= framesPerSecond)
        return refused(QObject::tr("The frames of a time code run from 00 to %1 in this clip.")
                           .arg(framesPerSecond - 1, 2, 10, QLatin1Char('0')));
    const qint64 index = ((hours * 60 + minutes) * 60 + seconds) * framesPerSecond + frames;
    return inClip(index + 1, clip.frameCount);
}

FrameEntryResult fromSeconds(double seconds, const FrameEntryClip& clip)
{
    // Time 0 is frame 1, hence the added 1, and truncation picks the frame on show: at 24 fps
    // 0.05s gives 2.2 and so frame 2.
    const double frame = std::trunc(seconds * clip.frameRate + 1.0 + boundaryTolerance);
    // Nine digits of seconds at any sane rate stay far inside a qint64.
    return inClip(static_cast<qint64>(frame), clip.frameCount);
}

} // namespace

FrameEntryResult parseFrameEntry(const QString& text, const FrameEntryClip& clip)
{
    if (clip.frameCount < 1 || clip.frameRate <= 0.0)
        return refused(QObject::tr("No media is open."));
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return refused(QObject::tr("Enter a frame number, a time code (HH:MM:SS:FF or MM:SS:FF), "
                                   "seconds (12.5s) or an offset (+10, -3)."));

    // Digit counts are bounded so that no field can overflow its integer.
    static const QRegularExpression frameNumber(QStringLiteral("^\\d{1,9}$"));
    static const QRegularExpression offset(QStringLiteral("^([+-])\\s*(\\d{1,9})$"));
    static const QRegularExpression timeCode(
        QStringLiteral("^(?:(\\d{1,4}):)?(\\d{1,2}):(\\d{1,2}):(\\d{1,3})$"));
    static const QRegularExpression seconds(QStringLiteral("^(\\d{1,9}(?:\\.\\d*)?|\\.\\d+)\\s*s$"),
                                            QRegularExpression::CaseInsensitiveOption);

    // The four patterns exclude one another (bare digits, a leading sign, colons, a closing s), so
    // the order of the tests does not affect the result.
    if (frameNumber.match(entry).hasMatch())
        return inClip(entry.toLongLong(), clip.frameCount);

    QRegularExpressionMatch m = offset.match(entry);
    if (m.hasMatch()) {
        const qint64 amount = m.captured(2).toLongLong();
        // At frame 2 the entry -3 gives -1, which inClip() refuses.
        return inClip(clip.currentFrame + (m.captured(1) == QLatin1String("+") ? amount : -amount),
                      clip.frameCount);
    }

    m = timeCode.match(entry);
    if (m.hasMatch()) {
        // Element 0 is the whole match, so it is skipped. An absent hours group still leaves an
        // empty string in its place, removed below so that three fields remain.
        QStringList fields = m.capturedTexts().mid(1);
        if (fields.first().isEmpty())
            fields.removeFirst();
        return fromTimeCode(fields, clip);
    }

    m = seconds.match(entry);
    if (m.hasMatch())
        return fromSeconds(m.captured(1).toDouble(), clip);

    return refused(QObject::tr("\"%1\" is not a frame number, a time code (HH:MM:SS:FF or "
                               "MM:SS:FF), seconds (12.5s) or an offset (+10, -3).")
                       .arg(entry));
}

GoToFrameField::GoToFrameField(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* label = new QLabel(tr("Go to frame:"), this);
    m_entry = new QLineEdit(this);
    m_entry->setPlaceholderText(tr("120, 00:00:05:00, 12.5s, +10"));
    m_entry->setMinimumWidth(m_entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 22);
    m_reason = new QLabel(this);
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color: #e05050;"));
    m_reason->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_entry, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->addLayout(row);
    column->addWidget(m_reason);

    connect(m_entry, &QLineEdit::returnPressed, this, &GoToFrameField::accept);
    hide();
}

void GoToFrameField::open(const FrameEntryClip& clip)
{
    // A copy, so an offset counts from the frame given here even if the current frame moves on
    // while the field is open.
    m_clip = clip;
    m_entry->clear();
    m_reason->clear();
    m_reason->hide();
    adjustSize();
    show();
    raise();
    m_entry->setFocus(Qt::ShortcutFocusReason);
}

QString GoToFrameField::refusal() const
{
    return m_reason->text();
}

void GoToFrameField::keyPressEvent(QKeyEvent* event)
{
    // Returning with the event still accepted keeps Esc from travelling on to the parent widget.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

void GoToFrameField::accept()
{
    const FrameEntryResult result = parseFrameEntry(m_entry->text(), m_clip);
    if (!result.ok) {
        m_reason->setText(result.reason);
        m_reason->show();
        m_entry->selectAll();
        adjustSize();
        return;
    }
    // Hidden before the signal goes out, so a slot that opens the field again is not undone.
    hide();
    emit frameChosen(result.frame);
}
