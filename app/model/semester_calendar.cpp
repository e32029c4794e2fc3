// The academic calendar of a semester: applying a calendar configuration and the queries on
// its tables.
#include "model/format_exception.h"
#include "model/json_fields.h"
#include "model/semester.h"
#include "model/semester_days.h"
#include "utils/clock.h"

using namespace jsonfields;

namespace {

std::optional<QDate> dateOf(const Json& value)
{
    const auto dt = asDateTime(value);
    if (!dt) {
        return std::nullopt;
    }
    return dt->date();
}

// Turns "8:05" into 8 × 60 + 5 = 485 minutes. Parts after the second are ignored, and a value that
// is not text splits into a single empty part and gives none.
std::optional<std::chrono::minutes> clockTime(const Json& entry)
{
    const QStringList parts = asString(entry).value_or(QString()).split(QLatin1Char(':'));
    if (parts.size() < 2) {
        return std::nullopt;
    }
    bool okHours = false;
    bool okMinutes = false;
    const int hours = parts.at(0).trimmed().toInt(&okHours);
    const int minutes = parts.at(1).trimmed().toInt(&okMinutes);
    if (!okHours || !okMinutes) {
        return std::nullopt;
    }
    return std::chrono::minutes(static_cast<std::int64_t>(hours) * 60 + minutes);
}

// Puts every date from first to last (inclusive) into its weekday slot; week 1 is odd, and the
// parity changes after every Sunday.
void fillHalf(QList<QList<QList<QDate>>>& half, QDate first, QDate last)
{
    // With a first date on a Monday, the first seven dates go to half[0][1] to half[0][7] and the
    // next Monday to half[1][1]. A start in midweek makes a short first week that still counts as
    // odd. A last date before the first adds nothing.
    int parity = 0;
    // Calendar-day steps: a 24-hour step from a local midnight lands on 23:00 of the same day
    // (or 01:00) when the zone changes its clocks in between.
    for (QDate d = first; d.isValid() && d <= last; d = d.addDays(1)) {
        const int weekday = d.dayOfWeek();
        half[parity][weekday].append(d);
        if (weekday == 7) {
            parity = 1 - parity;
        }
    }
}

// The inverse of clockTime, padded to two digits: 485 gives 485 / 60 = 8 and 485 % 60 = 5, so
// "08:05".
QString clockText(std::chrono::minutes m)
{
    const auto total = m.count();
    return QString::number(total / 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
        + QString::number(total % 60).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

// Everything is read into local variables first and the members are assigned after the last
// possible throw, so a rejected configuration cannot leave a half-replaced calendar.
void Semester::addKvuCalendar(const Json& config)
{
    invalidatePeriodsCache();

    QList<QDate> bounds;
    if (const auto list = asDynamicList(member(config, "startEnd"))) {
        for (const Json& e : *list) {
            if (const auto d = dateOf(e)) {
                bounds.append(*d);
            }
        }
    }
    // Unreadable dates were skipped above, so one bad entry among four is refused here. The order
    // counts: start and end of the first half-term, then start and end of the second.
    if (bounds.size() != 4) {
        throw FormatException(QStringLiteral("校历缺少四个有效的学期起止日期"));
    }

    ClockTable clock;
    if (const auto list = asDynamicList(member(config, "sessionTime"))) {
        for (const Json& slot : *list) {
            QList<std::chrono::minutes> times;
            if (slot.is_array()) {
                for (const Json& entry : slot) {
                    if (const auto t = clockTime(entry)) {
                        times.append(*t);
                    }
                }
            }
            // An unreadable slot is kept as an empty one, because the index is the period number.
            clock.append(times);
        }
    }
    // all_of is true for an empty table as well, so a missing "sessionTime" also ends here. One
    // slot with a time is enough to pass.
    if (std::all_of(clock.begin(), clock.end(), [](const auto& slot) { return slot.isEmpty(); })) {
        throw FormatException(QStringLiteral("校历缺少有效的节次时间"));
    }

    QMap<QDate, QString> newHolidays;
    if (const auto map = asStringMap(member(config, "holiday"))) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            const auto date = dateOf(Json(it.key()));
            const auto name = asString(it.value());
            if (date && name) {
                newHolidays.insert(*date, *name);
            }
        }
    }

    QMap<QDate, QDate> newExchanges;
    if (const auto map = asStringMap(member(config, "exchange"))) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            const QString key = toQString(it.key());
            if (key.size() < 16) {
                continue;
            }
            // The key holds both dates, eight characters each: "2024050120240511" splits into
            // "20240501" and "20240511". The value under the key is not used.
            const auto a = dateOf(Json(toStdString(key.left(8))));
            const auto b = dateOf(Json(toStdString(key.mid(8, 8))));
            if (!a || !b) {
                continue;
            }
            newExchanges.insert(*a, *b);
            // Entered both ways, so a lookup from either date finds its partner.
            newExchanges.insert(*b, *a);
        }
    }

    sessionToTime = clock;
    holidays = newHolidays;
    exchanges = newExchanges;
    // The tables must be emptied first because fillHalf appends; otherwise dates of the former
    // calendar would remain. Each call starts again with an odd week, so the second half-term does
    // not continue the parity of the first.
    dayOfWeekToDays = emptyDayTables();
    fillHalf(dayOfWeekToDays[0], bounds[0], bounds[1]);
    fillHalf(dayOfWeekToDays[1], bounds[2], bounds[3]);
}

namespace {

DateTime midnight(const QDate& d)
{
    return DateTime::fromDateAndTime(d, QTime(0, 0));
}

}  // namespace

DateTime Semester::firstDay() const
{
    // Half 0, parity 0, weekday 1: the Mondays of odd weeks. Since the current time is returned
    // when there are none, hasCalendar is the way to tell a real date from the fallback.
    const QList<QDate>* slot = daySlot(dayOfWeekToDays, 0, 0, 1);
    return slot && !slot->isEmpty() ? midnight(slot->first()) : Clock::now();
}

DateTime Semester::lastDay() const
{
    // Half 1, parity 1, weekday 7: the Sundays of even weeks. A half-term of eight full weeks ends
    // on such a day.
    const QList<QDate>* slot = daySlot(dayOfWeekToDays, 1, 1, 7);
    return slot && !slot->isEmpty() ? midnight(slot->last()) : Clock::now();
}

// Tests the same two slots that firstDay and lastDay read, so true means that neither falls back
// to the current time.
bool Semester::hasCalendar() const
{
    const QList<QDate>* first = daySlot(dayOfWeekToDays, 0, 0, 1);
    const QList<QDate>* last = daySlot(dayOfWeekToDays, 1, 1, 7);
    return first && last && !first->isEmpty() && !last->isEmpty();
}

std::optional<QString> Semester::clockRangeOf(int firstPeriod, int lastPeriod) const
{
    auto slot = [this](int period) -> const QList<std::chrono::minutes>* {
        // Periods count from 1, so index 0 is refused even if the table has an entry there.
        if (period <= 0 || period >= sessionToTime.size() || sessionToTime[period].isEmpty()) {
            return nullptr;
        }
        return &sessionToTime[period];
    };
    const auto* start = slot(firstPeriod);
    const auto* end = slot(lastPeriod);
    if (!start || !end) {
        return std::nullopt;
    }
    // Takes the first time of the first period and the last time of the last one. With {480, 525}
    // for period 1 and {530, 575} for period 2, the run 1 to 2 gives "08:00 - 09:35".
    return clockText(start->first()) + QStringLiteral(" - ") + clockText(end->last());
}
