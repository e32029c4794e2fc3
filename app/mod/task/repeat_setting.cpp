/*
 * Converts between a task's stored repeat fields, the rows of the repeat sheet and the draft
 * behind a custom repeat. A draft starts from a RepeatSetting, is changed through its unit,
 * interval and end, and setting() turns it back into a rule that applyTo() writes to a task. Tasks
 * have no weekly type: weeks are stored as multiples of seven days and recognised again when read.
 * An endless repeat is stored as a special end date, so the draft's end date can hold that value
 * until a real day is set.
 */
#include "mod/task/repeat_setting.h"

#include "utils/time_helper.h"

#include <algorithm>

QString repeatUnitText(RepeatUnit unit)
{
    switch (unit) {
    case RepeatUnit::day: return QStringLiteral("天");
    case RepeatUnit::week: return QStringLiteral("周");
    case RepeatUnit::month: return QStringLiteral("月");
    case RepeatUnit::year: return QStringLiteral("年");
    }
    return QStringLiteral("天");
}

int repeatUnitMaxInterval(RepeatUnit unit)
{
    return unit == RepeatUnit::month || unit == RepeatUnit::year ? 12 : 99;
}

RepeatSetting::RepeatSetting(TaskRepeatType type, std::int64_t period, bool endless, DateTime endsDate)
    : type(type), period(period), endless(endless), endsDate(endsDate)
{
}

RepeatSetting RepeatSetting::fromTask(const Task& task)
{
    return RepeatSetting(task.repeatType, task.repeatPeriod, Task::isRepeatEndless(task.repeatEndsTime),
                         task.repeatEndsTime);
}

void RepeatSetting::applyTo(Task& task) const
{
    task.repeatType = type;
    task.repeatPeriod = period;
    // An endless rule ignores endsDate and writes the special end value that fromTask()
    // recognises; any other end is cut to local midnight.
    task.repeatEndsTime = endless ? Task::endlessRepeatEnd() : endsDate.toLocal().startOfDay();
}

RepeatSetting RepeatSetting::fromUnit(bool endless, const DateTime& endsDate, std::int64_t interval, RepeatUnit unit)
{
    // An interval of zero or less becomes 1, so the rule always steps forward. Every 2 weeks, for
    // example, becomes days with period 14.
    const std::int64_t n = std::max<std::int64_t>(interval, 1);
    switch (unit) {
    case RepeatUnit::day: return RepeatSetting(TaskRepeatType::days, n, endless, endsDate);
    case RepeatUnit::week: return RepeatSetting(TaskRepeatType::days, n * 7, endless, endsDate);
    case RepeatUnit::month: return RepeatSetting(TaskRepeatType::month, n, endless, endsDate);
    case RepeatUnit::year: return RepeatSetting(TaskRepeatType::year, n, endless, endsDate);
    }
    return RepeatSetting(TaskRepeatType::days, n, endless, endsDate);
}

std::int64_t RepeatSetting::interval() const
{
    // Undoes the week conversion of fromUnit(): 14 days give 2, 10 days stay 10. A period of zero
    // or less, which is also a multiple of seven at 0, falls through and reads as 1.
    if (type == TaskRepeatType::days && period > 1 && period % 7 == 0) {
        return period / 7;
    }
    return period > 0 ? period : 1;
}

QString RepeatSetting::label() const
{
    switch (type) {
    case TaskRepeatType::norepeat: return QStringLiteral("不重复");
    case TaskRepeatType::days:
        if (period <= 1) {
            return QStringLiteral("每天重复");
        }
        if (period == 7) {
            return QStringLiteral("每周重复");
        }
        // Must come after the checks for one day and one week, which have their own wording; 21
        // gives every 3 weeks.
        if (period % 7 == 0) {
            return QStringLiteral("每 %1 周重复").arg(period / 7);
        }
        return QStringLiteral("每 %1 天重复").arg(period);
    case TaskRepeatType::month:
        return period <= 1 ? QStringLiteral("每月重复") : QStringLiteral("每 %1 月重复").arg(period);
    case TaskRepeatType::year:
        return period <= 1 ? QStringLiteral("每年重复") : QStringLiteral("每 %1 年重复").arg(period);
    case TaskRepeatType::weekday: return QStringLiteral("每周工作日");
    }
    return QStringLiteral("不重复");
}

QList<RepeatSheetRow> repeatSheetRows()
{
    return {
        {QStringLiteral("不重复"), RepeatSetting(TaskRepeatType::norepeat)},
        {QStringLiteral("每天重复"), RepeatSetting(TaskRepeatType::days, 1)},
        {QStringLiteral("每周重复"), RepeatSetting(TaskRepeatType::days, 7)},
        {QStringLiteral("每月重复"), RepeatSetting(TaskRepeatType::month, 1)},
        {QStringLiteral("每年重复"), RepeatSetting(TaskRepeatType::year, 1)},
        {QStringLiteral("每周工作日（跳过双休日）"), RepeatSetting(TaskRepeatType::weekday)},
        {QStringLiteral("自定义重复"), std::nullopt},
    };
}

bool repeatRowSelected(const RepeatSetting& row, const RepeatSetting& current)
{
    if (row.type != current.type) {
        return false;
    }
    // The period counts only for types that step by it. A leftover period on a non-repeating or
    // weekday rule must not stop its row from matching, while every 3 days matches no preset row.
    switch (row.type) {
    case TaskRepeatType::days:
    case TaskRepeatType::month:
    case TaskRepeatType::year: return row.period == current.period;
    case TaskRepeatType::norepeat:
    case TaskRepeatType::weekday: break;
    }
    return true;
}

std::optional<DateTime> repeatProposalDay(const Task& task)
{
    if (task.type == TaskType::memo) {
        return std::nullopt;
    }
    return task.endTime;
}

CustomRepeatDraft CustomRepeatDraft::start(const RepeatSetting& current, const DateTime& now,
                                           std::optional<DateTime> taskDay)
{
    CustomRepeatDraft d;
    d.endless = current.endless;
    d.endsDate = current.endsDate;
    const DateTime today = now.toLocal().startOfDay();
    // Proposals count from the task's day, but never from a day already past: a task from last
    // week starts at today.
    d.proposalFrom = taskDay ? std::max(taskDay->toLocal().startOfDay(), today) : today;
    switch (current.type) {
    case TaskRepeatType::norepeat:
        d.unit = RepeatUnit::day;
        d.interval = 2;
        // A task that does not repeat may still carry an old end date, so the draft drops it and
        // starts endless. The weekday case below keeps the current end.
        d.endless = true;
        d.endsDate = Task::endlessRepeatEnd();
        break;
    case TaskRepeatType::weekday:
        d.unit = RepeatUnit::day;
        d.interval = 2;
        break;
    case TaskRepeatType::days:
        // Has to split days and weeks as interval() does, since the two are shown together: period
        // 21 must give 3 with weeks, not 3 with days.
        d.unit = current.period >= 2 && current.period % 7 == 0 ? RepeatUnit::week : RepeatUnit::day;
        d.interval = current.interval();
        break;
    case TaskRepeatType::month:
        d.unit = RepeatUnit::month;
        d.interval = current.interval();
        break;
    case TaskRepeatType::year:
        d.unit = RepeatUnit::year;
        d.interval = current.interval();
        break;
    }
    return d;
}

RepeatSetting CustomRepeatDraft::setting() const
{
    return RepeatSetting::fromUnit(endless, endless ? endsDate : effectiveEndsDate(), interval, unit);
}

void CustomRepeatDraft::setEndless(bool newEndless)
{
    // Fixes the proposed day before the switch. From then on endsDate is a real day, and later
    // changes of unit or interval no longer move it.
    if (!newEndless) {
        endsDate = effectiveEndsDate();
    }
    endless = newEndless;
}

DateTime CustomRepeatDraft::effectiveEndsDate() const
{
    return Task::isRepeatEndless(endsDate) ? proposedEnd() : endsDate;
}

DateTime CustomRepeatDraft::proposedEnd() const
{
    const QDate from = proposalFrom.date();
    QDate end = from.addMonths(1);
    // Only type and period are used from this rule; building it through fromUnit() turns weeks
    // into days and lifts the interval to at least 1.
    const RepeatSetting rule = RepeatSetting::fromUnit(true, endsDate, interval, unit);
    const QDate oneRepeat = rule.type == TaskRepeatType::month ? from.addMonths(int(rule.period))
                          : rule.type == TaskRepeatType::year  ? from.addYears(int(rule.period))
                                                               : from.addDays(rule.period);
    // The end leaves room for at least one repeat. From 10 January, every 2 weeks reaches 24
    // January, so the month's 10 February stands; every 3 months moves it to 10 April.
    end = std::max(end, oneRepeat);
    // Never "never" itself, however far the rule reaches.
    end = std::min(end, Task::endlessRepeatEnd().date().addDays(-1));
    return DateTime::fromDateAndTime(end, QTime(0, 0));
}

void CustomRepeatDraft::setUnit(RepeatUnit newUnit)
{
    unit = newUnit;
    // Lowers an interval the new unit does not offer, such as 30 days to 12 months; smaller ones
    // stay as they are.
    interval = std::min<std::int64_t>(interval, repeatUnitMaxInterval(newUnit));
}

namespace {

bool beforeYear2000(const DateTime& date)
{
    return date < DateTime::local(2000, 1, 1);
}

}  // namespace

QString CustomRepeatDraft::endsDateText() const
{
    const DateTime end = effectiveEndsDate();
    // An end before 2000 counts as not chosen: the text asks for a date, and endsDateSheetStart()
    // opens at the present instead.
    return beforeYear2000(end) ? QStringLiteral("请选择日期") : TimeHelper::chineseDate(end);
}

DateTime CustomRepeatDraft::endsDateSheetStart(const DateTime& now) const
{
    const DateTime end = effectiveEndsDate();
    return beforeYear2000(end) ? now : end;
}

int CustomRepeatDraft::wheelStart() const
{
    // The stored interval can lie outside the wheel's range, as with a task repeating every 100
    // days, which starts at 99; the draft itself is left unchanged.
    return int(std::clamp<std::int64_t>(interval, 1, repeatUnitMaxInterval(unit)));
}
