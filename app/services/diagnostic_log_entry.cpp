/*
 * Reads a log line of the form "time | key=value | key=value" back into an entry with typed
 * accessors. tryParse first finds where the key markers stand, then cuts the values between them,
 * so a value may itself contain " | ". Each value is trimmed and sanitised before it is stored.
 * The accessors look keys up in the stored fields and supply a default or none when a key is
 * absent.
 */
#include "services/diagnostic_log_entry.h"

#include "utils/diagnostic_sanitizer.h"
#include "utils/json_utils.h"

#include <algorithm>
#include <climits>

namespace {

const QString kDash = QStringLiteral("-");
constexpr QStringView kBar = u" | ";

// Plain ASCII on purpose of the key format: QChar::isLetter would also accept Chinese characters,
// and text inside a value could then pass for a key.
bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c.unicode() >= u'0' && c.unicode() <= u'9');
}

// A key marker at `p` (a letter, letters or digits, "="): the position after the "=", or -1.
qsizetype markerEnd(QStringView s, qsizetype p)
{
    if (p >= s.size() || !isAsciiLetter(s[p]))
        return -1;
    qsizetype i = p + 1;
    while (i < s.size() && isAsciiAlnum(s[i]))
        ++i;
    return (i < s.size() && s[i] == u'=') ? i + 1 : -1;
}

// The entire text must be a number: "12ms" and "-" give none, and so does a null pointer for a
// missing key.
std::optional<std::int64_t> wholeNumber(const QString* v)
{
    if (!v)
        return std::nullopt;
    bool ok = false;
    const qlonglong n = v->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

// Keys and values that nearly every line repeats share one string instead of a copy per line.
QString interned(QStringView text)
{
    static const QString common[] = {
        QStringLiteral("level"), QStringLiteral("refreshId"), QStringLiteral("relatedRefreshId"),
        QStringLiteral("source"), QStringLiteral("module"), QStringLiteral("operation"), QStringLiteral("url"),
        QStringLiteral("status"), QStringLiteral("contentType"), QStringLiteral("location"),
        QStringLiteral("durationMs"), QStringLiteral("relogged"), QStringLiteral("retried"),
        QStringLiteral("cacheUsed"), QStringLiteral("exceptionType"), QStringLiteral("exception"),
        QStringLiteral("message"), QStringLiteral("stack"), QStringLiteral("-"), QStringLiteral("info"),
        QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("foreground"), QStringLiteral("background"),
        QStringLiteral("refresh"), QStringLiteral("200")};
    // 16 is the length of "relatedRefreshId", the longest entry in the table; longer text cannot
    // match and skips the comparison.
    if (text.size() <= 16) {
        for (const QString& c : common)
            if (c == text)
                return c;
    }
    return text.toString();
}

}  // namespace

std::optional<DiagnosticLogEntry> DiagnosticLogEntry::tryParse(const QString& line)
{
    try {
        const qsizetype first = line.indexOf(kBar);
        // Covers both a line without a bar (-1) and one that starts with it (0), which has no time
        // text.
        if (first <= 0)
            return std::nullopt;
        const auto time = parseIso8601(line.left(first));
        if (!time)
            return std::nullopt;

        // Markers stand at the start of the rest or right after a " | "; a " | " not followed by
        // key= belongs to the value before it.
        const QStringView rest = QStringView(line).mid(first + kBar.size());
        struct Marker {
            qsizetype start;  // where the marker (with its " | ") begins
            qsizetype keyStart;
            qsizetype valueStart;
        };
        std::vector<Marker> markers;
        if (const qsizetype end = markerEnd(rest, 0); end > 0)
            markers.push_back({0, 0, end});
        // Without a marker at the start, the search begins at 0 and any text before the first
        // marker is dropped.
        qsizetype from = markers.empty() ? 0 : markers.back().valueStart;
        while (true) {
            const qsizetype bar = rest.indexOf(kBar, from);
            if (bar < 0)
                break;
            const qsizetype keyStart = bar + kBar.size();
            if (const qsizetype end = markerEnd(rest, keyStart); end > 0) {
                markers.push_back({bar, keyStart, end});
                // Continues at the value's first character, so an empty value works: in "a= | b=1"
                // the next bar begins right there.
                from = end;
            } else {
                // Moves one character, not three, since two bars can share a blank: in "a= | |
                // b=1" the second " | " starts at the last blank of the first. In "refreshId=a | b
                // | operation=x" the bar before "b" is passed over and the value becomes "a | b".
                from = bar + 1;
            }
        }
        if (markers.empty())
            return std::nullopt;

        Fields fields;
        fields.reserve(markers.size());
        bool hasRefreshId = false;
        bool hasOperation = false;
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const Marker& m = markers[k];
            // A value runs to the bar of the next marker, or to the end of the line for the last
            // one.
            const qsizetype valueEnd = k + 1 < markers.size() ? markers[k + 1].start : rest.size();
            QString key = interned(rest.mid(m.keyStart, m.valueStart - 1 - m.keyStart));
            QString value = sanitizeDiagnosticText(interned(rest.mid(m.valueStart, valueEnd - m.valueStart).trimmed()));
            hasRefreshId = hasRefreshId || key == QLatin1StringView("refreshId");
            hasOperation = hasOperation || key == QLatin1StringView("operation");
            // On a repeated key the last value wins but keeps the position of the first.
            auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
            if (it != fields.end())
                it->second = std::move(value);
            else
                fields.emplace_back(std::move(key), std::move(value));
        }
        // Only the presence of both keys is checked; "refreshId=" with an empty value passes.
        if (!hasRefreshId || !hasOperation)
            return std::nullopt;
        return DiagnosticLogEntry(time->toUtc(), std::move(fields));
    } catch (...) {
        return std::nullopt;
    }
}

// The pointer refers into this entry's fields and is valid only as long as the entry is.
const QString* DiagnosticLogEntry::value(QStringView key) const
{
    for (const auto& f : m_fields)
        if (f.first == key)
            return &f.second;
    return nullptr;
}

// The fallback stands in for a missing key only; a key with an empty value returns the empty text.
QString DiagnosticLogEntry::valueOr(QStringView key, const QString& fallback) const
{
    const QString* v = value(key);
    return v ? *v : fallback;
}

QString DiagnosticLogEntry::level() const
{
    return valueOr(u"level", QStringLiteral("info"));
}

QString DiagnosticLogEntry::source() const
{
    return valueOr(u"source", QStringLiteral("foreground"));
}

// The default shows up only for entries built through the constructor, as tryParse refuses a line
// without this key; the same holds for refreshId.
QString DiagnosticLogEntry::operation() const
{
    return valueOr(u"operation", QStringLiteral("unknown"));
}

QString DiagnosticLogEntry::module() const
{
    return valueOr(u"module", QStringLiteral("未知模块"));
}

QString DiagnosticLogEntry::refreshId() const
{
    return valueOr(u"refreshId", kDash);
}

QString DiagnosticLogEntry::message() const
{
    return valueOr(u"message", QString());
}

std::optional<QString> DiagnosticLogEntry::relatedRefreshId() const
{
    const QString* v = value(u"relatedRefreshId");
    if (!v || v->isEmpty() || *v == kDash)
        return std::nullopt;
    return *v;
}

std::optional<std::int64_t> DiagnosticLogEntry::durationMs() const
{
    return wholeNumber(value(u"durationMs"));
}

// The range check comes before the cast: 3000000000 fits 64 bits but not an int, and gives none
// instead of a changed number.
std::optional<int> DiagnosticLogEntry::statusCode() const
{
    const auto n = wholeNumber(value(u"status"));
    if (!n || *n < INT_MIN || *n > INT_MAX)
        return std::nullopt;
    return static_cast<int>(*n);
}

// A written "-" and a missing key read the same here, as in the three accessors below.
QString DiagnosticLogEntry::url() const
{
    return valueOr(u"url", kDash);
}

QString DiagnosticLogEntry::exceptionType() const
{
    return valueOr(u"exceptionType", kDash);
}

QString DiagnosticLogEntry::exception() const
{
    return valueOr(u"exception", kDash);
}

QString DiagnosticLogEntry::stack() const
{
    return valueOr(u"stack", kDash);
}

// "True", "1" and a missing key all count as false, as they do for the two flags below.
bool DiagnosticLogEntry::relogged() const
{
    const QString* v = value(u"relogged");
    return v && *v == QLatin1StringView("true");
}

bool DiagnosticLogEntry::retried() const
{
    const QString* v = value(u"retried");
    return v && *v == QLatin1StringView("true");
}

bool DiagnosticLogEntry::cacheUsed() const
{
    const QString* v = value(u"cacheUsed");
    return v && *v == QLatin1StringView("true");
}
