#pragma once

#include "model/period.h"
#include "model/task.h"
#include "model/upcoming_item.h"
#include "model/upcoming_layout.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The student's agenda for the next seven days, built from the calendar periods (classes and
// exams of every semester) and the open tasks. The calendar tab builds it at every redraw, so
// building reads its arguments only and copies just the few sources that make it into the list.
// Every function here is pure.

// At most 8 items starting before now + 604,800 s, ordered by start (equal starts keep
// periods before tasks, each in the order given), one item per dedupe key (the earliest):
// periods that are not virtual and end after now; tasks neither completed, deleted, memos nor
// past copies of a repeat with a source uid; activities by their span, deadlines and
// reminders by their reminder moment, which must lie after now.
QList<UpcomingItem> buildUpcoming(const DateTime& now, const QList<Period>& periods, const QList<Task>& tasks);
QList<UpcomingItem> buildUpcoming(const DateTime& now, const QList<Period>& periods, const std::vector<Task>& tasks);

// None for no items. When something runs at now, the head is the running item whose key is
// `preferredKey`, else the first running class, else the first running item; `later` is every
// item whose key no running item has. When nothing runs, the head is the first item.
std::optional<UpcomingLayout> layoutUpcoming(const QList<UpcomingItem>& items, const DateTime& now,
                                             const std::optional<QString>& preferredKey = std::nullopt);
QList<UpcomingItem> runningUpcoming(const QList<UpcomingItem>& items, const DateTime& now);
// The first class among running items, else 0.
int defaultTopRunningIndex(const QList<UpcomingItem>& running);

// "今天 08:05", "明天 …", "后天 …", else "6 月 3 日 14:00", by calendar dates in local time.
QString upcomingWhen(const UpcomingItem& item, const DateTime& now);
// "进行中", "马上开始", "还有 59 分钟", "还有 1 小时 30 分", "还有 1 天 1 小时".
QString upcomingCountdown(const UpcomingItem& item, const DateTime& now);

// The line of a period description worth showing: the first non-blank line that is no course
// code or schedule line, trimmed; empty when there is none.
QString upcomingPeriodDetail(const QString& description);
// The first line of a task description, trimmed, cut to 40 characters and "…".
QString upcomingTaskDetail(const QString& description);
