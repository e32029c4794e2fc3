#include "database/memory_secure_store.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_settling.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_time_booking.h"
#include "mod/task/task_time_rules.h"
#include "mod/task/task_tombstone_store.h"
#include "model/task_json.h"
#include "model/task_loop_guard.h"
#include "model/task_uid.h"
#include "recording_notifications.h"
#include "services/diagnostic_log_service.h"
#include "../../common/test_time_scale.h"
#include "task_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString kPast = QStringLiteral("（过去日程）");

// Members are public: the cases of the table reach them through the fixture.
class TaskControllerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        registerStore(run.start());
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        run.db->taskBox()->listen([this](const quarn::BoxEvent& e) {
            if (e.key.isString() && e.key.asString() == "deadlineList") {
                ++listWrites;
            }
        });
        run.db->tombstoneBox()->listen([this](const quarn::BoxEvent&) { ++tombstoneWrites; });
    }
    void TearDown() override
    {
        settle();
        TaskController::setErrorHandler(nullptr);
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    // Lets every started write finish.
    void settle() { ASSERT_TRUE(TaskBoxWrites::flush(2s)); }
    // The next controller starts afresh, as after a restart of the program.
    void dropController()
    {
        if (m_controller) {
            m_controller->onClose();
        }
        m_controller.reset();
    }
    TaskController& controller()
    {
        if (!m_controller) {
            m_controller = std::make_unique<TaskController>();
        }
        return *m_controller;
    }
    bool pass()
    {
        const bool changed = controller().updateDeadlineList();
        settle();
        return changed;
    }
    // The task detail page's steps: a task opened (the opening fixes made on the working copy),
    // and the working copy saved (finished, then written over the list; false when the write is
    // refused).
    struct DetailPage {
        Task opened;
        Task working;
    };
    DetailPage openAsTheDetailPage(const QString& uid)
    {
        const auto& items = list().items();
        const auto opened = std::find_if(items.cbegin(), items.cend(), [&uid](const Task& t) { return t.uid == uid; });
        DetailPage page{*opened, *opened};
        TaskEditRules::openingFixes(page.working);
        return page;
    }
    bool saveAsTheDetailPage(DetailPage& page)
    {
        TaskEditRules::finishSave(page.working, Clock::now(), TaskTimeRules::_defaultLead(page.working));
        return TaskEditRules::writeEditResultToList(list(), page.opened, page.working, Clock::now());
    }
    QStringList tombstoneUids()
    {
        QStringList out;
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*run.db)) {
            out << t.uid;
        }
        return out;
    }

    // Monday 2024-03-04 08:00.
    const DateTime now = DateTime::local(2024, 3, 4, 8, 0);
    ManualClock clock{now};
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    DbRun run;
    int listWrites = 0;
    int tombstoneWrites = 0;

private:
    std::unique_ptr<TaskController> m_controller;
};

Task deadline(const QString& uid, const DateTime& end)
{
    Task t(end, end, end);
    t.uid = uid;
    t.summary = QStringLiteral("截止 ") + uid;
    return t;
}

Task activity(const QString& uid, const DateTime& start, const DateTime& end, TaskRepeatType repeat,
              const DateTime& repeatEnds = Task::endlessRepeatEnd())
{
    Task t(end, repeatEnds, start);
    t.uid = uid;
    t.type = TaskType::fixed;
    t.repeatType = repeat;
    t.summary = QStringLiteral("晨读");
    return t;
}

std::vector<const Task*> ofType(const TaskList& list, TaskType type)
{
    std::vector<const Task*> out;
    for (const Task& t : list.items()) {
        if (t.type == type) {
            out.push_back(&t);
        }
    }
    return out;
}

const Task* byUid(const TaskList& list, const QString& uid)
{
    for (const Task& t : list.items()) {
        if (t.uid == uid) {
            return &t;
        }
    }
    return nullptr;
}

// Two computers that each take in the other's list: the laptop with the word of deletions it
// keeps (`laptopTombstones`), which travels to the desk with its list.
struct BothWays {
    MergeResult onLaptop;
    MergeResult onDesk;
};
BothWays mergeBothWays(const QList<Task>& desk, const QList<Task>& laptop, const QList<TaskTombstone>& laptopTombstones = {})
{
    DataBundle fromDesk;
    fromDesk.tasks = desk;
    DataBundle fromLaptop;
    fromLaptop.tasks = laptop;
    fromLaptop.tombstones = laptopTombstones;
    return BothWays{DataMerge::merge(fromDesk, laptop, {}, laptopTombstones), DataMerge::merge(fromLaptop, desk, {}, {})};
}

// The upkeep pass on a fake clock, one case per behaviour of the pass.
TEST_F(TaskControllerTest, PassTable)
{
    struct Case {
        const char* name;
        std::function<void(TaskControllerTest&)> run;
    };
    const std::vector<Case> cases = {
        {"a deadline saved with start 09:00 and end 18:00 starts at 18:00",
         [](TaskControllerTest& t) {
             Task d = deadline(QStringLiteral("d"), DateTime::local(2024, 3, 4, 18, 0));
             d.startTime = DateTime::local(2024, 3, 4, 9, 0);
             t.list().add(d);
             EXPECT_TRUE(t.pass());
             EXPECT_EQ(t.list().at(0).startTime, DateTime::local(2024, 3, 4, 18, 0));
         }},
        {"an open deadline fails within a second, stays completed, fails again when reopened",
         [](TaskControllerTest& t) {
             t.list().add(deadline(QStringLiteral("d"), t.now + 500ms));
             t.controller().onInit();
             EXPECT_EQ(t.list().at(0).status, TaskStatus::running);
             t.timers.advance(1s);
             t.settle();
             EXPECT_EQ(t.list().at(0).status, TaskStatus::failed);
             t.list().at(0).status = TaskStatus::completed;
             t.timers.advance(1s);
             EXPECT_EQ(t.list().at(0).status, TaskStatus::completed);
             t.list().at(0).status = TaskStatus::running;
             t.timers.advance(1s);
             t.settle();
             EXPECT_EQ(t.list().at(0).status, TaskStatus::failed);
             t.controller().onClose();
         }},
        {"a daily activity three days stale leaves three past copies and moves to today",
         [](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), DateTime::local(2024, 3, 1, 9, 0),
                                   DateTime::local(2024, 3, 1, 10, 0), TaskRepeatType::days));
             EXPECT_TRUE(t.pass());
             const Task* a = byUid(t.list(), QStringLiteral("a"));
             ASSERT_NE(a, nullptr);
             EXPECT_EQ(a->startTime, DateTime::local(2024, 3, 4, 9, 0));
             EXPECT_EQ(a->endTime, DateTime::local(2024, 3, 4, 10, 0));
             EXPECT_EQ(a->status, TaskStatus::running);
             const auto copies = ofType(t.list(), TaskType::fixedlegacy);
             ASSERT_EQ(copies.size(), 3u);
             QSet<QString> uids;
             for (int i = 0; i < 3; ++i) {
                 const Task& c = *copies[size_t(i)];
                 EXPECT_EQ(c.startTime, DateTime::local(2024, 3, 1 + i, 9, 0));
                 EXPECT_EQ(c.endTime, DateTime::local(2024, 3, 1 + i, 10, 0));
                 EXPECT_EQ(c.summary, QStringLiteral("晨读") + kPast);
                 EXPECT_EQ(c.fromUid, QStringLiteral("a"));
                 EXPECT_EQ(c.repeatType, TaskRepeatType::norepeat);
                 EXPECT_NE(c.uid, QStringLiteral("a"));
                 uids.insert(c.uid);
             }
             EXPECT_EQ(uids.size(), 3);
             EXPECT_FALSE(t.pass()) << "a second pass has nothing left to roll";
         }},
        {"a single activity that is over becomes outdated without a copy",
         [](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), DateTime::local(2024, 3, 3, 9, 0),
                                   DateTime::local(2024, 3, 3, 10, 0), TaskRepeatType::norepeat,
                                   DateTime::local(2024, 3, 3)));
             EXPECT_TRUE(t.pass());
             ASSERT_EQ(t.list().count(), 1);
             EXPECT_EQ(t.list().at(0).status, TaskStatus::outdated);
             EXPECT_FALSE(t.pass());
         }},
        {"a repeat whose end has passed rolls once more and stops outdated",
         [](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), DateTime::local(2024, 3, 2, 9, 0),
                                   DateTime::local(2024, 3, 2, 10, 0), TaskRepeatType::days,
                                   DateTime::local(2024, 3, 2)));
             EXPECT_TRUE(t.pass());
             const Task* a = byUid(t.list(), QStringLiteral("a"));
             EXPECT_EQ(a->status, TaskStatus::outdated);
             EXPECT_EQ(a->startTime, DateTime::local(2024, 3, 3, 9, 0));
             ASSERT_EQ(ofType(t.list(), TaskType::fixedlegacy).size(), 1u);
             EXPECT_EQ(ofType(t.list(), TaskType::fixedlegacy)[0]->startTime, DateTime::local(2024, 3, 2, 9, 0));
             EXPECT_EQ(t.list().count(), 2);
         }},
        {"deleting an activity takes its past copies along, with one tombstone",
         [](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), DateTime::local(2024, 3, 1, 9, 0),
                                   DateTime::local(2024, 3, 1, 10, 0), TaskRepeatType::days));
             t.list().add(deadline(QStringLiteral("keep"), t.now + 48h));
             t.pass();
             ASSERT_EQ(t.list().count(), 5);
             for (Task& task : t.list().items()) {
                 if (task.uid == QStringLiteral("a")) {
                     task.status = TaskStatus::deleted;
                 }
             }
             EXPECT_TRUE(t.pass());
             ASSERT_EQ(t.list().count(), 1);
             EXPECT_EQ(t.list().at(0).uid, QStringLiteral("keep"));
             // With word that the repeat ends there (nothing followed it), and its series on
             // the day of the occurrence deleted.
             EXPECT_EQ(t.tombstoneUids(), (QStringList{QStringLiteral("a"), QStringLiteral("a~next"),
                                                       QStringLiteral("a~end~2024-03-04")}));
         }},
        {"a completed weekly deadline spawns its next occurrence once",
         [](TaskControllerTest& t) {
             Task d = deadline(QStringLiteral("w"), t.now - 1h);
             d.repeatEndsTime = Task::endlessRepeatEnd();
             d.repeatType = TaskRepeatType::days;
             d.repeatPeriod = 7;
             d.status = TaskStatus::completed;
             t.list().add(d);
             EXPECT_TRUE(t.pass());
             ASSERT_EQ(t.list().count(), 2);
             const Task* next = nullptr;
             for (const Task& task : t.list().items()) {
                 if (task.uid != QStringLiteral("w")) {
                     next = &task;
                 }
             }
             ASSERT_NE(next, nullptr);
             EXPECT_EQ(next->status, TaskStatus::running);
             EXPECT_EQ(next->fromUid, QStringLiteral("w"));
             EXPECT_EQ(next->endTime, DateTime::local(2024, 3, 11, 7, 0));
             EXPECT_EQ(byUid(t.list(), QStringLiteral("w"))->status, TaskStatus::completed);
             EXPECT_FALSE(t.pass());
             EXPECT_EQ(t.list().count(), 2);
         }},
        {"a completed repeating activity with past copies stays put and goes on to its next occurrence",
         [](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), DateTime::local(2024, 3, 2, 9, 0),
                                   DateTime::local(2024, 3, 2, 10, 0), TaskRepeatType::days));
             t.pass();
             ASSERT_EQ(t.list().count(), 3);
             for (Task& task : t.list().items()) {
                 if (task.uid == QStringLiteral("a")) {
                     task.status = TaskStatus::completed;
                 }
             }
             t.clock.set(DateTime::local(2024, 3, 6, 8, 0));
             EXPECT_TRUE(t.pass());
             EXPECT_EQ(byUid(t.list(), QStringLiteral("a"))->startTime, DateTime::local(2024, 3, 4, 9, 0));
             EXPECT_EQ(byUid(t.list(), QStringLiteral("a"))->status, TaskStatus::completed);
             const auto live = ofType(t.list(), TaskType::fixed);
             ASSERT_EQ(live.size(), 2u);
             const Task* next = live[0]->uid == QStringLiteral("a") ? live[1] : live[0];
             EXPECT_EQ(next->fromUid, QStringLiteral("a"));
             EXPECT_EQ(next->startTime, DateTime::local(2024, 3, 6, 9, 0)) << "the first occurrence ahead";
             EXPECT_EQ(ofType(t.list(), TaskType::fixedlegacy).size(), 2u) << "no copies of the days skipped";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list().clear();
        clock.set(now);
        c.run(*this);
        settle();
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
    }
}

// The tasks of one repeat: the task with `rootUid` and those that follow it by fromUid, past
// copies left out.
std::vector<const Task*> occurrencesOf(const TaskList& list, const QString& rootUid)
{
    QSet<QString> repeat{rootUid};
    std::vector<const Task*> out;
    for (bool grew = true; grew;) {
        grew = false;
        for (const Task& t : list.items()) {
            if (t.type != TaskType::fixedlegacy && !repeat.contains(t.uid) && t.fromUid && repeat.contains(*t.fromUid)) {
                repeat.insert(t.uid);
                grew = true;
            }
        }
    }
    for (const Task& t : list.items()) {
        if (t.type != TaskType::fixedlegacy && repeat.contains(t.uid)) {
            out.push_back(&t);
        }
    }
    std::sort(out.begin(), out.end(), [](const Task* a, const Task* b) { return a->endTime < b->endTime; });
    return out;
}

void tick(TaskList& list, const QString& uid)
{
    for (Task& t : list.items()) {
        if (t.uid == uid) {
            t.status = TaskStatus::completed;
            t.markTicked();
        }
    }
}

// A repeating deadline ticked at any time goes on to its first occurrence still ahead (none past
// the repeat's end); the ones passed meanwhile are not made, and it goes on once.
TEST_F(TaskControllerTest, ATickedRepeatGoesOnToItsFirstOccurrenceAhead)
{
    struct Case {
        const char* name;
        DateTime due;
        TaskRepeatType repeat;
        int period;
        DateTime repeatEnds;
        DateTime tickedAt;
        std::optional<DateTime> next;
    };
    const DateTime endless = Task::endlessRepeatEnd();
    const std::vector<Case> cases = {
        {"daily, ticked on time", DateTime::local(2024, 2, 28, 8, 0), TaskRepeatType::days, 1, endless,
         DateTime::local(2024, 2, 28, 7, 50), DateTime::local(2024, 2, 29, 8, 0)},
        {"daily, missed and ticked an hour after the next one was due", DateTime::local(2024, 2, 28, 8, 0),
         TaskRepeatType::days, 1, endless, DateTime::local(2024, 2, 29, 9, 0), DateTime::local(2024, 3, 1, 8, 0)},
        {"daily, ticked two days late", DateTime::local(2024, 2, 26, 22, 0), TaskRepeatType::days, 1, endless,
         DateTime::local(2024, 2, 28, 23, 0), DateTime::local(2024, 2, 29, 22, 0)},
        {"daily, ticked six years late", DateTime::local(2018, 2, 28, 8, 0), TaskRepeatType::days, 1, endless,
         DateTime::local(2024, 2, 29, 9, 0), DateTime::local(2024, 3, 1, 8, 0)},
        {"weekly, ticked eight days late", DateTime::local(2024, 2, 25, 8, 0), TaskRepeatType::days, 7, endless,
         DateTime::local(2024, 3, 4, 8, 0), DateTime::local(2024, 3, 10, 8, 0)},
        {"weekday, Friday's ticked on Monday evening", DateTime::local(2024, 3, 1, 18, 0), TaskRepeatType::weekday,
         1, endless, DateTime::local(2024, 3, 4, 19, 0), DateTime::local(2024, 3, 5, 18, 0)},
        {"monthly on the 31st, ticked after April began", DateTime::local(2024, 1, 31, 8, 0), TaskRepeatType::month,
         1, endless, DateTime::local(2024, 4, 2, 8, 0), DateTime::local(2024, 5, 31, 8, 0)},
        {"daily ending on the 29th, ticked late on the 29th", DateTime::local(2024, 2, 28, 8, 0),
         TaskRepeatType::days, 1, DateTime::local(2024, 2, 29), DateTime::local(2024, 2, 29, 9, 0), std::nullopt},
        {"daily ending on the 1st, ticked late on the 29th", DateTime::local(2024, 2, 28, 8, 0),
         TaskRepeatType::days, 1, DateTime::local(2024, 3, 1), DateTime::local(2024, 2, 29, 9, 0),
         DateTime::local(2024, 3, 1, 8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list().clear();
        clock.set(c.due - 30min);
        Task d = deadline(QStringLiteral("晨跑打卡"), c.due);
        d.repeatType = c.repeat;
        d.repeatPeriod = c.period;
        d.repeatEndsTime = c.repeatEnds;
        list().add(d);
        pass();
        clock.set(c.tickedAt);
        pass();
        tick(list(), d.uid);
        const int stops = TaskLoopGuard::stoppedCount();
        pass();
        EXPECT_EQ(TaskLoopGuard::stoppedCount(), stops);
        for (int later = 0; later < 2; ++later) {
            const auto occurrences = occurrencesOf(list(), d.uid);
            ASSERT_EQ(occurrences.size(), c.next ? 2u : 1u);
            EXPECT_EQ(occurrences[0]->status, TaskStatus::completed);
            if (c.next) {
                EXPECT_EQ(occurrences[1]->endTime, *c.next);
                EXPECT_EQ(occurrences[1]->status, TaskStatus::running);
                EXPECT_EQ(occurrences[1]->fromUid, d.uid);
            }
            // Passes later on that day make no second one.
            clock.advance(1h);
            pass();
        }
    }
}

// A daily activity ticked done goes on to its next occurrence once, whether or not the roll left
// past copies of it first; so does the occurrence it went on to, ticked in its turn.
TEST_F(TaskControllerTest, ATickedRepeatingActivityGoesOnOnceWithOrWithoutPastCopies)
{
    for (const int unticked : {0, 1, 3}) {
        SCOPED_TRACE(unticked);
        list().clear();
        // 晨读 07:00 to 07:30 from Friday 1 March, left unticked on its first mornings.
        clock.set(DateTime::local(2024, 3, 1, 6, 0));
        Task a = activity(QStringLiteral("晨读"), DateTime::local(2024, 3, 1, 7, 0), DateTime::local(2024, 3, 1, 7, 30),
                          TaskRepeatType::days);
        list().add(a);
        pass();
        QString on = a.uid;
        for (int round = 0; round < 2; ++round) {
            const QDate day = QDate(2024, 3, 1).addDays(unticked + 2 * round);
            clock.set(DateTime::fromDateAndTime(day, QTime(7, 10)));
            pass();
            ASSERT_NE(byUid(list(), on), nullptr);
            EXPECT_EQ(byUid(list(), on)->startTime.date(), day);
            tick(list(), on);
            pass();
            clock.advance(3h);
            pass();
            const auto live = occurrencesOf(list(), a.uid);
            ASSERT_EQ(live.size(), size_t(round + 2));
            const Task* next = live.back();
            EXPECT_EQ(next->fromUid, on);
            EXPECT_EQ(next->status, TaskStatus::running);
            EXPECT_EQ(next->startTime, DateTime::fromDateAndTime(day.addDays(1), QTime(7, 0)));
            EXPECT_EQ(byUid(list(), on)->status, TaskStatus::completed);
            EXPECT_EQ(byUid(list(), on)->startTime.date(), day) << "the ticked occurrence stays where it was";
            // The next occurrence is left unticked for a day: the roll leaves a copy of it.
            on = next->uid;
        }
        EXPECT_EQ(ofType(list(), TaskType::fixedlegacy).size(), size_t(unticked + 1));
    }
}

// Time booked on an occurrence stays with it: the next occurrence, spawned or rolled on, starts
// with none, and each repeat's records book what ran, once.
TEST_F(TaskControllerTest, TimeBookedStaysWithTheOccurrenceItRanOn)
{
    const auto booked = [this](const QString& rootUid) {
        std::chrono::microseconds sum{0};
        for (const Task& t : list().items()) {
            if (t.uid == rootUid || t.fromUid == rootUid) {
                sum += t.timeSpent;
            }
        }
        return sum;
    };
    clock.set(DateTime::local(2024, 3, 4, 7, 0));
    Task d = deadline(QStringLiteral("写日志"), DateTime::local(2024, 3, 4, 22, 0));
    d.repeatType = TaskRepeatType::days;
    d.repeatEndsTime = Task::endlessRepeatEnd();
    Task a = activity(QStringLiteral("晨读"), DateTime::local(2024, 3, 4, 7, 0), DateTime::local(2024, 3, 4, 7, 30),
                      TaskRepeatType::days);
    list().assign({d, a});
    pass();
    ASSERT_TRUE(TaskTimeBooking::addTimeSpent(d.uid, 25min));
    ASSERT_TRUE(TaskTimeBooking::addTimeSpent(a.uid, 25min));
    settle();
    tick(list(), d.uid);
    clock.set(DateTime::local(2024, 3, 4, 8, 0));
    pass();

    const auto deadlines = occurrencesOf(list(), d.uid);
    ASSERT_EQ(deadlines.size(), 2u);
    EXPECT_EQ(deadlines[0]->timeSpent, 25min);
    EXPECT_EQ(deadlines[1]->timeSpent, 0min) << "tomorrow's occurrence before any run";
    EXPECT_EQ(booked(d.uid), 25min);
    const auto copies = ofType(list(), TaskType::fixedlegacy);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->timeSpent, 25min);
    EXPECT_EQ(byUid(list(), a.uid)->timeSpent, 0min);
    EXPECT_EQ(booked(a.uid), 25min);
    dropController();
}

TEST_F(TaskControllerTest, LongCatchUpStopsAtTheLoopGuard)
{
    // Ten years stale: a monthly activity catches up in 121 steps, a daily one hits the guard.
    Task a = activity(QStringLiteral("a"), DateTime::local(2024, 3, 1, 9, 0), DateTime::local(2024, 3, 1, 10, 0),
                      TaskRepeatType::month);
    list().add(a);
    clock.set(DateTime::local(2034, 3, 4, 8, 0));
    const int before = TaskLoopGuard::stoppedCount();
    pass();
    EXPECT_EQ(TaskLoopGuard::stoppedCount(), before);
    EXPECT_EQ(ofType(list(), TaskType::fixedlegacy).size(), 121u);
    list().clear();
    list().add(activity(QStringLiteral("b"), DateTime::local(2024, 3, 1, 9, 0), DateTime::local(2024, 3, 1, 10, 0),
                        TaskRepeatType::days));
    pass();
    EXPECT_EQ(TaskLoopGuard::stoppedCount(), before + 1);
    EXPECT_EQ(ofType(list(), TaskType::fixedlegacy).size(), 2000u);
}

// A pass that purges, adds past copies, spawns and reorders tells the list's observers once.
TEST_F(TaskControllerTest, APassTellsTheListsObserversOnce)
{
    Task gone = deadline(QStringLiteral("gone"), now + 1h);
    gone.status = TaskStatus::deleted;
    Task done = deadline(QStringLiteral("done"), now + 2h);
    done.repeatType = TaskRepeatType::days;
    done.repeatEndsTime = Task::endlessRepeatEnd();
    done.status = TaskStatus::completed;
    list().assign({gone, done, deadline(QStringLiteral("late"), now + 9h),
                   activity(QStringLiteral("a"), now.addDays(-30) + 1h, now.addDays(-30) + 2h, TaskRepeatType::days)});
    int changes = 0;
    QObject::connect(&list(), &ListModelBase::changed, [&changes] { ++changes; });
    EXPECT_TRUE(pass());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ofType(list(), TaskType::fixedlegacy).size(), 30u);
    EXPECT_EQ(byUid(list(), QStringLiteral("gone")), nullptr);
    EXPECT_EQ(list().count(), 4 - 1 + 30 + 1) << "the purge, the copies and the spawned occurrence";
    changes = 0;
    EXPECT_FALSE(pass());
    EXPECT_EQ(changes, 0) << "a quiet pass tells nobody";
}

// Writes counted at the task box: a quiet list stores nothing; a pass that reorders stores once.
TEST_F(TaskControllerTest, StoresOnlyWhenThePassChangedSomething)
{
    list().add(deadline(QStringLiteral("x"), now + 2h));
    list().add(deadline(QStringLiteral("y"), now + 5h));
    list().add(deadline(QStringLiteral("z"), now + 5h));
    EXPECT_FALSE(pass());
    EXPECT_EQ(listWrites, 0);

    Task hw = deadline(QStringLiteral("hw-1"), now + 9h);
    hw.tags = QStringList{QStringLiteral("作业")};
    list().add(hw);
    EXPECT_TRUE(pass());
    EXPECT_EQ(listWrites, 1);
    QStringList order;
    for (const Task& t : list().items()) {
        order << t.uid;
    }
    // Equal keys keep their places (y before z).
    EXPECT_EQ(order, (QStringList{QStringLiteral("hw-1"), QStringLiteral("x"), QStringLiteral("y"),
                                  QStringLiteral("z")}));
    EXPECT_EQ(uidsOf(run.db->getTaskList()), order);
    EXPECT_FALSE(pass());
    EXPECT_EQ(listWrites, 1);
}

// A start on the list as the program stored it writes nothing; a real change afterwards is
// written. The last write before the restart is the homework mirror's: it gave a homework back
// the tag the user had taken off, which moves it to the top of the list.
TEST_F(TaskControllerTest, StartOnTheStoredListWritesNothingUntilSomethingChanges)
{
    list().add(deadline(QStringLiteral("own-late"), now + 30h));
    list().add(deadline(QStringLiteral("own-early"), now + 2h));
    EXPECT_TRUE(pass());  // put in order, stored
    Todo report;
    report.id = QStringLiteral("7");
    report.title = QStringLiteral("实验报告");
    report.endTime = now + 48h;
    ASSERT_TRUE(runTask(syncHomeworkTasks(*run.db, list(), {report})));
    EXPECT_TRUE(pass());  // the homework's start pinned to its end
    const auto shownNow = [this] { return uidsOf(QList<Task>(list().items().cbegin(), list().items().cend())); };
    const auto homework = [this]() -> Task& { return list().items().front(); };
    ASSERT_EQ(homework().uid, QStringLiteral("hw-7"));
    homework().tags = QStringList{QStringLiteral("重要")};
    EXPECT_TRUE(pass());  // now last, by its end
    ASSERT_TRUE(runTask(syncHomeworkTasks(*run.db, list(), {report})));
    EXPECT_FALSE(pass());
    const QStringList shown = shownNow();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("hw-7"), QStringLiteral("own-early"), QStringLiteral("own-late")}));
    const int written = listWrites;

    // The next start: the stored list, a new controller.
    dropController();
    const QList<Task> stored = run.db->getTaskList();
    list().assign(std::vector<Task>(stored.cbegin(), stored.cend()));
    controller().onInit();
    settle();
    EXPECT_EQ(listWrites, written);
    EXPECT_EQ(shownNow(), shown);

    // A deadline passes: its new status is stored, once.
    clock.advance(3h);
    EXPECT_TRUE(pass());
    EXPECT_EQ(listWrites, written + 1);
    const QList<Task> after = run.db->getTaskList();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(1).uid, QStringLiteral("own-early"));
    EXPECT_EQ(after.at(1).status, TaskStatus::failed);
    EXPECT_FALSE(pass());
    EXPECT_EQ(listWrites, written + 1);
    dropController();
}

TEST_F(TaskControllerTest, SaveWritesListThenUpdateTime)
{
    list().add(deadline(QStringLiteral("x"), now + 2h));
    controller().updateDeadlineListTime();
    EXPECT_EQ(Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate).value(), now);
    settle();
    EXPECT_EQ(uidsOf(run.db->getTaskList()), QStringList{QStringLiteral("x")});
    EXPECT_EQ(run.db->getTaskListUpdateTime(), now);
}

// The bulk removals of the to-do page.
TEST_F(TaskControllerTest, RemovesCompletedTasksAndFailedDeadlines)
{
    Task done = deadline(QStringLiteral("done"), now + 1h);
    done.status = TaskStatus::completed;
    Task failed = deadline(QStringLiteral("failed"), now - 1h);
    failed.status = TaskStatus::failed;
    Task open = deadline(QStringLiteral("open"), now + 3h);
    list().assign({done, failed, open});
    controller().removeCompletedDeadline();
    settle();
    EXPECT_EQ(uidsOf(run.db->getTaskList()), (QStringList{QStringLiteral("failed"), QStringLiteral("open")}));
    controller().removeFailedDeadline();
    settle();
    EXPECT_EQ(uidsOf(run.db->getTaskList()), QStringList{QStringLiteral("open")});
    EXPECT_EQ(tombstoneUids(), (QStringList{QStringLiteral("done"), QStringLiteral("failed")}));
}

// A past copy leaves word for its occurrence (the activity and its start), not a tombstone of its
// own uid: the other computers' copies of that occurrence have uids of their own.
TEST_F(TaskControllerTest, RemoveLeavesTombstonesForRealTasksAndWordForPastCopies)
{
    Task copy = activity(QStringLiteral("c"), now - 3h, now - 2h, TaskRepeatType::norepeat);
    copy.type = TaskType::fixedlegacy;
    copy.fromUid = QStringLiteral("a");
    copy.updatedAt = now + 5h;  // a clock ahead edited it
    Task orphan = copy;
    orphan.uid = QStringLiteral("o");
    orphan.fromUid.reset();
    Task noUid = deadline(QString(), now + 1h);
    list().assign({copy, deadline(QStringLiteral("d"), now + 1h), noUid, orphan, deadline(QStringLiteral("stay"), now)});
    int notifications = 0;
    QObject::connect(&list(), &ListModelBase::changed, [&notifications] { ++notifications; });
    const QList<const Task*> gone{&list().at(0), &list().at(1), &list().at(2), &list().at(3)};
    EXPECT_TRUE(TaskTombstoneStore::remove(list(), gone));
    EXPECT_EQ(notifications, 1);
    settle();
    EXPECT_EQ(uidsOf(QList<Task>(list().items().cbegin(), list().items().cend())), QStringList{QStringLiteral("stay")});
    EXPECT_EQ(tombstoneUids(), (QStringList{TaskTombstone::ofOccurrence(QStringLiteral("a"), now - 3h), QStringLiteral("d")}));
    // Stamped after the version it removes, as a task's tombstone is.
    EXPECT_GT(DatabaseModExt::getTombstones(*run.db).at(0).deletedAt, now + 5h);

    const int writes = tombstoneWrites;
    EXPECT_FALSE(TaskTombstoneStore::remove(list(), {}));
    EXPECT_FALSE(TaskTombstoneStore::removeDeleted(list()));
    settle();
    EXPECT_EQ(tombstoneWrites, writes);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(list().count(), 1);
}

// ---- the tick ----

QCoro::Task<void> waitAnHour()
{
    co_await delay(std::chrono::hours(1));
}

class ScriptedController final : public TaskController {
public:
    std::function<void(ScriptedController&)> body;
    int runs = 0;
    void base() { TaskController::tickBody(); }

protected:
    void tickBody() override
    {
        ++runs;
        if (body) {
            body(*this);
        } else {
            base();
        }
    }
};

TEST_F(TaskControllerTest, TwoRegistrationsGiveOneControllerAndOneTimer)
{
    list().add(deadline(QStringLiteral("x"), now + 2h));
    const int timersBefore = timers.pendingCount();
    TaskController& first = TaskController::registerController(std::make_unique<TaskController>());
    TaskController& second = TaskController::registerController(std::make_unique<TaskController>());
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&TaskController::ensureRegistered(), &first);
    EXPECT_EQ(&Locator::find<TaskController>(), &first);
    EXPECT_TRUE(first.isTicking());
    EXPECT_EQ(timers.pendingCount(), timersBefore + 1);
    first.onClose();
    EXPECT_EQ(timers.pendingCount(), timersBefore);
}

TEST_F(TaskControllerTest, TickNeverReentersAndSurvivesAFailure)
{
    auto* c = static_cast<ScriptedController*>(
        &TaskController::registerController(std::make_unique<ScriptedController>()));
    std::vector<QString> failures;
    TaskController::setErrorHandler([&failures](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            failures.push_back(QString::fromUtf8(ex.what()));
        }
    });

    // A tick that arrives while one runs (from a nested event loop) is skipped.
    c->body = [](ScriptedController& self) {
        EXPECT_TRUE(self.isBusy());
        self.tick();
    };
    timers.advance(1s);
    EXPECT_EQ(c->runs, 1);
    EXPECT_FALSE(c->isBusy());

    c->body = [](ScriptedController&) { throw std::runtime_error("pass failed"); };
    timers.advance(1s);
    EXPECT_EQ(failures, std::vector<QString>{QStringLiteral("pass failed")});
    EXPECT_FALSE(c->isBusy());

    c->body = nullptr;
    timers.advance(1s);
    EXPECT_EQ(c->runs, 3);
    EXPECT_EQ(failures.size(), 1u);
    c->onClose();
}

TEST_F(TaskControllerTest, SlowTickWritesOneWarningWithTheTaskCount)
{
    ScratchDir logs;
    auto& log = DiagnosticLogService::instance();
    log.setFoldersForTesting(logs.path(), logs.path());
    log.resetForTesting();
    list().add(deadline(QStringLiteral("x"), now + 2h));
    list().add(deadline(QStringLiteral("y"), now + 3h));
    auto* c = static_cast<ScriptedController*>(
        &TaskController::registerController(std::make_unique<ScriptedController>()));
    // The first pass takes 320 ms of the clock, the second none: only the first is slow.
    c->body = [this](ScriptedController& self) {
        self.base();
        clock.advance(320ms);
    };
    timers.advance(1s);
    c->body = nullptr;
    timers.advance(1s);
    EXPECT_EQ(c->runs, 2);
    const QString text = log.currentText();
    EXPECT_EQ(text.count(QStringLiteral("operation=每秒 tick")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("level=warning")));
    EXPECT_TRUE(text.contains(QStringLiteral("ms（阈值 300ms）：任务数 2"))) << text.toStdString();
    c->onClose();
    log.setFoldersForTesting({}, {});
}

// ---- a wall clock found wrong ----

// What the upkeep judged by a wall clock that ran behind is taken back when the clock returns,
// and what it did while the clock was right comes back as it was: past copies a set back took
// (with what was changed on them, their uids), an occurrence made while the clock was behind
// that was overdue already. A clock set ahead of where it was is not taken for a correction.
TEST_F(TaskControllerTest, AClockThatRanBehindAndReturns)
{
    struct Case {
        const char* name;
        std::function<void(TaskControllerTest&)> run;
    };
    const auto at = [](int day, int hour) { return DateTime::local(2024, 3, day, hour, 0); };
    const auto daysOf = [](TaskControllerTest& t, const QString& uid) {
        QMap<QDate, const Task*> out;
        for (const Task& task : t.list().items()) {
            if (task.uid == uid || task.fromUid == uid) {
                EXPECT_FALSE(out.contains(task.startTime.date())) << "two on one day";
                out.insert(task.startTime.date(), &task);
            }
        }
        return out;
    };
    const Case cases[] = {
        {"past copies come back as they were",
         [&](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), at(1, 9), at(1, 10), TaskRepeatType::days));
             t.pass();
             auto days = daysOf(t, QStringLiteral("a"));
             ASSERT_EQ(days.size(), 4);
             const QString third = days.value(QDate(2024, 3, 3))->uid;
             for (Task& task : t.list().items()) {
                 if (task.uid == third) {
                     task.description = QStringLiteral("第三天的笔记");
                 }
             }
             t.timers.advance(3h);  // 11:00: the 4th is over
             t.pass();
             const QString fourth = daysOf(t, QStringLiteral("a")).value(QDate(2024, 3, 4))->uid;
             for (Task& task : t.list().items()) {
                 if (task.uid == QStringLiteral("a")) {
                     task.description = QStringLiteral("从 5 日起");
                 }
             }
             // Two days behind: the 3rd and the 4th are not over by it.
             t.clock.set(at(2, 11));
             t.pass();
             days = daysOf(t, QStringLiteral("a"));
             ASSERT_EQ(days.size(), 3);
             EXPECT_EQ(days.value(QDate(2024, 3, 3))->uid, QStringLiteral("a"));
             // A day on, still behind: the 3rd is over again, by the wrong clock.
             t.timers.advance(24h);
             t.pass();
             EXPECT_EQ(daysOf(t, QStringLiteral("a")).value(QDate(2024, 3, 3))->uid, third);
             t.clock.set(at(5, 11) + 30s);
             t.pass();
             days = daysOf(t, QStringLiteral("a"));
             ASSERT_EQ(days.size(), 6);
             EXPECT_EQ(days.value(QDate(2024, 3, 3))->uid, third);
             EXPECT_EQ(days.value(QDate(2024, 3, 3))->description, QStringLiteral("第三天的笔记"));
             EXPECT_EQ(days.value(QDate(2024, 3, 4))->uid, fourth);
             EXPECT_EQ(days.value(QDate(2024, 3, 4))->description, QString());
             EXPECT_EQ(days.value(QDate(2024, 3, 5))->description, QStringLiteral("从 5 日起"));
             EXPECT_EQ(days.value(QDate(2024, 3, 6))->uid, QStringLiteral("a"));
         }},
        {"a copy made again while behind gives way everywhere to the one as it was",
         [&](TaskControllerTest& t) {
             Task a = activity(QStringLiteral("a"), at(1, 9), at(1, 10), TaskRepeatType::days);
             a.createdAt = at(1, 8);
             a.updatedAt = a.createdAt;
             t.list().add(a);
             t.pass();
             t.timers.advance(3h);  // 11:00: the 4th is over
             t.pass();
             const QString third = daysOf(t, QStringLiteral("a")).value(QDate(2024, 3, 3))->uid;
             // Saved: a quarter of an hour later from the 5th on.
             for (Task& task : t.list().items()) {
                 if (task.uid == QStringLiteral("a")) {
                     const std::chrono::minutes lead = TaskTimeRules::_defaultLead(task);
                     TaskEditRules::pickEndTime(task, task.endTime + 15min, Clock::now(), lead);
                     TaskEditRules::pickStartTime(task, task.startTime + 15min, Clock::now(), lead);
                     task.updatedAt = Clock::now();
                 }
             }
             t.clock.set(at(2, 11));
             t.pass();
             t.timers.advance(24h);  // the 3rd over again by the clock behind, rolled with the new times
             t.pass();
             const Task* remade = byUid(t.list(), third);
             ASSERT_NE(remade, nullptr);
             ASSERT_EQ(remade->startTime, at(3, 9) + 15min);
             // A sync took it to another computer meanwhile.
             const Task sent = *remade;
             t.clock.set(at(5, 11) + 30s);
             t.pass();
             const Task* back = byUid(t.list(), third);
             ASSERT_NE(back, nullptr);
             EXPECT_EQ(back->startTime, at(3, 9));
             DataBundle fromHere;
             fromHere.tasks = {*back};
             DataBundle fromThere;
             fromThere.tasks = {sent};
             for (const MergeResult& merged :
                  {DataMerge::merge(fromHere, {sent}, {}, {}), DataMerge::merge(fromThere, {*back}, {}, {})}) {
                 ASSERT_EQ(merged.tasks.size(), 1);
                 EXPECT_EQ(merged.tasks.front().startTime, at(3, 9));
                 EXPECT_EQ(merged.tasks.front().endTime, at(3, 10));
             }
         }},
        {"an occurrence made while behind, overdue already, goes on the return for the first one ahead",
         [&](TaskControllerTest& t) {
             t.timers.advance(24h);  // Tuesday 08:00
             Task d = deadline(QStringLiteral("d"), at(3, 18));
             d.repeatType = TaskRepeatType::days;
             d.repeatEndsTime = Task::endlessRepeatEnd();
             t.list().add(d);
             t.pass();
             EXPECT_EQ(byUid(t.list(), QStringLiteral("d"))->status, TaskStatus::failed);
             t.clock.set(at(3, 8));
             t.pass();
             EXPECT_EQ(byUid(t.list(), QStringLiteral("d"))->status, TaskStatus::running) << "its moment is ahead again";
             for (Task& task : t.list().items()) {
                 task.status = TaskStatus::completed;
             }
             t.pass();
             ASSERT_EQ(t.list().count(), 2) << "the next one made by the clock behind";
             const QString next = t.list().at(1).uid;
             t.clock.set(at(5, 8) + 30s);
             t.pass();
             ASSERT_EQ(t.list().count(), 2);
             EXPECT_EQ(byUid(t.list(), QStringLiteral("d"))->status, TaskStatus::completed);
             EXPECT_EQ(byUid(t.list(), next), nullptr);
             EXPECT_TRUE(t.tombstoneUids().contains(next));
             EXPECT_EQ(t.list().at(1).endTime, at(5, 18)) << "as the right clock makes it";
             EXPECT_EQ(t.list().at(1).fromUid, QStringLiteral("d"));
         }},
        {"a ticked activity stays on the occurrence it was ticked on",
         [&](TaskControllerTest& t) {
             t.list().add(activity(QStringLiteral("a"), at(1, 9), at(1, 10), TaskRepeatType::days));
             t.timers.advance(3h);  // 11:00: the 4th is over, the activity on the 5th
             t.pass();
             ASSERT_EQ(byUid(t.list(), QStringLiteral("a"))->startTime, at(5, 9));
             for (Task& task : t.list().items()) {
                 if (task.uid == QStringLiteral("a")) {
                     task.status = TaskStatus::completed;
                     task.markEdited();
                 }
             }
             t.pass();
             const auto before = daysOf(t, QStringLiteral("a"));
             // A day behind, the 4th is not over by it; then set right again.
             for (const DateTime& reads : {at(3, 11), at(4, 11) + 30s}) {
                 t.clock.set(reads);
                 t.pass();
                 const Task* ticked = byUid(t.list(), QStringLiteral("a"));
                 ASSERT_NE(ticked, nullptr);
                 EXPECT_EQ(ticked->startTime, at(5, 9)) << "the tick is the 5th's";
                 EXPECT_EQ(ticked->status, TaskStatus::completed);
                 const auto days = daysOf(t, QStringLiteral("a"));
                 EXPECT_EQ(days.keys(), before.keys());
                 EXPECT_EQ(days.value(QDate(2024, 3, 4))->type, TaskType::fixedlegacy);
             }
         }},
        {"a clock set ahead takes nothing back",
         [&](TaskControllerTest& t) {
             Task d = deadline(QStringLiteral("d"), at(4, 18));
             d.repeatType = TaskRepeatType::days;
             d.repeatEndsTime = Task::endlessRepeatEnd();
             d.status = TaskStatus::completed;
             t.list().add(d);
             t.pass();
             ASSERT_EQ(t.list().count(), 2);
             t.clock.set(at(7, 8));
             t.pass();
             ASSERT_EQ(t.list().count(), 2);
             EXPECT_EQ(t.list().at(1).status, TaskStatus::failed) << "judged by the clock ahead";
             t.clock.set(at(4, 8) + 1min);
             t.pass();
             ASSERT_EQ(t.list().count(), 2);
             EXPECT_EQ(t.list().at(1).status, TaskStatus::running);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropController();
        Locator::find<TaskList>(SharedTags::taskList).assign({});
        clock.set(now);
        c.run(*this);
        settle();
    }
}

// ---- the close-time flush ----

TEST_F(TaskControllerTest, FlushWaitsForPendingWritesWithinItsLimit)
{
    LoopScheduler loop;
    ScratchDir dir;
    quarn::QuarnImpl store(loop);
    store.init(QFile::encodeName(dir.path()).toStdString());
    DatabaseHelper db(store, std::make_shared<MemorySecureStore>(), dir.path());
    runTask(db.init());
    registerStore(db);

    list().add(deadline(QStringLiteral("x"), now + 2h));
    TaskController controller;
    controller.updateDeadlineListTime();
    // The list's write is on its way; the update time follows it.
    EXPECT_EQ(TaskBoxWrites::pending(), 1);
    EXPECT_NE(db.getTaskListUpdateTime(), now);
    EXPECT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_EQ(TaskBoxWrites::pending(), 0);
    EXPECT_EQ(db.getTaskListUpdateTime(), now);
    EXPECT_EQ(uidsOf(db.getTaskList()), QStringList{QStringLiteral("x")});

    // A write that does not finish in time leaves flush at its limit.
    TaskBoxWrites::start([] { return waitAnHour(); }, QStringLiteral("test"));
    EXPECT_FALSE(TaskBoxWrites::flush(50ms));
    EXPECT_EQ(TaskBoxWrites::pending(), 1);
    timers.advance(std::chrono::hours(1));
    EXPECT_EQ(TaskBoxWrites::pending(), 0);

    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = store.getBoxWithoutCheckInternal(name.toStdString())) {
            auto closed = runTask(waitAtMost(box->close(), std::chrono::milliseconds(stateWaitMs())));
            EXPECT_TRUE(closed.ok());
        }
    }
    registerStore(*run.db);
}

QCoro::Task<void> waitOnTheLoop(std::chrono::milliseconds d, bool* done)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(d);
    co_await timer;
    *done = true;
}

// The detail page's save reaches a live activity that the ticking upkeep rolled forward while
// the page was open: opened at 09:50 on today's 09:00–10:00 occurrence of a daily activity with
// a reminder half an hour ahead, rolled to tomorrow at 10:00, saved at 10:05. The save lands as
// if it had been made before the roll: today's occurrence carries the change (as the live task
// while the change keeps it ahead, as its past copy, with the uid the copy had, once it is
// over), the live task goes on under the rule the page set with its reminder the same half
// hour ahead, and no day of the repeat has two occurrences, also once the upkeep has run on past
// the new times.
TEST_F(TaskControllerTest, ALateSaveAfterARollKeepsOneOccurrenceADay)
{
    const DateTime today9 = DateTime::local(2024, 3, 4, 9, 0);
    struct Case {
        const char* name;
        std::function<void(Task&)> edit;  // on the page's working copy, at 09:50
        TaskType liveType;
        DateTime liveStart;
        DateTime liveEnd;
        // Today's past copy as it ends up: none, or its end.
        std::optional<DateTime> copyEnd;
    };
    const auto lead = [](const Task& t) { return TaskTimeRules::_defaultLead(t); };
    const Case cases[] = {
        {"repeat only: daily becomes every 7 days",
         [](Task& w) {
             w.repeatType = TaskRepeatType::days;
             w.repeatPeriod = 7;
         },
         TaskType::fixed, today9.addDays(7), today9.addDays(7) + 1h, today9 + 1h},
        {"end moved to 10:30",
         [&](Task& w) { TaskEditRules::pickEndTime(w, today9 + 90min, Clock::now(), lead(w)); },
         TaskType::fixed, today9.addDays(1), today9.addDays(1) + 90min, today9 + 90min},
        // Today's occurrence became a deadline at its end, 10:00, which had passed at the save.
        {"kind changed to a deadline",
         [&](Task& w) { TaskEditRules::changeKind(w, TaskType::deadline, Clock::now(), lead(w)); },
         TaskType::deadline, today9 + 1h, today9 + 1h, std::nullopt},
        {"repeat turned off: the live task is today's occurrence again",
         [](Task& w) { w.repeatType = TaskRepeatType::norepeat; }, TaskType::fixed, today9, today9 + 1h,
         std::nullopt},
    };
    TaskController& c = TaskController::registerController(std::make_unique<TaskController>());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clock.set(DateTime::local(2024, 3, 4, 9, 50));
        // Each case's activity is another one: the word the last one left is not its own.
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
        Task a = activity(QStringLiteral("a"), today9, today9 + 1h, TaskRepeatType::days);
        a.reminderEnabled = true;
        a.reminderTime = today9 - 30min;
        list().assign({a});
        c.updateDeadlineList();

        DetailPage page = openAsTheDetailPage(QStringLiteral("a"));
        k.edit(page.working);

        timers.advance(15min);
        settle();
        ASSERT_EQ(byUid(list(), QStringLiteral("a"))->startTime, today9.addDays(1));
        ASSERT_EQ(ofType(list(), TaskType::fixedlegacy).size(), 1u);
        const QString copyUid = ofType(list(), TaskType::fixedlegacy).front()->uid;

        ASSERT_TRUE(saveAsTheDetailPage(page));
        c.updateDeadlineList();
        c.updateDeadlineListTime();
        list().refresh();
        // On past the new end and a day more.
        timers.advance(40min);
        settle();

        const Task* live = byUid(list(), QStringLiteral("a"));
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->type, k.liveType);
        EXPECT_EQ(live->startTime, k.liveStart);
        EXPECT_EQ(live->endTime, k.liveEnd);
        if (k.liveStart > Clock::now()) {
            EXPECT_EQ(live->status, TaskStatus::running);
            EXPECT_EQ(live->reminderTime, live->reminderAnchor() - 30min) << "the lead is kept";
        }
        const Task* copy = byUid(list(), copyUid);
        EXPECT_EQ(copy != nullptr, k.copyEnd.has_value());
        if (copy && k.copyEnd) {
            EXPECT_EQ(copy->startTime, today9);
            EXPECT_EQ(copy->endTime, *k.copyEnd);
            EXPECT_EQ(copy->status, TaskStatus::running);
            EXPECT_EQ(copy->summary, QStringLiteral("晨读") + kPast);
        }
        QMap<QDate, int> perDay;
        for (const Task& t : list().items()) {
            if (t.uid == QStringLiteral("a") || t.fromUid == QStringLiteral("a")) {
                ++perDay[t.startTime.date()];
            }
        }
        for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
            EXPECT_EQ(it.value(), 1) << it.key().toString(Qt::ISODate).toStdString();
        }
    }
    c.onClose();
}

// A daily class 09:00–10:00 with a step "交作业" at 09:15, ticked at 09:20: after the roll the
// ticked step stays on the past copy, and the next occurrence's step is open and reminded at
// its own 09:15. The same for a daily deadline completed with all its steps ticked: the
// completed occurrence keeps them, the next one's are open.
TEST_F(TaskControllerTest, TheNextOccurrencesStepsAreOpenAndReminded)
{
    const DateTime nine = DateTime::local(2024, 3, 4, 9, 0);
    const auto withStep = [](Task t) {
        SubTask step(QStringLiteral("交作业"), {}, {}, t.startTime + 15min, std::nullopt);
        step.uid = t.uid + QStringLiteral("-step");
        step.reminderMinutes = 0;
        t.subtasks.append(step);
        return t;
    };
    const auto stepReminders = [this](const QString& stepUid) {
        QList<DateTime> at;
        for (const auto& c : notifications.calls) {
            if (c.moment && c.payload && c.payload->contains(stepUid)) {
                at.append(*c.moment);
            }
        }
        return at;
    };

    list().add(withStep(activity(QStringLiteral("class"), nine, nine + 1h, TaskRepeatType::days)));
    Task daily = withStep(deadline(QStringLiteral("daily"), nine + 12h));
    daily.repeatType = TaskRepeatType::days;
    daily.repeatEndsTime = Task::endlessRepeatEnd();
    list().add(daily);
    pass();
    clock.set(nine + 20min);
    for (Task& t : list().items()) {
        t.subtasks[0].done = true;
        if (t.uid == QStringLiteral("daily")) {
            t.status = TaskStatus::completed;  // "全部完成"
        }
    }
    pass();
    clock.set(nine + 61min);
    pass();
    settle();

    const Task* copy = ofType(list(), TaskType::fixedlegacy).at(0);
    EXPECT_TRUE(copy->subtasks[0].done) << "the ticks stay on the past copy";
    const Task* next = byUid(list(), QStringLiteral("class"));
    EXPECT_EQ(next->startTime, nine.addDays(1));
    EXPECT_FALSE(next->subtasks[0].done);
    EXPECT_TRUE(stepReminders(QStringLiteral("class-step")).contains(nine.addDays(1) + 15min));

    EXPECT_TRUE(byUid(list(), QStringLiteral("daily"))->subtasks[0].done) << "the completed occurrence keeps them";
    const Task* following = nullptr;
    for (const Task& t : list().items()) {
        if (t.fromUid == QStringLiteral("daily")) {
            following = &t;
        }
    }
    ASSERT_NE(following, nullptr);
    EXPECT_EQ(following->endTime, nine.addDays(1) + 12h);
    EXPECT_FALSE(following->subtasks[0].done);
    EXPECT_TRUE(stepReminders(QStringLiteral("daily-step")).contains(nine.addDays(1) + 12h + 15min));
}

// One occurrence a day whatever reaches the list from another computer: a copy of today's
// class made early by a computer whose clock ran ahead waits out of the list while the class
// goes on here, and the roll gives today's copy its uid (no second copy under a new one); copies
// of days this computer had not rolled yet stand for those days.
// Another computer rolled the activity, the student deleted the copy of one occurrence there,
// and the word for it came here before this computer's roll: the roll makes no copy of that
// occurrence, unless the activity changed after the word (a copy of the changed one is news).
TEST_F(TaskControllerTest, TheRollMakesNoCopyOfAnOccurrenceDeletedElsewhere)
{
    const DateTime nine = DateTime::local(2024, 3, 4, 9, 0);
    Task a = activity(QStringLiteral("a"), nine.addDays(-3), nine.addDays(-3) + 1h, TaskRepeatType::days);
    a.createdAt = nine.addDays(-5);
    Task b = a;
    b.uid = QStringLiteral("b");
    list().assign({a, b});
    const QDate deleted = nine.date().addDays(-2);
    runTask(DatabaseModExt::setTombstones(*run.db, {TaskTombstone(TaskTombstone::ofOccurrence(QStringLiteral("a"), deleted), nine.addDays(-1)),
                                                    TaskTombstone(TaskTombstone::ofOccurrence(QStringLiteral("b"), deleted), nine.addDays(-6))}));
    clock.set(nine - 30min);
    pass();
    QMap<QString, QList<QDate>> copies;
    for (const Task* t : ofType(list(), TaskType::fixedlegacy)) {
        copies[*t->fromUid].append(t->occurrenceDate());
    }
    for (QList<QDate>& days : copies) {
        std::sort(days.begin(), days.end());
    }
    EXPECT_EQ(copies.value(QStringLiteral("a")), (QList<QDate>{nine.date().addDays(-3), nine.date().addDays(-1)}));
    EXPECT_EQ(copies.value(QStringLiteral("b")), (QList<QDate>{nine.date().addDays(-3), deleted, nine.date().addDays(-1)}))
        << "the activity changed after that word";
}

TEST_F(TaskControllerTest, APeersCopiesKeepOneOccurrenceADay)
{
    const DateTime nine = DateTime::local(2024, 3, 4, 9, 0);
    const auto occurrencesOn = [this](const QDate& day) {
        int n = 0;
        for (const Task& t : list().items()) {
            n += (t.uid == QStringLiteral("class") || t.fromUid == QStringLiteral("class")) && t.startTime.date() == day;
        }
        return n;
    };
    const auto peerCopy = [](const Task& live, const QString& uid) {
        Task c = live.pastCopy();
        c.uid = uid;
        return c;
    };

    // Stored two days back, closed since; the peer rolled both days and today early.
    Task stale = activity(QStringLiteral("class"), nine.addDays(-2), nine.addDays(-2) + 1h, TaskRepeatType::days);
    list().add(stale);
    Task rolled = stale;
    for (const QString& uid : {QStringLiteral("peer-2"), QStringLiteral("peer-1"), QStringLiteral("peer-0")}) {
        Task c = peerCopy(rolled, uid);
        if (uid == QStringLiteral("peer-1")) {
            // Saved late there with a new end.
            c.endTime = c.endTime + 30min;
        }
        list().add(c);
        rolled.advanceRepeatPeriod();
    }
    clock.set(nine - 30min);
    pass();
    for (int day = -2; day <= 0; ++day) {
        EXPECT_EQ(occurrencesOn(nine.date().addDays(day)), 1) << "day " << day;
    }
    EXPECT_EQ(byUid(list(), QStringLiteral("class"))->startTime, nine);
    EXPECT_FALSE(byUid(list(), QStringLiteral("peer-0"))) << "today's class goes on here";
    EXPECT_TRUE(byUid(list(), QStringLiteral("peer-1")));

    clock.set(nine + 61min);
    pass();
    EXPECT_EQ(occurrencesOn(nine.date()), 1);
    const Task* today = byUid(list(), QStringLiteral("peer-0"));
    ASSERT_NE(today, nullptr) << "today's copy takes the early copy's uid";
    EXPECT_EQ(today->type, TaskType::fixedlegacy);
    EXPECT_EQ(today->startTime, nine);
    EXPECT_EQ(ofType(list(), TaskType::fixedlegacy).size(), 3u);
}

// 背单词, due daily at 22:00, ticked under an earlier build: its occurrences carry plain uids
// linked only by fromUid (Saturday "w", Sunday, then Monday's open one). The laptop clears the
// completed ones (Saturday's and Sunday's), ticks Monday's and Tuesday's on their evenings and
// clears again; the desk, with the whole chain, ticks the same two. After a sync either way each
// computer holds one Wednesday, and the laptop's store keeps the series it found.
TEST_F(TaskControllerTest, AnEarlierBuildsChainClearedInTheMiddleStaysOneRepeat)
{
    const auto words = [](const QString& uid, std::optional<QString> from, int day, TaskStatus status) {
        Task t = deadline(uid, DateTime::local(2024, 3, day, 22));
        t.summary = QStringLiteral("背单词");
        t.repeatType = TaskRepeatType::days;
        t.repeatEndsTime = Task::endlessRepeatEnd();
        t.fromUid = std::move(from);
        t.status = status;
        t.createdAt = DateTime::local(2024, 3, day - 1, 21);
        t.updatedAt = status == TaskStatus::completed ? DateTime::local(2024, 3, day, 21) : t.createdAt;
        return t;
    };
    const QString saturday = QStringLiteral("w");
    const QString sunday = QStringLiteral("3f0c6a1e-8b7d-4c2a-9e51-6d4b2a1c0f93");
    const QString monday = QStringLiteral("9a2e4c6b-1d3f-4e5a-8b7c-0d9e8f7a6b5c");
    const QList<Task> chain{words(saturday, std::nullopt, 2, TaskStatus::completed),
                            words(sunday, saturday, 3, TaskStatus::completed),
                            words(monday, sunday, 4, TaskStatus::running)};
    for (const Task& t : chain) {
        list().add(t);
    }
    pass();
    controller().removeCompletedDeadline();
    settle();
    ASSERT_EQ(list().items().size(), 1u);
    // What the laptop found of the series is stored (it comes back after a restart) and travels.
    const QList<Task> stored = run.db->getTaskList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().series, saturday);
    EXPECT_EQ(TaskJson::taskFromJson(TaskJson::taskToJson(stored.front()))->series, saturday);
    for (const int day : {4, 5}) {
        clock.set(DateTime::local(2024, 3, day, 21));
        for (const Task& t : list().items()) {
            if (t.endTime.date() == QDate(2024, 3, day)) {
                tick(list(), t.uid);
                break;
            }
        }
        pass();
    }
    controller().removeCompletedDeadline();
    settle();
    ASSERT_EQ(list().items().size(), 1u);
    const Task laptopWednesday = list().items().front();
    ASSERT_EQ(laptopWednesday.endTime, DateTime::local(2024, 3, 6, 22));
    EXPECT_EQ(seriesOfUid(laptopWednesday.uid), saturday) << "named after the series the cleared chain began";

    // The desk made its own Tuesday and Wednesday from the whole chain.
    QList<Task> desk = chain;
    desk[2].status = TaskStatus::completed;
    desk[2].updatedAt = DateTime::local(2024, 3, 4, 21, 30);
    Task deskTuesday = words(saturday + QStringLiteral("~00000000-0000-4000-8000-000000000001"), monday, 5, TaskStatus::completed);
    deskTuesday.updatedAt = DateTime::local(2024, 3, 5, 21, 30);
    const Task deskWednesday = words(saturday + QStringLiteral("~00000000-0000-4000-8000-000000000002"), deskTuesday.uid, 6,
                                     TaskStatus::running);
    desk << deskTuesday << deskWednesday;

    const QList<TaskTombstone> laptopTombstones = DatabaseModExt::getTombstones(*run.db);
    const QList<Task> laptop(list().items().cbegin(), list().items().cend());
    const auto [onLaptop, onDesk] = mergeBothWays(desk, laptop, laptopTombstones);
    for (const MergeResult* r : {&onLaptop, &onDesk}) {
        QStringList wednesday;
        for (const Task& t : r->tasks) {
            if (t.type != TaskType::fixedlegacy && t.occurrenceDate() == QDate(2024, 3, 6)) {
                wednesday << t.uid;
            }
        }
        EXPECT_EQ(wednesday.size(), 1) << qPrintable(wednesday.join(QLatin1Char(' ')));
    }
    // Back on the laptop, the upkeep makes nothing more of it.
    list().clear();
    for (const Task& t : onLaptop.tasks) {
        list().add(t);
    }
    runTask(DatabaseModExt::setTombstones(*run.db, onLaptop.tombstones));
    pass();
    int open = 0;
    for (const Task& t : list().items()) {
        open += t.status != TaskStatus::completed ? 1 : 0;
    }
    EXPECT_EQ(open, 1);
}

// 背单词, due daily at 22:00: the desk ticks Monday's at 20:00 (and goes on to Tuesday's), the
// laptop, before word of the tick came, changes the rule (to weekly, or the time to 21:00) at
// 19:00 or at 21:00. After a sync either way both computers hold the same: Monday's ticked, under
// the new rule, and the repeat goes on from it under that rule, one occurrence a day. A tick
// taken back on the laptop after it saw the tick stays taken back.
TEST_F(TaskControllerTest, ATickAndARuleChangedApartBothStay)
{
    struct Case {
        const char* name;
        std::function<void(Task&)> edit;
        int editHour;
        std::int64_t period;
        int dueHour;
        QDate next;
    };
    const auto weekly = [](Task& t) { t.repeatPeriod = 7; };
    const auto earlier = [](Task& t) {
        t.endTime = t.endTime - 1h;
        t.startTime = t.endTime;
    };
    const std::vector<Case> cases{
        {"weekly, changed before the tick", weekly, 19, 7, 22, QDate(2024, 3, 11)},
        {"weekly, changed after the tick", weekly, 21, 7, 22, QDate(2024, 3, 11)},
        {"an hour earlier, changed before the tick", earlier, 19, 1, 21, QDate(2024, 3, 5)},
        {"an hour earlier, changed after the tick", earlier, 21, 1, 21, QDate(2024, 3, 5)},
    };
    Task words = deadline(QStringLiteral("words"), DateTime::local(2024, 3, 4, 22));
    words.summary = QStringLiteral("背单词");
    words.repeatType = TaskRepeatType::days;
    words.repeatEndsTime = Task::endlessRepeatEnd();
    words.createdAt = DateTime::local(2024, 3, 1, 9);
    words.updatedAt = words.createdAt;
    const auto computer = [this](const QList<Task>& tasks) {
        list().clear();
        for (const Task& t : tasks) {
            list().add(t);
        }
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
    };
    const auto held = [this] { return QList<Task>(list().items().cbegin(), list().items().cend()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        computer({words});
        clock.set(DateTime::local(2024, 3, 4, 20));
        tick(list(), words.uid);
        pass();
        const QList<Task> desk = held();
        ASSERT_EQ(desk.size(), 2);
        // The tick's own stamp is stored (it comes back after a restart) and travels.
        for (const Task& stored : run.db->getTaskList()) {
            if (stored.uid == words.uid) {
                EXPECT_EQ(stored.doneChangedAt, byUid(list(), words.uid)->updatedAt);
                EXPECT_EQ(stored.repeatChangedAt, words.updatedAt);
                const std::optional<Task> back = TaskJson::taskFromJson(TaskJson::taskToJson(stored));
                EXPECT_TRUE(back->doneChangedAt && back->doneChangedAt->isAtSameMomentAs(*stored.doneChangedAt));
                EXPECT_TRUE(back->repeatChangedAt && back->repeatChangedAt->isAtSameMomentAs(*stored.repeatChangedAt));
            }
        }

        computer({words});
        clock.set(DateTime::local(2024, 3, 4, c.editHour));
        DetailPage page = openAsTheDetailPage(words.uid);
        c.edit(page.working);
        ASSERT_TRUE(saveAsTheDetailPage(page));
        pass();
        const QList<Task> laptop = held();

        const auto [onLaptop, onDesk] = mergeBothWays(desk, laptop);
        for (const MergeResult* r : {&onLaptop, &onDesk}) {
            const auto ticked = std::find_if(r->tasks.cbegin(), r->tasks.cend(), [&](const Task& t) { return t.uid == words.uid; });
            ASSERT_NE(ticked, r->tasks.cend());
            EXPECT_EQ(ticked->status, TaskStatus::completed) << "the tick stays";
            EXPECT_EQ(ticked->repeatPeriod, c.period) << "the rule stays";
            EXPECT_EQ(ticked->endTime, DateTime::local(2024, 3, 4, c.dueHour));
        }
        const auto uids = [](const QList<Task>& tasks) {
            QStringList out;
            for (const Task& t : tasks) {
                out << t.uid;
            }
            out.sort();
            return out;
        };
        EXPECT_EQ(uids(onLaptop.tasks), uids(onDesk.tasks));
        EXPECT_EQ(TaskJson::taskToJson(onLaptop.tasks.front()), TaskJson::taskToJson(onDesk.tasks.front()));

        // Each computer goes on from the merge: one open occurrence, on the new rule's day.
        for (const MergeResult* r : {&onLaptop, &onDesk}) {
            computer(r->tasks);
            runTask(DatabaseModExt::setTombstones(*run.db, r->tombstones));
            clock.set(DateTime::local(2024, 3, 4, 23));
            pass();
            std::vector<const Task*> open;
            for (const Task& t : list().items()) {
                if (t.status != TaskStatus::completed) {
                    open.push_back(&t);
                }
            }
            ASSERT_EQ(open.size(), 1u);
            EXPECT_EQ(open.front()->endTime, DateTime::local(c.next.year(), c.next.month(), c.next.day(), c.dueHour));
            EXPECT_EQ(open.front()->repeatPeriod, c.period);
        }
    }

    // The laptop saw the tick, then took it back: that stays so.
    computer({words});
    clock.set(DateTime::local(2024, 3, 4, 20));
    tick(list(), words.uid);
    pass();
    const QList<Task> desk = held();
    clock.set(DateTime::local(2024, 3, 4, 21));
    for (Task& t : list().items()) {
        if (t.uid == words.uid) {
            t.status = TaskStatus::running;
            t.markTicked();
        }
    }
    pass();
    DataBundle fromLaptop;
    fromLaptop.tasks = held();
    fromLaptop.tombstones = DatabaseModExt::getTombstones(*run.db);
    const MergeResult onDesk = DataMerge::merge(fromLaptop, desk, {}, {});
    const auto back = std::find_if(onDesk.tasks.cbegin(), onDesk.tasks.cend(), [&](const Task& t) { return t.uid == words.uid; });
    ASSERT_NE(back, onDesk.tasks.cend());
    EXPECT_NE(back->status, TaskStatus::completed);
    EXPECT_EQ(onDesk.tasks.size(), 1);
}

// 晨读 runs daily 07:00–07:30. On Monday the student ticks it on the laptop at 07:10, offline;
// the desk, on since the night, rolls it on at 07:30 to Tuesday (leaving Monday's past copy) and
// at 08:00 the student edits it there (moves it to 06:30, adds a note) or does not. After the
// sync the tick is Monday's, on both computers, each day has one 晨读, and Tuesday's is to do.
TEST_F(TaskControllerTest, ATickOfAnActivityTheOtherComputerRolledOnStaysOnItsDay)
{
    struct Case {
        const char* name;
        std::function<void(Task&)> edit;
    };
    const std::vector<Case> cases{
        {"moved to 06:30",
         [](Task& t) {
             t.startTime = t.startTime - 30min;
             t.endTime = t.endTime - 30min;
         }},
        {"a note added", [](Task& t) { t.description = QStringLiteral("第三单元"); }},
        {"not edited", nullptr},
    };
    const auto held = [this] { return QList<Task>(list().items().cbegin(), list().items().cend()); };
    const auto computer = [this](const QList<Task>& tasks) {
        list().clear();
        dropController();
        for (const Task& t : tasks) {
            list().add(t);
        }
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(DateTime::local(2024, 3, 4, 6, 0));
        Task morning = activity(QStringLiteral("晨读"), DateTime::local(2024, 3, 4, 7, 0), DateTime::local(2024, 3, 4, 7, 30),
                                TaskRepeatType::days);
        morning.createdAt = morning.updatedAt = DateTime::local(2024, 3, 1, 9, 0);
        computer({morning});
        pass();
        const QList<Task> before = held();

        // The laptop: ticked at 07:10, it goes on to Tuesday's.
        clock.set(DateTime::local(2024, 3, 4, 7, 10));
        tick(list(), morning.uid);
        pass();
        const QList<Task> laptop = held();
        ASSERT_EQ(laptop.size(), 2);

        // The desk: rolled on to Tuesday, then edited at 08:00.
        computer(before);
        clock.set(DateTime::local(2024, 3, 4, 8, 0));
        pass();
        ASSERT_EQ(byUid(list(), morning.uid)->startTime.date(), QDate(2024, 3, 5));
        if (c.edit) {
            DetailPage page = openAsTheDetailPage(morning.uid);
            c.edit(page.working);
            ASSERT_TRUE(saveAsTheDetailPage(page));
            pass();
        }
        const QList<Task> desk = held();

        const auto [onLaptop, onDesk] = mergeBothWays(desk, laptop);
        for (const auto& [side, r] : {std::pair{"on the laptop", &onLaptop}, std::pair{"on the desk", &onDesk}}) {
            SCOPED_TRACE(side);
            computer(r->tasks);
            runTask(DatabaseModExt::setTombstones(*run.db, r->tombstones));
            clock.set(DateTime::local(2024, 3, 4, 9, 0));
            pass();
            QMap<QDate, QStringList> ticked;
            QMap<QDate, int> perDay;
            for (const Task& t : list().items()) {
                ++perDay[t.occurrenceDate()];
                if (t.status == TaskStatus::completed) {
                    ticked[t.occurrenceDate()] << t.uid;
                }
            }
            EXPECT_EQ(ticked.keys(), QList<QDate>{QDate(2024, 3, 4)}) << "only Monday's 晨读 is ticked";
            for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
                EXPECT_EQ(it.value(), 1) << qPrintable(it.key().toString(Qt::ISODate));
            }
        }
    }
}

// A save that lands on an occurrence the roll had left behind (daily becomes every other day)
// takes back the copies made since and leaves word of each of their occurrences for the other
// computers: a merge drops another computer's copy of those occurrences, made before the change,
// and keeps the copy made here since.
TEST_F(TaskControllerTest, ALateSaveLeavesWordOfTheOccurrencesItTookBack)
{
    const DateTime nine = DateTime::local(2024, 3, 4, 9, 0);
    Task daily = activity(QStringLiteral("a"), nine, nine + 1h, TaskRepeatType::days);
    daily.updatedAt = nine - 48h;
    list().add(daily);
    clock.set(nine + 50min);
    pass();
    DetailPage page = openAsTheDetailPage(QStringLiteral("a"));
    page.working.repeatPeriod = 2;
    // Rolled twice before the save: the copies of the 4th and the 5th.
    clock.set(nine.addDays(1) + 70min);
    pass();
    ASSERT_EQ(ofType(list(), TaskType::fixedlegacy).size(), 2u);
    Task peerCopyOf5th = *ofType(list(), TaskType::fixedlegacy).back();
    peerCopyOf5th.uid = QStringLiteral("peer-5th");

    ASSERT_TRUE(saveAsTheDetailPage(page));
    pass();
    const QStringList words = tombstoneUids();
    EXPECT_TRUE(words.contains(TaskTombstone::ofOccurrence(QStringLiteral("a"), nine)));
    EXPECT_TRUE(words.contains(TaskTombstone::ofOccurrence(QStringLiteral("a"), nine.addDays(1))));

    DataBundle fromPeer;
    fromPeer.tasks = {peerCopyOf5th};
    const std::vector<Task>& items = list().items();
    const MergeResult merged =
        DataMerge::merge(fromPeer, QList<Task>(items.cbegin(), items.cend()), {}, DatabaseModExt::getTombstones(*run.db));
    QStringList days;
    for (const Task& t : merged.tasks) {
        if (t.type == TaskType::fixedlegacy) {
            days << t.startTime.date().toString(Qt::ISODate) + (t.uid == QStringLiteral("peer-5th") ? QStringLiteral(" peer") : QString());
        }
    }
    EXPECT_EQ(days, QStringList{QStringLiteral("2024-03-04")}) << "every other day: the 5th has no occurrence now";
}

// The detail page opened on today's 09:00–10:00 class; the roll moves the class on to tomorrow,
// whose step the student ticks at once; then the page is saved with a new note. The save lands on
// today's occurrence, and the roll brings the class back to tomorrow's: that step is still
// ticked there, and today's copy has its own (open) step.
TEST_F(TaskControllerTest, ALateSaveKeepsTheTicksOfTheOccurrenceItLeftFor)
{
    const DateTime nine = DateTime::local(2024, 3, 4, 9, 0);
    Task daily = activity(QStringLiteral("a"), nine, nine + 1h, TaskRepeatType::days);
    SubTask step(QStringLiteral("交作业"), {}, {}, nine + 15min, std::nullopt);
    step.uid = QStringLiteral("a-step");
    daily.subtasks.append(step);
    daily.updatedAt = nine - 48h;
    list().add(daily);
    clock.set(nine + 50min);
    pass();
    DetailPage page = openAsTheDetailPage(QStringLiteral("a"));
    page.working.description = QStringLiteral("带上课本");

    clock.set(nine + 70min);
    pass();
    ASSERT_EQ(byUid(list(), QStringLiteral("a"))->startTime, nine.addDays(1));
    for (Task& t : list().items()) {
        if (t.uid == QStringLiteral("a")) {
            t.subtasks[0].done = true;
        }
    }
    clock.set(nine + 75min);
    ASSERT_TRUE(saveAsTheDetailPage(page));
    pass();

    const Task* live = byUid(list(), QStringLiteral("a"));
    ASSERT_EQ(live->startTime, nine.addDays(1));
    EXPECT_EQ(live->description, QStringLiteral("带上课本"));
    EXPECT_TRUE(live->subtasks[0].done) << "the tick made on tomorrow's occurrence";
    const std::vector<const Task*> copies = ofType(list(), TaskType::fixedlegacy);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front()->startTime, nine);
    EXPECT_FALSE(copies.front()->subtasks[0].done);
}

// A daily 02:30–03:00 activity rolls onto the day Berlin's clocks skip 02:00–03:00: it keeps
// its half hour there, and after a restart on that day (the list read back from the box files
// by a store opened afresh) it rolls on to 02:30 again.
TEST_F(TaskControllerTest, AnActivityInTheSkippedHourComesBackToItsTimeAfterARestart)
{
    ScopedTimeZone berlin("Europe/Berlin");
    const auto local = [](int d, int h, int m) { return DateTime::local(2025, 3, d, h, m); };
    list().add(activity(QStringLiteral("a"), local(29, 2, 30), local(29, 3, 0), TaskRepeatType::days));
    clock.set(local(29, 3, 10));
    pass();
    const Task* live = byUid(list(), QStringLiteral("a"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->startTime, local(30, 3, 30));
    EXPECT_EQ(live->endTime, local(30, 4, 0));

    dropController();
    registerStore(run.restart());
    const QList<Task> stored = run.db->getTaskList();
    list().assign(std::vector<Task>(stored.cbegin(), stored.cend()));
    ASSERT_EQ(byUid(list(), QStringLiteral("a"))->startTime, local(30, 3, 30));
    clock.set(local(30, 4, 10));
    pass();
    live = byUid(list(), QStringLiteral("a"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->startTime, local(31, 2, 30));
    EXPECT_EQ(live->endTime, local(31, 3, 0));
    EXPECT_EQ(live->type, TaskType::fixed);
    EXPECT_FALSE(live->repeatWall) << "back on its time, nothing more to carry";
}

// Ticks across Berlin's clock changes of 2027 (spring 28 March, autumn 31 October), with the
// computer's clock stepped to each evening: the next occurrence keeps the wall-clock time of
// the repeat (deadlines, activities, every repeat kind), also for a time the spring change skips
// or the autumn change passes twice, and each day has one occurrence.
TEST_F(TaskControllerTest, TicksAcrossBothClockChangesKeepTheWallClockTime)
{
    ScopedTimeZone berlin("Europe/Berlin");
    const auto at = [](int month, int day, int hour, int minute = 0) { return DateTime::local(2027, month, day, hour, minute); };
    struct Case {
        const char* name;
        bool activity;
        TaskRepeatType repeat;
        std::int64_t period;
        DateTime first;
        // The occurrences after it, as the student reads them (start of an activity, due time
        // otherwise), one per tick.
        QStringList next;
    };
    const std::vector<Case> cases = {
        {"daily deadline over the spring change", false, TaskRepeatType::days, 1, at(3, 26, 22),
         {"2027-03-27 22:00", "2027-03-28 22:00", "2027-03-29 22:00"}},
        {"daily deadline over the autumn change", false, TaskRepeatType::days, 1, at(10, 29, 22),
         {"2027-10-30 22:00", "2027-10-31 22:00", "2027-11-01 22:00"}},
        {"daily activity over the spring change", true, TaskRepeatType::days, 1, at(3, 27, 22),
         {"2027-03-28 22:00", "2027-03-29 22:00"}},
        {"daily activity over the autumn change", true, TaskRepeatType::days, 1, at(10, 30, 22),
         {"2027-10-31 22:00", "2027-11-01 22:00"}},
        {"weekly deadline", false, TaskRepeatType::days, 7, at(3, 24, 22), {"2027-03-31 22:00", "2027-04-07 22:00"}},
        {"weekday deadline", false, TaskRepeatType::weekday, 1, at(10, 29, 22), {"2027-11-01 22:00"}},
        {"monthly deadline", false, TaskRepeatType::month, 1, at(2, 28, 22), {"2027-03-28 22:00", "2027-04-28 22:00"}},
        {"daily deadline in the skipped hour", false, TaskRepeatType::days, 1, at(3, 27, 2, 30),
         {"2027-03-28 03:30", "2027-03-29 02:30"}},
        {"daily deadline in the hour passed twice", false, TaskRepeatType::days, 1, at(10, 30, 2, 30),
         {"2027-10-31 02:30", "2027-11-01 02:30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list().clear();
        Task t = c.activity ? activity(QStringLiteral("r"), c.first, c.first + 1h, c.repeat) : deadline(QStringLiteral("r"), c.first);
        t.repeatType = c.repeat;
        t.repeatPeriod = c.period;
        t.repeatEndsTime = Task::endlessRepeatEnd();
        t.createdAt = c.first - 48h;
        t.updatedAt = t.createdAt;
        clock.set(c.first - 1h);
        list().add(t);
        pass();
        QString open = QStringLiteral("r");
        QStringList seen;
        for (int i = 0; i < c.next.size(); ++i) {
            const Task* live = byUid(list(), open);
            ASSERT_NE(live, nullptr);
            clock.set(live->reminderAnchor() - 30min);
            tick(list(), open);
            pass();
            const Task* follower = nullptr;
            for (const Task& o : list().items()) {
                if (o.fromUid == open && o.type != TaskType::fixedlegacy) {
                    follower = &o;
                }
            }
            ASSERT_NE(follower, nullptr) << i;
            seen << follower->reminderAnchor().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            if (c.activity) {
                EXPECT_EQ(follower->endTime - follower->startTime, std::chrono::microseconds(1h)) << i;
            }
            open = follower->uid;
        }
        EXPECT_EQ(seen, c.next);
        QSet<QDate> days;
        for (const Task& o : list().items()) {
            if (o.type != TaskType::fixedlegacy) {
                EXPECT_FALSE(days.contains(o.occurrenceDate())) << qPrintable(o.occurrenceDate().toString());
                days.insert(o.occurrenceDate());
            }
        }
    }
}

// A daily 02:30 deadline ticked in Berlin on the eve of the spring change goes on to 03:30 on
// the day the clocks skip 02:30; the other computer, in Shanghai or on UTC, ticks that one and
// goes on to 02:30 the day after, as Berlin would: the time of day the repeat means, not the
// one the change moved it to.
TEST_F(TaskControllerTest, AnOccurrenceTheSpringChangeMovedGoesOnAtItsTimeInAnotherZone)
{
    Json ticked;
    Json moved;
    {
        ScopedTimeZone berlin("Europe/Berlin");
        Task t = deadline(QStringLiteral("r"), DateTime::local(2027, 3, 27, 2, 30));
        t.repeatType = TaskRepeatType::days;
        t.repeatEndsTime = Task::endlessRepeatEnd();
        list().add(t);
        clock.set(DateTime::local(2027, 3, 27, 1, 0));
        tick(list(), t.uid);
        pass();
        ASSERT_EQ(list().items().size(), 2u);
        for (const Task& o : list().items()) {
            (o.uid == t.uid ? ticked : moved) = TaskJson::taskToJson(o);
        }
        ASSERT_EQ(byUid(list(), moved["uid"].get<std::string>().c_str())->endTime, DateTime::local(2027, 3, 28, 3, 30));
    }
    for (const char* zone : {"Asia/Shanghai", "UTC"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone other(zone);
        list().clear();
        list().add(*TaskJson::taskFromJson(ticked));
        const Task next = *TaskJson::taskFromJson(moved);
        list().add(next);
        clock.set(DateTime::local(2027, 3, 28, 1, 0));
        tick(list(), next.uid);
        pass();
        const Task* after = nullptr;
        for (const Task& o : list().items()) {
            if (o.fromUid == next.uid) {
                after = &o;
            }
        }
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->endTime, DateTime::local(2027, 3, 29, 2, 30));
        EXPECT_EQ(after->occurrenceDate(), QDate(2027, 3, 29));

        // Moved by the student to 04:00 first, it goes on at 04:00.
        list().clear();
        list().add(*TaskJson::taskFromJson(ticked));
        list().add(next);
        DetailPage page = openAsTheDetailPage(next.uid);
        page.working.endTime = DateTime::local(2027, 3, 28, 4, 0);
        page.working.startTime = page.working.endTime;
        ASSERT_TRUE(saveAsTheDetailPage(page));
        tick(list(), next.uid);
        pass();
        after = nullptr;
        for (const Task& o : list().items()) {
            if (o.fromUid == next.uid) {
                after = &o;
            }
        }
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->endTime, DateTime::local(2027, 3, 29, 4, 0));
    }
}

// The program's exit path: a write that still needs the event loop when the application is
// told to quit gets its moment before exec returns.

// A tick taken back (the card ticked again, the batch bar's 恢复, a peer's copy) takes back the
// next occurrence it made, while nothing was done to that one yet: the repeat goes on from the
// task ticked, once, as it would have without the tick. A next occurrence the student changed
// meanwhile stays. The activity rolls on from its own occurrence afterwards and no day gets two.
TEST_F(TaskControllerTest, ATickTakenBackTakesBackTheOccurrenceItMade)
{
    struct Case {
        const char* name;
        bool activity;
        bool nextTouched;
    };
    const std::vector<Case> cases = {
        {"deadline", false, false},
        {"activity", true, false},
        {"deadline whose next occurrence has time booked", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list().clear();
        clock.set(DateTime::local(2024, 3, 4, 6, 0));
        Task t = c.activity ? activity(QStringLiteral("晨读"), DateTime::local(2024, 3, 4, 7, 0),
                                       DateTime::local(2024, 3, 4, 7, 30), TaskRepeatType::days)
                            : deadline(QStringLiteral("写日志"), DateTime::local(2024, 3, 4, 22, 0));
        t.repeatType = TaskRepeatType::days;
        t.repeatEndsTime = Task::endlessRepeatEnd();
        t.createdAt = DateTime::local(2024, 3, 1, 9, 0);
        t.updatedAt = t.createdAt;
        list().add(t);
        pass();
        clock.set(DateTime::local(2024, 3, 4, 7, 10));
        tick(list(), t.uid);
        pass();
        ASSERT_EQ(occurrencesOf(list(), t.uid).size(), 2u);
        const QString next = occurrencesOf(list(), t.uid)[1]->uid;
        if (c.nextTouched) {
            ASSERT_TRUE(TaskTimeBooking::addTimeSpent(next, 10min));
            settle();
        }
        clock.set(DateTime::local(2024, 3, 4, 7, 15));
        for (Task& live : list().items()) {
            if (live.uid == t.uid) {
                live.status = TaskStatus::running;
                live.markEdited();
            }
        }
        pass();
        const auto occurrences = occurrencesOf(list(), t.uid);
        ASSERT_EQ(occurrences.size(), c.nextTouched ? 2u : 1u);
        EXPECT_EQ(occurrences[0]->uid, t.uid);
        EXPECT_EQ(tombstoneUids().contains(next), !c.nextTouched) << "the other computers drop it too";
        // Later that day and the next: one occurrence a day.
        for (const DateTime at : {DateTime::local(2024, 3, 4, 9, 0), DateTime::local(2024, 3, 5, 9, 0)}) {
            clock.set(at);
            pass();
            QHash<QDate, int> perDay;
            for (const Task* o : occurrencesOf(list(), t.uid)) {
                ++perDay[o->occurrenceDate()];
            }
            for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
                EXPECT_EQ(it.value(), 1) << qPrintable(it.key().toString(Qt::ISODate));
            }
        }
        // Ticked again, it goes on once more.
        tick(list(), t.uid);
        pass();
        EXPECT_EQ(occurrencesOf(list(), t.uid).size(), 2u);
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
    }
}

// A focus run or a detail page that outlives the roll of the 09:00–10:00 class: the run begun in
// class and settled after 10:00 books on today's past copy, and a page that showed the run's time
// and is saved after the roll books nothing again. Today's copy holds the run's minutes once;
// tomorrow's occurrence shows none.
TEST_F(TaskControllerTest, ARunOrAPageThatOutlivesTheRollBooksTheRunOnce)
{
    const DateTime nine = DateTime::local(2024, 3, 4, 9, 0);
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page ? "a page saved after the roll" : "a run settled after the roll");
        list().clear();
        Task daily = activity(QStringLiteral("a"), nine, nine + 1h, TaskRepeatType::days);
        daily.updatedAt = nine - 48h;
        list().add(daily);
        clock.set(nine + 10min);
        pass();
        DetailPage detail = openAsTheDetailPage(QStringLiteral("a"));
        if (page) {
            // Run from the page and settled in class; the page then mirrors the live figure.
            clock.set(nine + 40min);
            ASSERT_TRUE(TaskTimeBooking::addTimeSpent(QStringLiteral("a"), 30min));
            detail.working.timeSpent = byUid(list(), QStringLiteral("a"))->timeSpent;
            detail.working.description = QStringLiteral("带上课本");
            clock.set(nine + 70min);
            pass();
            clock.set(nine + 75min);
            ASSERT_TRUE(saveAsTheDetailPage(detail));
        } else {
            clock.set(nine + 70min);
            pass();
            FocusSession run(QStringLiteral("run"), QStringLiteral("a"), QStringLiteral("晨读"), nine + 10min, 25, 5,
                             std::nullopt);
            run.focusedTime = 30min;
            runTask(settleFocusSession(nullptr, run, true, nine + 75min));
        }
        pass();
        const std::vector<const Task*> copies = ofType(list(), TaskType::fixedlegacy);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0]->startTime, nine);
        EXPECT_EQ(copies[0]->timeSpent, 30min);
        const Task* live = byUid(list(), QStringLiteral("a"));
        ASSERT_EQ(live->startTime, nine.addDays(1));
        EXPECT_EQ(live->timeSpent, 0min) << "tomorrow's class shows no 已记";
        if (page) {
            EXPECT_EQ(live->description, QStringLiteral("带上课本"));
        }
    }
}

TEST(TaskBoxWritesExit, PendingWriteLandsBeforeTheLoopEnds)
{
    TaskBoxWrites::flushBeforeExit(2s);
    bool done = false;
    TaskBoxWrites::start([&done] { return waitOnTheLoop(150ms, &done); }, QStringLiteral("test"));
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(done);
    EXPECT_EQ(TaskBoxWrites::pending(), 0);
}

}  // namespace

namespace {

// The student's 删除待办 on a task of the list: marked deleted, then the upkeep.
void deleteTask(TaskList& list, const QString& uid)
{
    for (Task& t : list.items()) {
        if (t.uid == uid) {
            t.status = TaskStatus::deleted;
            t.markEdited();
        }
    }
}

}  // namespace

// 背单词 is due daily at 22:00 (or 晨读 runs daily 07:00–07:30): Monday's is ticked, which makes
// Tuesday's, and the student deletes Tuesday's. The repeat ends there: no upkeep, day, restart or
// sync with a computer that still holds Tuesday's brings one back. Deleting a ticked occurrence
// leaves the one it went on to as the only next one; ticked anew, Monday's goes on again.
TEST_F(TaskControllerTest, ADeletedOccurrenceOfARepeatStaysDeleted)
{
    struct Case {
        const char* name;
        bool activity;
        bool deleteTicked;
    };
    const std::vector<Case> cases{
        {"daily deadline, the open occurrence deleted", false, false},
        {"daily activity, the open occurrence deleted", true, false},
        {"daily deadline, a ticked occurrence deleted", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list().clear();
        dropController();
        clock.set(DateTime::local(2024, 3, 4, 6, 0));
        Task t = c.activity ? activity(QStringLiteral("晨读"), DateTime::local(2024, 3, 4, 7, 0),
                                       DateTime::local(2024, 3, 4, 7, 30), TaskRepeatType::days)
                            : deadline(QStringLiteral("背单词"), DateTime::local(2024, 3, 4, 22, 0));
        t.repeatType = TaskRepeatType::days;
        t.repeatEndsTime = Task::endlessRepeatEnd();
        t.createdAt = DateTime::local(2024, 3, 1, 9, 0);
        t.updatedAt = t.createdAt;
        list().add(t);
        pass();
        clock.set(DateTime::local(2024, 3, 4, c.activity ? 7 : 21, 10));
        tick(list(), t.uid);
        pass();
        ASSERT_EQ(occurrencesOf(list(), t.uid).size(), 2u);
        const QString tuesday = occurrencesOf(list(), t.uid)[1]->uid;
        QString deleted = tuesday;
        QStringList left{t.uid};
        if (c.deleteTicked) {
            clock.set(DateTime::local(2024, 3, 5, 21, 0));
            tick(list(), tuesday);
            pass();
            ASSERT_EQ(occurrencesOf(list(), t.uid).size(), 3u);
            left << occurrencesOf(list(), t.uid)[2]->uid;
        }
        // Before the other computer heard of the deletion: its list and tombstones now.
        QList<Task> peer(list().items().cbegin(), list().items().cend());
        clock.set(DateTime::local(2024, 3, 5, c.deleteTicked ? 21 : 8, 30));
        deleteTask(list(), deleted);
        pass();
        // Every occurrence of the repeat, also one whose ticked predecessor is gone.
        const auto remaining = [&] {
            std::vector<const Task*> of;
            for (const Task& o : list().items()) {
                if (o.type != TaskType::fixedlegacy && seriesOfUid(o.uid) == t.uid) {
                    of.push_back(&o);
                }
            }
            std::sort(of.begin(), of.end(), [](const Task* a, const Task* b) { return a->endTime < b->endTime; });
            QStringList out;
            for (const Task* o : of) {
                out << o->uid;
            }
            return out;
        };
        EXPECT_EQ(remaining(), left);
        EXPECT_TRUE(tombstoneUids().contains(deleted));
        for (const DateTime at : {DateTime::local(2024, 3, 5, 9, 0), DateTime::local(2024, 3, 6, 23, 0),
                                  DateTime::local(2024, 3, 8, 7, 20)}) {
            clock.set(at);
            pass();
            EXPECT_EQ(remaining(), left) << qPrintable(at.toIso8601String());
        }
        dropController();
        pass();
        EXPECT_EQ(remaining(), left) << "after a restart";
        // A sync with the other computer, which still holds the deleted occurrence.
        DataBundle bundle;
        bundle.tasks = peer;
        const QList<Task> here(list().items().cbegin(), list().items().cend());
        const MergeResult merged = DataMerge::merge(bundle, here, {}, DatabaseModExt::getTombstones(*run.db));
        list().clear();
        for (const Task& m : merged.tasks) {
            list().add(m);
        }
        runTask(DatabaseModExt::setTombstones(*run.db, merged.tombstones));
        pass();
        EXPECT_EQ(remaining(), left) << "after a sync";
        // The other computer takes in this one's word and ends the repeat there too, even where
        // its own tick made its own occurrence of that day.
        DataBundle word;
        word.tombstones = merged.tombstones;
        QList<Task> peerOwn = peer;
        if (!c.deleteTicked) {
            Task twin = *std::find_if(peer.cbegin(), peer.cend(), [&](const Task& p) { return p.uid == tuesday; });
            twin.uid = seriesOfUid(tuesday) + QStringLiteral("~00000000-0000-4000-8000-000000000001");
            peerOwn.append(twin);
        }
        const MergeResult there = DataMerge::merge(word, peerOwn, {}, {});
        QStringList thereLive;
        for (const Task& p : there.tasks) {
            if (p.type != TaskType::fixedlegacy) {
                thereLive << p.uid;
            }
        }
        EXPECT_EQ(thereLive, left) << "on the other computer";
        if (!c.deleteTicked) {
            // Ticked anew, the repeat goes on.
            clock.set(DateTime::local(2024, 3, 8, 7, 25));
            for (Task& live : list().items()) {
                if (live.uid == t.uid) {
                    live.status = TaskStatus::running;
                    live.markEdited();
                }
            }
            pass();
            tick(list(), t.uid);
            pass();
            EXPECT_EQ(occurrencesOf(list(), t.uid).size(), 2u);
        }
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
    }
}

// A computer whose tick went on from an older occurrence than the other's (it was off for days)
// holds, after the sync, the occurrence of the day the other made; the older ticks it holds make
// no further ones, so each day has one occurrence.
TEST_F(TaskControllerTest, TicksMadeApartGoOnFromOneOccurrenceADay)
{
    clock.set(DateTime::local(2024, 3, 7, 8, 5));
    Task monday = deadline(QStringLiteral("背单词"), DateTime::local(2024, 3, 4, 22, 0));
    monday.repeatType = TaskRepeatType::days;
    monday.repeatEndsTime = Task::endlessRepeatEnd();
    monday.status = TaskStatus::completed;
    monday.createdAt = DateTime::local(2024, 3, 1, 9, 0);
    monday.updatedAt = DateTime::local(2024, 3, 7, 8, 0);
    list().add(monday);
    // What the laptop made and ticked on its evenings came in with the sync; Thursday's is the
    // desk's, made by its tick of Monday's (the laptop's gave way to it).
    QString from = monday.uid;
    for (int day = 5; day <= 7; ++day) {
        Task next = monday;
        next.uid = newOccurrenceUid(monday.uid);
        next.fromUid = day < 7 ? from : monday.uid;
        next.endTime = next.startTime = DateTime::local(2024, 3, day, 22, 0);
        next.status = day < 7 ? TaskStatus::completed : TaskStatus::running;
        next.updatedAt = DateTime::local(2024, 3, day - 1, 21, 0);
        list().add(next);
        from = next.uid;
    }
    pass();
    QHash<QDate, int> perDay;
    for (const Task& t : list().items()) {
        ++perDay[t.occurrenceDate()];
    }
    EXPECT_EQ(list().count(), 4);
    for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key().toString(Qt::ISODate));
    }
}

// The same after the sync, for a repeat ticked under an earlier build: Tuesday's occurrence (the
// laptop's, ticked) carries a plain uid of its own, and Wednesday's is the desk's, made by its late
// tick of Monday's. Tuesday's tick makes no second Wednesday; Wednesday's tick goes on into the
// series the repeat began, whichever occurrence's uid it follows.
TEST_F(TaskControllerTest, TicksOnAnEarlierBuildsChainGoOnFromOneOccurrenceADay)
{
    clock.set(DateTime::local(2024, 3, 6, 8, 5));
    Task monday = deadline(QStringLiteral("背单词"), DateTime::local(2024, 3, 4, 22, 0));
    monday.repeatType = TaskRepeatType::days;
    monday.repeatEndsTime = Task::endlessRepeatEnd();
    monday.status = TaskStatus::completed;
    monday.createdAt = DateTime::local(2024, 3, 1, 9, 0);
    monday.updatedAt = DateTime::local(2024, 3, 6, 8, 0);
    list().add(monday);
    Task tuesday = monday;
    tuesday.uid = QStringLiteral("7d3b1a52-0c1e-4a7b-9d55-1f2e3a4b5c6d");
    tuesday.fromUid = monday.uid;
    tuesday.endTime = tuesday.startTime = DateTime::local(2024, 3, 5, 22, 0);
    tuesday.updatedAt = DateTime::local(2024, 3, 5, 21, 0);
    list().add(tuesday);
    Task wednesday = monday;
    wednesday.uid = newOccurrenceUid(monday.uid);
    wednesday.fromUid = monday.uid;
    wednesday.endTime = wednesday.startTime = DateTime::local(2024, 3, 6, 22, 0);
    wednesday.status = TaskStatus::running;
    wednesday.createdAt = wednesday.updatedAt = monday.updatedAt;
    list().add(wednesday);
    const auto perDay = [&] {
        QMap<QDate, QStringList> days;
        for (const Task& t : list().items()) {
            days[t.occurrenceDate()] << t.uid;
        }
        return days;
    };
    pass();
    EXPECT_EQ(list().count(), 3);
    EXPECT_EQ(perDay().value(QDate(2024, 3, 6)), QStringList{wednesday.uid});
    clock.set(DateTime::local(2024, 3, 6, 21, 30));
    tick(list(), wednesday.uid);
    pass();
    const QStringList thursday = perDay().value(QDate(2024, 3, 7));
    ASSERT_EQ(thursday.size(), 1);
    EXPECT_EQ(seriesOfUid(thursday[0]), monday.uid);
    const QMap<QDate, QStringList> days = perDay();
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        EXPECT_EQ(it.value().size(), 1) << qPrintable(it.key().toString(Qt::ISODate));
    }
}

// The student deletes the open occurrence of 背单词 on the laptop (the first one, or the one
// Monday's tick made) on Tuesday morning; the desk, not synced since, had ticked that occurrence
// an hour earlier and gone on to its next. The deletion came last: after the sync either way
// neither the deleted occurrence nor the one the desk made from it is anywhere, and no upkeep
// brings one back.
TEST_F(TaskControllerTest, TheOccurrenceAnotherComputerMadeFromADeletedOneGoesWithIt)
{
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first occurrence deleted" : "the occurrence a tick made deleted");
        list().clear();
        dropController();
        runTask(DatabaseModExt::setTombstones(*run.db, {}));
        clock.set(DateTime::local(2024, 3, 4, 6, 0));
        Task monday = deadline(QStringLiteral("背单词"), DateTime::local(2024, 3, 4, 22, 0));
        monday.repeatType = TaskRepeatType::days;
        monday.repeatEndsTime = Task::endlessRepeatEnd();
        monday.createdAt = monday.updatedAt = DateTime::local(2024, 3, 1, 9, 0);
        list().add(monday);
        pass();
        QStringList left;
        if (!first) {
            clock.set(DateTime::local(2024, 3, 4, 21, 10));
            tick(list(), monday.uid);
            pass();
            left << monday.uid;
        }
        ASSERT_EQ(list().count(), first ? 1 : 2);
        const Task target = list().items().back();
        // The desk ticks it at 08:00 and makes its next occurrence, a day on.
        const DateTime deskTick = DateTime::local(2024, 3, 5, 8, 0);
        QList<Task> desk(list().items().cbegin(), list().items().cend());
        desk.back().status = TaskStatus::completed;
        desk.back().updatedAt = deskTick;
        Task deskNext = target;
        deskNext.uid = newOccurrenceUid(seriesOfUid(target.uid));
        deskNext.fromUid = target.uid;
        deskNext.endTime = deskNext.startTime = target.endTime + 24h;
        deskNext.createdAt = deskNext.updatedAt = deskTick;
        desk.append(deskNext);
        clock.set(DateTime::local(2024, 3, 5, 9, 0));
        deleteTask(list(), target.uid);
        pass();
        // The laptop takes in the desk's list; the desk takes in the laptop's list and word.
        const QList<Task> laptop(list().items().cbegin(), list().items().cend());
        const auto [onLaptop, onDesk] = mergeBothWays(desk, laptop, DatabaseModExt::getTombstones(*run.db));
        EXPECT_EQ(uidsOf(onLaptop.tasks), left) << "on the laptop";
        EXPECT_EQ(uidsOf(onDesk.tasks), left) << "on the desk";
        list().assign(std::vector<Task>(onLaptop.tasks.cbegin(), onLaptop.tasks.cend()));
        runTask(DatabaseModExt::setTombstones(*run.db, onLaptop.tombstones));
        for (const DateTime at : {DateTime::local(2024, 3, 5, 23, 0), DateTime::local(2024, 3, 7, 8, 0)}) {
            clock.set(at);
            pass();
            EXPECT_EQ(uidsOf(QList<Task>(list().items().cbegin(), list().items().cend())), left)
                << qPrintable(at.toIso8601String());
        }
    }
}
