/*
 * Turns one received line of bytes into a RemoteCommand, and quotes text for the answers going the
 * other way. A line is decoded, split into words, and the first word picks the branch that reads
 * the remaining ones. Numbers go through one of two readers, a lenient one that drops fractions
 * and a strict one for whole numbers. A line that cannot be used keeps the type None and carries a
 * reason, unless it was empty. Nothing is shared between calls.
 */
#include "remotecommand.h"

#include "appsettings.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A number as a double, truncated toward zero. Values that do not fit an int
// (and inf or nan) count as unreadable: converting them would be undefined.
std::optional<int> truncatedNumber(const QString& word)
{
    bool ok = false;
    const double value = word.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Truncating before the range check lets 2147483647.9 through as 2147483647, while 2147483648
    // is refused. Likewise "12.9" gives 12 and "-0.5" gives 0.
    const double truncated = std::trunc(value);
    if (truncated < double(std::numeric_limits<int>::min()) ||
        truncated > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(truncated);
}

// The strict reader: "12" is taken, but "12.0" and "12.9" are refused, as is a value that does not
// fit an int.
std::optional<int> integerNumber(const QString& word)
{
    bool ok = false;
    const int value = word.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Each lead byte fixes how many bytes must follow and which range the second may have; later ones
// need only be 0x80 to 0xbf. For example, e2 82 ac passes with two following bytes, while ed a0 80
// fails because a0 is above the 9f allowed after ed. Empty input is valid.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int more = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2;
            if (lead == 0xe0)
                low = 0xa0; // overlong below U+0800
            else if (lead == 0xed)
                high = 0x9f; // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3;
            if (lead == 0xf0)
                low = 0x90; // overlong below U+10000
            else if (lead == 0xf4)
                high = 0x8f; // beyond U+10FFFF
        } else {
            return false; // a continuation byte, an overlong two-byte lead, or 0xf5..0xff
        }
        // Must come before the reads below, which would otherwise run past the end when a sequence
        // is cut short.
        if (end - p < more)
            return false;
        if (*p < low || *p > high)
            return false;
        // Starts at 1 because p[0], the second byte of the sequence, was checked against its
        // narrower range above.
        for (int i = 1; i < more; ++i) {
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;
        }
        p += more;
    }
    return true;
}

QString decodeRemoteLine(const QByteArray& line)
{
    const int nul = line.indexOf('\0');
    // The cut comes before the encoding is chosen, so bytes after the NUL cannot turn a UTF-8 line
    // into a Latin-1 one.
    const QByteArray text = nul >= 0 ? line.left(nul) : line;
    return (isValidUtf8(text) ? QString::fromUtf8(text) : QString::fromLatin1(text)).trimmed();
}

// A single pass in which openQuote is the only state. For example, file "a b"c gives the three
// words file, a b and c, because a closing quote ends its word even without a space after it.
QStringList splitRemoteWords(const QString& text)
{
    QStringList words;
    QString word;
    QChar openQuote; // null outside quotes
    const auto endWord = [&]() {
        // Skipping empty words makes a run of spaces count as one separator.
        if (!word.isEmpty())
            words << word;
        word.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!openQuote.isNull()) {
            // At the end of the text this is a null character, which matches neither escape, so a
            // final backslash is kept.
            const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
            if (openQuote == QLatin1Char('"') && c == QLatin1Char('\\') &&
                (next == QLatin1Char('"') || next == QLatin1Char('\\'))) {
                word += next;
                // Steps over the escaped character, or an escaped quote would close the word on
                // the next pass.
                ++i;
            } else if (c == openQuote) {
                endWord();
                openQuote = QChar();
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            endWord();
            openQuote = c;
        } else if (c == QLatin1Char(' ')) {
            endWord();
        } else {
            word += c;
        }
    }
    endWord(); // an unterminated quote keeps the rest of the line
    return words;
}

RemoteCommand parseRemoteCommand(const QByteArray& line)
{
    RemoteCommand command;
    const QStringList words = splitRemoteWords(decodeRemoteLine(line));
    if (words.isEmpty())
        return command;

    const QString& name = words.first();
    const int arguments = words.size() - 1;
    // Branches set the type only after their last check, so a refused command still has type None,
    // though fields such as path may already be filled.
    const auto refuse = [&command](const QString& why) {
        command.refusal = why;
        return command;
    };

    if (name == QLatin1String("exit")) {
        command.type = RemoteCommand::Type::Exit;
    } else if (name == QLatin1String("file")) {
        if (arguments < 1)
            return refuse(QStringLiteral("file needs a path"));
        command.path = words.at(1);
        // The rate may stand anywhere after the path; the range values are
        // the other words, in their order.
        QStringList range;
        for (int i = 2; i < words.size(); ++i) {
            const QString& word = words.at(i);
            // For example, file a 10 fps=24 20 gives the range 10 to 20 and the rate 24. If
            // several rates are given, the last one holds.
            if (!word.startsWith(QLatin1String("fps="))) {
                range << word;
                continue;
            }
            const std::optional<double> fps = AppSettings::parseFrameRate(word.mid(4));
            if (!fps)
                return refuse(QStringLiteral("file: not a frame rate from %1 to %2: %3")
                                  .arg(AppSettings::minFrameRate)
                                  .arg(AppSettings::maxFrameRate)
                                  .arg(word.mid(4)));
            command.frameRate = *fps;
        }
        // An unreadable range value does not refuse the line, unlike a bad rate. It becomes -1 and
        // keeps its place, so "x 20" sets only the end.
        if (range.size() >= 1)
            command.rangeStart = truncatedNumber(range.at(0)).value_or(-1);
        if (range.size() >= 2)
            command.rangeEnd = truncatedNumber(range.at(1)).value_or(-1);
        // The comparison is case-sensitive, so a path whose extension differs only in case is
        // opened as media.
        const bool isBookmarks = command.path.endsWith(
            QLatin1Char('.') + AppSettings::bookmarkExtension, Qt::CaseSensitive);
        command.type = isBookmarks ? RemoteCommand::Type::BookmarksFile : RemoteCommand::Type::File;
    } else if (name == QLatin1String("frame") || name == QLatin1String("frameRelative")) {
        const std::optional<int> frame =
            arguments >= 1 ? truncatedNumber(words.at(1)) : std::nullopt;
        if (!frame)
            return refuse(
                arguments < 1
                    ? QStringLiteral("%1 needs a frame number").arg(name)
                    : QStringLiteral("%1: not a frame number: %2").arg(name, words.at(1)));
        command.number = *frame;
        command.type = name == QLatin1String("frame") ? RemoteCommand::Type::Frame
                                                      : RemoteCommand::Type::FrameRelative;
    } else if (name == QLatin1String("rstart") || name == QLatin1String("rend")) {
        // Range ends use the strict reader, so "rstart 12.5" is refused where "frame 12.5" goes to
        // frame 12.
        const std::optional<int> frame = arguments >= 1 ? integerNumber(words.at(1)) : std::nullopt;
        if (!frame)
            return refuse(
                arguments < 1
                    ? QStringLiteral("%1 needs a frame number").arg(name)
                    : QStringLiteral("%1: not a whole frame number: %2").arg(name, words.at(1)));
        command.number = *frame;
        command.type = name == QLatin1String("rstart") ? RemoteCommand::Type::RangeStart
                                                       : RemoteCommand::Type::RangeEnd;
    } else if (name == QLatin1String("sound")) {
        if (arguments < 1)
            return refuse(QStringLiteral("sound needs a path"));
        // A missing offset means 0, but one that is present and unreadable refuses the line. So an
        // empty result implies that words.at(2) exists.
        const std::optional<int> offset =
            arguments >= 2 ? integerNumber(words.at(2)) : std::optional<int>(0);
        if (!offset)
            return refuse(QStringLiteral("sound: not a whole frame offset: %1").arg(words.at(2)));
        command.path = words.at(1);
        command.number = *offset;
        command.type = RemoteCommand::Type::Sound;
    } else if (name == QLatin1String("status")) {
        command.type = RemoteCommand::Type::Status;
    } else if (name == QLatin1String("notify")) {
        const QString mode = arguments >= 1 ? words.at(1) : QString();
        if (mode == QLatin1String("on"))
            command.type = RemoteCommand::Type::NotifyOn;
        else if (mode == QLatin1String("off"))
            command.type = RemoteCommand::Type::NotifyOff;
        else
            return refuse(QStringLiteral("notify takes on or off"));
    } else {
        return refuse(QStringLiteral("unknown command: %1").arg(name));
    }
    return command;
}

// The escapes for quote and backslash are the ones splitRemoteWords undoes. A line feed is not
// restored there: it comes back as a backslash followed by n.
QString quoteRemoteText(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : text) {
        // Doubling backslashes keeps a path holding a backslash and an n distinct from one holding
        // a real line feed.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('\n'))
            quoted += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            quoted += QLatin1String("\\r");
        else
            quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}
