/*
 * Sends messages to standard error as UTF-8, adding a line end and flushing after each.
 */
#include "utils/dev_log.h"

#include <cstdio>

void devLog(const QString& prefix, const QString& message)
{
    devLogPlain(prefix + QLatin1Char(' ') + message);
}

void devLogPlain(const QString& message)
{
    const QByteArray line = message.toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}
