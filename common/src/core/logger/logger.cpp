/*
 * Sends messages to Qt's message handler at debug level, whatever their kind; warnings and errors
 * differ only by a prefix. The pointer overloads convert their text and call the QString ones.
 */
#include "logger.h"

#include <QDebug>
#include <QMessageLogger>

namespace {

// QDebug puts one blank after each item and strips one trailing blank when it
// closes, so "[WARNING]" << "" becomes "[WARNING] ".
void emitMessage(const char* file, int line, const char* function, const char* prefix,
                 const QString& text)
{
    // The message goes out when this stream is destroyed on return.
    QDebug stream = QMessageLogger(file, line, function, "default").debug();
    if (prefix) {
        stream << prefix;
    }
    // Passed as a plain C string because QDebug would put a QString in quotes.
    stream << text.toLocal8Bit().constData();
}

QString fromPointer(const char* text)
{
    // Null gives an empty message.
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

void Logger::displayInfo(const QString& text)
{
    emitMessage(__FILE__, __LINE__, Q_FUNC_INFO, nullptr, text);
}

void Logger::displayWarning(const QString& text)
{
    emitMessage(__FILE__, __LINE__, Q_FUNC_INFO, "[WARNING]", text);
}

void Logger::displayError(const QString& text)
{
    emitMessage(__FILE__, __LINE__, Q_FUNC_INFO, "[ERROR]", text);
}

void Logger::displayInfo(const char* text)
{
    displayInfo(fromPointer(text));
}

void Logger::displayWarning(const char* text)
{
    displayWarning(fromPointer(text));
}

void Logger::displayError(const char* text)
{
    displayError(fromPointer(text));
}
