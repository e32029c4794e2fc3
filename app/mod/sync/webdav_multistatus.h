#pragma once

#include "mod/sync/webdav_entry.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>

#include <optional>

// Reads a WebDAV multistatus body. Servers differ in namespace prefixes ("D:", "lp1:", none),
// entity-tag forms and escapes, so the body is searched with a few case-sensitive patterns
// rather than parsed as XML: a reply that is not well-formed still gives what it holds.
class WebDavMultiStatus {
public:
    // The entries of the body's response elements, in body order; an element without an href
    // is skipped.
    static QList<WebDavEntry> parse(const QString& text, const QString& baseUrl);

    // An element's href as a path relative to the base address, percent-encoded; "" for the base
    // folder. Absolute addresses, server-absolute paths and relative references of one file all
    // give the same path.
    static QString pathFromHref(const QString& href, const QString& baseUrl);

    // An HTTP date (RFC 1123, RFC 850 or asctime, in GMT) as UTC, else an ISO-8601 time, else none.
    static std::optional<DateTime> parseDate(const QString& text);

    // The text with every character outside the URI path set written as %XX of its UTF-8 bytes
    // ("/" stays, "%" itself is escaped).
    static QString encodePath(const QString& decoded);
};
