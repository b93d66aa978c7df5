// The Player's image sequence handling: the options an open passes to the
// engine, the title's name, the source numbers of the timelines, the frame
// a sequence opens at and the Console's notes on missing, unreadable and
// resized files.

#include "player.h"

#include "appsettings.h"
#include "consolewindow.h"
#include "imagesequence.h"
#include "rangetimelinewidget.h"
#include "timelinewidget.h"

#include <QFileInfo>
#include <QTimer>

#include <memory>

// Handles numbered image files as one piece of media. The methods about the current media ask the
// playback manager for its sequence, which is null for anything else, and then fall back to plain
// values. setUpSequence() has to run for each newly opened media, as it resets what
// reportSequenceFiles() has already noted; that one can then run repeatedly and name each file
// once. withoutSequenceSiblings() works on paths alone, before they are opened.
MediaOpenOptions Player::mediaOpenOptions(const OpenOptions& options)
{
    MediaOpenOptions media;
    media.singleImage = options.singleImage;
    // A rate from a file or another process that no player could keep to
    // (a bookmark file saying 1e308) gives way to the Preferences' one.
    media.sequenceFrameRate = AppSettings::isFrameRate(options.frameRate)
                                  ? options.frameRate
                                  : AppSettings::imageSequenceFrameRate;
    return media;
}

QString Player::mediaDisplayName() const
{
    if (const auto sequence = m_playbackManager->imageSequence())
        return sequence->displayName();
    const QString path = m_playbackManager->filename();
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

int Player::openedFrame() const
{
    const auto sequence = m_playbackManager->imageSequence();
    // Media without a sequence starts at frame 1.
    return sequence ? sequence->openedFrame() : 1;
}

// Keeps the first path of each sequence, so dropping shot.0001.png and shot.0002.png of one
// sequence opens it once, not twice. The input order is kept, and names without a frame number
// pass through unchecked, repeats included.
QStringList Player::withoutSequenceSiblings(const QStringList& paths)
{
    QVector<ImageSequence> sequences;
    QStringList kept;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!ImageSequence::hasFrameNumber(info.fileName())) {
            kept << path;
            continue;
        }
        // The file's own number, read without a listing of the folder.
        const ImageSequence alone =
            ImageSequence::fromNames(info.absoluteFilePath(), {info.fileName()});
        const bool known =
            std::any_of(sequences.cbegin(), sequences.cend(), [&](const ImageSequence& sequence) {
                // The number alone is not enough: a.0005.png and b.0005.png both have number 5.
                // Only an equal path shows that the file belongs to this sequence.
                const int frame = sequence.frameOf(alone.firstNumber());
                return frame > 0 && sequence.filePath(frame) == info.absoluteFilePath();
            });
        if (known)
            continue;
        // Remembered so that later siblings in the list are matched against it without recognising
        // the sequence again.
        sequences << ImageSequence::recognise(info.absoluteFilePath());
        kept << path;
    }
    return kept;
}

void Player::setUpSequence()
{
    // Cleared ahead of the early return below, so numbers from the previous media cannot silence a
    // note about this one.
    m_listedUnreadable.clear();
    m_listedResized.clear();
    const auto sequence = m_playbackManager->imageSequence();
    // A sequence that starts at 1001 is numbered from 1001 on the timelines; a single image or a
    // video from 1.
    const int first = sequence && !sequence->isSingleImage() ? int(sequence->firstNumber()) : 1;
    m_timeline->setFirstSourceFrame(first);
    m_rangeTimeline->setFirstSourceFrame(first);
    if (sequence)
        m_bookmarks.setImageOpening(m_playbackManager->frameRate(), sequence->isSingleImage());
    else
        m_bookmarks.setImageOpening(0.0, false);
    // Only the warning needs the Console; the timelines and bookmarks are set up by now either
    // way.
    if (!sequence || !m_console)
        return;
    const QVector<int64_t> missing = sequence->missingNumbers();
    if (!missing.isEmpty())
        m_console->warning((missing.size() == 1
                                ? tr("%1: 1 missing frame, shown as a placeholder: %2")
                                : tr("%1: %3 missing frames, shown as placeholders: %2"))
                               .arg(sequence->displayName(), sequence->rangesText(missing))
                               .arg(missing.size()));
}

void Player::reportSequenceFiles()
{
    const auto sequence = m_playbackManager->imageSequence();
    if (!sequence || !m_console)
        return;
    // Returns the numbers not yet in the set and adds them in the same pass: with 4 listed, the
    // input 4, 7, 9 gives 7, 9, and the same input again gives nothing.
    const auto fresh = [](const QVector<int64_t>& numbers, QSet<qint64>& listed) {
        QVector<int64_t> unlisted;
        for (int64_t number : numbers) {
            if (!listed.contains(number)) {
                listed.insert(number);
                unlisted << number;
            }
        }
        return unlisted;
    };
    const QVector<int64_t> unreadable =
        fresh(m_playbackManager->unreadableFileNumbers(), m_listedUnreadable);
    if (!unreadable.isEmpty())
        m_console->warning((unreadable.size() == 1
                                ? tr("%1: 1 file cannot be read, shown as a placeholder: %2")
                                : tr("%1: %3 files cannot be read, shown as placeholders: %2"))
                               .arg(sequence->displayName(), sequence->rangesText(unreadable))
                               .arg(unreadable.size()));
    const QVector<int64_t> resized =
        fresh(m_playbackManager->resizedFileNumbers(), m_listedResized);
    // A note rather than a warning, since these images are still shown, only scaled.
    if (!resized.isEmpty())
        m_console->info((resized.size() == 1
                             ? tr("%1: 1 image of another size, scaled to %2: %3")
                             : tr("%1: %4 images of another size, scaled to %2: %3"))
                            .arg(sequence->displayName(),
                                 QStringLiteral("%1x%2")
                                     .arg(m_playbackManager->videoWidth())
                                     .arg(m_playbackManager->videoHeight()),
                                 sequence->rangesText(resized))
                            .arg(resized.size()));
}
