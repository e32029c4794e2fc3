/*
 * Turns stored focus sessions into finished texts and bar sizes for the statistics page, and
 * computes two quick totals for the focus tab. buildFocusStatsFromStore copies the sessions out of
 * the store, collects device labels, task tags and course names into a FocusStatsSources, and
 * hands both to buildFocusStatsView, which does no store access of its own. The two functions
 * share the limit kListed, so that the rows that get listed are the ones whose device labels were
 * looked up. focusTodayAndWeek takes a separate, shorter path: it sums over the stored sessions in
 * place and builds no view.
 */
#include "mod/focus/focus_stats_view.h"

#include "database/database_helper.h"
#include "mod/course_mount_store.h"
#include "mod/focus/focus_engine.h"
#include "mod/focus/stored_focus_sessions.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono;

namespace {

constexpr int kListed = 60;
constexpr int kBars = 6;

// Truncates, so 119 s is 1 minute and 59 s is 0. Bar fills and chart heights are compared in these
// units, which makes a total under a minute count as nothing there.
qint64 wholeMinutes(microseconds d)
{
    return duration_cast<minutes>(d).count();
}

microseconds sumOf(const QList<FocusLabelTotal>& rows)
{
    microseconds sum{0};
    for (const FocusLabelTotal& r : rows) {
        sum += r.total;
    }
    return sum;
}

// `rows` must come sorted with the largest total first, because rows[0] is the scale for every
// bar. With an empty list the loop does not run, so rows[0] is not touched. An empty
// `overflowNoun` leaves the overflow line out even when rows were cut.
FocusStatsView::Card cardOf(QString title, QString line, const QList<FocusLabelTotal>& rows,
                            const std::function<QString(const FocusLabelTotal&)>& valueOf, QString overflowNoun)
{
    FocusStatsView::Card card;
    card.title = std::move(title);
    card.line = std::move(line);
    card.rowCount = int(rows.size());
    for (int i = 0; i < std::min(kBars, int(rows.size())); ++i) {
        card.rows.append(FocusStatsView::Row{rows[i].label, valueOf(rows[i]), focusBarFill(rows[i].total, rows[0].total)});
    }
    // With 8 rows, six are shown and the line tells of the 2 others.
    if (!overflowNoun.isEmpty() && rows.size() > kBars) {
        card.overflow = QStringLiteral("……还有 ") + QString::number(rows.size() - kBars) + overflowNoun;
    }
    return card;
}

QString human(const FocusLabelTotal& row)
{
    return focusHuman(row.total);
}

const QString kWeekdays[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                             QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};

}  // namespace

FocusStatsView::BigStat focusBigStat(const QString& caption, microseconds d)
{
    // Drops the fraction first, then picks the largest unit that fits: 12300 s gives the number
    // "3" and the unit "3 小时 25 分", and 0.9 s already falls through to the "0" case.
    const qint64 s = duration_cast<seconds>(d).count();
    if (s >= 3600) {
        return {caption, QString::number(s / 3600),
                QString::number(s / 3600) + QStringLiteral(" 小时 ") + QString::number((s % 3600) / 60) + QStringLiteral(" 分")};
    }
    if (s >= 60) {
        return {caption, QString::number(s / 60), QString::number(s / 60) + QStringLiteral(" 分钟")};
    }
    if (s >= 1) {
        return {caption, QString::number(s), QString::number(s) + QStringLiteral(" 秒")};
    }
    return {caption, QStringLiteral("0"), QStringLiteral("还没开始")};
}

QString focusBarLabel(microseconds d)
{
    // The unit follows the whole minutes: 59 min 59 s is still "59m", while 90 min becomes "1.5h".
    const qint64 m = wholeMinutes(d);
    if (m < 1) {
        return QString::number(duration_cast<seconds>(d).count()) + QStringLiteral("s");
    }
    if (m < 60) {
        return QString::number(m) + QStringLiteral("m");
    }
    return QString::number(double(m) / 60.0, 'f', 1) + QStringLiteral("h");
}

double focusBarFill(microseconds row, microseconds first)
{
    // 30 minutes against a first row of 120 give 0.25; 1 against 100 gives 0.01 and is raised to
    // 0.02, so a sliver stays visible. A first row below one minute would mean dividing by zero,
    // hence the test.
    const qint64 top = wholeMinutes(first);
    const double fill = top <= 0 ? 0.0 : double(wholeMinutes(row)) / double(top);
    return std::clamp(fill, 0.02, 1.0);
}

FocusStatsView buildFocusStatsView(const QList<FocusSession>& sessions, const DateTime& now,
                                   const FocusStatsSources& sources)
{
    FocusStatsView view;
    view.empty = sessions.isEmpty();
    // Everything else keeps its default here, so a reader of the view has to look at `empty`
    // first.
    if (view.empty) {
        return view;
    }
    const DateTime today = FocusStats::dayOf(now);
    const DateTime week = FocusStats::startOfWeek(now);
    const DateTime month = FocusStats::startOfMonth(now);
    const DateTime tomorrow = FocusStats::nextDayOf(now);

    // The three figures share the upper bound `tomorrow`; only the lower bound moves back.
    view.bigStats = {focusBigStat(QStringLiteral("今天"), FocusStats::totalBetween(sessions, today, tomorrow)),
                     focusBigStat(QStringLiteral("本周"), FocusStats::totalBetween(sessions, week, tomorrow)),
                     focusBigStat(QStringLiteral("本月"), FocusStats::totalBetween(sessions, month, tomorrow))};
    const microseconds allTime = FocusStats::total(sessions);

    // Habits, over all time.
    if (const std::optional<double> rate = FocusStats::completionRate(sessions)) {
        // Set only when there is a rate. Without one the habit texts below stay empty and hasHabit
        // stays false.
        view.hasHabit = true;
        // Rounded to the nearest percent: a rate of 2/3 gives 66.67 and so "67%".
        view.completion = QString::number(std::lround(*rate * 100)) + QStringLiteral("%");
        const std::optional<seconds> average = FocusStats::averageRound(sessions);
        view.averageRound = average ? focusHuman(*average) : QStringLiteral("—");
        view.roundCount = QString::number(FocusStats::roundCount(sessions));
        const int interrupted = FocusStats::interruptedCount(sessions);
        view.interruptedLine =
            interrupted > 0 ? QStringLiteral("有 ") + QString::number(interrupted)
                                  + QStringLiteral(" 次没有正常结束（App 被系统杀掉或中途退出），时长按最后记录结算")
                            : QStringLiteral("每一次专注都是主动结束的 ✓");
    }

    // The last seven days, today last.
    const QList<FocusDayTotal> days = FocusStats::daily(sessions, DateTime::fromQDateTime(today.toLocal().date().addDays(-6).startOfDay()));
    // The longest of the days sets the chart's scale, so it has to be known before the first bar
    // is made.
    qint64 largest = 0;
    for (const FocusDayTotal& d : days) {
        largest = std::max(largest, wholeMinutes(d.total));
    }
    for (const FocusDayTotal& d : days) {
        FocusStatsView::Bar bar;
        bar.day = d.day;
        // Heights run from 6 to 80: with a longest day of 120 minutes, a day of 30 gets 6 + 74 ×
        // 0.25 = 24.5. When no day reaches a whole minute all bars stay at 6, which also avoids a
        // division by zero.
        bar.height = largest <= 0 ? 6.0 : 6.0 + 74.0 * double(wholeMinutes(d.total)) / double(largest);
        // Tested on the exact total, not on whole minutes: a day with 45 s keeps the base height
        // of 6 but still gets its label "45s".
        bar.positive = d.total > microseconds(0);
        bar.label = bar.positive ? focusBarLabel(d.total) : QString();
        // Qt counts Monday as 1 and Sunday as 7, so subtracting one gives the index 0 to 6.
        bar.weekday = kWeekdays[d.day.toLocal().date().dayOfWeek() - 1];
        view.week.append(bar);
    }

    // This month's splits.
    const QList<FocusLabelTotal> byTask = FocusStats::byLabel(sessions, month);
    if (!byTask.isEmpty()) {
        view.cards.append(cardOf(QStringLiteral("本月专注对象"), {}, byTask, human, QStringLiteral(" 个对象，看下面的记录明细")));
    }
    const QList<FocusLabelTotal> byCourse = FocusStats::byCourse(sessions, month, sources.courseName);
    if (!byCourse.isEmpty()) {
        view.cards.append(cardOf(QStringLiteral("本月按课程"),
                                 QStringLiteral("自由专注只要开始时正在上课，也会算到那门课上；合计 ") + focusHuman(sumOf(byCourse)),
                                 byCourse, human, QStringLiteral(" 门课")));
    }
    // The device split takes every session, also those without work time.
    QList<FocusLabelTotal> byDevice;
    {
        // Maps a device label to its position in byDevice. Positions stay right while rows are
        // only appended; the sort comes after the loop, when the index is no longer needed.
        QHash<QString, int> index;
        for (const FocusSession& s : sessions) {
            if (s.startedAt.isBefore(month)) {
                continue;
            }
            // Calling an empty std::function throws, so a missing deviceOf is treated like an
            // unknown device. Unknown and empty labels then share one row, and the time of
            // unlabelled sessions still shows up in the split.
            std::optional<QString> label = sources.deviceOf ? sources.deviceOf(s.uid) : std::nullopt;
            const QString key = label && !label->isEmpty() ? *label : QStringLiteral("未标注");
            auto it = index.constFind(key);
            if (it == index.constEnd()) {
                it = index.insert(key, int(byDevice.size()));
                byDevice.append(FocusLabelTotal{key, microseconds(0), 0});
            }
            byDevice[*it].total += s.focusedTime;
            ++byDevice[*it].count;
        }
        // cardOf needs the largest total first, and the rows so far stand in the order in which
        // their devices were first met.
        FocusStats::sortByTotal(byDevice);
    }
    if (!byDevice.isEmpty()) {
        view.cards.append(cardOf(QStringLiteral("本月按设备"),
                                 QStringLiteral("同一条记录只会算在一台设备上") + QStringLiteral("；合计 ") + focusHuman(sumOf(byDevice)),
                                 byDevice, human, QStringLiteral(" 门课")));
    }
    const QList<FocusLabelTotal> byTag = FocusStats::byTag(sessions, month, sources.tagsOfTask);
    if (!byTag.isEmpty()) {
        // The value shows time and count together, unlike the other cards, and the empty last
        // argument means no overflow line. The sum in the text adds up the tag rows, so a
        // 30-minute session under two tags puts 60 minutes into it.
        FocusStatsView::Card card = cardOf(
            QStringLiteral("本月按标签"),
            QStringLiteral("一条待办挂多个标签时，这段专注会分别计入每个标签，所以下面加起来（") + focusHuman(sumOf(byTag))
                + QStringLiteral("）可能大于实际总时长"),
            byTag, [](const FocusLabelTotal& r) { return focusHuman(r.total) + QStringLiteral(" · ") + QString::number(r.count) + QStringLiteral(" 次"); },
            {});
        // The mark is added to the finished card, which touches only the rows that are shown and
        // leaves the labels in byTag as they were.
        for (FocusStatsView::Row& row : card.rows) {
            row.label = QStringLiteral("#") + row.label;
        }
        view.cards.append(card);
    }

    // The latest real sessions.
    view.allTimeLine = QStringLiteral("累计 ") + focusHuman(allTime);
    // Counts on past the limit, because moreLine needs to know whether anything was left out: 61
    // real sessions give 60 entries and the line, exactly 60 give no line. The entries are the
    // latest ones only because `sessions` comes newest first.
    int real = 0;
    for (const FocusSession& s : sessions) {
        if (!FocusStats::isReal(s)) {
            continue;
        }
        if (++real > kListed) {
            continue;
        }
        FocusStatsView::Entry e;
        e.uid = s.uid;
        // Date and time are both taken from one local value, so they cannot disagree around
        // midnight.
        const QDateTime start = s.startedAt.toLocal().toQDateTime();
        e.date = QString::number(start.date().month()) + QStringLiteral("-") + QString::number(start.date().day());
        e.time = start.toString(QStringLiteral("HH:mm"));
        e.displayName = s.displayName();
        e.title = e.displayName;
        if (s.courseId && !s.courseId->isEmpty()) {
            // Without a name lookup the raw course id is shown.
            e.title += QStringLiteral(" · ") + (sources.courseName ? sources.courseName(*s.courseId) : *s.courseId);
        }
        QStringList parts{focusHuman(s.focusedTime)};
        if (s.restTime > microseconds(0)) {
            parts.append(QStringLiteral("休息 ") + focusHuman(s.restTime));
        }
        if (s.rounds > 0) {
            parts.append(QString::number(s.rounds) + QStringLiteral(" 轮"));
        }
        // A session without a device label just lacks this part; the placeholder of the device
        // split is not used here.
        if (const std::optional<QString> device = sources.deviceOf ? sources.deviceOf(s.uid) : std::nullopt) {
            if (!device->isEmpty()) {
                parts.append(*device);
            }
        }
        if (!s.completed) {
            parts.append(QStringLiteral("未正常结束"));
        }
        e.details = parts.join(QStringLiteral(" · "));
        e.focused = s.focusedTime;
        e.hasTask = s.taskUid.has_value();
        view.entries.append(e);
    }
    if (real > kListed) {
        view.moreLine = QStringLiteral("只显示最近 ") + QString::number(kListed) + QStringLiteral(" 次");
    }
    return view;
}

namespace {

// Builds task uid → tags from the live list. When a uid occurs twice the first task wins, since a
// plain insert would replace its tags. No list gives an empty map, and a failure midway drops what
// was gathered, so the tag split never rests on half a list.
QHash<QString, QStringList> tagsOfTasks()
{
    QHash<QString, QStringList> out;
    try {
        if (const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
            for (const Task& t : list->items()) {
                if (!out.contains(t.uid)) {
                    out.insert(t.uid, t.tags);
                }
            }
        }
    } catch (...) {
        out.clear();
    }
    return out;
}

}  // namespace

FocusStatsView buildFocusStatsFromStore(DatabaseHelper* db, const DateTime& now)
{
    QList<FocusSession> sessions;
    QMap<QString, QString> devices;
    if (db) {
        try {
            // One copy of each session, in the order the store gives: sorted as pointers.
            const StoredFocusSessions stored(*db);
            // The pointers are valid only while `stored` lives, which ends with this block; the
            // sessions are therefore copied into the outer list here.
            const std::vector<const FocusSession*> ordered = stored.newestFirst();
            sessions.reserve(qsizetype(ordered.size()));
            for (const FocusSession* s : ordered) {
                sessions.append(*s);
            }
        } catch (...) {
            // A failed read leaves no partial list behind, and the page then shows its empty view.
            sessions.clear();
        }
        // Only the month's sessions and the listed rows show a device.
        const DateTime month = FocusStats::startOfMonth(now);
        // Has to cover every uid that buildFocusStatsView asks about: all sessions from the
        // month's start on, for the device split, and the first kListed real ones, for the
        // entries. The second test must stay equal to the one used there, or listed rows would
        // lose their device.
        QSet<QString> shown;
        int listed = 0;
        for (const FocusSession& s : sessions) {
            if (!s.startedAt.isBefore(month)) {
                shown.insert(s.uid);
            }
            if (FocusStats::isReal(s) && listed < kListed) {
                ++listed;
                shown.insert(s.uid);
            }
        }
        devices = FocusDevice::labelsAmong(*db, shown);
    }
    QHash<QString, QString> names;
    for (const CourseChoice& c : courseChoices()) {
        // The first choice with an id gives the name; later ones with the same id are ignored.
        if (!names.contains(c.id)) {
            names.insert(c.id, c.name);
        }
    }
    FocusStatsSources sources;
    // This lambda and the one for course names refer to local maps. That works because `sources`
    // is used up before the function returns; neither may be kept for longer.
    sources.deviceOf = [&devices](const QString& uid) -> std::optional<QString> {
        const auto it = devices.constFind(uid);
        return it == devices.constEnd() ? std::nullopt : std::optional<QString>(*it);
    };
    sources.tagsOfTask = tagsOfTasks();
    sources.courseName = [&names](const QString& id) {
        return names.value(id, QStringLiteral("已不在课表里的课程"));
    };
    return buildFocusStatsView(sessions, now, sources);
}

FocusTodayWeek focusTodayAndWeek(DatabaseHelper& db, const DateTime& now)
{
    const DateTime today = FocusStats::dayOf(now);
    const DateTime week = FocusStats::startOfWeek(now);
    const DateTime tomorrow = FocusStats::nextDayOf(now);
    FocusTodayWeek out;
    const StoredFocusSessions stored(db);
    for (const FocusSession* s : stored.all()) {
        // Keeps starts from `week` on and before `tomorrow`. A session counts in full by its
        // start: one begun at 23:50 yesterday adds nothing to today, even if it ran past midnight.
        if (!FocusStats::isReal(*s) || s->startedAt.isBefore(week) || !s->startedAt.isBefore(tomorrow)) {
            continue;
        }
        out.week += s->focusedTime;
        // Today lies inside the week, so today's session adds to both totals and one from an
        // earlier day of the week only to the second.
        if (!s->startedAt.isBefore(today)) {
            out.today += s->focusedTime;
        }
    }
    return out;
}
