/*
 * Builds the failure texts; an empty message leaves the bare type name, without a trailing colon.
 */
#include "http/platform_exceptions.h"

QString PlatformException::textForm() const
{
    return m_message.isEmpty() ? typeName() : typeName() + QStringLiteral(": ") + m_message;
}

QString MissingValueError::textForm() const
{
    return QStringLiteral("type 'Null' is not a subtype of type '") + m_expected + QLatin1Char('\'');
}
