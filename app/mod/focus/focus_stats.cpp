/*
 * Computes totals, splits and rates from a list of focus sessions, without changing the list. The
 * sums and counts pass through isReal(), so sessions without work time affect none of them. The
 * period helpers convert to local time and return calendar midnights, fit to serve as the bounds
 * of the totals. The splits by label, course and tag share one scheme: filter by start time,
 * collect rows by key in a Split, then sort them by total.
 */
#include "mod/focus/focus_stats.h"

#include <algorithm>

namespace FocusStats {

namespace {

DateTime midnightOf(QDate date)
{
    // A zone that skips midnight starts the day at its first existing instant.
    return DateTime::fromQDateTime(date.startOfDay());
}

}  // namespace

DateTime dayOf(const DateTime& t)
{
    // The date is read after the conversion to local time, so a UTC time late in the evening can
    // belong to the next day in a zone east of it.
    return midnightOf(t.toLocal().date());
}

DateTime nextDayOf(const DateTime& t)
{
    return midnightOf(t.toLocal().date().addDays(1));
}

DateTime startOfWeek(const DateTime& t)
{
    const QDate date = t.toLocal().date();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 2 days, a Sunday
    // 6, and a Monday stays.
    return midnightOf(date.addDays(1 - date.dayOfWeek()));
}

DateTime startOfMonth(const DateTime& t)
{
    const QDate date = t.toLocal().date();
    return midnightOf(QDate(date.year(), date.month(), 1));
}

bool isReal(const FocusSession& s)
{
    return s.focusedTime > std::chrono::microseconds(0);
}

std::chrono::microseconds total(const QList<FocusSession>& list)
{
    std::chrono::microseconds sum{0};
    for (const FocusSession& s : list) {
        if (isReal(s)) {
            sum += s.focusedTime;
        }
    }
    return sum;
}

std::chrono::microseconds totalBetween(const QList<FocusSession>& list, const DateTime& from, const DateTime& until)
{
    std::chrono::microseconds sum{0};
    for (const FocusSession& s : list) {
        // Excluding the end lets adjoining periods share a bound without counting a session twice.
        if (isReal(s) && !s.startedAt.isBefore(from) && s.startedAt.isBefore(until)) {
            sum += s.focusedTime;
        }
    }
    return sum;
}

QList<FocusDayTotal> daily(const QList<FocusSession>& list, const DateTime& first)
{
    // Day boundaries by the calendar: a day of 23 or 25 hours still ends at the next midnight.
    const QDate firstDate = first.toLocal().date();
    // Eight midnights enclose seven days; the last one only closes the seventh day and gets no
    // row.
    std::int64_t bounds[8];
    QList<FocusDayTotal> days;
    for (int i = 0; i < 8; ++i) {
        const DateTime midnight = midnightOf(firstDate.addDays(i));
        bounds[i] = midnight.microsecondsSinceEpoch();
        if (i < 7) {
            days.append(FocusDayTotal{midnight, std::chrono::microseconds(0)});
        }
    }
    for (const FocusSession& s : list) {
        if (!isReal(s)) {
            continue;
        }
        const std::int64_t t = s.startedAt.microsecondsSinceEpoch();
        if (t < bounds[0] || t >= bounds[7]) {
            continue;
        }
        // upper_bound finds the first midnight after t, so the day is the one before it. A start
        // exactly at bounds[1] finds index 2 and lands in day 1. The range check above keeps the
        // result within 0 to 6.
        const int i = int(std::upper_bound(bounds, bounds + 8, t) - bounds) - 1;
        days[i].total += s.focusedTime;
    }
    return days;
}

void sortByTotal(QList<FocusLabelTotal>& rows)
{
    // A stable sort leaves equal totals in the order their keys first appeared, so the result does
    // not vary between calls on the same list.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FocusLabelTotal& a, const FocusLabelTotal& b) { return a.total > b.total; });
}

namespace {

// Rows keyed in the order their keys first appear.
class Split {
public:
    // Finds the row of a key or appends an empty one, whose count of 0 tells the caller it is new.
    // Use the reference before the next call, since appending may move the rows.
    FocusLabelTotal& row(const QString& key)
    {
        auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) {
            return m_rows[*it];
        }
        m_index.insert(key, int(m_rows.size()));
        m_rows.append(FocusLabelTotal{});
        return m_rows.last();
    }
    // Call this last: sorting reorders the rows in place, after which the positions held in
    // m_index no longer match.
    QList<FocusLabelTotal> sorted()
    {
        sortByTotal(m_rows);
        return m_rows;
    }

private:
    // Holds positions in m_rows, not pointers, so the entries stay valid while the list grows.
    QHash<QString, int> m_index;
    QList<FocusLabelTotal> m_rows;
};

bool countsSince(const FocusSession& s, const DateTime& since)
{
    return isReal(s) && !s.startedAt.isBefore(since);
}

QString labelOf(const FocusSession& s)
{
    const QString t = s.label.trimmed();
    // A blank label becomes this default, so unlabelled free sessions share one row with those
    // that carry it as their label.
    return t.isEmpty() ? QStringLiteral("专注") : t;
}

}  // namespace

QList<FocusLabelTotal> byLabel(const QList<FocusSession>& list, const DateTime& since)
{
    Split split;
    for (const FocusSession& s : list) {
        if (!countsSince(s, since)) {
            continue;
        }
        const QString label = labelOf(s);
        // The prefix keeps a free session's label from falling into the row of a task whose uid
        // has the same text.
        FocusLabelTotal& row = split.row(s.taskUid ? *s.taskUid : QStringLiteral("free:") + label);
        row.label = label;
        row.total += s.focusedTime;
        ++row.count;
    }
    return split.sorted();
}

QList<FocusLabelTotal> byCourse(const QList<FocusSession>& list, const DateTime& since,
                                const std::function<QString(const QString&)>& nameOf)
{
    Split split;
    for (const FocusSession& s : list) {
        if (!countsSince(s, since) || !s.courseId || s.courseId->isEmpty()) {
            continue;
        }
        FocusLabelTotal& row = split.row(*s.courseId);
        // The count is still 0 only for a new row, so nameOf runs once per course, not once per
        // session.
        if (row.count == 0) {
            row.label = nameOf ? nameOf(*s.courseId) : *s.courseId;
        }
        row.total += s.focusedTime;
        ++row.count;
    }
    return split.sorted();
}

QList<FocusLabelTotal> byTag(const QList<FocusSession>& list, const DateTime& since,
                             const QHash<QString, QStringList>& tagsOfTask)
{
    const QString untagged = QStringLiteral("未打标签");
    Split split;
    auto add = [&split](const QString& tag, const FocusSession& s) {
        FocusLabelTotal& row = split.row(tag);
        row.label = tag;
        row.total += s.focusedTime;
        ++row.count;
    };
    for (const FocusSession& s : list) {
        if (!countsSince(s, since)) {
            continue;
        }
        // A task uid missing from the map yields an empty list, so its sessions count as untagged,
        // like those without a task.
        const QStringList tags = s.taskUid ? tagsOfTask.value(*s.taskUid) : QStringList();
        if (tags.isEmpty()) {
            add(untagged, s);
            continue;
        }
        // A 30-minute session with two different tags adds 30 minutes and one session to both
        // rows.
        for (const QString& tag : tags) {
            const QString t = tag.trimmed();
            add(t.isEmpty() ? untagged : t, s);
        }
    }
    return split.sorted();
}

std::int64_t roundCount(const QList<FocusSession>& list)
{
    std::int64_t n = 0;
    for (const FocusSession& s : list) {
        if (isReal(s)) {
            n += s.rounds;
        }
    }
    return n;
}

int interruptedCount(const QList<FocusSession>& list)
{
    int n = 0;
    for (const FocusSession& s : list) {
        // The end time is not looked at: a session still open counts here as long as its completed
        // flag is unset.
        if (isReal(s) && !s.completed) {
            ++n;
        }
    }
    return n;
}

std::optional<std::chrono::seconds> averageRound(const QList<FocusSession>& list)
{
    const std::int64_t rounds = roundCount(list);
    if (rounds < 1) {
        return std::nullopt;
    }
    // Work from sessions that finished no round is included too: 50 minutes with 2 rounds plus 10
    // minutes with none give 3600 / 2 = 1800 seconds. The check above keeps the divisor at 1 or
    // more.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(total(list));
    return std::chrono::seconds(whole.count() / rounds);
}

std::optional<double> completionRate(const QList<FocusSession>& list)
{
    int real = 0;
    int completed = 0;
    for (const FocusSession& s : list) {
        if (isReal(s)) {
            ++real;
            completed += s.completed ? 1 : 0;
        }
    }
    // No real session means no rate, which callers can tell apart from a rate of 0, where sessions
    // exist but none was completed.
    if (real == 0) {
        return std::nullopt;
    }
    return double(completed) / double(real);
}

}  // namespace FocusStats
