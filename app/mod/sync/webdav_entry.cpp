/*
 * Names a remote file's version from what the server gave: a strong tag, a weak tag, or time and
 * size. The comparisons build on fingerprint(), and isSettled() adds the server's clock.
 */
#include "mod/sync/webdav_entry.h"

#include <ostream>

WebDavEntry::WebDavEntry(QString path, std::optional<QString> etag, std::optional<DateTime> lastModified,
                         std::optional<std::int64_t> size, bool isDir)
    : m_path(std::move(path)), m_etag(std::move(etag)), m_lastModified(lastModified), m_size(size), m_isDir(isDir)
{
}

bool WebDavEntry::hasFirmTag() const
{
    // An empty tag is not firm, so it falls through to time and size in fingerprint() as well.
    return m_etag && !m_etag->isEmpty() && !hasWeakTag();
}

bool WebDavEntry::hasWeakTag() const
{
    return m_etag && m_etag->startsWith(QLatin1String("W/"));
}

QString WebDavEntry::version() const
{
    if (hasWeakTag()) {
        // Drops the two characters "W/": "W/5f" becomes "5f", equal to the later firm tag.
        return m_etag->mid(2);
    }
    return fingerprint();
}

bool WebDavEntry::isSettled(const std::optional<DateTime>& servedAt) const
{
    // Without a firm tag, a file modified at 12:00:05 is unsettled at 12:00:05 and settled from
    // 12:00:06.
    if (hasFirmTag()) {
        return true;
    }
    // Both times are whole seconds: a Date of the next second or later is past it.
    return m_lastModified && servedAt && !(*servedAt < m_lastModified->addSeconds(1));
}

QString WebDavEntry::fingerprint() const
{
    if (m_etag && !m_etag->isEmpty()) {
        return *m_etag;
    }
    const QString time = m_lastModified ? m_lastModified->toIso8601String() : QStringLiteral("-");
    const QString length = m_size ? QString::number(*m_size) : QStringLiteral("-");
    return time + QLatin1Char(':') + length;
}

QString WebDavEntry::toString() const
{
    return QStringLiteral("WebDavEntry(") + m_path + QStringLiteral(", ") + fingerprint() + QStringLiteral(", dir=") +
           (m_isDir ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

void PrintTo(const WebDavEntry& entry, std::ostream* os)
{
    *os << entry.toString().toStdString();
}
