// The reading half of IcalImporter: lines, events, texts, dates and the stable uid. It needs
// nothing but QtCore and DateTime, so the fuzz target builds it on its own.
#include "mod/sync/ical_importer.h"

#include <QDate>
#include <QTime>

namespace {

bool isAsciiDigit(QChar c)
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

// Upper case as the whole line would have it: case mapping goes character by character, so the
// first characters of the upper-cased line are those of its upper-cased start.
bool upperStartsWith(QStringView line, QStringView prefix)
{
    return line.left(prefix.size()).toString().toUpper().startsWith(prefix);
}

int fieldOf(QStringView name)
{
    static const char16_t* const names[EventFields::count] = {u"UID", u"SUMMARY", u"DESCRIPTION",
                                                               u"LOCATION", u"DTSTART", u"DTEND"};
    if (name.size() > 16) {
        return -1;
    }
    const QString upper = name.toString().toUpper();
    for (int i = 0; i < EventFields::count; ++i) {
        if (upper == QStringView(names[i])) {
            return i;
        }
    }
    return -1;
}

// The VALUE parameter of a head, or empty.
QStringView valueParameter(QStringView head)
{
    const qsizetype semicolon = head.indexOf(u';');
    if (semicolon < 0) {
        return {};
    }
    for (QStringView param : head.mid(semicolon + 1).tokenize(u';')) {
        const qsizetype equals = param.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        if (param.left(equals).trimmed().compare(u"VALUE", Qt::CaseInsensitive) == 0) {
            return param.mid(equals + 1);
        }
    }
    return {};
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

QStringList IcalImporter::unfold(QStringView text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype begin = 0;
    while (begin <= n) {
        qsizetype end = begin;
        while (end < n && text[end] != u'\r' && text[end] != u'\n') {
            ++end;
        }
        const QStringView line = text.mid(begin, end - begin);
        if (!line.isEmpty()) {
            const QChar first = line.front();
            if ((first == u' ' || first == u'\t') && !lines.isEmpty()) {
                lines.back().append(line.mid(1));
            } else {
                lines.append(line.toString());
            }
        }
        if (end >= n) {
            break;
        }
        // CR LF is one line end; a lone CR or LF is one too.
        begin = end + (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n' ? 2 : 1);
    }
    return lines;
}

QString IcalImporter::unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const QChar next = text[i + 1];
        if (next == u'n' || next == u'N') {
            out.append(u'\n');
        } else if (next == u',' || next == u';' || next == u'\\') {
            out.append(next);
        } else {
            // Not an escape this reader knows: the backslash stays and the next character is
            // read on its own.
            out.append(c);
            continue;
        }
        ++i;
    }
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
            if (!isAsciiDigit(v[k])) {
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
        if (i + 2 <= n && isAsciiDigit(v[i])) {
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
    const QStringList lines = unfold(text);
    EventFields fields;
    bool inEvent = false;
    for (const QString& line : lines) {
        const QStringView view(line);
        if (upperStartsWith(view, u"BEGIN:VEVENT")) {
            fields.clear();
            inEvent = true;
            continue;
        }
        if (upperStartsWith(view, u"END:VEVENT")) {
            if (inEvent) {
                if (std::optional<IcalEvent> event = buildEvent(fields)) {
                    events.append(std::move(*event));
                }
            }
            fields.clear();
            inEvent = false;
            continue;
        }
        if (!inEvent) {
            continue;
        }
        const qsizetype colon = view.indexOf(u':');
        if (colon < 1) {
            continue;
        }
        const QStringView head = view.left(colon);
        const qsizetype semicolon = head.indexOf(u';');
        const int field = fieldOf((semicolon < 0 ? head : head.left(semicolon)).trimmed());
        if (field < 0 || fields.seen[field]) {
            continue;
        }
        fields.seen[field] = true;
        fields.value[field] = view.mid(colon + 1);
        fields.head[field] = head;
    }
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
