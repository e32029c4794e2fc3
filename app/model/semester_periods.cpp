// The dated calendar periods of a semester: weekly classes placed by the day tables, less
// holidays and moved for exchanged days; classes of explicit week lists; exams.
#include "model/class_half_rule.h"
#include "model/semester.h"
#include "model/semester_days.h"

#include <QHash>

#include <QDateTime>

#include <utility>

namespace {

const QString kExamUid = QStringLiteral("1919810");
const QString kUnknown = QStringLiteral("未知");

// Turns a class date and a clock offset into the local date-time, composing the date with the
// wall-clock time so that a class starts at its clock time also on a day when the zone changes
// its clocks (midnight plus 8 hours is 09:00 on such a day).
//
// Asking the zone for every class would dominate the build, so the zone's offset is looked up
// once per calendar day (at its midnight and the next one): on a day whose two offsets agree the
// wall-clock time converts by arithmetic, and only a day on which the clocks change asks the zone
// for the exact time.
class ClassClock {
public:
    explicit ClassClock(const Semester::ClockTable& table) : m_table(table) {}

    // The first or last clock time of a period's slot; none for an empty slot or a number
    // outside the table.
    std::optional<std::int64_t> offset(int period, bool last) const
    {
        if (period < 0 || period >= m_table.size() || m_table[period].isEmpty()) {
            return std::nullopt;
        }
        return (last ? m_table[period].last() : m_table[period].first()).count();
    }

    // The calendar day on which a class of the given date starts (an offset may pass midnight).
    static QDate startDate(const QDate& date, std::optional<std::int64_t> minutes)
    {
        return minutes ? date.addDays(floorDiv(*minutes, kDayMinutes)) : date;
    }

    DateTime at(const QDate& date, std::optional<std::int64_t> minutes)
    {
        const std::int64_t m = minutes.value_or(0);
        const std::int64_t carry = floorDiv(m, kDayMinutes);
        const std::int64_t inDay = m - carry * kDayMinutes;
        const QDate day = date.addDays(carry);
        const qint64 jd = day.toJulianDay();
        const int offsetHere = utcOffsetAtMidnight(jd);
        if (offsetHere == utcOffsetAtMidnight(jd + 1)) {
            const std::int64_t seconds = (jd - kEpochJulianDay) * 86400 + inDay * 60 - offsetHere;
            return DateTime::fromMicrosecondsSinceEpoch(seconds * 1000000);
        }
        return DateTime::fromDateAndTime(day, QTime(static_cast<int>(inDay / 60), static_cast<int>(inDay % 60)));
    }

private:
    static constexpr std::int64_t kDayMinutes = 24 * 60;
    static constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

    static std::int64_t floorDiv(std::int64_t a, std::int64_t b)
    {
        std::int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) {
            --q;
        }
        return q;
    }

    int utcOffsetAtMidnight(qint64 jd)
    {
        const auto it = m_offsets.constFind(jd);
        if (it != m_offsets.constEnd()) {
            return *it;
        }
        const int offset = QDateTime(QDate::fromJulianDay(jd), QTime(0, 0), Qt::LocalTime).offsetFromUtc();
        m_offsets.insert(jd, offset);
        return offset;
    }

    const Semester::ClockTable& m_table;
    QHash<qint64, int> m_offsets;
};

// The fields every occurrence of one session shares.
struct SessionTemplate {
    explicit SessionTemplate(const Session& s)
        : uid(s.id.value_or(QStringLiteral("null")) + QString::number(s.day) + QString::number(s.time.value(0))),
          description(QStringLiteral("教师: ") + s.teacher),
          location(s.location.value_or(kUnknown))
    {
    }

    QString uid;
    QString description;
    QString location;
};

Period classPeriod(const Session& s, const SessionTemplate& t, QString uid, DateTime start, DateTime end)
{
    Period p;
    p.uid = std::move(uid);
    p.sourceUid = s.id;
    p.type = PeriodType::classes;
    p.description = t.description;
    p.startTime = start;
    p.endTime = end;
    p.location = t.location;
    p.summary = s.name;
    return p;
}

}  // namespace

std::shared_ptr<const QList<Period>> Semester::periods() const
{
    if (!m_periods) {
        m_periods = std::make_shared<const QList<Period>>(buildPeriods());
    }
    return m_periods;
}

QList<Period> Semester::buildPeriods() const
{
    // One allocation for the whole list: the occurrences are known before any is built.
    qsizetype expected = exams.size();
    for (const SessionPtr& sp : sessions) {
        if (sp->customRepeat) {
            expected += sp->customRepeatWeeks.size();
            continue;
        }
        for (int half = 0; half < 2; ++half) {
            if (!(half == 0 ? sp->firstHalf : sp->secondHalf)) {
                continue;
            }
            for (int parity = 0; parity < 2; ++parity) {
                const QList<QDate>* dates = daySlot(dayOfWeekToDays, half, parity, sp->day);
                if (dates && (parity == 0 ? sp->oddWeek : sp->evenWeek)) {
                    expected += dates->size();
                }
            }
        }
    }
    QList<Period> out;
    out.reserve(expected);
    ClassClock clock(sessionToTime);

    // Weekly classes.
    for (const SessionPtr& sp : sessions) {
        const Session& s = *sp;
        if (s.customRepeat || s.time.isEmpty()) {
            continue;
        }
        const SessionTemplate tmpl(s);
        const auto startOffset = clock.offset(s.time.first(), false);
        const auto endOffset = clock.offset(s.time.last(), true);

        auto placeHalf = [&](int half) {
            for (int parity = 0; parity < 2; ++parity) {
                if (!(parity == 0 ? s.oddWeek : s.evenWeek)) {
                    continue;
                }
                // A weekday outside the week has no dates; it is skipped.
                const QList<QDate>* dates = daySlot(dayOfWeekToDays, half, parity, s.day);
                if (!dates) {
                    continue;
                }
                for (const QDate& date : *dates) {
                    const QDate startDay = ClassClock::startDate(date, startOffset);
                    if (holidays.contains(startDay)) {
                        continue;
                    }
                    QDate held = date;
                    const auto exchanged = exchanges.constFind(startDay);
                    if (exchanged != exchanges.constEnd()) {
                        // The classes of this day are held on the exchanged day, at the same
                        // clock times: move by calendar days, not by 24-hour steps.
                        held = date.addDays(startDay.daysTo(*exchanged));
                    }
                    out.append(classPeriod(s, tmpl, tmpl.uid, clock.at(held, startOffset), clock.at(held, endOffset)));
                }
            }
        };
        if (s.firstHalf) {
            placeHalf(0);
        }
        if (s.secondHalf) {
            placeHalf(1);
        }
    }

    // Classes of an explicit week list: neither dropped for holidays nor moved.
    const QList<QDate>* lastSundays = daySlot(dayOfWeekToDays, 1, 1, 7);
    for (const SessionPtr& sp : sessions) {
        const Session& s = *sp;
        if (!s.customRepeat || s.time.isEmpty()) {
            continue;
        }
        const SessionTemplate tmpl(s);
        const auto startOffset = clock.offset(s.time.first(), false);
        const auto endOffset = clock.offset(s.time.last(), true);
        std::optional<int> baseHalf;
        if (s.firstHalf != s.secondHalf && ClassHalfRule::looksHalfRelative(s.customRepeatWeeks)) {
            baseHalf = s.firstHalf ? 0 : 1;
        }
        for (int w : s.customRepeatWeeks) {
            // Week numbers start at 1; a day outside the week has no date.
            if (w < 1 || s.day < 0 || s.day > 7) {
                continue;
            }
            QDate date;
            if (w <= 16) {
                const int half = baseHalf.value_or((w - 1) / 8);
                const int parity = w % 2 == 1 ? 0 : 1;
                const int index = ((w - 1) % 8) / 2;
                const QList<QDate>* dates = daySlot(dayOfWeekToDays, half, parity, s.day);
                // A half-term with fewer weeks than the number asks for has no such date.
                if (!dates || index >= dates->size()) {
                    continue;
                }
                date = dates->at(index);
            } else {
                // After the second half-term: counted in calendar days from its last Sunday.
                if (!lastSundays || lastSundays->isEmpty()) {
                    continue;
                }
                date = lastSundays->last().addDays((static_cast<qint64>(w) - 17) * 7 + s.day);
            }
            // A week number from damaged data may point past any calendar the program shows.
            if (!date.isValid() || date.year() > 9999) {
                continue;
            }
            out.append(classPeriod(s, tmpl, tmpl.uid + QString::number(w), clock.at(date, startOffset),
                                   clock.at(date, endOffset)));
        }
    }

    // Exams, at their own times.
    for (const ExamPtr& ep : exams) {
        const Exam& e = *ep;
        if (e.time.size() < 2) {
            continue;  // never held by a semester
        }
        Period p;
        p.uid = kExamUid;
        p.sourceUid = e.id;
        p.type = PeriodType::test;
        p.description = e.name + QStringLiteral(" - ")
            + (e.type == ExamType::finalExam ? QStringLiteral("期末考试") : QStringLiteral("期中考试"))
            + QStringLiteral("\n座位号：") + e.seat.value_or(kUnknown);
        p.startTime = e.time.at(0);
        p.endTime = e.time.at(1);
        p.location = e.location.value_or(kUnknown);
        p.summary = e.name;
        out.append(p);
    }
    return out;
}
