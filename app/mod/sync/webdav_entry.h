#pragma once

#include "utils/date_time.h"

#include <QString>

#include <cstdint>
#include <optional>

// One response element of a multistatus reply: a remote file or folder as PROPFIND lists it.
class WebDavEntry {
public:
    WebDavEntry(QString path, std::optional<QString> etag, std::optional<DateTime> lastModified,
                std::optional<std::int64_t> size, bool isDir);

    // Relative to the client's base address, percent-encoded; "" for the base folder itself.
    const QString& path() const { return m_path; }
    // The entity tag without its double quotes.
    const std::optional<QString>& etag() const { return m_etag; }
    // The server tells this version apart from every other: a strong entity tag. Nothing else
    // names one content for good: a weak tag promises no bytes, and a modification time (whole
    // seconds) with a size can stand for two contents long after their second has passed, since
    // a server may date a file by the moment its upload began (rclone does), and a restored file
    // may keep its old time.
    bool hasFirmTag() const;
    // A weak entity tag ("W/…"): Apache gives one for a second after each write, and it cannot
    // be a condition on a write.
    bool hasWeakTag() const;
    // The version as the weak comparison sees it: the entity tag without "W/", else the
    // fingerprint. A weak tag that turned firm names the same version.
    QString version() const;
    const std::optional<DateTime>& lastModified() const { return m_lastModified; }
    const std::optional<std::int64_t>& size() const { return m_size; }
    bool isDir() const { return m_isDir; }

    // What tells two versions of the file apart: the entity tag when there is one, else the
    // modification time and the size ("-" for either when the server did not give it). Only
    // ever compared for equality.
    QString fingerprint() const;
    // For logs: WebDavEntry(path, fingerprint, dir=true|false).
    QString toString() const;

    bool operator==(const WebDavEntry&) const = default;

private:
    QString m_path;
    std::optional<QString> m_etag;
    std::optional<DateTime> m_lastModified;
    std::optional<std::int64_t> m_size;
    bool m_isDir = false;
};

void PrintTo(const WebDavEntry& entry, std::ostream* os);
