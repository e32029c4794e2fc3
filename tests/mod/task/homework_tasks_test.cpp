/*
 * Checks how a student's homework is mirrored into the local task list. Most tests pass homework
 * entries through the fixture's sync() and then compare the list in memory, the task box read back
 * from the database and the number of sync requests raised. A mirrored task's uid is "hw-" plus
 * the homework id, and the tests for dismissal and deletion depend on that link. Two later tests
 * let startHomeworkSync do the mirroring from a registered student record, and the last one checks
 * the sort order alone. The fixture's manual clock makes start times exactly comparable.
 */
#include "database/bounded_wait.h"
#include "database/data_change.h"
#include "database/memory_secure_store.h"
#include "mod/task/homework_tasks.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_tombstone_store.h"
#include "task_test_support.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Passing std::nullopt as the end gives homework without a due time, which the mirror skips; an
// empty course leads to an empty task description.
Todo homework(const QString& id, const QString& title, std::optional<DateTime> end,
              const QString& course = QStringLiteral("高等数学"))
{
    Todo t;
    t.id = id;
    t.title = title;
    t.courseName = course;
    t.endTime = end;
    return t;
}

// GoogleTest builds a new fixture for each test, so the list starts empty and syncsAsked at 0.
// SetUp and TearDown handle what lives outside the fixture: the installed clock, the Locator's
// entries and the scheduler registered as "test".
class HomeworkTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        Locator::reset();
        registerStore(run.start());
        data_change::registerSyncScheduler(QStringLiteral("test"), [this] { ++syncsAsked; });
    }
    void TearDown() override
    {
        // The scheduler's lambda captures this and the installed clock is a fixture member, so
        // both are taken out here, before the fixture is destroyed.
        data_change::unregisterSyncScheduler(QStringLiteral("test"));
        Locator::reset();
        Clock::install(nullptr);
    }
    // Reads run.db on each call instead of keeping a reference, so a test that restarts the store
    // gets whatever run.db points to afterwards.
    DatabaseHelper& db() { return *run.db; }
    // Runs the mirroring to its end and returns its answer: true when it changed the list, false
    // when there was nothing to do.
    bool sync(const QList<Todo>& items) { return runTask(syncHomeworkTasks(db(), list, items)); }
    // The pointer leads into the list's own storage, so look the task up again after a sync, which
    // can add and reorder tasks. An unknown uid gives nullptr.
    const Task* find(const QString& uid) const
    {
        for (const Task& t : list.items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }

    const DateTime now = DateTime::local(2025, 3, 4, 12, 0);
    // Declared after now because members are initialised in declaration order and the clock starts
    // from that value.
    ManualClock clock{now};
    DbRun run;
    TaskList list;
    int syncsAsked = 0;
};

TEST_F(HomeworkTasksTest, WhatIsMirroredAndHow)
{
    // Dismissed ids are kept without the "hw-" prefix, as the platform gives them, so this blocks
    // the entry with id "gone" below.
    runTask(_rememberDismissed(QStringLiteral("gone")));
    const DateTime tomorrow = DateTime::local(2025, 3, 5, 23, 59);
    const DateTime yesterday = DateTime::local(2025, 3, 3, 8, 0);
    // Seven entries go in and three tasks come out. Skipped are the one with 已批阅 in its title, the
    // one without an end, the dismissed one and the one without an id; an empty or blank title is
    // no reason to skip.
    ASSERT_TRUE(sync({
        homework(QStringLiteral("r"), QStringLiteral("第三章（已批阅）习题"), tomorrow),
        homework(QStringLiteral("nodue"), QStringLiteral("没有截止"), std::nullopt),
        homework(QStringLiteral("gone"), QStringLiteral("删过的"), tomorrow),
        homework(QString(), QStringLiteral("没有编号"), tomorrow),
        homework(QStringLiteral("1"), QStringLiteral("实验报告"), tomorrow),
        homework(QStringLiteral("2"), QString(), yesterday, QString()),
        homework(QStringLiteral("3"), QStringLiteral("   "), tomorrow),
    }));

    // hw-2 ended yesterday and comes first; hw-1 and hw-3 share an end and keep the order in which
    // they were passed in.
    QStringList uids;
    for (const Task& t : list.items()) {
        uids.append(t.uid);
    }
    // Sorted: all homework, earliest end first.
    EXPECT_EQ(uids, (QStringList{"hw-2", "hw-1", "hw-3"}));

    const Task& report = *find(QStringLiteral("hw-1"));
    EXPECT_EQ(report.summary, QStringLiteral("实验报告"));
    EXPECT_EQ(report.priority, TaskPriority::high);
    EXPECT_EQ(report.tags, QStringList{QStringLiteral("作业")});
    EXPECT_EQ(report.description, QStringLiteral("来自学在岚大：高等数学"));
    EXPECT_EQ(report.type, TaskType::deadline);
    EXPECT_EQ(report.status, TaskStatus::running);
    EXPECT_FALSE(report.reminderEnabled);
    EXPECT_EQ(report.endTime, tomorrow);
    EXPECT_EQ(report.repeatEndsTime, tomorrow);
    EXPECT_EQ(report.startTime, now);  // due ahead: starts now
    // Stamped with its due moment, alike on every computer.
    EXPECT_EQ(report.createdAt, tomorrow);
    EXPECT_EQ(report.updatedAt, tomorrow);

    // No placeholder is put in for a missing title, and without a course the description stays
    // empty instead of showing a bare prefix.
    const Task& untitled = *find(QStringLiteral("hw-2"));
    EXPECT_EQ(untitled.summary, QString());
    EXPECT_EQ(untitled.description, QString());
    EXPECT_EQ(untitled.startTime, yesterday);  // already past: starts at its end
    EXPECT_EQ(find(QStringLiteral("hw-3"))->summary, QStringLiteral("   "));

    // Stored in the same order: the next start finds the list in order and writes nothing.
    EXPECT_EQ(uidsOf(db().getTaskList()), uids);
    // Three tasks were added, yet a sync is asked for once per mirroring, not once per task.
    EXPECT_EQ(syncsAsked, 1);
}

TEST_F(HomeworkTasksTest, ExistingTasksFollowTheirHomework)
{
    const DateTime due = DateTime::local(2025, 3, 6, 20, 0);
    Task mine = taskNamed(QStringLiteral("mine"));
    // With the two homework tasks added next the list holds three, which is the stored size
    // expected below whenever a case writes.
    list.add(mine);
    ASSERT_TRUE(sync({homework(QStringLiteral("1"), QStringLiteral("实验报告"), due),
                      homework(QStringLiteral("2"), QStringLiteral("读书笔记"), due)}));

    // userEdit is applied to hw-1 before the sync and platform is the one entry passed to it.
    // changes is the expected result of sync() and also tells whether a write and a sync request
    // are expected.
    struct Case {
        const char* name;
        std::function<void(Task&)> userEdit;
        Todo platform;
        bool changes;
        QString summary;
        DateTime end;
        QStringList tags;
    };
    const DateTime later = DateTime::local(2025, 3, 7, 20, 0);
    const QString report = QStringLiteral("实验报告");
    // In the tag case the user's {"重要"} becomes {"重要", "作业"}: the homework tag is appended again
    // and the user's own tag stays.
    const Case cases[] = {
        {"nothing new", [](Task&) {}, homework("1", report, due), false, report, due, {"作业"}},
        {"renamed on the platform", [](Task&) {}, homework("1", QStringLiteral("实验报告（终稿）"), due), true,
         QStringLiteral("实验报告（终稿）"), due, {"作业"}},
        {"due moved", [](Task&) {}, homework("1", report, later), true, report, later, {"作业"}},
        {"tag removed by the user",
         [](Task& t) { t.tags = QStringList{QStringLiteral("重要")}; }, homework("1", report, due), true, report, due,
         {"重要", "作业"}},
        {"completed stays completed", [](Task& t) { t.status = TaskStatus::completed; },
         homework("1", report, later), true, report, later, {"作业"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // find() hands out a const pointer, but the list belongs to a non-const fixture, so
        // writing through the cast is allowed.
        Task& task = *const_cast<Task*>(find(QStringLiteral("hw-1")));
        // Undoes what the previous case left in these fields. The status is not reset, so
        // "completed" would carry over into a case added after the last one.
        task.summary = report;
        task.endTime = due;
        task.tags = QStringList{QStringLiteral("作业")};
        task.updatedAt.reset();
        c.userEdit(task);
        // Taken after the user's edit, so it is the edited status that has to survive the sync.
        const TaskStatus statusBefore = task.status;
        const DateTime startBefore = task.startTime;
        // Empties the stored list while the one in memory keeps its tasks. Afterwards three stored
        // tasks mean that the sync wrote, and none mean that it did not.
        runTask(db().setTaskList({}));
        // With the time moved on, a start time worked out afresh would no longer match the one
        // noted above, and the startTime check would fail.
        clock.advance(1min);
        const int asked = syncsAsked;

        EXPECT_EQ(sync({c.platform}), c.changes);
        const Task& after = *find(QStringLiteral("hw-1"));
        EXPECT_EQ(after.summary, c.summary);
        EXPECT_EQ(after.endTime, c.end);
        EXPECT_EQ(after.tags, c.tags);
        EXPECT_EQ(after.status, statusBefore);
        EXPECT_EQ(after.startTime, startBefore);
        // The mirror's change keeps the stamp of the version it changes: it never outranks what
        // the student did to that version elsewhere.
        EXPECT_FALSE(after.updatedAt.has_value());
        if (c.changes) {
            EXPECT_EQ(db().getTaskList().size(), 3);
            EXPECT_EQ(syncsAsked, asked + 1);
        } else {
            EXPECT_TRUE(db().getTaskList().isEmpty());  // nothing written
            EXPECT_EQ(syncsAsked, asked);
        }
    }
    // The user's own task is left alone and sorts after the homework.
    EXPECT_EQ(list.items().back().uid, QStringLiteral("mine"));
}

TEST_F(HomeworkTasksTest, AllSkippedOrEmptyChangesNothing)
{
    // Remembering a dismissed id must not ask for a sync either: the counter is still expected to
    // be 0 at the end.
    runTask(_rememberDismissed(QStringLiteral("9")));
    EXPECT_FALSE(sync({}));
    EXPECT_FALSE(sync({homework(QStringLiteral("9"), QStringLiteral("删过的"), now + 24h),
                       homework(QStringLiteral("8"), QStringLiteral("已批阅"), now + 24h)}));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(db().getTaskList().isEmpty());
    EXPECT_EQ(syncsAsked, 0);
}

// The platform writes due times in UTC: the task gets the same moment on the local wall clock.
TEST_F(HomeworkTasksTest, UtcDueTimeBecomesLocalWallClock)
{
    const Todo item = Todo::fromJson(Json::parse(R"({"id": "42", "title": "英语作文", "course_name": "大学英语",
                                                    "end_time": "2025-03-04T15:59:00Z"})"));
    // Makes sure the parsed end is in UTC; otherwise the checks below would not exercise the
    // conversion.
    ASSERT_TRUE(item.endTime->isUtc());
    ASSERT_TRUE(sync({item}));
    const Task& task = *find(QStringLiteral("hw-42"));
    EXPECT_FALSE(task.endTime.isUtc());
    EXPECT_EQ(task.endTime.date(), QDate(2025, 3, 4));
    // 15:59 UTC plus eight hours is 23:59 on the same date, so these expectations need a local
    // time zone of UTC+8.
    EXPECT_EQ(task.endTime.hour(), 23);
    EXPECT_EQ(task.endTime.minute(), 59);
    EXPECT_EQ(task.endTime, DateTime::local(2025, 3, 4, 23, 59));
    EXPECT_EQ(task.repeatEndsTime, task.endTime);
    EXPECT_EQ(task.startTime, now);

    // The same moment again, in UTC or with an offset, changes nothing.
    EXPECT_FALSE(sync({item}));
    const Todo offset = Todo::fromJson(Json::parse(R"({"id": "42", "title": "英语作文", "course_name": "大学英语",
                                                      "end_time": "2025-03-04T23:59:00+08:00"})"));
    EXPECT_FALSE(sync({offset}));
    // The student record keeps the platform's text.
    EXPECT_EQ(item.toJson()["end_time"], "2025-03-04T15:59:00.000Z");
}

TEST_F(HomeworkTasksTest, DismissedIdsAreRememberedInOrder)
{
    // A uid without the "hw-" prefix does not belong to homework, so nothing is recorded for it.
    runTask(dismissHomeworkFor(taskNamed(QStringLiteral("mine"))));
    EXPECT_TRUE(homeworkDismissed().isEmpty());
    runTask(dismissHomeworkFor(taskNamed(QStringLiteral("hw-7"))));
    runTask(dismissHomeworkFor(taskNamed(QStringLiteral("hw-3"))));
    // 7 is already remembered: the repeat neither adds a second entry nor moves it behind 3.
    runTask(dismissHomeworkFor(taskNamed(QStringLiteral("hw-7"))));
    EXPECT_EQ(homeworkDismissed(), (QSet<QString>{QStringLiteral("7"), QStringLiteral("3")}));
    // homeworkDismissed() returns a set, which has no order, so the order is checked on the stored
    // JSON text.
    const auto stored = DatabaseHelper::read(db().optionsBox(), QStringLiteral("homeworkDismissed"));
    ASSERT_TRUE(stored && stored->as<std::string>());
    EXPECT_EQ(*stored->as<std::string>(), R"(["7","3"])");

    // Survives a restart of the store.
    Locator::reset();
    registerStore(run.restart());
    EXPECT_EQ(homeworkDismissed().size(), 2);

    // Stored text that does not hold a JSON array counts as nothing dismissed, even when it is
    // valid JSON of another shape, like the object here.
    for (const char* bad : {"", "not json", R"({"a": 1})"}) {
        runTask(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("homeworkDismissed"),
                                           quarn::Value(std::string(bad))));
        EXPECT_TRUE(homeworkDismissed().isEmpty()) << bad;
    }
    // Elements need not be strings: the number 5 is read as the id "5".
    runTask(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("homeworkDismissed"),
                                       quarn::Value(std::string(R"(["a", 5])"))));
    EXPECT_EQ(homeworkDismissed(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("5")}));

    Locator::reset();
    EXPECT_TRUE(homeworkDismissed().isEmpty());  // no store: nothing dismissed
    runTask(dismissHomeworkFor(taskNamed(QStringLiteral("hw-1"))));  // and no failure escapes
}

// A homework task deleted in any way (a card's or the batch delete, the upkeep's purge of one
// marked deleted, a tombstone a sync brought from another computer) is not made again while the
// platform still lists it; its homework changed on the platform changes nothing either.
TEST_F(HomeworkTasksTest, ADeletedHomeworkTaskIsNotMirroredAgain)
{
    const DateTime due = DateTime::local(2025, 3, 9, 23, 59);
    QList<Todo> items;
    for (const char* id : {"1", "2", "3", "4"}) {
        items << homework(QString::fromLatin1(id), QStringLiteral("作业 ") + QString::fromLatin1(id), due);
    }
    ASSERT_TRUE(sync(items));
    ASSERT_EQ(list.count(), 4);
    // A card's delete and the batch delete.
    TaskTombstoneStore::remove(list, {find(QStringLiteral("hw-1"))});
    // Marked deleted (the LAN page, the detail page), purged by the upkeep.
    for (Task& t : list.items()) {
        if (t.uid == QStringLiteral("hw-2")) {
            t.status = TaskStatus::deleted;
        }
    }
    TaskTombstoneStore::removeDeleted(list);
    // Gives the pending background writes up to two seconds to finish before the test goes on.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    // Deleted on another computer: its tombstone came with a sync, which removed the task here.
    runTask(DatabaseModExt::addTombstones(db(), {QStringLiteral("hw-3")}));
    // The tombstone is added and the task removed directly, so hw-3 does not pass through
    // TaskTombstoneStore as the first two did.
    list.removeWhere([](const Task& t) { return t.uid == QStringLiteral("hw-3"); });
    ASSERT_EQ(list.count(), 1);

    // Entries 1 and 3 belong to deleted tasks: neither a new title nor a later end may bring them
    // back.
    items[0].title = QStringLiteral("作业 1（延期）");
    items[2].endTime = due.addDays(2);
    items << homework(QStringLiteral("5"), QStringLiteral("新作业"), due);
    // True only because of the new entry 5.
    EXPECT_TRUE(sync(items));
    QStringList uids;
    for (const Task& t : list.items()) {
        uids << t.uid;
    }
    uids.sort();
    EXPECT_EQ(uids, (QStringList{QStringLiteral("hw-4"), QStringLiteral("hw-5")}));
    // Once 5 is mirrored, the same entries report no change, although 1 and 3 still differ from
    // what was first mirrored.
    EXPECT_FALSE(sync(items));
}

TEST_F(HomeworkTasksTest, HomeworkSyncFollowsTheStudentRecord)
{
    // Without a student record nothing happens.
    startHomeworkSync(db(), list);
    EXPECT_TRUE(list.isEmpty());

    Scholar scholar;
    scholar.todos = {homework(QStringLiteral("1"), QStringLiteral("实验报告"), now + 48h)};
    // The Locator takes ownership of the holder; the raw pointer is kept to change the record
    // later and stays usable until the Locator is reset.
    ScholarHolder* holder = Locator::put(std::make_unique<ScholarHolder>(scholar), SharedTags::scholar);
    startHomeworkSync(db(), list);
    // The test holds no task it could wait on, so it turns the event loop fifty times to let the
    // mirroring and its save finish.
    auto settle = [] {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
        }
    };
    settle();
    ASSERT_EQ(list.count(), 1);

    // Due in 24 hours against 48 for the first entry, so the new task has to move to the front.
    holder->value().todos.append(homework(QStringLiteral("2"), QStringLiteral("读书笔记"), now + 24h));
    holder->refresh();
    settle();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(0).uid, QStringLiteral("hw-2"));
    EXPECT_EQ(uidsOf(db().getTaskList()), (QStringList{"hw-2", "hw-1"}));  // stored as shown

    // A refresh that brings no homework leaves the tasks as they are.
    holder->value().todos.clear();
    holder->refresh();
    settle();
    EXPECT_EQ(list.count(), 2);
}

// The mirror's save is one of the task box's background writes: the quit flush waits for it.
TEST_F(HomeworkTasksTest, MirrorSaveIsCountedForTheQuitFlush)
{
    // Locals are destroyed in reverse order, so the database goes before the store, and the store
    // before the directory and the loop it was built on.
    LoopScheduler loop;
    ScratchDir dir;
    quarn::QuarnImpl store(loop);
    store.init(QFile::encodeName(dir.path()).toStdString());
    DatabaseHelper slowDb(store, std::make_shared<MemorySecureStore>(), dir.path());
    runTask(slowDb.init());
    registerStore(slowDb);

    Scholar scholar;
    scholar.todos = {homework(QStringLiteral("1"), QStringLiteral("实验报告"), now + 48h)};
    Locator::put(std::make_unique<ScholarHolder>(scholar), SharedTags::scholar);
    startHomeworkSync(slowDb, list);
    // Read before the event loop is turned again: the save is still under way when
    // startHomeworkSync returns and must already be counted.
    EXPECT_EQ(TaskBoxWrites::pending(), 1);
    EXPECT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_EQ(uidsOf(slowDb.getTaskList()), QStringList{QStringLiteral("hw-1")});

    // Closes the boxes before the store and its directory are destroyed at the end of the test.
    // Names without a box are passed over, and each close is given a bounded time.
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = store.getBoxWithoutCheckInternal(name.toStdString())) {
            auto closed = runTask(waitAtMost(box->close(), std::chrono::milliseconds(stateWaitMs())));
            EXPECT_TRUE(closed.ok());
        }
    }
    // slowDb is a local, so its registration has to go here; TearDown runs only after it has been
    // destroyed.
    Locator::reset();
}

TEST(HomeworkOrder, HomeworkFirstThenByEnd)
{
    // homeworkFirst returns a negative number when its first argument sorts first, a positive one
    // when the second does, and 0 for a tie.
    Task hwLate = taskNamed(QStringLiteral("hw-late"));
    hwLate.tags = {QStringLiteral("作业")};
    hwLate.endTime = DateTime::local(2025, 3, 9);
    // The copy keeps the uid and tags, so the end time is the only difference between the two.
    Task hwEarly = hwLate;
    hwEarly.endTime = DateTime::local(2025, 3, 5);
    // Ends before both homework tasks and still sorts after them: being homework outweighs the end
    // time.
    Task own = taskNamed(QStringLiteral("own"));
    own.endTime = DateTime::local(2025, 3, 1);
    EXPECT_TRUE(taskIsHomework(hwLate));
    EXPECT_FALSE(taskIsHomework(own));
    EXPECT_LT(homeworkFirst(hwLate, own), 0);
    EXPECT_GT(homeworkFirst(own, hwEarly), 0);
    EXPECT_LT(homeworkFirst(hwEarly, hwLate), 0);
    EXPECT_GT(homeworkFirst(hwLate, hwEarly), 0);
    EXPECT_EQ(homeworkFirst(hwLate, hwLate), 0);
}

}  // namespace
