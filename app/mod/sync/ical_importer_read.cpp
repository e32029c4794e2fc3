// The reading half of IcalImporter: lines, events, texts, dates and the stable uid. It needs
// nothing but QtCore and DateTime, so the fuzz target builds it on its own.
#include "mod/sync/ical_importer.h"

#include <QDate>
#include <QTime>

#include <vector>

namespace {

bool icalIsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

int digits(QStringView s, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        value = value * 10 + (s[i].unicode() - u'0');
    }
    return value;
}

// The properties an event is built from, each with its first value and head.
struct EventFields {
    enum Name { uid, summary, description, location, dtstart, dtend, count };
    QStringView value[count];
    QStringView head[count];
    bool seen[count] = {};

    void clear() { *this = EventFields(); }
};

constexpr QStringView kBeginEvent = u"BEGIN:VEVENT";
constexpr QStringView kEndEvent = u"END:VEVENT";
constexpr QStringView kIcalBegin = u"BEGIN:";
constexpr QStringView kIcalEnd = u"END:";

bool isAscii(QStringView s)
{
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    for (; p != end; ++p) {
        if (*p >= 0x80) {
            return false;
        }
    }
    return true;
}

// Whether the line in upper case starts with `prefix` (ASCII upper case). Case mapping goes
// character by character, so the start of the upper-cased line is the upper-cased start; an
// ASCII start is compared as it stands.
bool upperStartsWith(QStringView line, QStringView prefix)
{
    const QStringView start = line.left(prefix.size());
    if (isAscii(start)) {
        return start.size() == prefix.size() && start.compare(prefix, Qt::CaseInsensitive) == 0;
    }
    return start.toString().toUpper().startsWith(prefix);
}

int fieldOf(QStringView name)
{
    static constexpr QStringView names[EventFields::count] = {u"UID", u"SUMMARY", u"DESCRIPTION",
                                                               u"LOCATION", u"DTSTART", u"DTEND"};
    // Upper-casing never shortens a text, and no name here is longer than 11 characters.
    if (name.size() > 16) {
        return -1;
    }
    const bool ascii = isAscii(name);
    const QString upper = ascii ? QString() : name.toString().toUpper();
    for (int i = 0; i < EventFields::count; ++i) {
        const QStringView wanted = names[i];
        if (ascii ? name.size() == wanted.size() && name.compare(wanted, Qt::CaseInsensitive) == 0
                  : upper == wanted) {
            return i;
        }
    }
    return -1;
}

// Where a content line's head ends: its first colon outside double quotes, since a quoted
// parameter value may hold colons (TZID="(UTC+08:00) Beijing, Chongqing"). A line whose quotes
// never close is split at its first colon.
qsizetype icalHeadEnd(QStringView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u':' && !quoted) {
            return i;
        }
    }
    return quoted ? line.indexOf(u':') : -1;
}

// The parameters of a head, split at the semicolons outside double quotes.
template <typename Take>
void forEachIcalParameter(QStringView head, Take take)
{
    bool quoted = false;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        const char16_t c = i < head.size() ? head[i].unicode() : u';';
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u';' && (!quoted || i == head.size())) {
            if (start >= 0) {
                take(head.mid(start, i - start));
            }
            start = i + 1;
        }
    }
}

// The VALUE parameter of a head, or empty.
QStringView valueParameter(QStringView head)
{
    QStringView value;
    bool found = false;
    forEachIcalParameter(head, [&](QStringView param) {
        if (found) {
            return;
        }
        const qsizetype equals = param.indexOf(u'=');
        if (equals >= 0 && param.left(equals).trimmed().compare(u"VALUE", Qt::CaseInsensitive) == 0) {
            value = param.mid(equals + 1);
            found = true;
        }
    });
    return value;
}

std::optional<IcalEvent> buildEvent(const EventFields& f)
{
    using N = EventFields;
    IcalEvent event;
    event.summary = IcalImporter::unescape(f.value[N::summary]).trimmed();
    event.uid = f.value[N::uid].trimmed().toString();
    event.start = IcalImporter::readDate(f.value[N::dtstart], f.head[N::dtstart]);
    event.end = IcalImporter::readDate(f.value[N::dtend], f.head[N::dtend], &event.endIsDateOnly);
    if (!event.end) {
        event.endIsDateOnly = false;
    }
    if (event.summary.isEmpty() && !event.start && !event.end) {
        return std::nullopt;
    }
    event.description = IcalImporter::unescape(f.value[N::description]).trimmed();
    event.location = IcalImporter::unescape(f.value[N::location]).trimmed();
    return event;
}

}  // namespace

namespace {

// Calls `take(line)` for every line after unfolding, in order. A line without continuations is
// a view into `text`; a folded one is built in `folded`, which the caller may keep (the view
// stays valid while the string lives).
template <typename Take>
void forEachLine(QStringView text, Take take)
{
    const qsizetype n = text.size();
    QStringView pending;
    QString folded;
    bool isFolded = false;
    bool hasPending = false;
    auto flush = [&] {
        if (!hasPending) {
            return;
        }
        if (isFolded) {
            take(QStringView(), &folded);
        } else {
            take(pending, nullptr);
        }
        hasPending = false;
        isFolded = false;
    };
    const char16_t* const units = text.utf16();
    qsizetype begin = 0;
    while (begin < n) {
        qsizetype end = begin;
        while (end < n && units[end] != u'\r' && units[end] != u'\n') {
            ++end;
        }
        if (end > begin) {
            const QStringView line(units + begin, end - begin);
            const char16_t first = units[begin];
            if ((first == u' ' || first == u'\t') && hasPending) {
                if (!isFolded) {
                    folded = pending.toString();
                    isFolded = true;
                }
                folded.append(line.mid(1));
            } else {
                flush();
                pending = line;
                hasPending = true;
            }
        }
        if (end >= n) {
            break;
        }
        // CR LF is one line end; a lone CR or LF is one too.
        begin = end + (units[end] == u'\r' && end + 1 < n && units[end + 1] == u'\n' ? 2 : 1);
    }
    flush();
}

}  // namespace

QStringList IcalImporter::unfold(QStringView text)
{
    QStringList lines;
    forEachLine(text, [&lines](QStringView line, QString* folded) {
        lines.append(folded ? std::move(*folded) : line.toString());
    });
    return lines;
}

QString IcalImporter::unescape(QStringView text)
{
    const qsizetype n = text.size();
    const char16_t* const in = text.utf16();
    QString out(n, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* o = begin;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c != u'\\' || i + 1 >= n) {
            *o++ = c;
            continue;
        }
        const char16_t next = in[i + 1];
        if (next == u'n' || next == u'N') {
            *o++ = u'\n';
        } else if (next == u',' || next == u';' || next == u'\\') {
            *o++ = next;
        } else {
            // Not an escape this reader knows: the backslash stays and the next character is
            // read on its own.
            *o++ = c;
            continue;
        }
        ++i;
    }
    out.truncate(o - begin);
    return out;
}

std::optional<DateTime> IcalImporter::readDate(QStringView value, QStringView head, bool* dateOnly)
{
    if (dateOnly) {
        *dateOnly = false;
    }
    const QStringView v = value.trimmed();
    if (v.isEmpty()) {
        return std::nullopt;
    }
    const bool asDate = valueParameter(head).toString().toUpper() == QStringView(u"DATE") || !v.contains(u'T');

    // YYYYMMDD [T HHMM [SS]] [Z]
    const qsizetype n = v.size();
    qsizetype i = 0;
    auto digitRun = [&](qsizetype count) {
        if (i + count > n) {
            return false;
        }
        for (qsizetype k = i; k < i + count; ++k) {
            if (!icalIsAsciiDigit(v[k])) {
                return false;
            }
        }
        i += count;
        return true;
    };
    if (!digitRun(8)) {
        return std::nullopt;
    }
    const QDate date(digits(v, 0, 4), digits(v, 4, 2), digits(v, 6, 2));
    bool hasTime = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (i < n && v[i] == u'T') {
        ++i;
        if (!digitRun(4)) {
            return std::nullopt;
        }
        hasTime = true;
        hour = digits(v, 9, 2);
        minute = digits(v, 11, 2);
        if (i + 2 <= n && icalIsAsciiDigit(v[i])) {
            if (!digitRun(2)) {
                return std::nullopt;
            }
            second = digits(v, 13, 2);
        }
    }
    bool utc = false;
    if (i < n && v[i] == u'Z') {
        utc = true;
        ++i;
    }
    if (i != n || !date.isValid()) {
        return std::nullopt;
    }
    if (!asDate && hasTime) {
        const QTime time(hour, minute, second);
        if (!time.isValid()) {
            return std::nullopt;
        }
        if (utc) {
            return DateTime::fromDateAndTime(date, time, true).toLocal();
        }
        return DateTime::fromDateAndTime(date, time);
    }
    if (dateOnly) {
        *dateOnly = true;
    }
    return DateTime::fromDateAndTime(date, QTime(23, 59));
}

QList<IcalEvent> IcalImporter::parseIcal(QStringView text)
{
    QList<IcalEvent> events;
    EventFields fields;
    // The folded lines the fields of the event being read point into.
    std::vector<QString> kept;
    bool inEvent = false;
    // How deep the line lies inside components nested in the event (an alarm, say): their lines
    // are theirs, not the event's.
    int nested = 0;
    const auto readProperty = [&fields](QStringView line) {
        const qsizetype colon = icalHeadEnd(line);
        if (colon < 1) {
            return;
        }
        const QStringView head = line.left(colon);
        const qsizetype semicolon = head.indexOf(u';');
        const int field = fieldOf((semicolon < 0 ? head : head.left(semicolon)).trimmed());
        if (field < 0 || fields.seen[field]) {
            return;
        }
        fields.seen[field] = true;
        fields.value[field] = line.mid(colon + 1);
        fields.head[field] = head;
    };
    forEachLine(text, [&](QStringView line, QString* folded) {
        QStringView view = line;
        if (folded) {
            kept.push_back(std::move(*folded));
            view = kept.back();
        }
        if (upperStartsWith(view, kBeginEvent)) {
            fields.clear();
            kept.clear();
            inEvent = true;
            nested = 0;
            return;
        }
        if (upperStartsWith(view, kEndEvent)) {
            if (inEvent) {
                if (std::optional<IcalEvent> event = buildEvent(fields)) {
                    events.append(std::move(*event));
                }
            }
            fields.clear();
            kept.clear();
            inEvent = false;
            nested = 0;
            return;
        }
        if (inEvent) {
            if (upperStartsWith(view, kIcalBegin)) {
                ++nested;
            } else if (nested > 0) {
                if (upperStartsWith(view, kIcalEnd)) {
                    --nested;
                }
            } else {
                readProperty(view);
                return;
            }
        }
        if (folded) {
            kept.pop_back();
        }
    });
    return events;
}

quint32 IcalImporter::hash30(QStringView key)
{
    quint32 h = 0;
    for (const QChar c : key) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

QString IcalImporter::localUidFor(const IcalEvent& event)
{
    QString key;
    if (!event.uid.isEmpty()) {
        key = event.uid;
    } else {
        key = event.summary + u'|' + (event.start ? event.start->toIso8601String() : QString()) + u'|' +
              (event.end ? event.end->toIso8601String() : QString());
    }
    return QStringLiteral("ical-") + QString::number(hash30(key), 16);
}
