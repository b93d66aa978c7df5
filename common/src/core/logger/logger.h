// Where this fits: docs/architecture.md
#pragma once

#include <QString>

// Developer diagnostics on the debug output. Stateless; callable from any thread.
// Every level is sent as a Qt debug message: "[WARNING] text", "[ERROR] text" or
// the bare text for info. The user-visible log is the console window, not this.
class Logger
{
public:
    Logger() = delete;

    static void displayInfo(const QString& text);
    static void displayWarning(const QString& text);
    static void displayError(const QString& text);

    // A null pointer counts as an empty text.
    static void displayInfo(const char* text);
    static void displayWarning(const char* text);
    static void displayError(const char* text);
};
