// Where this fits: docs/architecture.md
#pragma once

#include "launcharguments.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// One option of the command line. The table of them is in commandline.cpp;
// adding an option is one line there, and the usage text and the parser
// follow it.
struct OptionSpec
{
    const char* name;      // long name without its dashes, e.g. "version"
    char shortName;        // one-letter alias used with a single dash, or 0
    const char* valueName; // name of its value in the usage, or nullptr for a switch
    const char* help;      // one line for the usage text
};

// The options the program knows, in the order of the usage text.
const QList<OptionSpec>& commandLineOptions();

// The command line split into options and arguments. Options may come before,
// between or after the arguments; "--" ends them, so that what follows is an
// argument even when it starts with a dash. A lone "-" and a dash before a digit
// (a negative range value) are arguments. A valued option takes
// "--name=value" or "--name value".
class CommandLineOptions
{
public:
    // `arguments` starts with the program path.
    static CommandLineOptions parse(const QStringList& arguments);

    bool isSet(const QString& name) const { return m_values.contains(name); }
    // The last value given for a valued option; empty for a switch or when absent.
    QString value(const QString& name) const { return m_values.value(name); }
    // The program path, then the arguments that are not options, in order and
    // exactly as given: what the positional reading and the hand-over take.
    const QStringList& positional() const { return m_positional; }
    // Empty when the command line is well formed, else why it is not.
    const QString& error() const { return m_error; }
    // The rate of --fps in frames per second; nothing when absent or unreadable
    // (which error() reports).
    std::optional<double> frameRate() const;
    // What --single and --fps ask of the file to open.
    OpenOptions openOptions() const;

private:
    QHash<QString, QString> m_values;
    QStringList m_positional;
    QString m_error;
};

QString usageText();
QString versionText(); // "tavella <version>"

// Answers the options that need no window: the usage for --help (exit code 0),
// the version for --version (0), an error with the usage on `err` for a
// malformed command line (2). Empty when the program should start normally.
std::optional<int> answerWithoutWindow(const CommandLineOptions& options, QTextStream& out,
                                       QTextStream& err);

// The argument vector as text, decoded as Qt decodes it.
QStringList argumentList(int argc, char** argv);
