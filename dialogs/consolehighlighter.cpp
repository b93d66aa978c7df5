/*
 * Colours console prefixes by running three anchored patterns over one line of text at a time, as
 * Qt hands over each changed block.
 */
#include "consolehighlighter.h"

#include <QColor>
#include <QRegularExpression>

ConsoleHighlighter::ConsoleHighlighter(QTextDocument* parent) : QSyntaxHighlighter(parent) {}

void ConsoleHighlighter::highlightBlock(const QString& text)
{
    struct Prefix
    {
        QRegularExpression pattern;
        QColor colour;
    };
    // Static, so the patterns are built once, on the first call, and reused for later lines.
    static const Prefix prefixes[] = {
        {QRegularExpression(QStringLiteral("^ERROR: ")), QColor(255, 0, 0)},
        {QRegularExpression(QStringLiteral("^WARNING: ")), QColor(255, 255, 0)},
        {QRegularExpression(QStringLiteral("^INFO: ")), QColor(0, 255, 255)},
    };
    for (const Prefix& prefix : prefixes) {
        const QRegularExpressionMatch match = prefix.pattern.match(text);
        if (match.hasMatch())
            setFormat(match.capturedStart(), match.capturedLength(), prefix.colour);
    }
}
