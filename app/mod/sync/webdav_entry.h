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
    // The server tells this version apart from every other: a strong entity tag.
    bool hasFirmTag() const;
    // A weak entity tag ("W/…"): Apache gives one for a second after each write, and it cannot
    // be a condition on a write.
    bool hasWeakTag() const;
    // The version as the weak comparison sees it: the entity tag without "W/", else the
    // fingerprint. A weak tag that turned firm names the same version.
    QString version() const;
    // Whether the version names one content for good, as seen in a reply the server gave at
    // `servedAt` (its Date). A firm tag always does. A weak tag or a modification time (whole
    // seconds) does only once the server's clock has left the second the file was written in:
    // another write of the same length within that second could look the same.
    bool isSettled(const std::optional<DateTime>& servedAt) const;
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
