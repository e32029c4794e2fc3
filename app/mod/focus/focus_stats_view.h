#pragma once

#include "mod/focus/focus_stats.h"

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Everything the statistics page ("专注记录") shows, built in one pass from the stored sessions
// at each redraw: the three big figures, the habits, the seven-day chart, the four monthly
// splits and the latest 60 sessions, as texts, bar fills and bar heights.
struct FocusStatsView {
    struct BigStat {
        QString caption;
        QString number;
        QString unit;
    };
    struct Bar {
        DateTime day;
        double height = 6;
        bool positive = false;
        QString label;    // above a positive bar: "45s", "12m", "1.5h"
        QString weekday;  // "一" … "日"
    };
    struct Row {
        QString label;
        QString value;
        double fill = 0.02;
    };
    struct Card {
        QString title;
        QString line;      // under the title; may be empty
        QList<Row> rows;   // the first six
        int rowCount = 0;  // all rows
        QString overflow;  // "……还有 …" or empty
    };
    struct Entry {
        QString uid;
        QString date;     // "3-7"
        QString time;     // "08:05"
        QString title;    // the display name, " · " and the course name when there is one
        QString details;  // "25 分 · 休息 5 分 · 1 轮 · 手机 · 未正常结束"
        QString displayName;
        std::chrono::microseconds focused{0};
        bool hasTask = false;
    };

    // No stored session at all, real or not.
    bool empty = true;
    QList<BigStat> bigStats;  // 今天, 本周, 本月
    bool hasHabit = false;
    QString completion;       // "67%"
    QString averageRound;     // focusHuman or "—"
    QString roundCount;
    QString interruptedLine;
    QList<Bar> week;
    QList<Card> cards;        // the monthly splits that have rows, in page order
    QList<Entry> entries;
    QString allTimeLine;      // "累计 …"
    QString moreLine;         // "只显示最近 60 次" or empty
};

// Where the page's outside facts come from.
struct FocusStatsSources {
    // The device a session was recorded on, by session uid.
    std::function<std::optional<QString>(const QString&)> deviceOf;
    // Task uid → the task's tags.
    QHash<QString, QStringList> tagsOfTask;
    // Course id → name ("已不在课表里的课程" for an unknown one).
    std::function<QString(const QString&)> courseName;
};

// `sessions` newest first, as the store gives them.
FocusStatsView buildFocusStatsView(const QList<FocusSession>& sessions, const DateTime& now,
                                   const FocusStatsSources& sources);

class DatabaseHelper;

// The page's build from the store `db` (the empty view without it): all sessions, the device
// labels read once, the tags of the live task list ("taskList") and the student's course names.
FocusStatsView buildFocusStatsFromStore(DatabaseHelper* db, const DateTime& now);

// The focus tab's two totals: today's, and this week's up to tomorrow, read in place from the
// store (the box holds every session ever recorded). Throws when the box cannot be read.
struct FocusTodayWeek {
    std::chrono::microseconds today{0};
    std::chrono::microseconds week{0};
};
FocusTodayWeek focusTodayAndWeek(DatabaseHelper& db, const DateTime& now);

// The big figure of a duration: hours with "H 小时 M 分", minutes with "M 分钟", seconds with
// "S 秒", or "0" and "还没开始".
FocusStatsView::BigStat focusBigStat(const QString& caption, std::chrono::microseconds d);
// The label above a positive bar of the seven-day chart.
QString focusBarLabel(std::chrono::microseconds d);
// A split row's bar: its whole minutes over the first row's, 0 when that has none, clamped to
// 0.02 … 1.
double focusBarFill(std::chrono::microseconds row, std::chrono::microseconds first);
