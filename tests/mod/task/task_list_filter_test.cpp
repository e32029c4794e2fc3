// The to-do tab's view state on a fake clock. The program runs this file under Asia/Shanghai and
// under Europe/Berlin (TZ_MATRIX): the due windows are checked on days whose length a clock
// change alters, where "tomorrow" and "week" must still count calendar days.

#include "mod/database_mod_ext.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_list_filter_mod.h"
#include "task_test_support.h"


#include <gtest/gtest.h>

#include <type_traits>

using namespace std::chrono_literals;

namespace {

// Checks which tasks the to-do view shows and in what order, by driving a TaskListFilterMod over a
// live TaskList under a hand-set clock. Tests fill the list found through the Locator, set tab,
// filters and sort on the mod, then compare the uids it returns with an expected list. The due
// windows are also checked directly through the static _matchDue, apart from tabs and sorting.
// Clock and Locator are process-wide, so the fixture installs them before a test and undoes them
// after it.
static_assert(std::is_base_of_v<TaskListFilterMod, TaskController>, "every controller carries the view state");

// Builds a task whose start, end and repeat end are the same moment, with the uid doubling as the
// title so results can be read by name. The status is set as given, not worked out from the times,
// so a case can pair a past end with any status. Tests that depend on the kind set type
// afterwards.
Task task(const QString& uid, const DateTime& end, TaskStatus status = TaskStatus::running,
          TaskPriority priority = TaskPriority::normal)
{
    Task t(end, end, end);
    t.uid = uid;
    t.summary = uid;
    t.status = status;
    t.priority = priority;
    // Without a creation time a createdAt sort has to use the end instead;
    // SortsAreStableAndFallBack relies on this for its task "a".
    t.createdAt = std::nullopt;
    return t;
}

// Keeps the order of the tasks, so comparing the result with a QStringList checks sorting as well
// as membership.
QStringList uidsOf(const std::vector<Task>& tasks)
{
    QStringList out;
    for (const Task& t : tasks) {
        out << t.uid;
    }
    return out;
}

// Gives each test an empty live list, a new filter with its default view state and a clock that
// moves only when set.
class TaskListFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        Locator::reset();
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        filter = std::make_unique<TaskListFilterMod>();
    }
    // Undoes SetUp backwards: the filter goes while the list it reads still exists, then the
    // registry is emptied. The clock is a member of this fixture, so it must be uninstalled before
    // the fixture is destroyed, or Clock would keep a dangling pointer.
    void TearDown() override
    {
        filter.reset();
        Locator::reset();
        Clock::install(nullptr);
    }
    // Looks the list up on each call instead of holding a reference, which would dangle once
    // Locator::reset has dropped the list.
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    // Goes through the whole view (tab, filters, sort), whereas due below asks only about the
    // window.
    QStringList visible() const { return uidsOf(filter->visibleTaskList()); }
    // The uids in the live list's order that the due window keeps.
    QStringList due(const QString& window)
    {
        QStringList out;
        for (const Task& t : list().items()) {
            // No current time is passed in: the window is placed by the installed clock, so
            // clock.set has to come before this call.
            if (TaskListFilterMod::_matchDue(t, window)) {
                out << t.uid;
            }
        }
        return out;
    }

    ManualClock clock{DateTime::local(2025, 3, 3, 10, 0)};  // Monday
    std::unique_ptr<TaskListFilterMod> filter;
};

// Due windows as calendar days, from an ordinary Monday and from days on which the clocks change
// in Europe (2025-03-30 has 23 hours, 2025-10-26 has 25).
TEST_F(TaskListFilterTest, DueWindowsCountCalendarDays)
{
    struct Case {
        const char* name;
        DateTime now;
        std::vector<Task> tasks;
        QString window;
        QStringList expected;
    };
    // These are local wall-clock times, so the same rows describe 23- and 25-hour days under
    // Berlin but ordinary 24-hour days under Shanghai, and must give the same answers in both.
    const auto L = [](int y, int mo, int d, int h = 0, int mi = 0) { return DateTime::local(y, mo, d, h, mi); };
    // Rows sit on the edges of the windows. From Monday 3 March, "week" takes 3 March 00:00 up to
    // 10 March 23:59 and leaves out 11 March 00:00, so it spans eight calendar days. Adding 24
    // hours instead of a day would fail in Berlin: 26 October 00:00 plus 24 hours is 23:00 the
    // same day, which would let "sameDay" into tomorrow and lose "late" at 23:30 on the 27th.
    const Case cases[] = {
        {"earlier today is today",
         L(2025, 3, 3, 10),
         {task("earlier", L(2025, 3, 3, 8)), task("later", L(2025, 3, 3, 23, 59)), task("yesterday", L(2025, 3, 2, 9))},
         "today",
         {"earlier", "later"}},
        {"earlier today is not overdue; failed yesterday is, completed yesterday is not",
         L(2025, 3, 3, 10),
         {task("earlier", L(2025, 3, 3, 8), TaskStatus::failed), task("failed", L(2025, 3, 2, 9), TaskStatus::failed),
          task("done", L(2025, 3, 2, 9), TaskStatus::completed),
          task("outdated", L(2025, 2, 20, 9), TaskStatus::outdated)},
         "overdue",
         {"failed", "outdated"}},
        {"week on a Monday takes the next Monday, not the Tuesday",
         L(2025, 3, 3, 10),
         {task("today", L(2025, 3, 3, 0)), task("nextMonday", L(2025, 3, 10, 23, 59)),
          task("tuesday", L(2025, 3, 11, 0)), task("yesterday", L(2025, 3, 2, 23, 59))},
         "week",
         {"today", "nextMonday"}},
        {"none keeps nothing", L(2025, 3, 3, 10), {task("a", L(2025, 3, 3, 12))}, "none", {}},
        {"unknown window keeps everything", L(2025, 3, 3, 10), {task("a", L(2025, 3, 3, 12))}, "later", {"a"}},
        {"tomorrow seen from a 23-hour day",
         L(2025, 3, 30, 10),
         {task("early", L(2025, 3, 31, 0)), task("late", L(2025, 3, 31, 23, 30)), task("after", L(2025, 4, 1, 0))},
         "tomorrow",
         {"early", "late"}},
        {"tomorrow seen from a 25-hour day",
         L(2025, 10, 26, 10),
         {task("early", L(2025, 10, 27, 0)), task("late", L(2025, 10, 27, 23, 30)), task("sameDay", L(2025, 10, 26, 23))},
         "tomorrow",
         {"early", "late"}},
        {"tomorrow seen from the day before a change",
         L(2025, 3, 29, 10),
         {task("changeDay", L(2025, 3, 30, 3)), task("after", L(2025, 3, 31, 0))},
         "tomorrow",
         {"changeDay"}},
        {"week across the autumn change keeps its last day",
         L(2025, 10, 20, 10),
         {task("lastDay", L(2025, 10, 27, 0)), task("lastDayLate", L(2025, 10, 27, 23)),
          task("beyond", L(2025, 10, 28, 0))},
         "week",
         {"lastDay", "lastDayLate"}},
        {"week across the spring change",
         L(2025, 3, 24, 10),
         {task("lastDay", L(2025, 3, 31, 0, 30)), task("beyond", L(2025, 4, 1, 0))},
         "week",
         {"lastDay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(c.now);
        // Replaces the whole list, so no task of the previous case is left to match.
        list().assign(c.tasks);
        EXPECT_EQ(due(c.window), c.expected);
    }
}

// Every kind due yesterday, today and tomorrow, with the status the upkeep gives it, through the
// to-do page's own list: each window takes the same days for every kind, except that a memo
// ("永不逾期") never counts as overdue, however long ago it was jotted down.
TEST_F(TaskListFilterTest, DueWindowsJudgeEveryKindAsItSays)
{
    const DateTime now = DateTime::local(2025, 3, 3, 10);
    clock.set(now);
    const std::pair<const char*, TaskType> kinds[] = {{"deadline", TaskType::deadline},
                                                      {"activity", TaskType::fixed},
                                                      {"reminder", TaskType::remind},
                                                      {"memo", TaskType::memo}};
    // "Today" ends at 09:00, an hour before now: already past, yet it must count as today and not
    // as overdue.
    const std::pair<const char*, DateTime> days[] = {{"Yesterday", now.addDays(-1)},
                                                     {"Today", now.addSeconds(-3600)},
                                                     {"Tomorrow", now.addDays(1)}};
    std::vector<Task> tasks;
    for (const auto& [kindName, kind] : kinds) {
        for (const auto& [dayName, end] : days) {
            Task t = task(QString::fromUtf8(kindName) + QString::fromUtf8(dayName), end);
            t.type = kind;
            t.startTime = end.addSeconds(-3600);
            // Comes after type and startTime are set, because the status is worked out from the
            // task's kind and times against the installed clock.
            t.refreshStatus();  // a deadline of yesterday is failed, the rest run
            tasks.push_back(t);
        }
    }
    list().assign(tasks);
    // The front task is deadlineYesterday, first kind on the first day. If it were not failed, the
    // cases below would no longer test the statuses they assume, so the test stops here.
    ASSERT_EQ(tasks.front().status, TaskStatus::failed);
    // The page orders by its sort and due by the live list; sorting both sides leaves only the
    // question of which tasks are kept.
    const auto sorted = [](QStringList uids) {
        uids.sort();
        return uids;
    };

    struct Case {
        const char* window;
        QStringList expected;
    };
    // Four kinds on three days make twelve tasks. "week" is today's four plus tomorrow's four, and
    // "overdue" has three instead of four because the memo is left out.
    const Case cases[] = {
        {"overdue", {"deadlineYesterday", "activityYesterday", "reminderYesterday"}},
        {"today", {"deadlineToday", "activityToday", "reminderToday", "memoToday"}},
        {"tomorrow", {"deadlineTomorrow", "activityTomorrow", "reminderTomorrow", "memoTomorrow"}},
        {"week", {"deadlineToday", "deadlineTomorrow", "activityToday", "activityTomorrow", "reminderToday",
                  "reminderTomorrow", "memoToday", "memoTomorrow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The same window is asked twice, through the page's filter and through _matchDue, so the
        // two cannot drift apart unnoticed.
        filter->setFilterDue(QString::fromUtf8(c.window));
        EXPECT_EQ(sorted(visible()), sorted(c.expected));
        EXPECT_EQ(sorted(due(QString::fromUtf8(c.window))), sorted(c.expected));
    }

    // A memo of last year, kept open on the 星标 tab, is still not overdue.
    Task old = task("oldMemo", DateTime::local(2024, 1, 5, 9));
    old.type = TaskType::memo;
    old.starred = true;
    list().assign({old});
    // Tab 3 lists starred tasks, so the memo would show here; the overdue window alone empties the
    // list.
    filter->setCurrentTab(3);
    filter->setFilterDue(QStringLiteral("overdue"));
    EXPECT_TRUE(visible().isEmpty());
}

TEST_F(TaskListFilterTest, TabsAndWhatNoListEverHolds)
{
    const DateTime at = DateTime::local(2025, 3, 4, 9);
    Task urgentOutdated = task("urgentOutdated", at, TaskStatus::outdated, TaskPriority::urgent);
    Task starredDone = task("starredDone", at, TaskStatus::completed, TaskPriority::high);
    starredDone.starred = true;
    Task high = task("high", at, TaskStatus::failed, TaskPriority::high);
    Task plain = task("plain", at);
    Task copy = task("copy", at);
    // A running task of this type matches tab 0 in all but its type, and must still be hidden.
    copy.type = TaskType::fixedlegacy;
    Task gone = task("gone", at, TaskStatus::deleted, TaskPriority::urgent);
    // Starred and urgent, so the deleted status is what keeps it out of tabs 1 and 3.
    gone.starred = true;
    Task goneDone = task("goneDone", at, TaskStatus::completed);
    // Completed, so it would belong to tab 2 were it not for its type.
    goneDone.type = TaskType::fixedlegacy;
    list().assign({urgentOutdated, starredDone, high, plain, copy, gone, goneDone});

    struct Case {
        int tab;
        QStringList expected;
    };
    // Tab 0 drops completed and outdated tasks but keeps failed ones. Tab 1 takes high and urgent
    // tasks that are not completed, outdated ones included. Tab 2 holds completed tasks and tab 3
    // starred ones, even when completed. An unknown tab such as 7 behaves like tab 0.
    const Case cases[] = {
        {0, {"high", "plain"}},
        {1, {"urgentOutdated", "high"}},
        {2, {"starredDone"}},
        {3, {"starredDone"}},
        {7, {"high", "plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        filter->setCurrentTab(c.tab);
        filter->setSortField(QStringLiteral("none"));  // equal keys: the live list's order stands
        EXPECT_EQ(visible(), c.expected);
        EXPECT_EQ(filter->tabCount(c.tab), c.expected.size());
    }
    EXPECT_EQ(uidsOf(filter->todoDeadlineList()), (QStringList{"high", "plain"}));
    // Tab 7 is still set from the loop and hides completed tasks, yet this list returns one: it
    // does not go by the current tab.
    EXPECT_EQ(uidsOf(filter->doneDeadlineList()), QStringList{"starredDone"});

    // Tab 2 with "not completed" is empty.
    filter->setCurrentTab(2);
    filter->setFilterCompleted(false);
    EXPECT_TRUE(visible().isEmpty());
}

TEST_F(TaskListFilterTest, FiltersApplyInTurn)
{
    const auto L = [](int d, int h) { return DateTime::local(2025, 3, d, h); };
    Task a = task("a", L(5, 0));
    a.tags = {"论文"};
    Task b = task("b", L(5, 23), TaskStatus::running, TaskPriority::high);
    b.tags = {"实验", "论文"};
    b.type = TaskType::fixed;
    Task c = task("c", L(6, 9), TaskStatus::running, TaskPriority::high);
    c.tags = {"社团"};
    Task d = task("d", L(4, 23));
    d.type = TaskType::memo;
    list().assign({a, b, c, d});
    // Fixes the order so that the expected lists below can be compared exactly.
    filter->setSortField(QStringLiteral("endTime"));
    filter->setSortAscending(true);

    // A one-day range keeps that day's tasks at any hour.
    filter->setFilterStart(DateTime::local(2025, 3, 5, 15));
    // The start's hour (15:00) is later than the end's (08:00), so the range works only if both
    // count as whole days. Task "a" at 00:00 and "b" at 23:00 on the 5th stay; "d" at 23:00 on the
    // 4th and "c" on the 6th go.
    filter->setFilterEnd(DateTime::local(2025, 3, 5, 8));
    EXPECT_EQ(visible(), (QStringList{"a", "b"}));
    EXPECT_TRUE(filter->hasActiveFilters());

    // One matching tag is enough: "b" has 实验 but not 社团. "c" has 社团 and is held back only by the
    // date range, so it returns once the range is cleared.
    filter->setSelectedTags({"实验", "社团"});
    EXPECT_EQ(visible(), QStringList{"b"});
    filter->setFilterStart(std::nullopt);
    filter->setFilterEnd(std::nullopt);
    EXPECT_EQ(visible(), (QStringList{"b", "c"}));
    filter->setFilterKinds({TaskType::fixed});
    EXPECT_EQ(visible(), QStringList{"b"});
    // An empty set of kinds means no restriction, not "match nothing".
    filter->setFilterKinds({});
    filter->setFilterPriorities({TaskPriority::urgent});
    EXPECT_TRUE(visible().isEmpty());
    filter->setFilterPriorities({TaskPriority::high, TaskPriority::urgent});
    EXPECT_EQ(visible(), (QStringList{"b", "c"}));

    // Reset keeps the tab, the tags and the sort.
    filter->setCurrentTab(1);
    filter->setFilterDue(QStringLiteral("none"));
    EXPECT_TRUE(visible().isEmpty());
    filter->resetFilters();
    // Tab 1 and two tags are still selected at this point, so neither counts as an active filter.
    EXPECT_FALSE(filter->hasActiveFilters());
    EXPECT_EQ(filter->currentTab(), 1);
    EXPECT_EQ(filter->selectedTags(), (QStringList{"实验", "社团"}));
    EXPECT_EQ(filter->sortField(), QStringLiteral("endTime"));
    EXPECT_TRUE(filter->sortAscending());
    EXPECT_EQ(visible(), (QStringList{"b", "c"}));
}

TEST_F(TaskListFilterTest, SortsAreStableAndFallBack)
{
    const auto L = [](int d) { return DateTime::local(2025, 3, d, 12); };
    Task a = task("a", L(9));  // no createdAt, no updatedAt: its end counts
    Task b = task("b", L(1));
    b.createdAt = L(2);
    b.updatedAt = L(8);
    Task c = task("c", L(3), TaskStatus::running, TaskPriority::urgent);
    c.createdAt = L(2);
    Task d = task("d", L(4), TaskStatus::running, TaskPriority::low);
    d.createdAt = L(2);
    d.updatedAt = L(5);
    // This order settles ties in the cases below.
    list().assign({a, b, c, d});

    struct Case {
        const char* field;
        bool ascending;
        QStringList expected;
    };
    // Descending updatedAt gives a (9th), b (8th), d (5th), then c, whose missing update time
    // falls back to a date no later than its end on the 3rd. In both priority directions "a" stays
    // before "b": ascending is not the descending list reversed, which would give d, b, a, c. An
    // unknown field gives the same result as createdAt descending, here also the list's own order.
    const Case cases[] = {
        {"createdAt", false, {"a", "b", "c", "d"}},  // b, c and d tie and keep their order
        {"createdAt", true, {"b", "c", "d", "a"}},
        {"updatedAt", false, {"a", "b", "d", "c"}},
        {"endTime", true, {"b", "c", "d", "a"}},
        {"priority", false, {"c", "a", "b", "d"}},
        {"priority", true, {"d", "a", "b", "c"}},
        {"whatever", false, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.ascending ? " up" : " down"));
        filter->setSortField(QString::fromLatin1(c.field));
        filter->setSortAscending(c.ascending);
        EXPECT_EQ(visible(), c.expected);
    }
}

TEST_F(TaskListFilterTest, TodoListPutsPriorityFirstThenTheEarlierEnd)
{
    Task urgentLater = task("urgentNextMonth", DateTime::local(2025, 4, 3, 9), TaskStatus::running, TaskPriority::urgent);
    Task normalToday = task("normalToday", DateTime::local(2025, 3, 3, 18));
    Task highLate = task("highLate", DateTime::local(2025, 3, 9, 9), TaskStatus::failed, TaskPriority::high);
    Task highEarly = task("highEarly", DateTime::local(2025, 3, 5, 9), TaskStatus::running, TaskPriority::high);
    Task memo = task("memo", DateTime::local(2025, 3, 1, 9), TaskStatus::running, TaskPriority::low);
    memo.type = TaskType::memo;
    Task outdated = task("outdated", DateTime::local(2025, 3, 1, 9), TaskStatus::outdated, TaskPriority::urgent);
    // Added out of order, so the result has to come from sorting. Priority outranks the date: an
    // urgent task of next month precedes a normal one due today, and the low memo comes last
    // despite the earliest end. Between the two high tasks the 5th precedes the 9th, whatever
    // their status. The outdated task is left out although urgent.
    list().assign({normalToday, memo, highLate, urgentLater, outdated, highEarly});
    EXPECT_EQ(uidsOf(filter->todoDeadlineList()),
              (QStringList{"urgentNextMonth", "highEarly", "highLate", "normalToday", "memo"}));
}

TEST_F(TaskListFilterTest, KindLabelTagsAndSignals)
{
    EXPECT_EQ(filter->kindFilterLabel(), QStringLiteral("全部类型"));
    // Chosen in the opposite order to the label, which follows a fixed order of kinds.
    filter->setFilterKinds({TaskType::fixed, TaskType::deadline});
    EXPECT_EQ(filter->kindFilterLabel(), QStringLiteral("截止·活动"));
    filter->setFilterKinds({TaskType::fixed, TaskType::remind, TaskType::memo, TaskType::deadline});
    EXPECT_EQ(filter->kindFilterLabel(), QStringLiteral("备忘·截止·提醒·活动"));
    // Choosing all four kinds still counts as a filter, unlike the empty set that reads 全部类型.
    EXPECT_TRUE(filter->hasActiveFilters());

    // Tags come from the library only, sorted by code units; no store gives none.
    EXPECT_TRUE(filter->allTags().isEmpty());
    DbRun run;
    registerStore(run.start());
    runTask(DatabaseModExt::setTagLibrary(*run.db, {"论文", "Lab", "作业", "abc"}));
    // By code unit, capital L comes before small a, and both before the Chinese characters, where
    // 作 (U+4F5C) precedes 论 (U+8BBA).
    EXPECT_EQ(filter->allTags(), (QStringList{"Lab", "abc", "作业", "论文"}));

    // Every member, and the live list, tell the view.
    int views = 0;
    QObject::connect(filter.get(), &TaskListFilterMod::viewChanged, [&views] { ++views; });
    filter->setCurrentTab(2);
    filter->setCurrentTab(2);
    filter->toggleSelectedTag(QStringLiteral("论文"));
    filter->setTagLibraryVersion(filter->tagLibraryVersion() + 1);
    list().add(task("x", DateTime::local(2025, 3, 3, 12)));
    // Five calls give four signals: tab, tag, library version and list each raise one, while
    // setting tab 2 a second time changes nothing and stays silent.
    EXPECT_EQ(views, 4);
    filter->toggleSelectedTag(QStringLiteral("论文"));
    EXPECT_TRUE(filter->selectedTags().isEmpty());

    // The tag manager's report drops filter tags the library lost.
    filter->setSelectedTags({"作业", "旧标签", "Lab"});
    const int version = filter->tagLibraryVersion();
    // Needs the store registered above, since the selection is checked against the library: 旧标签 is
    // not in it and goes, and the other two keep the order they were selected in.
    filter->tagLibraryChanged();
    EXPECT_EQ(filter->tagLibraryVersion(), version + 1);
    EXPECT_EQ(filter->selectedTags(), (QStringList{"作业", "Lab"}));
    // run is local and ends with this body, before TearDown empties the registry, so the registry
    // is cleared here while run is still alive. An empty list is put back so that lookups of it
    // keep working.
    Locator::reset();
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
}

}  // namespace
