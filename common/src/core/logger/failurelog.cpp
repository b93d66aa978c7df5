/*
 * Joins operation, path and reason into one line, logs it as a warning, then emits it from a
 * single shared object.
 */
#include "failurelog.h"

#include "logger.h"

FailureLog& FailureLog::instance()
{
    static FailureLog failures;
    return failures;
}

QString FailureLog::line(const QString& operation, const QString& path, const QString& reason)
{
    return QStringLiteral("%1 \"%2\": %3").arg(operation, path, reason);
}

void FailureLog::report(const QString& operation, const QString& path, const QString& reason)
{
    const QString text = line(operation, path, reason);
    Logger::displayWarning(text);
    // A static function has no object to emit from.
    emit instance().reported(text);
}
