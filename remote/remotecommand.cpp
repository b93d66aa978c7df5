#include "remotecommand.h"

#include "appsettings.h"

#include <QRegularExpression>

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
    const double truncated = std::trunc(value);
    if (truncated < double(std::numeric_limits<int>::min()) ||
        truncated > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(truncated);
}

std::optional<int> integerNumber(const QString& word)
{
    bool ok = false;
    const int value = word.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString decodeRemoteLine(const QByteArray& line)
{
    const int nul = line.indexOf('\0');
    return QString::fromLatin1(nul >= 0 ? line.left(nul) : line).trimmed();
}

QStringList splitRemoteWords(const QString& text)
{
    static const QRegularExpression quotes(QStringLiteral("[\"']"));
    const QStringList pieces = text.split(quotes, Qt::SkipEmptyParts);
    bool insideQuotes = text.startsWith(QLatin1Char('"')) || text.startsWith(QLatin1Char('\''));

    QStringList words;
    for (const QString& piece : pieces) {
        if (insideQuotes)
            words << piece;
        else
            words << piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        insideQuotes = !insideQuotes;
    }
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

    if (name == QLatin1String("exit")) {
        command.type = RemoteCommand::Type::Exit;
    } else if (name == QLatin1String("file")) {
        if (arguments < 1)
            return command;
        command.path = words.at(1);
        if (arguments >= 2)
            command.rangeStart = truncatedNumber(words.at(2)).value_or(-1);
        if (arguments >= 3)
            command.rangeEnd = truncatedNumber(words.at(3)).value_or(-1);
        const bool isBookmarks = command.path.endsWith(
            QLatin1Char('.') + AppSettings::bookmarkExtension, Qt::CaseSensitive);
        command.type = isBookmarks ? RemoteCommand::Type::BookmarksFile : RemoteCommand::Type::File;
    } else if (name == QLatin1String("frame") || name == QLatin1String("frameRelative")) {
        const std::optional<int> frame =
            arguments >= 1 ? truncatedNumber(words.at(1)) : std::nullopt;
        if (!frame)
            return command;
        command.number = *frame;
        command.type = name == QLatin1String("frame") ? RemoteCommand::Type::Frame
                                                      : RemoteCommand::Type::FrameRelative;
    } else if (name == QLatin1String("rstart") || name == QLatin1String("rend")) {
        const std::optional<int> frame = arguments >= 1 ? integerNumber(words.at(1)) : std::nullopt;
        if (!frame)
            return command;
        command.number = *frame;
        command.type = name == QLatin1String("rstart") ? RemoteCommand::Type::RangeStart
                                                       : RemoteCommand::Type::RangeEnd;
    }
    return command;
}
