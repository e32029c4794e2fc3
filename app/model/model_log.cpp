#include "model/model_log.h"

#include "model/format_exception.h"
#include "utils/dev_log.h"

void recordModelWarning(const QString& module, const QString& operation, const std::exception& error)
{
    try {
        const auto* format = dynamic_cast<const FormatException*>(&error);
        const QString text = format ? format->toString() : QString::fromUtf8(error.what());
        devLog(QStringLiteral("[Miravet]"), module + QLatin1Char(' ') + operation + QLatin1String(": ") + text);
    } catch (...) {
        // A log line must never take the reader down with it.
    }
}
