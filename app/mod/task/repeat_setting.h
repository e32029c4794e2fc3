#pragma once

#include "model/task.h"
#include "model/task_repeat_type.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The repeat rule as the repeat sheets edit it. Editors never touch a task's repeatType,
// repeatPeriod and repeatEndsTime themselves: they take a RepeatSetting from the task, let the
// user choose, and write the choice back with applyTo. label() is also the text the editors show
// for the current rule.
//
// Every N weeks is not a type of its own: it is `days` with a period of 7 × N.

// The units of the custom repeat sheet, in its order.
enum class RepeatUnit { day = 0, week = 1, month = 2, year = 3 };

// "天", "周", "月", "年".
QString repeatUnitText(RepeatUnit unit);
// The largest interval the custom sheet's wheel offers: 99 days or weeks, 12 months or years.
int repeatUnitMaxInterval(RepeatUnit unit);

struct RepeatSetting {
    TaskRepeatType type = TaskRepeatType::norepeat;
    // Days for `days`, months for `month`, years for `year`; no meaning for the others.
    std::int64_t period = 1;
    bool endless = true;
    DateTime endsDate = Task::endlessRepeatEnd();

    RepeatSetting(TaskRepeatType type = TaskRepeatType::norepeat, std::int64_t period = 1, bool endless = true,
                  DateTime endsDate = Task::endlessRepeatEnd());

    static RepeatSetting fromTask(const Task& task);
    // Writes type, period and repeat end (the endless date, or midnight starting the day of
    // endsDate); nothing else of the task changes.
    void applyTo(Task& task) const;
    // An interval below 1 counts as 1; weeks become days × 7.
    static RepeatSetting fromUnit(bool endless, const DateTime& endsDate, std::int64_t interval, RepeatUnit unit);
    // The number the custom sheet shows: weeks for a period of whole weeks above one, else the
    // period, at least 1.
    std::int64_t interval() const;
    // "不重复", "每天重复", "每 3 周重复", "每周工作日", …
    QString label() const;

    friend bool operator==(const RepeatSetting&, const RepeatSetting&) = default;
};

// One row of the repeat sheet: its text and the rule it chooses; the last row ("自定义重复")
// chooses none and opens the custom sheet instead.
struct RepeatSheetRow {
    QString text;
    std::optional<RepeatSetting> setting;
};

// The seven rows, in order. Every ready rule is endless with the default end date, so choosing
// one drops an end date the task had.
QList<RepeatSheetRow> repeatSheetRows();
// Whether a ready row carries the mark for `current`: same type and, for days, months and
// years, the same period too (so every 3 days marks none).
bool repeatRowSelected(const RepeatSetting& row, const RepeatSetting& current);

// The day of `task` that a proposed repeat end is counted from: its end (a deadline's moment, an
// activity's end, so that the proposal never falls before its start); none for a memo, which
// has no date.
std::optional<DateTime> repeatProposalDay(const Task& task);

// What the custom repeat sheet edits: a unit, an interval and the end. The setting it stands
// for is always RepeatSetting::fromUnit of these.
//
// The repeat end stored for "never" (2099-12-31) is never shown nor proposed as a date: while the
// rule has no end of its own, "终止于某一天" proposes one month after the task's day (or after
// today, when that is later or the task has no day), or one repeat after it when the rule
// repeats less often than monthly. A month keeps the end close to the task, so the date sheet
// opens one page from the task's own month, and still lets a daily or weekly rule repeat several
// times; a longer rule gets at least one repeat before its end.
struct CustomRepeatDraft {
    RepeatUnit unit = RepeatUnit::day;
    std::int64_t interval = 2;
    bool endless = true;
    // "Never" (Task::endlessRepeatEnd) while the rule has no end of its own.
    DateTime endsDate = Task::endlessRepeatEnd();
    // Local midnight of the day a proposed end counts from.
    DateTime proposalFrom;

    // Where the sheet starts for `current` (a task on `taskDay`, or without a day): "不重复"
    // proposes every 2 days, endless; "每周工作日" every 2 days with its end; a period of whole
    // weeks opens on weeks.
    static CustomRepeatDraft start(const RepeatSetting& current, const DateTime& now,
                                   std::optional<DateTime> taskDay = std::nullopt);

    RepeatSetting setting() const;
    // Lowers the interval to the new unit's largest when it is above it.
    void setUnit(RepeatUnit newUnit);
    // "无限重复" or "终止于某一天": ending a rule that has no end yet takes the proposed end.
    void setEndless(bool newEndless);
    // The end the rule would take now: its own, else the proposed one.
    DateTime effectiveEndsDate() const;
    // The end proposed for the rule as it stands.
    DateTime proposedEnd() const;
    // The end-date chip: "请选择日期" for a date before 2000, else "2025 年 3 月 4 日".
    QString endsDateText() const;
    // The date the end-date sheet opens at: the end date, or `now` for one before 2000.
    DateTime endsDateSheetStart(const DateTime& now) const;
    // The value the interval wheel starts on. A stored interval above the wheel's range (a task
    // may carry up to 400 days or 120 months) starts the wheel on its largest value; the chip
    // keeps showing the stored interval until the wheel is turned.
    int wheelStart() const;
};
