/*
 * Turns a file name and a list of its neighbours into a numbered sequence, then answers questions
 * about frames and numbers from that stored result. Both ways in end in fromNames, which splits
 * each name into prefix, digits and suffix, gathers the matching numbers and picks padded or
 * unpadded numbering. The later queries read only what it stored: the sorted numbers, the first
 * and last of them, and the width. Frames are positions counted from the first number, so gaps
 * keep their frame.
 */
#include "imagesequence.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// Longer digit runs are not frame numbers: nine digits keep every frame
// count inside an int.
constexpr int maxDigits = 9;

// The parts of a numbered image name: prefix, digits, suffix (without the dot).
struct NumberedName
{
    QString prefix;
    // Kept as text, because the leading zeros decide between padded and unpadded numbering.
    QString digits;
    QString suffix;
};

bool splitName(const QString& name, NumberedName& parts)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Rejects a name without a dot and one whose only dot comes first, such as ".png".
    if (dot <= 0)
        return false;
    parts.suffix = name.mid(dot + 1);
    if (!ImageSequence::isImageSuffix(parts.suffix))
        return false;
    int start = dot;
    // Walks back from the dot over ASCII digits only; isDigit alone also accepts digits of other
    // scripts. For "shot_0137.png" the dot is at 9 and start stops at 5, leaving four digits.
    while (start > 0 && name.at(start - 1).isDigit() && name.at(start - 1).unicode() < 128)
        --start;
    const int digits = dot - start;
    if (digits == 0 || digits > maxDigits)
        return false;
    parts.prefix = name.left(start);
    parts.digits = name.mid(start, digits);
    return true;
}

bool hasLeadingZero(const QString& digits)
{
    return digits.size() > 1 && digits.at(0) == QLatin1Char('0');
}

} // namespace

const QStringList& ImageSequence::imageSuffixes()
{
    static const QStringList suffixes = {"png", "jpg", "jpeg", "tif", "tiff",
                                         "tga", "bmp", "dpx",  "exr"};
    return suffixes;
}

bool ImageSequence::isImageSuffix(const QString& suffix)
{
    return imageSuffixes().contains(suffix, Qt::CaseInsensitive);
}

bool ImageSequence::hasFrameNumber(const QString& fileName)
{
    NumberedName parts;
    return splitName(fileName, parts);
}

ImageSequence ImageSequence::recognise(const QString& filePath, bool singleImage)
{
    const QFileInfo info(filePath);
    QStringList names;
    // The folder is listed only when the numbers matter; otherwise fromNames gets an empty list
    // and returns the single image.
    if (!singleImage && hasFrameNumber(info.fileName()))
        names =
            info.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    return fromNames(filePath, names, singleImage);
}

ImageSequence ImageSequence::fromNames(const QString& filePath, const QStringList& names,
                                       bool singleImage)
{
    ImageSequence sequence;
    const QFileInfo info(filePath);
    if (!isImageSuffix(info.suffix()))
        return sequence;
    sequence.m_valid = true;
    sequence.m_folder = info.absolutePath();
    NumberedName opened;
    if (singleImage || !splitName(info.fileName(), opened)) {
        sequence.m_single = true;
        sequence.m_singleName = info.fileName();
        sequence.m_suffix = info.suffix();
        sequence.m_first = 0;
        sequence.m_last = 0;
        // The single image counts as number 0, so the frame arithmetic gives frame 1 and isPresent
        // finds it.
        sequence.m_present = {0};
        return sequence;
    }
    sequence.m_prefix = opened.prefix;
    sequence.m_suffix = opened.suffix;

    // The two families the opened name may belong to: every number of its
    // width, and every number written without a leading zero.
    const int width = opened.digits.size();
    QVector<int64_t> sameWidth;
    QVector<int64_t> unpadded;
    bool paddedSeen = hasLeadingZero(opened.digits);
    bool otherWidthSeen = false;
    NumberedName parts;
    for (const QString& name : names) {
        // The suffix comparison is case-sensitive, so "a_1.PNG" and "a_2.png" are not joined.
        if (!name.startsWith(opened.prefix) || !splitName(name, parts) ||
            parts.prefix != opened.prefix || parts.suffix != opened.suffix)
            continue;
        const int64_t number = parts.digits.toLongLong();
        // A number can enter both lists. Opening render_9.jpg beside render_10.jpg gives sameWidth
        // {9} and unpadded {9, 10}.
        if (parts.digits.size() == width) {
            sameWidth.append(number);
            paddedSeen = paddedSeen || hasLeadingZero(parts.digits);
        }
        if (!hasLeadingZero(parts.digits)) {
            unpadded.append(number);
            otherWidthSeen = otherWidthSeen || parts.digits.size() != width;
        }
    }
    // One leading zero at the opened width rules out unpadded numbering: shot_1001 beside
    // shot_0999 stays at width 4.
    const bool isUnpadded = !paddedSeen && otherWidthSeen;
    QVector<int64_t>& present = isUnpadded ? unpadded : sameWidth;
    const int64_t openedNumber = opened.digits.toLongLong();
    // Keeps front() and back() below valid when no listed name matched.
    if (present.isEmpty())
        present.append(openedNumber);
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    sequence.m_width = isUnpadded ? 0 : width;
    sequence.m_present = present;
    sequence.m_first = present.front();
    sequence.m_last = present.back();
    // Needs the range set above, as frameOf gives 0 for a number outside it; that becomes frame 1.
    sequence.m_opened = std::max(1, sequence.frameOf(openedNumber));
    return sequence;
}

int ImageSequence::frameCount() const
{
    return m_valid ? int(m_last - m_first + 1) : 0;
}

QVector<int64_t> ImageSequence::missingNumbers() const
{
    QVector<int64_t> missing;
    if (!m_valid)
        return missing;
    // The next number due; for 3, 4, 7 it stands at 5 when 7 comes, so 5 and 6 are missing.
    int64_t expected = m_first;
    for (int64_t number : m_present) {
        for (; expected < number; ++expected)
            missing.append(expected);
        expected = number + 1;
    }
    return missing;
}

QString ImageSequence::displayName() const
{
    if (!m_valid)
        return QString();
    if (m_single)
        return m_singleName;
    return m_prefix + QString(std::max(1, m_width), QLatin1Char('#')) + QLatin1Char('.') + m_suffix;
}

QString ImageSequence::numberText(int64_t number) const
{
    // Width 0 adds no zeros, and a number longer than the width is not cut.
    return QStringLiteral("%1").arg(number, m_width, 10, QLatin1Char('0'));
}

int ImageSequence::frameOf(int64_t number) const
{
    if (!m_valid || number < m_first || number > m_last)
        return 0;
    return int(number - m_first + 1);
}

QString ImageSequence::filePath(int frame) const
{
    if (!m_valid || frame < 1 || frame > frameCount())
        return QString();
    if (m_single)
        return m_folder + QLatin1Char('/') + m_singleName;
    return m_folder + QLatin1Char('/') + m_prefix + numberText(fileNumber(frame)) +
           QLatin1Char('.') + m_suffix;
}

bool ImageSequence::isPresent(int frame) const
{
    if (!m_valid || frame < 1 || frame > frameCount())
        return false;
    // Binary search relies on the ascending order made in fromNames.
    return std::binary_search(m_present.begin(), m_present.end(), fileNumber(frame));
}

QString ImageSequence::rangesText(QVector<int64_t> numbers) const
{
    // Works on the by-value copy, so the caller's list keeps its order.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList runs;
    for (int i = 0; i < numbers.size();) {
        int j = i;
        // Extends the run while numbers follow on: unpadded 3, 4, 5, 9 gives "3-5, 9".
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        runs.append(j == i ? numberText(numbers[i])
                           : numberText(numbers[i]) + QLatin1Char('-') + numberText(numbers[j]));
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}
