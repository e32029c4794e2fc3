// Building the upcoming list from 6,400 calendar periods (eight semesters of a full timetable)
// and 2,000 tasks, as the calendar tab does at every redraw. Goal: one build under 2 ms.
//
// Compared with the obvious way: make a full item (with copies of its task or period) for
// every source in the window, sort them all, then deduplicate.

#include "model/upcoming.h"

#include <benchmark/benchmark.h>

#include <QSet>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Times three pieces of work over the same generated timetable and task list: the library's build
// of the list, a straightforward build to compare it with, and the build followed by layout and
// item texts. Two generators make the input before each timed loop, so their cost stays out of the
// figures. They use neither random numbers nor the wall clock; dates hang off one fixed moment,
// which is also passed to the builders as the current time, so runs and the two builders can be
// compared. A size or date changed here shifts the workload of all three benchmarks.
constexpr int kUpcomingSemesters = 8;
constexpr int kWeeks = 16;
constexpr int kDays = 5;
constexpr int kSlots = 10;  // 8 × 16 × 5 × 10 = 6,400 periods
constexpr int kUpcomingTasks = 2000;

// Wednesday of week 5 of the newest semester, mid-morning.
const DateTime kUpcomingNow = DateTime::local(2024, 10, 16, 10, 20);

QList<Period> makePeriods()
{
    QList<Period> periods;
    periods.reserve(kUpcomingSemesters * kWeeks * kDays * kSlots);
    for (int s = 0; s < kUpcomingSemesters; ++s) {
        // The step of 182 days is 26 whole weeks, which keeps each semester starting on a Monday.
        // For s = 0 this gives 2024-09-16; with s = 1 the 16 weeks are long over by the fixed
        // moment, so older semesters only add periods that must be rejected.
        const DateTime first = kUpcomingNow.startOfDay().addDays(-2 - 28 - s * 182);  // a Monday
        for (int w = 0; w < kWeeks; ++w) {
            for (int d = 0; d < kDays; ++d) {
                for (int slot = 0; slot < kSlots; ++slot) {
                    Period p;
                    // Slots 0 and 5 of the last week's five days become exams, ten a semester, and
                    // they share one uid. Lessons repeat theirs from week to week, since it holds
                    // semester, day and slot but not the week.
                    const bool exam = w == kWeeks - 1 && slot % 5 == 0;
                    p.type = exam ? PeriodType::test : PeriodType::classes;
                    p.uid = exam ? QStringLiteral("1919810") : QStringLiteral("s%1-d%2-t%3").arg(s).arg(d).arg(slot);
                    p.sourceUid = QStringLiteral("course-%1-%2").arg(s).arg((d * kSlots + slot) % 23);
                    // Slots start 55 minutes apart from 8:00 and last 45. Slot 2 starts at 480 +
                    // 110 = 590 minutes, 9:50, and ends at 10:35, so on the fixed day one lesson
                    // is already running at 10:20.
                    p.startTime = first.addDays(w * 7 + d).addSeconds((8 * 60 + slot * 55) * 60);
                    p.endTime = p.startTime + 45min;
                    p.summary = QStringLiteral("课程 %1").arg((d * kSlots + slot) % 23);
                    p.location = QStringLiteral("东%1-%2").arg(slot).arg(100 + d);
                    p.description = exam ? QStringLiteral("课程 - 期末考试\n座位号: 12")
                                         : QStringLiteral("课程代码: C%1\n教师: 王老师").arg(slot);
                    periods.append(std::move(p));
                }
            }
        }
    }
    return periods;
}

QList<Task> makeUpcomingTasks()
{
    QList<Task> tasks;
    tasks.reserve(kUpcomingTasks);
    for (int i = 0; i < kUpcomingTasks; ++i) {
        // Spread over 30 days either side of now, so about a tenth falls in the window.
        const DateTime at = kUpcomingNow + std::chrono::minutes((i * 7919) % (60 * 24 * 60) - 60 * 24 * 30);
        // The hour's length survives for the cases below that leave the times alone; deadlines
        // still open and reminders collapse to a single moment.
        Task t(at + 1h, Task::endlessRepeatEnd(), at);
        t.uid = QStringLiteral("task-%1").arg(i);
        t.summary = QStringLiteral("待办 %1").arg(i);
        t.description = QStringLiteral("第一行说明文字，长度超过四十个字符时会被截断并加上省略号，这一行正好足够长\n第二行");
        // Of every six tasks, the memo and the completed one are dropped by the naive build
        // whatever their date, so about a third of the list tests rejection by kind or status.
        switch (i % 6) {
        case 0:
        case 1:
            t.type = TaskType::deadline;
            t.startTime = at;
            t.endTime = at;
            break;
        case 2:
            t.type = TaskType::fixed;
            break;
        case 3:
            t.type = TaskType::remind;
            t.startTime = t.endTime = at;
            t.reminderTime = at - 30min;
            break;
        case 4:
            t.type = TaskType::memo;
            break;
        default:
            t.type = TaskType::deadline;
            t.status = TaskStatus::completed;
            break;
        }
        for (int s = 0; s < 3; ++s) {
            t.subtasks.append(SubTask(QStringLiteral("步骤 %1").arg(s), QString(), QString(), std::nullopt, std::nullopt));
        }
        tasks.append(std::move(t));
    }
    return tasks;
}

// The obvious way: every eligible source becomes a full item first.
QList<UpcomingItem> buildNaively(const DateTime& now, const QList<Period>& periods, const QList<Task>& tasks)
{
    const DateTime end = now.addSeconds(604800);
    QList<UpcomingItem> all;
    for (const Period& p : periods) {
        // The window is seven days (604,800 s). Testing the end against now keeps a lesson in
        // progress, and a start exactly on the window's edge still counts.
        if (p.type == PeriodType::virtual_ || !p.endTime.isAfter(now) || p.startTime.isAfter(end)) {
            continue;
        }
        const UpcomingKind kind = p.type == PeriodType::test      ? UpcomingKind::exam
                                  : p.type == PeriodType::classes ? UpcomingKind::course
                                                                  : UpcomingKind::activity;
        const QString title = p.summary.trimmed();
        all.append(UpcomingItem(kind, p.startTime, p.endTime, title.isEmpty() ? QStringLiteral("(未命名)") : title,
                                p.location.trimmed(), upcomingPeriodDetail(p.description), nullptr,
                                std::make_shared<const Period>(p)));
    }
    for (const Task& t : tasks) {
        if (t.status == TaskStatus::completed || t.status == TaskStatus::deleted || t.type == TaskType::memo ||
            (t.type == TaskType::fixedlegacy && t.fromUid)) {
            continue;
        }
        const QString title = t.summary.trimmed();
        const QString shown = title.isEmpty() ? QStringLiteral("(未命名待办)") : title;
        if (t.type == TaskType::fixed || t.type == TaskType::fixedlegacy) {
            // Fixed tasks are judged like periods, by overlap with the window, so one that has
            // begun stays until its end. The other kinds below have a single due moment, which
            // must lie strictly after now.
            if (t.endTime.isAfter(now) && !t.startTime.isAfter(end)) {
                all.append(UpcomingItem(UpcomingKind::activity, t.startTime, t.endTime, shown, t.location.trimmed(),
                                        upcomingTaskDetail(t.description), std::make_shared<const Task>(t)));
            }
            continue;
        }
        const DateTime due = t.reminderTargetTime();
        if (due.isAfter(now) && !due.isAfter(end)) {
            all.append(UpcomingItem(t.type == TaskType::remind ? UpcomingKind::remind : UpcomingKind::deadline, due,
                                    std::nullopt, shown, t.location.trimmed(), upcomingTaskDetail(t.description),
                                    std::make_shared<const Task>(t)));
        }
    }
    // Stability matters for equal starts: periods were appended before tasks and stay ahead of
    // them. Sorting must come before the deduplication, which keeps the first item it meets for a
    // key, hence the earliest.
    std::stable_sort(all.begin(), all.end(),
                     [](const UpcomingItem& a, const UpcomingItem& b) { return a.start() < b.start(); });
    QList<UpcomingItem> out;
    QSet<QString> seen;
    for (const UpcomingItem& item : all) {
        // The limit counts kept items, so skipped duplicates do not use up any of the eight
        // places.
        if (out.size() >= 8) {
            break;
        }
        const QString key = item.dedupeKey();
        if (!seen.contains(key)) {
            seen.insert(key);
            out.append(item);
        }
    }
    return out;
}

void BM_BuildUpcoming(benchmark::State& state)
{
    const QList<Period> periods = makePeriods();
    const QList<Task> tasks = makeUpcomingTasks();
    qsizetype items = 0;
    for (auto _ : state) {
        const QList<UpcomingItem> list = buildUpcoming(kUpcomingNow, periods, tasks);
        // Kept outside the loop so the size of the last build can be reported as a counter, next
        // to the input sizes.
        items = list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    state.counters["periods"] = static_cast<double>(periods.size());
    state.counters["tasks"] = static_cast<double>(tasks.size());
    state.counters["items"] = static_cast<double>(items);
}

void BM_BuildUpcomingNaively(benchmark::State& state)
{
    const QList<Period> periods = makePeriods();
    const QList<Task> tasks = makeUpcomingTasks();
    for (auto _ : state) {
        const QList<UpcomingItem> list = buildNaively(kUpcomingNow, periods, tasks);
        benchmark::DoNotOptimize(list.constData());
    }
}

// The whole redraw: build, lay out, and the two texts of every item.
void BM_BuildLayoutAndTexts(benchmark::State& state)
{
    const QList<Period> periods = makePeriods();
    const QList<Task> tasks = makeUpcomingTasks();
    for (auto _ : state) {
        const QList<UpcomingItem> list = buildUpcoming(kUpcomingNow, periods, tasks);
        const auto layout = layoutUpcoming(list, kUpcomingNow);
        qsizetype chars = 0;
        for (const UpcomingItem& item : list) {
            // Adding up the lengths gives the texts a use, so that building them cannot be dropped
            // as dead work.
            chars += upcomingWhen(item, kUpcomingNow).size() + upcomingCountdown(item, kUpcomingNow).size();
        }
        benchmark::DoNotOptimize(chars);
        benchmark::DoNotOptimize(layout.has_value());
    }
}

}  // namespace

BENCHMARK(BM_BuildUpcoming)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildUpcomingNaively)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLayoutAndTexts)->Unit(benchmark::kMicrosecond);
#ifndef MIRAVET_BENCHMARK_BUNDLE
// Left out when the bundle macro is defined, because a program can have just one main and the
// other benchmark files define theirs under the same condition.
BENCHMARK_MAIN();
#endif
