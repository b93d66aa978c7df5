// Where this fits: docs/architecture.md
#pragma once

#include <QSyntaxHighlighter>

// Colours the line prefixes of the console: "ERROR: " red, "WARNING: " yellow,
// "INFO: " cyan. Only a prefix at the very start of a line is coloured, and only
// its own characters; the rest of the line keeps the text colour. Matches the
// untranslated prefixes. GUI thread only; no state of its own.
class ConsoleHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit ConsoleHighlighter(QTextDocument* parent);

protected:
    void highlightBlock(const QString& text) override;
};
