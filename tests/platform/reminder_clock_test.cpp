// Task reminders end to end on a stepped clock: the to-do upkeep runs a pass every minute (or
// every few, over weeks), the program's own reminder service (DesktopReminderNotifications)
// looks at the wall clock at each step and at every moment it waits for, and its toasts go to a
// recording notifications channel that notes the wall-clock time of every toast. Run under
// Asia/Shanghai and under Europe/Berlin: the days of the daily activities cross Berlin's spring
// change (2025-03-30).

#include "platform/recorded_toasts.h"

#include "common/test_support.h"
#include "database/db_test_env.h"
#include "engine/channel_registry.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_reminder.h"
#include "mod/task/task_time_rules.h"
#include "model/shared_values.h"
#include "platform/desktop_notify.h"
#include "platform/desktop_reminder_notifications.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

class ReminderClockTest : public ::testing::Test {
public:
    void SetUp() override
    {
        DiagnosticLogService::instance().setFoldersForTesting(scratch.path(), scratch.path());
        DiagnosticLogService::instance().resetForTesting();
        Clock::install(&clock);
        TimerSource::install(&timers);
        channels.setHandler(QStringLiteral("miravet/desktop_notifications"),
                            [this](const QString& method, const QVariant& arguments) {
                                return answerRecordedToast(&recorder, method, arguments);
                            });
        DesktopNotify::resetForTesting();
        DesktopNotify::setChannels(&channels);
        TaskReminder::reset();
        service = std::make_unique<DesktopReminderNotifications>([](const QString&) {}, kStep);
        TaskReminder::setService(service.get());
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(&run.start(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        controller = std::make_unique<TaskController>();
    }
    void TearDown() override
    {
        EXPECT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
        controller.reset();
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        service.reset();
        DesktopNotify::setChannels(nullptr);
        DesktopNotify::resetForTesting();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    void add(const Task& task)
    {
        list().add(task);
        controller->updateDeadlineList();
    }
    // The program running until `end`: the upkeep runs a pass at every step, the service looks
    // at the wall clock then and at every moment it waits for.
    void runUntil(const DateTime& end, std::chrono::minutes step = kStep)
    {
        while (clock.current() < end) {
            timers.advance(step);
            controller->updateDeadlineList();
            QCoreApplication::processEvents();
        }
    }
    // The program quits and starts again: nothing of the last run is remembered but the list.
    void restart()
    {
        EXPECT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
        controller.reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        service = std::make_unique<DesktopReminderNotifications>([](const QString&) {}, kStep);
        TaskReminder::setService(service.get());
        controller = std::make_unique<TaskController>();
        controller->updateDeadlineList();
    }
    // The task detail page opened now on the task: its save, made later, goes through the page's
    // own steps and the opener's as in the program.
    struct OpenPage {
        Task opened;
        Task working;
    };
    OpenPage openPage(const QString& uid)
    {
        const Task& live = *byUid(uid);
        OpenPage page{live, live};
        TaskEditRules::openingFixes(page.working);
        return page;
    }
    void save(OpenPage& page)
    {
        const DateTime now = Clock::now();
        TaskEditRules::finishSave(page.working, now, TaskTimeRules::_defaultLead(page.working));
        TaskEditRules::writeEditResultToList(list(), page.opened, page.working, now);
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
        list().refresh();
    }
    const Task* byUid(const QString& uid)
    {
        for (const Task& t : list().items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }
    // The occurrences of a repeat in the list, the live one and its past copies, by start.
    std::vector<const Task*> occurrencesOf(const QString& uid)
    {
        std::vector<const Task*> out;
        for (const Task& t : list().items()) {
            if (t.uid == uid || (t.type == TaskType::fixedlegacy && t.fromUid == uid)) {
                out.push_back(&t);
            }
        }
        std::sort(out.begin(), out.end(), [](const Task* a, const Task* b) { return a->startTime < b->startTime; });
        return out;
    }
    std::vector<std::pair<QString, DateTime>> toasts() const
    {
        std::vector<std::pair<QString, DateTime>> out;
        for (const RecordedToast& t : recorder.shown) {
            out.emplace_back(t.title, t.at);
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        return out;
    }
    std::vector<DateTime> toastsTitled(const QString& title) const
    {
        std::vector<DateTime> out;
        for (const RecordedToast& t : recorder.shown) {
            if (t.title == title) {
                out.push_back(t.at);
            }
        }
        return out;
    }

    static constexpr std::chrono::minutes kStep{1};

    QTemporaryDir scratch;
    ManualClock clock{DateTime::local(2025, 3, 28, 8, 0)};
    ManualTimerSource timers{clock};
    ChannelRegistry channels;
    ClockToastRecorder recorder;
    std::unique_ptr<DesktopReminderNotifications> service;
    DbRun run;
    std::unique_ptr<TaskController> controller;
};

DateTime marchAt(int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, 3, day, hour, minute, second);
}

DateTime aprilAt(int day, int hour, int minute = 0)
{
    return DateTime::local(2025, 4, day, hour, minute);
}

using Toasts = std::vector<std::pair<QString, DateTime>>;

Task clockTask(const QString& uid, const QString& summary, TaskType type, const DateTime& start, const DateTime& end,
              std::optional<DateTime> reminder)
{
    Task t(end, end.startOfDay(), start);
    t.uid = uid;
    t.summary = summary;
    t.type = type;
    t.reminderEnabled = true;
    t.reminderTime = reminder;
    t.createdAt = start.addDays(-7);
    t.updatedAt = t.createdAt;
    return t;
}

}  // namespace

TEST_F(ReminderClockTest, RemindersComeAtTheirMomentsAsTheClockIsStepped)
{
    struct Case {
        const char* name;
        std::function<void(ReminderClockTest&)> run;
        // Every toast of the case, by title, at the wall-clock time it came.
        Toasts expected;
    };
    const QString daily = QStringLiteral("夜班");
    const Case cases[] = {
        // The machine starts with its clock 7 hours ahead until network time corrects it: both
        // reminders are judged past at first, and come at 10:00 once the clock is right.
        {"a reminder at its moment, first judged with the clock 7 hours ahead",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 17, 0));
             t.add(clockTask(QStringLiteral("form"), QStringLiteral("交表"), TaskType::remind, marchAt(28, 10), marchAt(28, 10),
                            std::nullopt));
             t.runUntil(marchAt(28, 17, 3));
             t.clock.set(marchAt(28, 9, 0, 5));
             t.runUntil(marchAt(28, 10, 10));
         },
         {{QStringLiteral("交表"), marchAt(28, 10)}}},
        {"an activity's reminder half an hour ahead, first judged with the clock 7 hours ahead",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 17, 0));
             t.add(clockTask(QStringLiteral("meet"), QStringLiteral("组会"), TaskType::fixed, marchAt(28, 10, 30), marchAt(28, 11, 30),
                            marchAt(28, 10)));
             t.runUntil(marchAt(28, 17, 3));
             t.clock.set(marchAt(28, 9, 0, 5));
             t.runUntil(marchAt(28, 10, 10));
         },
         {{QStringLiteral("组会"), marchAt(28, 10)}}},
        // A hardware clock kept in local time puts the first pass 8 hours ahead (16:00 for 08:00):
        // it fails the homework due at noon and rolls today's 10:00 class on to tomorrow. Once
        // the clock is right both are back as they were: the homework runs and is reminded at
        // 11:30, the class is today's again and is reminded at 09:30, and today has no past copy
        // of it until the class is over.
        {"the clock 8 hours ahead at start, then corrected",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 16, 0));
             Task homework = clockTask(QStringLiteral("hw"), QStringLiteral("交作业"), TaskType::deadline, marchAt(28, 12),
                                       marchAt(28, 12), marchAt(28, 11, 30));
             Task lecture = clockTask(QStringLiteral("la"), QStringLiteral("线代课"), TaskType::fixed, marchAt(28, 10),
                                      marchAt(28, 11, 40), marchAt(28, 9, 30));
             lecture.repeatType = TaskRepeatType::days;
             lecture.repeatEndsTime = Task::endlessRepeatEnd();
             t.list().add(homework);
             t.add(lecture);
             EXPECT_EQ(t.byUid(QStringLiteral("hw"))->status, TaskStatus::failed);
             EXPECT_EQ(t.occurrencesOf(QStringLiteral("la")).size(), 2u) << "judged by the wrong clock";
             t.clock.set(marchAt(28, 8, 0, 5));
             t.runUntil(marchAt(28, 8, 1));
             EXPECT_EQ(t.byUid(QStringLiteral("hw"))->status, TaskStatus::running);
             const auto occurrences = t.occurrencesOf(QStringLiteral("la"));
             ASSERT_EQ(occurrences.size(), 1u);
             EXPECT_EQ(occurrences[0]->startTime, marchAt(28, 10));
             EXPECT_EQ(occurrences[0]->reminderTime, marchAt(28, 9, 30));
             t.runUntil(marchAt(28, 12, 30));
             EXPECT_EQ(t.byUid(QStringLiteral("hw"))->status, TaskStatus::failed) << "failed at noon";
             EXPECT_EQ(t.occurrencesOf(QStringLiteral("la")).size(), 2u) << "today's copy once the class is over";
         },
         {{QStringLiteral("线代课"), marchAt(28, 9, 30)}, {QStringLiteral("交作业"), marchAt(28, 11, 30)}}},
        // Yesterday's occurrence of a daily reading is a past copy made before the program was
        // started again; the clock is then set back a day. The copy's reminder moment is ahead
        // again, but a past copy reminds of nothing.
        {"a past copy reminds nothing once the clock is set back a day",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 7, 0));
             Task reading = clockTask(QStringLiteral("read"), QStringLiteral("早读"), TaskType::fixed, marchAt(28, 8, 40),
                                      marchAt(28, 9, 20), marchAt(28, 8, 30));
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(marchAt(28, 22, 0));
             t.restart();
             t.clock.set(marchAt(27, 22, 0));
             t.runUntil(marchAt(28, 10, 0));
             EXPECT_EQ(t.occurrencesOf(QStringLiteral("read")).size(), 2u);
         },
         {{QStringLiteral("早读"), marchAt(28, 8, 30)}}},
        // A daily 03:00–04:00 activity reminded 90 minutes ahead, through three days of upkeep:
        // every day's occurrence is reminded 90 minutes before it, on Berlin's change day too
        // (00:30 there, as 03:00 comes an hour early).
        {"a daily activity with a reminder through three days",
         [&daily](ReminderClockTest& t) {
             t.clock.set(marchAt(29, 0, 0));
             Task shift = clockTask(QStringLiteral("shift"), daily, TaskType::fixed, marchAt(29, 3), marchAt(29, 4),
                                   marchAt(29, 1, 30));
             shift.repeatType = TaskRepeatType::days;
             shift.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(shift);
             t.runUntil(marchAt(31, 23, 0));
         },
         {{daily, marchAt(29, 3) - 90min}, {daily, marchAt(30, 3) - 90min}, {daily, marchAt(31, 3) - 90min}}},
        // A daily class whose reminder an earlier build left 2 days 30 minutes before it (it did
        // not move reminders with the repeat): every occurrence is reminded, that long before it.
        {"a daily class with a reminder left two days and a half hour ahead",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 0, 0));
             Task lecture = clockTask(QStringLiteral("stale"), QStringLiteral("高数课"), TaskType::fixed, marchAt(28, 9),
                                      marchAt(28, 10), marchAt(28, 9) - 48h - 30min);
             lecture.repeatType = TaskRepeatType::days;
             lecture.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(lecture);
             t.runUntil(marchAt(31, 23, 0));
         },
         {{QStringLiteral("高数课"), marchAt(30, 9) - 48h - 30min},
          {QStringLiteral("高数课"), marchAt(31, 9) - 48h - 30min},
          {QStringLiteral("高数课"), aprilAt(1, 9) - 48h - 30min},
          {QStringLiteral("高数课"), aprilAt(2, 9) - 48h - 30min}}},
        // A weekly 19:00 meeting reminded 8 days ahead at 19:00, over three weeks and Berlin's
        // change: each occurrence after the first is reminded, at 19:00, although its reminder
        // falls before the upkeep rolls on to it.
        {"a weekly activity reminded 8 days ahead, a whole number of days",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(26, 12, 0));
             Task meeting = clockTask(QStringLiteral("club"), QStringLiteral("社团例会"), TaskType::fixed, marchAt(27, 19),
                                      marchAt(27, 21), marchAt(19, 19));
             meeting.repeatType = TaskRepeatType::days;
             meeting.repeatPeriod = 7;
             meeting.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(meeting);
             t.runUntil(aprilAt(18, 0), 10min);
         },
         {{QStringLiteral("社团例会"), marchAt(26, 19)},
          {QStringLiteral("社团例会"), aprilAt(2, 19)},
          {QStringLiteral("社团例会"), aprilAt(9, 19)},
          {QStringLiteral("社团例会"), aprilAt(16, 19)}}},
        // Today's past copy of a daily reading carries a note; the clock is set back two hours,
        // which takes the copy back, runs behind over the reading's end (the copy is made again)
        // and is corrected. The pass of the correction brings the copy back as it was, note and
        // all, and says it changed the list, so that the change is stored.
        {"a copy taken back by a set back comes back as it was when the clock is corrected",
         [](ReminderClockTest& t) {
             t.clock.set(aprilAt(14, 8, 0));
             Task reading = clockTask(QStringLiteral("rd"), QStringLiteral("晚读"), TaskType::fixed, aprilAt(14, 9),
                                      aprilAt(14, 10), std::nullopt);
             reading.reminderEnabled = false;
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(aprilAt(14, 10, 30));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rd")).size(), 2u);
             const QString copyUid = t.occurrencesOf(QStringLiteral("rd"))[0]->uid;
             for (Task& task : t.list().items()) {
                 if (task.uid == copyUid) {
                     task.description = QStringLiteral("读完第三章");
                 }
             }
             t.clock.set(aprilAt(14, 8, 30));
             t.runUntil(aprilAt(14, 10, 30));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rd")).size(), 2u);
             t.clock.set(aprilAt(14, 12, 30));
             EXPECT_TRUE(t.controller->updateDeadlineList()) << "the copy as it was is stored";
             const auto occurrences = t.occurrencesOf(QStringLiteral("rd"));
             ASSERT_EQ(occurrences.size(), 2u);
             EXPECT_EQ(occurrences[0]->uid, copyUid);
             EXPECT_EQ(occurrences[0]->description, QStringLiteral("读完第三章"));
         },
         {}},
        // The page of a daily 09:00–10:00 reading is opened at 09:50 and saved at 10:10 with a
        // place; meanwhile the roll left today's copy, which the student starred, and tomorrow's
        // occurrence was left alone. As if saved before the roll: both days carry the place, the
        // star stays on today's copy alone, and the copy keeps its uid.
        {"a late save after today's copy was starred",
         [](ReminderClockTest& t) {
             t.clock.set(aprilAt(15, 9, 0));
             Task reading = clockTask(QStringLiteral("rs"), QStringLiteral("早读"), TaskType::fixed, aprilAt(15, 9),
                                      aprilAt(15, 10), std::nullopt);
             reading.reminderEnabled = false;
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(aprilAt(15, 9, 50));
             OpenPage page = t.openPage(QStringLiteral("rs"));
             page.working.location = QStringLiteral("图书馆");
             t.runUntil(aprilAt(15, 10, 5));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rs")).size(), 2u);
             const QString copyUid = t.occurrencesOf(QStringLiteral("rs"))[0]->uid;
             for (Task& task : t.list().items()) {
                 if (task.uid == copyUid) {
                     task.starred = true;
                     task.updatedAt = Clock::now();
                 }
             }
             t.runUntil(aprilAt(15, 10, 10));
             t.save(page);
             const auto occurrences = t.occurrencesOf(QStringLiteral("rs"));
             ASSERT_EQ(occurrences.size(), 2u);
             EXPECT_EQ(occurrences[0]->uid, copyUid);
             EXPECT_TRUE(occurrences[0]->starred);
             EXPECT_EQ(occurrences[0]->location, QStringLiteral("图书馆"));
             EXPECT_EQ(occurrences[1]->uid, QStringLiteral("rs"));
             EXPECT_FALSE(occurrences[1]->starred) << "the star was given to today's occurrence only";
             EXPECT_EQ(occurrences[1]->location, QStringLiteral("图书馆"));
         },
         {}},
        // The same, with today's copy deleted while the page was open: it stays deleted.
        {"a late save after today's copy was deleted",
         [](ReminderClockTest& t) {
             t.clock.set(aprilAt(15, 9, 0));
             Task reading = clockTask(QStringLiteral("rx"), QStringLiteral("早读"), TaskType::fixed, aprilAt(15, 9),
                                      aprilAt(15, 10), std::nullopt);
             reading.reminderEnabled = false;
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(aprilAt(15, 9, 50));
             OpenPage page = t.openPage(QStringLiteral("rx"));
             page.working.location = QStringLiteral("图书馆");
             t.runUntil(aprilAt(15, 10, 5));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rx")).size(), 2u);
             for (Task& task : t.list().items()) {
                 if (task.type == TaskType::fixedlegacy) {
                     task.status = TaskStatus::deleted;
                     task.updatedAt = Clock::now();
                 }
             }
             t.runUntil(aprilAt(15, 10, 10));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rx")).size(), 1u);
             t.save(page);
             const auto occurrences = t.occurrencesOf(QStringLiteral("rx"));
             ASSERT_EQ(occurrences.size(), 1u) << "today's copy was deleted";
             EXPECT_EQ(occurrences[0]->startTime, aprilAt(16, 9));
             EXPECT_EQ(occurrences[0]->location, QStringLiteral("图书馆"));
         },
         {}},
        // Today's past copy of a daily reading was synced to a peer; the clock is set back two
        // hours, which takes the copy back, and the peer sends the copy again meanwhile. When
        // the reading is over again the list holds that copy once, not a second task of its uid.
        {"a copy taken back by a set back and sent back by a peer is not made twice",
         [](ReminderClockTest& t) {
             t.clock.set(aprilAt(17, 8, 0));
             Task reading = clockTask(QStringLiteral("rp"), QStringLiteral("晨跑"), TaskType::fixed, aprilAt(17, 9),
                                      aprilAt(17, 10), std::nullopt);
             reading.reminderEnabled = false;
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(aprilAt(17, 10, 30));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rp")).size(), 2u);
             const Task synced = *t.occurrencesOf(QStringLiteral("rp"))[0];
             t.clock.set(aprilAt(17, 8, 30));
             t.runUntil(aprilAt(17, 8, 31));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("rp")).size(), 1u);
             t.add(synced);
             t.runUntil(aprilAt(17, 10, 30));
             int withItsUid = 0;
             for (const Task& task : t.list().items()) {
                 withItsUid += task.uid == synced.uid ? 1 : 0;
             }
             EXPECT_EQ(withItsUid, 1);
             EXPECT_EQ(t.occurrencesOf(QStringLiteral("rp")).size(), 2u);
         },
         {}},
        // A daily lab from 14:00 with a step at 14:30 reminded 10 minutes ahead: the step moves
        // with each occurrence and is reminded every day.
        {"a step of a daily activity, every day",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 12, 0));
             Task lab = clockTask(QStringLiteral("lab"), QStringLiteral("实验"), TaskType::fixed, marchAt(28, 14),
                                  marchAt(28, 16), std::nullopt);
             lab.reminderEnabled = false;
             lab.repeatType = TaskRepeatType::days;
             lab.repeatEndsTime = Task::endlessRepeatEnd();
             SubTask step(QStringLiteral("记录数据"), {}, QStringLiteral("实验楼"), marchAt(28, 14, 30), std::nullopt);
             step.reminderMinutes = 10;
             lab.subtasks = {step};
             t.add(lab);
             t.runUntil(marchAt(31, 12, 0));
             EXPECT_EQ(t.byUid(QStringLiteral("lab"))->subtasks[0].startTime, marchAt(31, 14, 30));
         },
         {{QStringLiteral("记录数据"), marchAt(28, 14, 20)},
          {QStringLiteral("记录数据"), marchAt(29, 14, 20)},
          {QStringLiteral("记录数据"), marchAt(30, 14, 20)}}},
        // The page of a daily 09:00–10:00 reading opened at 09:50 on day 1 and saved at 10:05 on
        // day 2 with the end at 10:30 and a note, the upkeep having rolled it on both days: the
        // save lands as if made before the first roll. Day 2 holds one occurrence (the live
        // task, still ahead), both days carry the change, and each day is reminded once.
        {"a late save over two rolls",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 7, 0));
             Task reading = clockTask(QStringLiteral("mr"), QStringLiteral("晨读"), TaskType::fixed, marchAt(28, 9),
                                      marchAt(28, 10), marchAt(28, 8, 30));
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(marchAt(28, 9, 50));
             OpenPage page = t.openPage(QStringLiteral("mr"));
             TaskEditRules::pickEndTime(page.working, marchAt(28, 10, 30), Clock::now(), 30min);
             page.working.description = QStringLiteral("带词典");
             t.runUntil(marchAt(29, 10, 5));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("mr")).size(), 3u);
             const QString dayOneCopy = t.occurrencesOf(QStringLiteral("mr"))[0]->uid;
             t.save(page);
             auto occurrences = t.occurrencesOf(QStringLiteral("mr"));
             ASSERT_EQ(occurrences.size(), 2u);
             EXPECT_EQ(occurrences[0]->uid, dayOneCopy);
             EXPECT_EQ(occurrences[0]->endTime, marchAt(28, 10, 30));
             EXPECT_EQ(occurrences[0]->description, QStringLiteral("带词典"));
             EXPECT_EQ(occurrences[1]->uid, QStringLiteral("mr"));
             EXPECT_EQ(occurrences[1]->startTime, marchAt(29, 9));
             EXPECT_EQ(occurrences[1]->endTime, marchAt(29, 10, 30));
             EXPECT_EQ(occurrences[1]->reminderTime, marchAt(29, 8, 30));
             t.runUntil(marchAt(30, 12, 0));
             occurrences = t.occurrencesOf(QStringLiteral("mr"));
             ASSERT_EQ(occurrences.size(), 4u);
             QMap<QDate, int> perDay;
             for (const Task* o : occurrences) {
                 ++perDay[o->startTime.date()];
                 EXPECT_EQ(o->endTime - o->startTime, std::chrono::microseconds(90min));
                 EXPECT_EQ(o->description, QStringLiteral("带词典"));
             }
             EXPECT_EQ(perDay.size(), 4);
         },
         {{QStringLiteral("晨读"), marchAt(28, 8, 30)},
          {QStringLiteral("晨读"), marchAt(29, 8, 30)},
          {QStringLiteral("晨读"), marchAt(30, 8, 30)}}},
        // Opened at 09:50, rolled at 10:00, saved at 10:05 with the end at 11:00: today's
        // occurrence is still going on, so it is the live task again, without a past copy,
        // until 11:00.
        {"a late save that keeps today's occurrence ahead",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 9, 0));
             Task reading = clockTask(QStringLiteral("mr"), QStringLiteral("晨读"), TaskType::fixed, marchAt(28, 9),
                                      marchAt(28, 10), std::nullopt);
             reading.reminderEnabled = false;
             reading.repeatType = TaskRepeatType::days;
             reading.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(reading);
             t.runUntil(marchAt(28, 9, 50));
             OpenPage page = t.openPage(QStringLiteral("mr"));
             TaskEditRules::pickEndTime(page.working, marchAt(28, 11), Clock::now(), 30min);
             t.runUntil(marchAt(28, 10, 5));
             ASSERT_EQ(t.occurrencesOf(QStringLiteral("mr")).size(), 2u);
             t.save(page);
             auto occurrences = t.occurrencesOf(QStringLiteral("mr"));
             ASSERT_EQ(occurrences.size(), 1u);
             EXPECT_EQ(occurrences[0]->uid, QStringLiteral("mr"));
             EXPECT_EQ(occurrences[0]->endTime, marchAt(28, 11));
             t.runUntil(marchAt(28, 11, 5));
             occurrences = t.occurrencesOf(QStringLiteral("mr"));
             ASSERT_EQ(occurrences.size(), 2u);
             EXPECT_EQ(occurrences[0]->endTime, marchAt(28, 11));
             EXPECT_EQ(occurrences[1]->startTime, marchAt(29, 9));
         },
         {}},
        // A daily deadline at 18:00 reminded half an hour ahead, completed at noon: its next
        // occurrence is reminded at 17:30 the next day, the completed one never.
        {"a completed repeating deadline's next occurrence",
         [](ReminderClockTest& t) {
             t.clock.set(marchAt(28, 12, 0));
             Task duty = clockTask(QStringLiteral("duty"), QStringLiteral("打卡"), TaskType::deadline, marchAt(28, 18), marchAt(28, 18),
                                  marchAt(28, 17, 30));
             duty.repeatType = TaskRepeatType::days;
             duty.repeatEndsTime = Task::endlessRepeatEnd();
             t.add(duty);
             t.runUntil(marchAt(28, 12, 5));
             for (Task& task : t.list().items()) {
                 task.status = TaskStatus::completed;
             }
             t.runUntil(marchAt(29, 18, 10));
         },
         {{QStringLiteral("打卡"), marchAt(29, 17, 30)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.shown.clear();
        list().assign({});
        // Each case's activities are others: the word a late save left for the last one's
        // occurrences is not theirs.
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
        restart();
        c.run(*this);
        EXPECT_EQ(toasts(), c.expected);
    }
}
