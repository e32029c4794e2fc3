#include "../common/test_time_scale.h"
#include "common/qt_print.h"
#include "common/detached_work.h"
#include "common/test_support.h"

#include "database/db_test_env.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/focus/focus_anchor.h"
#include "mod/focus/focus_deletion.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_settling.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/course.h"
#include "model/focus_device.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/focus/focus_dialogs.h"
#include "page/focus/focus_entry.h"
#include "page/focus/focus_home_controller.h"
#include "page/focus/focus_page_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <iostream>
#include <string>

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const DateTime kPageNow = DateTime::local(2024, 5, 6, 14, 0);

// Lets the detached store writes land.
void settle()
{
    EXPECT_TRUE(settleDetachedWork()) << "the detached work never came to rest";
}

Task taskWith(const QString& uid, std::optional<QString> courseId = std::nullopt)
{
    const DateTime end = DateTime::local(2024, 5, 20, 23, 59);
    Task t(end, end, DateTime::local(2024, 5, 1, 9));
    t.uid = uid;
    t.summary = QStringLiteral(" 写报告 ");
    t.courseId = std::move(courseId);
    return t;
}

class FocusPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        FocusRuntime::set(FocusRunState::idle);
        FocusPageController::setAsker([this](QString title, QString text, QStringList) -> QCoro::Task<std::optional<int>> {
            asked.append(title + QStringLiteral("|") + text);
            co_return answer;
        });
    }
    void TearDown() override
    {
        settle();
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        FocusPageController::setAsker(nullptr);
        setFocusPageShower(nullptr);
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    DatabaseHelper& db() { return *run.db; }
    void putOption(const char* key, quarn::Value value) { runTask(DatabaseHelper::putAndWait(db().optionsBox(), key, value)); }
    std::optional<FocusSession> stored(const QString& uid)
    {
        for (const FocusSession& s : db().getFocusSessions()) {
            if (s.uid == uid) {
                return s;
            }
        }
        return std::nullopt;
    }
    // A run of `task` for `ran`, then the program killed: what it wrote stays, and the run is not
    // left suspended. The run's uid.
    QString runThenKill(const Task& task, microseconds ran)
    {
        auto page = std::make_unique<FocusPageController>();
        page->setTask(task);
        page->open();
        const QString uid = page->session().uid;
        timers.advance(duration_cast<milliseconds>(ran));
        page->dispose();
        settle();
        page.reset();
        runTask(FocusSuspendStore::clearSuspendedFocus(db()));
        return uid;
    }
    // The program started again takes the run over: the page it opens, ticking on timers of the
    // new start (installed until the test puts its own back). `tabFirst`: the focus tab, built in
    // the background after the window's first frame, opens before the automatic resume comes and
    // takes the run over; the resume still brings it up on its page.
    std::unique_ptr<FocusPageController> takeOverAtStart(bool tabFirst = false)
    {
        std::unique_ptr<FocusPageController> resumed;
        setFocusPageShower([&resumed](FocusPageRequest r) -> QCoro::Task<bool> {
            resumed = std::make_unique<FocusPageController>();
            resumed->setSuspended(r.suspended);
            resumed->setAutoResume(r.autoResume);
            resumed->open();
            co_return true;
        });
        afterStart = std::make_unique<ManualTimerSource>(clock);
        TimerSource::install(afterStart.get());
        if (tabFirst) {
            FocusHomeController tab;
            runTask(tab._open());
            EXPECT_TRUE(tab.hasSuspended());
            EXPECT_EQ(tab.notice(), QString());
        }
        EXPECT_TRUE(runTask(autoResumeInterruptedFocus()));
        setFocusPageShower(nullptr);
        return resumed;
    }
    int restNoticeCalls(const QString& op) const
    {
        int n = 0;
        for (const auto& c : notifications.calls) {
            n += (c.op == op && c.id == TaskReminder::kFocusRestId) ? 1 : 0;
        }
        return n;
    }

    ManualClock clock{kPageNow};
    ManualTimerSource timers{clock};
    std::unique_ptr<ManualTimerSource> afterStart;
    RecordingNotifications notifications;
    DbRun run;
    QStringList asked;
    std::optional<int> answer;
};

}  // namespace

TEST_F(FocusPageTest, BackUnderHalfAMinuteSuspendsWithoutAsking)
{
    FocusPageController page;
    page.open();
    EXPECT_TRUE(focusPageOpen());
    EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::running);
    timers.advance(20s);
    page.goBack();
    settle();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(page.result(), false);
    const auto suspended = FocusSuspendStore::suspendedFocus(db());
    ASSERT_TRUE(suspended);
    EXPECT_EQ(suspended->uid, page.session().uid);
    EXPECT_EQ(suspended->remaining, 60min - 20s);
    page.dispose();
    EXPECT_FALSE(focusPageOpen());
}

TEST_F(FocusPageTest, FinishingUnderTenSecondsDeletesTheRecordAndStillReportsFinished)
{
    FocusPageController page;
    page.open();
    settle();
    ASSERT_TRUE(stored(page.session().uid));
    timers.advance(5s);
    page.finish();
    settle();
    EXPECT_EQ(page.result(), true);
    EXPECT_FALSE(stored(page.session().uid));
    EXPECT_FALSE(FocusAnchorStore::load());
}

TEST_F(FocusPageTest, PausedThenBackLeavesWithoutAskingAndKeepsTheRunPaused)
{
    FocusPageController page;
    page.open();
    timers.advance(5min);
    page.togglePause();
    EXPECT_EQ(page.phaseText(), QStringLiteral("中断中"));
    page.goBack();
    page.dispose();
    settle();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(page.result(), false);
    EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::paused);
}

TEST_F(FocusPageTest, ExitQuestionNamesWorkRoundsAndTheTask)
{
    putOption("focusWorkMinutes", quarn::Value(std::int64_t(25)));
    putOption("focusRestMinutes", quarn::Value(std::int64_t(5)));
    FocusPageController page;
    page.setTask(taskWith(QStringLiteral("t-1")));
    page.open();
    EXPECT_EQ(page.clockText(), QStringLiteral("25:00"));
    timers.advance(31min);
    answer = 1;  // 继续专注
    page.goBack();
    settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), QStringLiteral("结束这次专注？|已经专注 26 分（1 轮），结束后会计入这条待办。"));
    EXPECT_FALSE(page.closed());
    EXPECT_EQ(page.roundLine(), QStringLiteral("第 2 轮 · 写报告"));
    answer = 2;  // 结束
    page.goBack();
    settle();
    EXPECT_EQ(page.result(), true);
    const auto s = stored(page.session().uid);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->endedAt);
    EXPECT_TRUE(s->completed);
    EXPECT_EQ(s->focusedTime, 26min);
}

TEST_F(FocusPageTest, HourLongSegmentShowsHoursFromTheFirstSecond)
{
    FocusPageController page;
    page.open();
    EXPECT_EQ(page.clockText(), QStringLiteral("1:00:00"));
    EXPECT_EQ(page.phaseText(), QStringLiteral("进行中"));
    EXPECT_EQ(page.attributionLine(), QStringLiteral("本次专注不归属课程（开始时课表里没有课）"));
    EXPECT_EQ(page.paramsLine(), QStringLiteral("本轮参数：60 分钟工作 / 15 分钟休息（可在设置里改）"));
}

TEST_F(FocusPageTest, TheTenthTickSavesSessionAndAnchor)
{
    FocusPageController page;
    page.open();
    settle();
    timers.advance(9s);
    settle();
    EXPECT_EQ(stored(page.session().uid)->focusedTime, 0s);
    timers.advance(1s);
    settle();
    EXPECT_EQ(stored(page.session().uid)->focusedTime, 10s);
    const auto anchor = FocusAnchorStore::load();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->workedBefore, 10s);
    EXPECT_EQ(anchor->phaseSince, kPageNow + 10s);
}

TEST_F(FocusPageTest, StaleSessionsAreSettledWithANotice)
{
    FocusSession a(QStringLiteral("old-1"), std::nullopt, QStringLiteral("a"), kPageNow - 2h, 60, 15, std::nullopt);
    a.focusedTime = 3min + 40s;
    FocusSession b(QStringLiteral("old-2"), std::nullopt, QStringLiteral("b"), kPageNow - 1h, 60, 15, std::nullopt);
    b.focusedTime = 5min;
    runTask(db().saveFocusSession(a));
    runTask(db().saveFocusSession(b));
    FocusPageController page;
    page.open();
    settle();
    EXPECT_EQ(page.staleNotice(), QStringLiteral("上次专注（8 分钟）没有正常结束，已按最后记录结算"));
    EXPECT_TRUE(stored(QStringLiteral("old-1"))->endedAt);
    EXPECT_FALSE(stored(QStringLiteral("old-1"))->completed);
}

TEST_F(FocusPageTest, AttributionOffRecordsNotEvenTheTasksCourse)
{
    putOption("focusAttributeToCourse", quarn::Value(false));
    FocusPageController page;
    page.setTask(taskWith(QStringLiteral("t-2"), QStringLiteral("CS101")));
    page.open();
    EXPECT_EQ(page.session().courseId, std::nullopt);
    EXPECT_EQ(page.attributionLine(), QStringLiteral("专注自动计入课程：已关闭（设置 → 专注里可打开）"));

    putOption("focusAttributeToCourse", quarn::Value(true));
    FocusPageController other;
    other.setTask(taskWith(QStringLiteral("t-3"), QStringLiteral("CS101")));
    other.open();
    EXPECT_EQ(other.session().courseId, QStringLiteral("CS101"));
    EXPECT_EQ(other.attributionLine(), QStringLiteral("本次专注会计入《课表里的一门课》"));
}

TEST_F(FocusPageTest, RestNoticeOffSchedulesNothingAndCancelsAtEachPhaseChange)
{
    putOption("focusRestNotify", quarn::Value(false));
    putOption("focusWorkMinutes", quarn::Value(std::int64_t(1)));
    putOption("focusRestMinutes", quarn::Value(std::int64_t(1)));
    FocusPageController page;
    page.open();
    settle();
    const int cancelsAtOpen = restNoticeCalls(QStringLiteral("cancel"));
    timers.advance(60s);  // to rest
    timers.advance(60s);  // back to work
    settle();
    EXPECT_EQ(restNoticeCalls(QStringLiteral("exact")) + restNoticeCalls(QStringLiteral("inexact")), 0);
    EXPECT_EQ(restNoticeCalls(QStringLiteral("cancel")) - cancelsAtOpen, 2);
}

// The running page counts time since boot: a change of the wall clock adds nothing and takes
// nothing, while a machine that slept three hours (both clocks moved) is caught up in one tick.
TEST_F(FocusPageTest, AClockChangeCountsNothingWhileASleepIsCaughtUp)
{
    FocusPageController page;
    page.open();
    timers.advance(10min);
    clock.set(clock.current() + 3h);
    timers.advance(1s);
    EXPECT_EQ(page.engine()->focused(), 10min + 1s);
    clock.set(clock.current() - 5h);
    timers.advance(1s);
    EXPECT_EQ(page.engine()->focused(), 10min + 2s);
    EXPECT_EQ(page.engine()->rounds(), 0);

    clock.advance(3h);  // asleep
    timers.advance(1s);
    EXPECT_GE(page.engine()->focused(), 2h);
    EXPECT_EQ(page.engine()->rounds(), 2);
}

TEST_F(FocusPageTest, ResumedRunsOpenPausedUnlessResumedAutomatically)
{
    FocusSession s(QStringLiteral("s-1"), std::nullopt, QStringLiteral("看书"), kPageNow - 1h, 60, 15, std::nullopt);
    s.focusedTime = 20min;
    runTask(db().saveFocusSession(s));
    SuspendedFocus susp{QStringLiteral("s-1"), 40min, false, kPageNow - 30min};
    runTask(FocusSuspendStore::saveSuspendedFocus(db(), susp));

    FocusPageController page;
    page.setSuspended(susp);
    page.open();
    EXPECT_EQ(page.phaseText(), QStringLiteral("中断中"));
    EXPECT_EQ(page.roundLine(), QStringLiteral("第 1 轮 · 看书"));
    timers.advance(5s);
    EXPECT_EQ(page.phaseText(), QStringLiteral("中断中"));
    page.togglePause();
    EXPECT_EQ(page.phaseText(), QStringLiteral("进行中"));
    page.finish();
    page.dispose();

    FocusPageController automatic;
    automatic.setSuspended(susp);
    automatic.setAutoResume(true);
    settle();
    runTask(db().saveFocusSession(s));
    runTask(FocusSuspendStore::saveSuspendedFocus(db(), susp));
    automatic.open();
    EXPECT_EQ(automatic.phaseText(), QStringLiteral("进行中"));
    EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::running);
}

// Removed without its way out (the end of the program, which asks nothing): a running run is
// no one's choice to stop, so it is left to count on, its record and anchor written as they
// stand, for the next start to take over; a paused run is kept suspended, waiting on the card.
TEST_F(FocusPageTest, RemovedFromOutsideARunningRunCountsOnAndAPausedOneWaits)
{
    {
        FocusPageController page;
        page.open();
        timers.advance(2min + 5s);
        page.dispose();
        settle();
        EXPECT_FALSE(FocusSuspendStore::suspendedFocus(db())) << "not set aside";
        EXPECT_EQ(stored(page.session().uid)->focusedTime, 2min + 5s);
        const std::optional<FocusAnchor> anchor = FocusAnchorStore::load();
        ASSERT_TRUE(anchor);
        EXPECT_EQ(anchor->uid, page.session().uid);
        EXPECT_EQ(anchor->phase, FocusPhaseName::working);
        EXPECT_EQ(anchor->workedBefore, 2min + 5s);
        EXPECT_NE(FocusRuntime::state().value(), FocusRunState::paused);
        EXPECT_FALSE(focusPageOpen());
    }
    FocusPageController page;
    page.open();
    timers.advance(2min + 5s);
    page.togglePause();
    timers.advance(1min);
    page.dispose();
    settle();
    const auto suspended = FocusSuspendStore::suspendedFocus(db());
    ASSERT_TRUE(suspended);
    EXPECT_EQ(suspended->uid, page.session().uid);
    EXPECT_EQ(stored(page.session().uid)->focusedTime, 2min + 5s);
    EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::paused);
    EXPECT_FALSE(focusPageOpen());
}

TEST_F(FocusPageTest, AutomaticResume)
{
    QList<FocusPageRequest> shown;
    setFocusPageShower([&shown](FocusPageRequest r) -> QCoro::Task<bool> {
        shown.append(r);
        co_return true;
    });
    // No anchor.
    EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));

    // A paused anchor.
    FocusAnchor anchor;
    anchor.uid = QStringLiteral("s-9");
    anchor.startedAt = kPageNow - 10min;
    anchor.phase = FocusPhaseName::paused;
    anchor.phaseSince = kPageNow - 5min;
    anchor.workedBefore = 5min;
    // Written five minutes ago by this start of the machine.
    anchor.bootId = clock.bootId();
    anchor.bootAt = clock.sinceBoot() - 5min;
    FocusAnchorStore::save(anchor);
    EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));

    // A working anchor whose session is gone: the anchor is deleted.
    anchor.phase = FocusPhaseName::working;
    FocusAnchorStore::save(anchor);
    EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));
    EXPECT_FALSE(FocusAnchorStore::load());

    // The suspended run is that session: left to the card.
    FocusSession s(QStringLiteral("s-9"), std::nullopt, QStringLiteral("x"), kPageNow - 10min, 60, 15, std::nullopt);
    runTask(db().saveFocusSession(s));
    FocusAnchorStore::save(anchor);
    runTask(FocusSuspendStore::saveSuspendedFocus(db(), SuspendedFocus{QStringLiteral("s-9"), 1min, false, kPageNow}));
    EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));
    EXPECT_TRUE(shown.isEmpty());

    // An open page: nothing.
    runTask(FocusSuspendStore::clearSuspendedFocus(db()));
    FocusPageFlag::setOpen(true);
    EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));
    FocusPageFlag::setOpen(false);

    // Otherwise the figures are replayed, the run suspended and the page shown running.
    EXPECT_TRUE(runTask(autoResumeInterruptedFocus()));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().autoResume);
    EXPECT_EQ(stored(QStringLiteral("s-9"))->focusedTime, 10min);
    const auto suspended = FocusSuspendStore::suspendedFocus(db());
    ASSERT_TRUE(suspended);
    EXPECT_EQ(suspended->uid, QStringLiteral("s-9"));
    EXPECT_EQ(suspended->remaining, advanceFocusAnchor(anchor, kPageNow).currentSegmentRemaining(kPageNow));
}

// ---- a wrong wall clock ---------------------------------------------------------------------

namespace {

struct ReplayRow {
    const char* name;
    // How far ahead (behind when negative) the wall clock reads when the program starts again.
    microseconds wrongBy;
    // Whether the machine started again meanwhile (a computer that also starts Windows keeps its
    // hardware clock in local time, read as UTC until network time corrects it).
    bool restarted;
};

const ReplayRow kReplayRows[] = {
    {"EightHoursAheadSameStart", 8h, false},
    {"ThreeHoursAheadSameStart", 3h, false},
    {"ADayAheadSameStart", 24h, false},
    {"EightHoursAheadRestarted", 8h, true},
    {"ADayAheadRestarted", 24h, true},
    {"ThreeHoursBehindRestarted", -3h, true},
};

void PrintTo(const ReplayRow& row, std::ostream* os)
{
    *os << row.name;
}

class FocusWrongClockReplay : public FocusPageTest, public ::testing::WithParamInterface<ReplayRow> {};

}  // namespace

// A 25/5 run five minutes in, the program killed and started again ten minutes later with the
// wall clock wrong: the replay counts the ten minutes away (not the wrong clock's hours), also
// after the clock is set right, and finishing books it on the task: 15 minutes and no round.
// When the machine stopped meanwhile, the ten minutes were no focus: the run counts to its last
// record, 5 minutes, whatever the clock read then or reads once set right.
TEST_P(FocusWrongClockReplay, CountsTheTimeAwayAWrongClockCannotInflate)
{
    const ReplayRow& row = GetParam();
    putOption("focusWorkMinutes", quarn::Value(std::int64_t(25)));
    putOption("focusRestMinutes", quarn::Value(std::int64_t(5)));
    Task task = taskWith(QStringLiteral("t-replay"));
    Locator::find<TaskList>(SharedTags::taskList).add(task);
    const QString uid = runThenKill(task, 5min);
    const DateTime rightNow = kPageNow + 15min;
    if (row.restarted) {
        clock.restart(rightNow + row.wrongBy);
    } else {
        clock.advance(10min);
        clock.set(rightNow + row.wrongBy);
    }
    std::unique_ptr<FocusPageController> resumed = takeOverAtStart();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->engine()->focused(), row.restarted ? 5min : 15min) << "as the program starts";
    EXPECT_EQ(resumed->engine()->rounds(), 0);

    afterStart->advance(1s);
    clock.set(rightNow + 1s);  // network time corrects the clock
    afterStart->advance(1s);
    const microseconds ran = (row.restarted ? 5min : 15min) + 2s;
    EXPECT_EQ(resumed->engine()->focused(), ran) << "once the clock is right";
    EXPECT_EQ(resumed->engine()->rounds(), 0);
    EXPECT_EQ(resumed->focusedText(), row.restarted ? QStringLiteral("5 分") : QStringLiteral("15 分"));

    resumed->finish();
    settle();
    const std::optional<FocusSession> s = stored(uid);
    ASSERT_TRUE(s && s->endedAt);
    EXPECT_EQ(s->focusedTime, ran);
    EXPECT_EQ(s->rounds, 0);
    EXPECT_EQ(s->startedAt, kPageNow);
    EXPECT_EQ(Locator::find<TaskList>(SharedTags::taskList).items().front().timeSpent, ran);
    resumed.reset();
    TimerSource::install(&timers);
}

// A 25/5 run from 22:00 whose machine lost its power at 22:10, taken up when the machine starts
// the next morning: the night was no focus. The page shows the run's last record and goes on from
// there, and finishing books what the page shows, on the run and on the task, with no round.
// Killed without the machine stopping, the same run is replayed over the time away. The same
// figures when the focus tab, built in the background right after the window's first frame, takes
// the run over before the automatic resume comes.
TEST_F(FocusPageTest, ARunTakenUpAfterTheMachineStoppedBooksWhatThePageShows)
{
    putOption("focusWorkMinutes", quarn::Value(std::int64_t(25)));
    putOption("focusRestMinutes", quarn::Value(std::int64_t(5)));
    struct Row {
        const char* name;
        bool machineStopped;
        microseconds away;
        microseconds shownAtStart;
        const char* shownText;
        std::int64_t rounds;
    };
    const Row rows[] = {
        {"the machine stopped overnight", true, 9h + 50min, 10min, "10 分", 0},
        {"the machine stopped a few minutes", true, 7min, 10min, "10 分", 0},
        // 22:10 to 22:40 on the same start: the first 25 minutes end at 22:25, the rest at 22:30.
        {"only the program was killed", false, 30min, 25min + 10min, "35 分", 1},
    };
    for (const bool tabFirst : {false, true})
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(tabFirst ? "the focus tab opened first" : "the automatic resume first");
        clock.set(DateTime::local(2024, 5, 6, 22, 0));
        Task task = taskWith(QStringLiteral("t-night"));
        Locator::find<TaskList>(SharedTags::taskList).assign({task});
        const QString uid = runThenKill(task, 10min);
        const DateTime back = DateTime::local(2024, 5, 6, 22, 10) + row.away;
        if (row.machineStopped) {
            clock.restart(back);
        } else {
            clock.advance(row.away);
        }
        std::unique_ptr<FocusPageController> resumed = takeOverAtStart(tabFirst);
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->engine()->focused(), row.shownAtStart);
        EXPECT_EQ(resumed->focusedText(), QString::fromUtf8(row.shownText));
        EXPECT_EQ(resumed->engine()->rounds(), row.rounds);

        afterStart->advance(1min);
        const microseconds shown = resumed->engine()->focused();
        const std::int64_t shownRounds = resumed->engine()->rounds();
        EXPECT_EQ(resumed->roundsText(), QString::number(shownRounds) + QStringLiteral(" 轮"));
        resumed->finish();
        settle();
        const std::optional<FocusSession> s = stored(uid);
        ASSERT_TRUE(s && s->endedAt);
        EXPECT_EQ(s->focusedTime, shown);
        EXPECT_EQ(s->rounds, shownRounds);
        EXPECT_EQ(Locator::find<TaskList>(SharedTags::taskList).items().front().timeSpent, shown);
        EXPECT_FALSE(FocusAnchorStore::load());
        resumed.reset();
        TimerSource::install(&timers);
        runTask(db().deleteFocusSession(uid));
        settle();
    }
}

// A run paused on its page when the machine stops (the battery runs out): a paused copy of its
// clock is never replayed, so the next start takes the run up from its record alone, which holds
// everything up to the pause: the seconds since the last ten-second save, and a rest just begun
// after a round.
TEST_F(FocusPageTest, ARunPausedWhenTheMachineStoppedIsTakenUpAtThePause)
{
    putOption("focusWorkMinutes", quarn::Value(std::int64_t(1)));
    putOption("focusRestMinutes", quarn::Value(std::int64_t(1)));
    struct Row {
        const char* name;
        microseconds ran;
        microseconds worked;
        microseconds rested;
        std::int64_t rounds;
    };
    const Row rows[] = {
        {"paused in the work", 25s, 25s, 0s, 0},
        {"paused in the rest after a round", 1min + 3s, 1min, 3s, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clock.set(kPageNow);
        auto page = std::make_unique<FocusPageController>();
        page->open();
        const QString uid = page->session().uid;
        timers.advance(duration_cast<milliseconds>(row.ran));
        page->togglePause();
        settle();
        // The machine stops: the page writes nothing more.
        const std::optional<FocusSession> record = stored(uid);
        const std::optional<FocusAnchor> anchor = FocusAnchorStore::load();
        ASSERT_TRUE(record && anchor);
        EXPECT_EQ(anchor->phase, FocusPhaseName::paused);
        page.reset();
        settle();
        runTask(db().saveFocusSession(*record));
        runTask(FocusSuspendStore::clearSuspendedFocus(db()));
        FocusAnchorStore::save(*anchor);
        settle();

        clock.restart(kPageNow + 8h);
        FocusHomeController tab;
        runTask(tab._open());
        EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));
        ASSERT_TRUE(tab.hasSuspended());
        FocusPageController resumed;
        resumed.setSuspended(FocusSuspendStore::suspendedFocus(db()));
        resumed.open();
        EXPECT_EQ(resumed.session().uid, uid);
        EXPECT_EQ(resumed.engine()->focused(), row.worked);
        EXPECT_EQ(resumed.engine()->rested(), row.rested);
        EXPECT_EQ(resumed.engine()->rounds(), row.rounds);
        resumed.finish();
        settle();
        runTask(db().deleteFocusSession(uid));
        settle();
    }
}

// A run that waited suspended and went on (continued from the card, or brought up by the
// automatic resume after a kill) is no longer one the student set aside: killed again on the same
// start of the machine, it is taken over with the time away counted, as any run killed running.
TEST_F(FocusPageTest, ARunThatWentOnAfterWaitingIsReplayedWhenKilledAgain)
{
    struct Row {
        const char* name;
        bool fromCard;
        // Its last record (a ten-second save) and the 30 minutes away.
        microseconds shownAtStart;
    };
    const Row rows[] = {
        {"continued from the card", true, 20s + 10min + 30min},
        {"brought up by the automatic resume", false, 20s + 1min + 10min + 30min},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clock.set(kPageNow);
        Task task = taskWith(QStringLiteral("t-again"));
        Locator::find<TaskList>(SharedTags::taskList).assign({task});
        std::unique_ptr<FocusPageController> page;
        if (row.fromCard) {
            auto first = std::make_unique<FocusPageController>();
            first->setTask(task);
            first->open();
            timers.advance(20s);
            first->goBack();
            settle();
            first.reset();
            page = std::make_unique<FocusPageController>();
            page->setSuspended(FocusSuspendStore::suspendedFocus(db()));
            page->open();
            page->togglePause();
        } else {
            runThenKill(task, 20s);
            clock.advance(1min);
            page = takeOverAtStart();
            ASSERT_TRUE(page);
        }
        const QString uid = page->session().uid;
        (row.fromCard ? timers : *afterStart).advance(10min);
        settle();
        // Killed: what it wrote last stays, the disposal writes nothing.
        const std::optional<FocusSession> record = stored(uid);
        const std::optional<FocusAnchor> anchor = FocusAnchorStore::load();
        const std::optional<SuspendedFocus> waiting = FocusSuspendStore::suspendedFocus(db());
        ASSERT_TRUE(record && anchor);
        page.reset();
        settle();
        runTask(db().saveFocusSession(*record));
        if (waiting) {
            runTask(FocusSuspendStore::saveSuspendedFocus(db(), *waiting));
        } else {
            runTask(FocusSuspendStore::clearSuspendedFocus(db()));
        }
        FocusAnchorStore::save(*anchor);
        settle();

        clock.advance(30min);
        std::unique_ptr<FocusPageController> resumed = takeOverAtStart(true);
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->session().uid, uid);
        EXPECT_EQ(resumed->engine()->focused(), row.shownAtStart);
        resumed->finish();
        settle();
        const std::optional<FocusSession> s = stored(uid);
        ASSERT_TRUE(s && s->endedAt);
        EXPECT_EQ(s->focusedTime, row.shownAtStart);
        EXPECT_EQ(Locator::find<TaskList>(SharedTags::taskList).items().front().timeSpent, row.shownAtStart);
        resumed.reset();
        TimerSource::install(&timers);
        runTask(db().deleteFocusSession(uid));
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FocusWrongClockReplay, ::testing::ValuesIn(kReplayRows),
                         [](const ::testing::TestParamInfo<ReplayRow>& info) { return std::string(info.param.name); });

// A run's start read with a wall clock that was wrong, then set right while the run goes on (or
// while it waits suspended): the run counts on the day and the week it really started, and its
// record never ends before it starts.
TEST_F(FocusPageTest, ARunStartedOnAWrongClockCountsOnTheDayItStarted)
{
    // Sunday 23:40, the last minutes of the week.
    const DateTime start = DateTime::local(2024, 5, 12, 23, 40);
    struct Row {
        const char* name;
        microseconds wrongAtStart;
        // The clock is set right while the run is suspended, not while it runs.
        bool whileSuspended;
    };
    for (const Row& row : {Row{"ahead", 8h, false}, Row{"behind", -26h, false}, Row{"ahead, set right while suspended", 8h, true},
                           Row{"a day behind, set right while suspended", -26h, true}}) {
        SCOPED_TRACE(row.name);
        clock.set(start + row.wrongAtStart);
        auto page = std::make_unique<FocusPageController>();
        page->open();
        const QString uid = page->session().uid;
        timers.advance(10min);
        if (row.whileSuspended) {
            page->togglePause();
            page->goBack();
            settle();
            page.reset();
            timers.advance(1min);
            clock.set(start + 11min);
            // Left a minute ago, however far off the clock read then: offered, not settled.
            FocusHomeController card;
            runTask(card._open());
            EXPECT_TRUE(card.hasSuspended());
            page = std::make_unique<FocusPageController>();
            page->setSuspended(FocusSuspendStore::suspendedFocus(db()));
            page->open();
            page->togglePause();
            timers.advance(9min);
        } else {
            clock.set(start + 10min);
            timers.advance(10min);
        }
        page->finish();
        settle();
        const std::optional<FocusSession> s = stored(uid);
        ASSERT_TRUE(s && s->endedAt);
        EXPECT_EQ(s->startedAt, start);
        EXPECT_EQ(*s->endedAt, start + 20min);
        EXPECT_EQ(s->focusedTime, 20min - (row.whileSuspended ? 1min : 0min));

        // Monday: nothing today, nothing this week; the Sunday before counted it.
        FocusHomeController tab;
        tab.refresh();
        EXPECT_EQ(tab.todayLine(), QStringLiteral("今天还没有专注记录"));
        EXPECT_EQ(tab.weekTotal(), 0us);
        clock.set(start + 10min);
        tab.refresh();
        EXPECT_EQ(tab.todayTotal(), s->focusedTime);
        EXPECT_EQ(tab.weekTotal(), s->focusedTime);
        page.reset();
        runTask(db().deleteFocusSession(uid));
        settle();
    }
}

// ---- the focus tab --------------------------------------------------------------------------

TEST_F(FocusPageTest, TabSettlesRunsSuspendedForMoreThanTwelveHours)
{
    for (const auto& [away, settled] : {std::pair{microseconds(12h + 1s), true}, std::pair{microseconds(12h), false}}) {
        FocusSession s(QStringLiteral("s-12"), QStringLiteral("t-12"), QStringLiteral("读"), kPageNow - 14h - 10min, 60, 15, std::nullopt);
        s.focusedTime = 30min;
        runTask(db().saveFocusSession(s));
        runTask(FocusSuspendStore::saveSuspendedFocus(db(), SuspendedFocus{s.uid, 30min, false, kPageNow - away}));
        FocusHomeController tab;
        runTask(tab._open());
        EXPECT_EQ(bool(stored(s.uid)->endedAt), settled);
        EXPECT_EQ(tab.hasSuspended(), !settled);
        EXPECT_EQ(FocusRuntime::state().value(), settled ? FocusRunState::idle : FocusRunState::paused);
        if (settled) {
            EXPECT_EQ(tab.todayLine(), QStringLiteral("今天还没有专注记录"));  // started yesterday
        }
        runTask(db().deleteFocusSession(s.uid));
        runTask(FocusSuspendStore::clearSuspendedFocus(db()));
    }
}

TEST_F(FocusPageTest, TabHintsAndTargets)
{
    FocusSession s(QStringLiteral("s-h"), std::nullopt, QStringLiteral("看书"), kPageNow - 1h, 60, 15, std::nullopt);
    s.focusedTime = 2min;
    runTask(db().saveFocusSession(s));
    for (const auto& [ago, text] : {std::pair{microseconds(30s), QStringLiteral("刚刚")},
                                    std::pair{microseconds(5min), QStringLiteral("5 分钟前")},
                                    std::pair{microseconds(2h + 59min), QStringLiteral("2 小时前")}}) {
        runTask(FocusSuspendStore::saveSuspendedFocus(db(), SuspendedFocus{s.uid, 58min, false, kPageNow - ago}));
        FocusHomeController tab;
        tab.refresh();
        EXPECT_EQ(tab.suspendedHint(), QStringLiteral("看书· 已专注 2 分 · ") + text + QStringLiteral("暂停"));
    }
    FocusHomeController tab;
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("自由专注"));
    tab.setProject(QStringLiteral("  敲代码 "));
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("敲代码"));
    tab.setTask(taskWith(QStringLiteral("t-5")));
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("写报告"));
    EXPECT_EQ(tab.project(), QString());
    EXPECT_EQ(tab.targetHint(), QStringLiteral("结束后时长会记到这条待办上"));
    tab.clearTarget();
    EXPECT_FALSE(tab.hasTarget());
}

TEST_F(FocusPageTest, TabPicksATaskOrNamesAProject)
{
    QList<QList<QString>> offered;
    FocusDialogs::setTaskPicker([&offered](std::vector<Task> candidates) -> QCoro::Task<std::optional<Task>> {
        QList<QString> uids;
        for (const Task& t : candidates) {
            uids.append(t.uid);
        }
        offered.append(uids);
        co_return candidates.back();
    });
    std::optional<QString> typed;
    QStringList questions;
    FocusDialogs::setTextAsker([&typed, &questions](FocusDialogs::TextQuestion q) -> QCoro::Task<std::optional<QString>> {
        questions.append(q.title + QStringLiteral("|") + q.prompt + QStringLiteral("|") + q.confirmText + QStringLiteral("|") + q.initial);
        co_return typed;
    });
    FocusHomeController tab;
    tab.setProject(QStringLiteral("敲代码"));

    // No task controller: nothing to pick from, the target stays.
    runTask(tab._pickTask());
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("敲代码"));

    // The open tasks, high priority first; the picked one replaces the project.
    auto& list = Locator::find<TaskList>(SharedTags::taskList);
    Task low = taskWith(QStringLiteral("t-low"));
    Task high = taskWith(QStringLiteral("t-high"));
    high.summary = QStringLiteral("要紧的");
    high.priority = TaskPriority::high;
    list.items() = {low, high};
    TaskController::registerController(std::make_unique<TaskController>());
    runTask(tab._pickTask());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0], (QList<QString>{QStringLiteral("t-high"), QStringLiteral("t-low")}));
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("写报告"));
    EXPECT_EQ(tab.project(), QString());

    // Naming: cancelled changes nothing; a text (trimmed) replaces the task.
    runTask(tab._nameProject());
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("写报告"));
    typed = QStringLiteral("  写论文 ");
    runTask(tab._nameProject());
    EXPECT_EQ(tab.targetLabel(), QStringLiteral("写论文"));
    EXPECT_EQ(tab.targetHint(), QStringLiteral("不挂任务，只进专注记录"));
    EXPECT_EQ(questions.first(), QStringLiteral("命名专注项目|比如敲代码看书写报告：|就用它|"));
    runTask(tab._nameProject());
    EXPECT_EQ(questions.last(), QStringLiteral("命名专注项目|比如敲代码看书写报告：|就用它|写论文"));
    FocusDialogs::setTaskPicker(nullptr);
    FocusDialogs::setTextAsker(nullptr);
}

TEST_F(FocusPageTest, TheCourseIsNamedFromTheTimetable)
{
    auto course = std::make_shared<Course>();
    course->name = QStringLiteral("数据结构");
    Semester semester(QStringLiteral("2023-2024春夏"));
    semester.courses.insert(QStringLiteral("CS101"), course);
    Scholar scholar;
    scholar.semesters = {semester};
    Locator::put(std::make_unique<Holder<Scholar>>(scholar), SharedTags::scholar);

    FocusPageController page;
    page.setTask(taskWith(QStringLiteral("t-c"), QStringLiteral("CS101")));
    page.open();
    EXPECT_EQ(page.session().courseId, QStringLiteral("CS101"));
    EXPECT_EQ(page.attributionLine(), QStringLiteral("本次专注会计入《数据结构》"));

    // A free run with no class running at its start belongs to no course.
    FocusPageController free;
    free.open();
    EXPECT_EQ(free.session().courseId, std::nullopt);
}

// ---- time never lost, never negative, never booked twice ------------------------------------

namespace {

// What a person would count: the work stored on the session (none when it is gone), the time
// booked on its task as stored, and what is left of the segment of the run waiting to be resumed
// (none when no run waits).
struct FocusTimeFigures {
    std::optional<microseconds> focused;
    microseconds booked{0};
    std::optional<microseconds> remaining;
    friend bool operator==(const FocusTimeFigures&, const FocusTimeFigures&) = default;
};

void PrintTo(const FocusTimeFigures& f, std::ostream* os)
{
    const auto text = [](std::optional<microseconds> d) {
        return d ? std::to_string(duration_cast<seconds>(*d).count()) + " s" : std::string("none");
    };
    *os << "{focused " << text(f.focused) << ", booked " << text(f.booked) << ", remaining " << text(f.remaining) << "}";
}

class FocusTimeTable;

struct FocusTimeRow {
    const char* name;
    // Plays the story; the figures at its critical moment and, where the run goes on, after it
    // was finished.
    std::function<std::pair<FocusTimeFigures, std::optional<FocusTimeFigures>>(FocusTimeTable&)> story;
    FocusTimeFigures expected;
    std::optional<FocusTimeFigures> expectedAtEnd;
};

class FocusTimeTable : public FocusPageTest, public ::testing::WithParamInterface<FocusTimeRow> {
public:
    using FocusPageTest::clock;
    using FocusPageTest::db;
    using FocusPageTest::putOption;
    using FocusPageTest::stored;
    using FocusPageTest::timers;
    void SetUp() override
    {
        FocusPageTest::SetUp();
        Locator::put(std::make_unique<TaskController>());
        // Whatever the automatic resume shows is a real page, driven by the story.
        setFocusPageShower([this](FocusPageRequest r) -> QCoro::Task<bool> {
            resumed = std::make_unique<FocusPageController>();
            resumed->setTask(r.task);
            resumed->setSuspended(r.suspended);
            resumed->setAutoResume(r.autoResume);
            resumed->open();
            co_return false;
        });
    }
    void TearDown() override
    {
        resumed.reset();
        FocusPageTest::TearDown();
    }

    void addTask(const QString& uid, microseconds spent)
    {
        Task t = taskWith(uid);
        t.timeSpent = spent;
        Locator::find<TaskList>(SharedTags::taskList).add(t);
        Locator::find<TaskController>().updateDeadlineList();
        Locator::find<TaskController>().updateDeadlineListTime();
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
    }
    // As stored, once the list's writes have landed.
    microseconds booked(const QString& taskUid)
    {
        settle();
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        for (const Task& t : db().getTaskList()) {
            if (t.uid == taskUid) {
                return t.timeSpent;
            }
        }
        ADD_FAILURE() << "no task " << taskUid.toStdString();
        return -1s;
    }
    FocusTimeFigures figures(const QString& sessionUid, const QString& taskUid)
    {
        settle();
        FocusTimeFigures f;
        if (const auto s = stored(sessionUid)) {
            f.focused = s->focusedTime;
        }
        f.booked = booked(taskUid);
        if (const auto run = FocusSuspendStore::suspendedFocus(db()); run && FocusSuspendStore::suspendedSession(db())) {
            f.remaining = run->remaining;
        }
        return f;
    }
    // A page for the task run for `span` on timers of its own, then the process dies under it:
    // no disposal, no more ticks, only the writes it had handed over land.
    QString runAndCrash(const QString& taskUid, microseconds span)
    {
        auto* own = new ManualTimerSource(clock);
        TimerSource::install(own);
        auto* page = new FocusPageController;  // never destroyed: nothing of it runs after the crash
        page->setTask(taskWith(taskUid));
        page->open();
        own->advance(duration_cast<milliseconds>(span));
        settle();
        TimerSource::install(&timers);
        FocusPageFlag::setOpen(false);
        FocusRuntime::set(FocusRunState::idle);
        return page->session().uid;
    }
    // A page for the task run for `span`, then left with "暂停并离开".
    QString runAndSuspend(const QString& taskUid, microseconds span)
    {
        FocusPageController page;
        page.setTask(taskWith(taskUid));
        page.open();
        timers.advance(duration_cast<milliseconds>(span));
        answer = 0;
        page.goBack();
        settle();
        EXPECT_EQ(page.result(), false);
        return page.session().uid;
    }

    std::unique_ptr<FocusPageController> resumed;
};

const FocusTimeRow kFocusTimeRows[] = {
    {"ClockTwoHoursBackAtTakeover",
     [](FocusTimeTable& t) {
         t.addTask(QStringLiteral("t-back"), 0min);
         const QString uid = t.runAndCrash(QStringLiteral("t-back"), 40min);
         t.clock.set(t.clock.current() - 2h);
         EXPECT_TRUE(runTask(autoResumeInterruptedFocus()));
         FocusTimeFigures taken = t.figures(uid, QStringLiteral("t-back"));
         // The page goes on from what the take-over left of the segment; going on, the run no
         // longer waits suspended.
         EXPECT_FALSE(taken.remaining);
         taken.remaining = t.resumed->engine()->remaining();
         EXPECT_EQ(t.resumed->engine()->focused(), 40min);
         t.timers.advance(5min);
         t.resumed->finish();
         return std::pair{taken, std::optional(t.figures(uid, QStringLiteral("t-back")))};
     },
     {40min, 0min, 20min},
     FocusTimeFigures{45min, 45min, std::nullopt}},
    {"ClockThreeHoursForwardDuringARun",
     [](FocusTimeTable& t) {
         t.addTask(QStringLiteral("t-fwd"), 0min);
         FocusPageController page;
         page.setTask(taskWith(QStringLiteral("t-fwd")));
         page.open();
         t.timers.advance(10min);
         t.clock.set(t.clock.current() + 3h);
         t.timers.advance(10min);
         FocusTimeFigures during = t.figures(page.session().uid, QStringLiteral("t-fwd"));
         during.remaining = page.engine()->remaining();
         page.finish();
         return std::pair{during, std::optional(t.figures(page.session().uid, QStringLiteral("t-fwd")))};
     },
     {20min, 0min, 40min},
     FocusTimeFigures{20min, 20min, std::nullopt}},
    {"TakeoverTenMinutesAfterAFlushTwentyFourMinutesIntoWork",
     [](FocusTimeTable& t) {
         t.putOption("focusWorkMinutes", quarn::Value(std::int64_t(25)));
         t.putOption("focusRestMinutes", quarn::Value(std::int64_t(5)));
         t.addTask(QStringLiteral("t-mid"), 0min);
         const QString uid = t.runAndCrash(QStringLiteral("t-mid"), 24min);
         t.clock.advance(10min);
         EXPECT_TRUE(runTask(autoResumeInterruptedFocus()));
         FocusTimeFigures taken = t.figures(uid, QStringLiteral("t-mid"));
         EXPECT_FALSE(taken.remaining);
         taken.remaining = t.resumed->engine()->remaining();
         EXPECT_EQ(t.stored(uid)->restTime, 5min);
         EXPECT_EQ(t.stored(uid)->rounds, 1);
         EXPECT_EQ(t.resumed->phaseText(), QStringLiteral("进行中"));
         t.timers.advance(1min);
         t.resumed->finish();
         return std::pair{taken, std::optional(t.figures(uid, QStringLiteral("t-mid")))};
     },
     {29min, 0min, 21min},
     FocusTimeFigures{30min, 30min, std::nullopt}},
    {"AnEndedSessionStillNamedAsTheSuspendedRun",
     [](FocusTimeTable& t) {
         t.addTask(QStringLiteral("t-end"), 120min);
         const QString uid = t.runAndSuspend(QStringLiteral("t-end"), 30min);
         // Settled, and the program died before the suspended run was removed.
         runTask(settleFocusSession(&t.db(), *t.stored(uid), true));
         t.clock.advance(13h);
         FocusHomeController tab;
         runTask(tab._open());
         EXPECT_FALSE(tab.hasSuspended());
         EXPECT_FALSE(FocusSuspendStore::suspendedFocus(t.db()));
         EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::idle);
         return std::pair{t.figures(uid, QStringLiteral("t-end")), std::optional<FocusTimeFigures>()};
     },
     {30min, 150min, std::nullopt},
     std::nullopt},
    {"DeletingAnOpenSession",
     [](FocusTimeTable& t) {
         t.addTask(QStringLiteral("t-del"), 120min);
         const QString uid = t.runAndSuspend(QStringLiteral("t-del"), 30min);
         runTask(deleteFocusSessionWithTask(&t.db(), *t.stored(uid)));
         return std::pair{t.figures(uid, QStringLiteral("t-del")), std::optional<FocusTimeFigures>()};
     },
     {std::nullopt, 120min, std::nullopt},
     std::nullopt},
};

}  // namespace

TEST_P(FocusTimeTable, NothingNegativeNothingTwiceNothingLost)
{
    const FocusTimeRow& row = GetParam();
    const auto [figures, atEnd] = row.story(*this);
    EXPECT_EQ(figures, row.expected);
    EXPECT_EQ(atEnd, row.expectedAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Rows, FocusTimeTable, ::testing::ValuesIn(kFocusTimeRows),
                         [](const ::testing::TestParamInfo<FocusTimeRow>& info) { return std::string(info.param.name); });

// However it is reached, a settled session named by a leftover suspended run is never settled
// again: the tab's 12-hour rule, "结束并结算" and a page resuming it.
TEST_F(FocusPageTest, ASettledSessionIsNeverBookedAgain)
{
    Locator::put(std::make_unique<TaskController>());
    Task task = taskWith(QStringLiteral("t-twice"));
    task.timeSpent = 150min;
    Locator::find<TaskList>(SharedTags::taskList).add(task);
    FocusSession s(QStringLiteral("s-twice"), task.uid, QStringLiteral("写报告"), kPageNow - 14h, 60, 15, std::nullopt);
    s.focusedTime = 30min;
    s.endedAt = kPageNow - 13h;
    s.completed = true;
    runTask(db().saveFocusSession(s));
    const SuspendedFocus leftover{s.uid, 30min, false, kPageNow - 13h};
    const auto timeSpent = [] { return Locator::find<TaskList>(SharedTags::taskList).items().front().timeSpent; };

    EXPECT_FALSE(FocusSuspendStore::suspendedSession(db()));
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        runTask(FocusSuspendStore::saveSuspendedFocus(db(), leftover));
        FocusHomeController tab;
        if (path == 0) {
            runTask(tab._open());
        } else if (path == 1) {
            tab.refresh();
            EXPECT_FALSE(tab.hasSuspended());
            EXPECT_FALSE(runTask(tab._finishSuspended()));
        } else {
            FocusPageController page;
            page.setSuspended(leftover);
            page.open();
            EXPECT_NE(page.session().uid, s.uid);  // a new run, not the settled one
            timers.advance(5s);
            page.finish();
            settle();
        }
        EXPECT_EQ(timeSpent(), 150min);
        EXPECT_EQ(stored(s.uid)->endedAt, kPageNow - 13h);
        EXPECT_FALSE(FocusSuspendStore::suspendedFocus(db()));
    }
}

// ---- a run killed mid-way ---------------------------------------------------------------------

namespace {

constexpr const char* kKillDir = "MIRAVET_FOCUS_KILL_DIR";

bool readUntil(QProcess& process, QByteArray& seen, const QByteArray& text, int timeoutMs = stateWaitMs())
{
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(text) && timer.elapsed() < timeoutMs) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning) {
            seen += process.readAllStandardOutput();
            break;
        }
    }
    return seen.contains(text);
}

}  // namespace

// Run only as a child of AKilledRunIsOfferedOnTheCardAtTheNextStart: a focus page on a real store
// in the given folder, stepped for 25 seconds, then waiting to be killed.
TEST(FocusKill, DISABLED_RunningPage)
{
    const QString folder = qEnvironmentVariable(kKillDir);
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    ManualClock clock(kPageNow);
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    TimerSource::install(&timers);
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(QFile::encodeName(folder).toStdString());
    DatabaseHelper db(store, std::make_shared<MemorySecureStore>(), folder);
    runTask(db.init());
    Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    auto* page = new FocusPageController;  // never disposed: the process dies under it
    page->setFreeLabel(QStringLiteral("背单词"));
    page->open();
    for (int i = 0; i < 25; ++i) {
        timers.advance(1s);
        QCoreApplication::processEvents();
    }
    settle();
    std::cout << "WRITTEN " << page->session().uid.toStdString() << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

// The program is killed 25 seconds into a run and started again a minute later, the machine still
// on. The focus tab, which opens first, takes the run over as the automatic resume would: it
// counts the time away from the run's last ten-second save (20 seconds + 65 seconds) and shows the
// run on its card with that figure; the automatic resume that follows brings that run up on its
// page, going on.
TEST(FocusKill, AKilledRunIsTakenUpAtTheNextStart)
{
    ScratchDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kKillDir), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=FocusKill.DISABLED_RunningPage")});
    QByteArray out;
    ASSERT_TRUE(readUntil(child, out, "WRITTEN ")) << out.toStdString();
    ASSERT_TRUE(readUntil(child, out, "\n")) << out.toStdString();
    child.kill();  // SIGKILL
    ASSERT_TRUE(child.waitForFinished(stateWaitMs()));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString uid = QString::fromUtf8(out.mid(out.indexOf("WRITTEN ") + 8)).trimmed();

    // The same start of the machine as the killed program's.
    ManualClock clock(kPageNow);
    clock.advance(1min + 25s);
    Clock::install(&clock);
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(QFile::encodeName(dir.path()).toStdString());
    DatabaseHelper db(store, std::make_shared<MemorySecureStore>(), dir.path());
    runTask(db.init());
    Locator::reset();
    Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    std::optional<FocusPageRequest> shown;
    setFocusPageShower([&shown](FocusPageRequest r) -> QCoro::Task<bool> {
        shown = r;
        co_return false;
    });

    FocusHomeController tab;
    runTask(tab._open());
    EXPECT_TRUE(tab.hasSuspended());
    EXPECT_EQ(tab.suspendedHint(), QStringLiteral("背单词· 已专注 1 分 · 刚刚暂停"));
    ASSERT_TRUE(FocusSuspendStore::suspendedFocus(db));
    EXPECT_EQ(FocusSuspendStore::suspendedFocus(db)->uid, uid);
    ASSERT_TRUE(db.getFocusSession(uid));
    EXPECT_EQ(db.getFocusSession(uid)->focusedTime, 85s);
    EXPECT_TRUE(runTask(autoResumeInterruptedFocus()));
    ASSERT_TRUE(shown && shown->suspended);
    EXPECT_EQ(shown->suspended->uid, uid);
    EXPECT_TRUE(shown->autoResume);
    // Brought up once: a later resume (the window back after a while away) leaves it to the card.
    shown.reset();
    EXPECT_FALSE(runTask(autoResumeInterruptedFocus()));
    EXPECT_FALSE(shown);
    EXPECT_EQ(db.getFocusSession(uid)->focusedTime, 85s);

    setFocusPageShower(nullptr);
    Locator::reset();
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = store.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
    Clock::install(nullptr);
}
