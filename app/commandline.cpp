/*
 * Splits the argument vector into positional words and a hash of options, then answers the
 * requests that end the run before a window is needed. One static table drives both the parser and
 * the usage text, so the two agree on names, aliases and which options take a value. Parsing stops
 * at the first bad word and stores a message instead of throwing. answerWithoutWindow turns that
 * message into exit code 2 ahead of --help and --version, so a malformed line with --help in it
 * still counts as an error.
 */
#include "commandline.h"

#include "appsettings.h"

#include <QTextStream>

#ifndef TAVELLA_VERSION
#error "TAVELLA_VERSION must be defined by the build"
#endif

const QList<OptionSpec>& commandLineOptions()
{
    // Built on the first call and kept until exit, so the pointers that findLong and findShort
    // return into it stay valid.
    static const QList<OptionSpec> options = {
        {"help", 'h', nullptr, "show this help and exit"},
        {"version", 0, nullptr, "show the version and exit"},
        {"send", 0, nullptr, "send the arguments as command lines to the running player"},
        {"status", 0, nullptr, "print the running player's status line"},
        {"single", 0, nullptr, "open the image file alone, not the sequence it is part of"},
        {"fps", 0, "R", "frame rate of an image sequence (default: the Preferences)"},
    };
    return options;
}

namespace {

const OptionSpec* findLong(const QString& name)
{
    for (const OptionSpec& option : commandLineOptions()) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

const OptionSpec* findShort(QChar letter)
{
    for (const OptionSpec& option : commandLineOptions()) {
        if (option.shortName != 0 && letter == QLatin1Char(option.shortName))
            return &option;
    }
    return nullptr;
}

// "-7" is a range value, not an option.
bool looksNumeric(const QString& word)
{
    // Looks at the second character alone, as the caller has already seen the dash: "-7x" counts
    // as numeric too, while "--7" does not.
    return word.size() > 1 && word.at(1).isDigit();
}

} // namespace

CommandLineOptions CommandLineOptions::parse(const QStringList& arguments)
{
    CommandLineOptions result;
    if (arguments.isEmpty())
        return result;
    // The program path is kept whatever it looks like, so the option rules start at index 1.
    result.m_positional << arguments.first();

    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-") ||
            looksNumeric(word)) {
            result.m_positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }

        const OptionSpec* option = nullptr;
        QString inlineValue;
        bool hasInlineValue = false;
        if (word.startsWith(QLatin1String("--"))) {
            const int equals = word.indexOf(QLatin1Char('='));
            // For "--fps=24" the equals sign is at 5, so mid(2, 3) yields "fps" and the value is
            // "24"; without one, the length -1 takes the rest of the word.
            option = findLong(word.mid(2, equals < 0 ? -1 : equals - 2));
            if (equals >= 0) {
                inlineValue = word.mid(equals + 1);
                hasInlineValue = true;
            }
        } else if (word.size() == 2) {
            // Letters cannot be grouped: "-hx" is three characters long, finds no option and is
            // reported as unknown.
            option = findShort(word.at(1));
        }
        if (!option) {
            result.m_error = QStringLiteral("unknown option '%1'").arg(word);
            return result;
        }

        const QString name = QLatin1String(option->name);
        if (!option->valueName) {
            if (hasInlineValue) {
                result.m_error = QStringLiteral("option '--%1' takes no value").arg(name);
                return result;
            }
            // A switch is stored with a null string because isSet tests for the key, not the
            // value.
            result.m_values.insert(name, QString());
        } else if (hasInlineValue) {
            result.m_values.insert(name, inlineValue);
        } else if (i + 1 < arguments.size()) {
            // The next word is consumed unseen, even one starting with a dash: "--fps --single"
            // makes "--single" the rate text. The insert replaces, so a repeated option keeps its
            // last value.
            result.m_values.insert(name, arguments.at(++i));
        } else {
            result.m_error = QStringLiteral("option '%1' needs a value").arg(word);
            return result;
        }
    }
    // Checked after the loop, so just the last rate counts: an unreadable one followed by a good
    // one passes.
    if (result.isSet(QStringLiteral("fps")) && !result.frameRate()) {
        // The user's text is substituted last, so a "%1" inside it is not taken for a placeholder.
        result.m_error = QStringLiteral("option '--fps' takes a frame rate from %1 to %2, not '%3'")
                             .arg(AppSettings::minFrameRate)
                             .arg(AppSettings::maxFrameRate)
                             .arg(result.value(QStringLiteral("fps")));
    }
    return result;
}

std::optional<double> CommandLineOptions::frameRate() const
{
    if (!isSet(QStringLiteral("fps")))
        return std::nullopt;
    return AppSettings::parseFrameRate(value(QStringLiteral("fps")));
}

OpenOptions CommandLineOptions::openOptions() const
{
    OpenOptions options;
    options.singleImage = isSet(QStringLiteral("single"));
    options.frameRate = frameRate().value_or(0.0);
    return options;
}

QString usageText()
{
    QString text;
    QTextStream out(&text);
    out << "Usage: tavella [options] [--] [file [range-start [range-end]]]\n"
           "\n"
           "Plays a video clip or an image sequence for review, frame by frame, or\n"
           "reopens a bookmark file.\n"
           "\n"
           "Arguments:\n"
           "  file          a media file, one image of a numbered sequence (the whole\n"
           "                sequence opens, at that image), or a bookmark file (.bmk)\n"
           "  range-start   first frame of the playback range, counted from 1\n"
           "  range-end     last frame of the playback range\n"
           "\n"
           "Options:\n";
    for (const OptionSpec& option : commandLineOptions()) {
        // Four blanks are as wide as "-h, ", which keeps the long names in one column.
        // leftJustified(22) pads but does not cut, so a longer entry would shift its help text.
        QString names = option.shortName
                            ? QStringLiteral("-%1, ").arg(QLatin1Char(option.shortName))
                            : QStringLiteral("    ");
        names += QStringLiteral("--") + QLatin1String(option.name);
        if (option.valueName)
            names += QLatin1Char(' ') + QLatin1String(option.valueName);
        out << "  " << names.leftJustified(22) << ' ' << option.help << '\n';
    }
    // The parser handles "--" itself, so it has no table entry and is listed by hand.
    out << "  " << QStringLiteral("--").leftJustified(22) << ' '
        << "end of the options; what follows is an argument\n"
           "\n"
           "When a player is already running, a new launch hands its arguments\n"
           "to it and exits. See tavella(1) for the remote control and the files.\n";
    return text;
}

QString versionText()
{
    // The macro must expand to a string literal, since it is joined to the prefix at compile time.
    return QStringLiteral("tavella " TAVELLA_VERSION);
}

std::optional<int> answerWithoutWindow(const CommandLineOptions& options, QTextStream& out,
                                       QTextStream& err)
{
    if (!options.error().isEmpty()) {
        err << "tavella: " << options.error() << "\n\n" << usageText();
        err.flush();
        return 2;
    }
    if (options.isSet(QStringLiteral("help"))) {
        out << usageText();
        out.flush();
        return 0;
    }
    if (options.isSet(QStringLiteral("version"))) {
        out << versionText() << '\n';
        out.flush();
        return 0;
    }
    return std::nullopt;
}

QStringList argumentList(int argc, char** argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}
