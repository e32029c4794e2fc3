// Changes the disk refuses (full, read-only) on a real store whose file system refuses on cue:
// the student is told once, the program goes on reading the change, and once the disk takes
// writes again the change reaches the file, which a reopened store shows. The invariant over
// the whole class is checked by seeded runs of random changes, refusals and waits.
#include "../common/test_time_scale.h"
#include "database/db_test_env.h"
#include "database/pending_writes.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_merge.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "refusing_file_system.h"
#include "services/user_notice.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace std::chrono_literals;

namespace {

class KeptWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        PendingWrites::reset();
        UserNotice::install([this](const QString& text) { notices << text; });
        run.fs = &disk;
        run.start();
    }
    void TearDown() override
    {
        PendingWrites::reset();
        UserNotice::install({});
        Locator::reset();
        run.stop();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    DatabaseHelper& db() { return *run.db; }
    // The program's next start: the same folder through the real file system, nothing kept.
    DatabaseHelper& reopen()
    {
        PendingWrites::reset();
        run.fs = nullptr;
        return run.restart();
    }
    void wait(std::chrono::milliseconds d) { timers.advance(d); }
    static std::optional<std::int64_t> storedInt(DatabaseHelper& in, const QString& key)
    {
        const auto v = DatabaseHelper::read(in.optionsBox(), key);
        const auto* i = v ? v->as<std::int64_t>() : nullptr;
        return i ? std::optional<std::int64_t>(*i) : std::nullopt;
    }
    // Runs a write the disk may refuse; whether it was refused (and so kept).
    static bool refused(QCoro::Task<> write)
    {
        try {
            runTask(std::move(write));
            return false;
        } catch (const DatabaseWriteKept&) {
            return true;
        }
    }

    ManualClock clock{DateTime::local(2025, 3, 4, 8, 0)};
    ManualTimerSource timers{clock};
    RefusingFileSystem disk;
    DbRun run;
    QStringList notices;
};

// What a full and a read-only disk do to the settings the student changes: the change counts at
// once, the student reads one notice in the program's words, and the change reaches the file
// once the disk takes writes again.
TEST_F(KeptWritesTest, ARefusedChangeIsToldOnceReadAsMadeAndStoredWhenTheDiskTakesItAgain)
{
    for (const int refusal : {ENOSPC, EROFS}) {
        SCOPED_TRACE(refusal);
        DatabaseHelper& before = db();
        runTask(DatabaseHelper::putAndWait(before.optionsBox(), QStringLiteral("goner"), quarn::Value(int64_t(1))));
        notices.clear();

        disk.refuse(refusal);
        try {
            runTask(before.setBrightnessMode(BrightnessMode::dark));
            ADD_FAILURE() << "a refused write is not reported as done";
        } catch (const DatabaseWriteKept& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), DiskTrouble::changeKept(refusal));
        }
        before.setFocusWorkMinutes(45);
        EXPECT_TRUE(refused(DatabaseHelper::deleteAndWait(before.optionsBox(), QStringLiteral("goner"))));
        EXPECT_EQ(before.getBrightnessMode(), BrightnessMode::dark);
        EXPECT_EQ(before.getFocusWorkMinutes(), 45);
        EXPECT_EQ(storedInt(before, QStringLiteral("goner")), std::nullopt);
        EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(refusal)});

        // Space comes back: the next try writes every kept change, and says so.
        disk.allow();
        wait(2s);
        EXPECT_EQ(PendingWrites::count(), 0);
        EXPECT_EQ(notices, (QStringList{DiskTrouble::changeKept(refusal), DiskTrouble::changesSaved()}));

        DatabaseHelper& after = reopen();
        EXPECT_EQ(after.getBrightnessMode(), BrightnessMode::dark);
        EXPECT_EQ(after.getFocusWorkMinutes(), 45);
        EXPECT_EQ(storedInt(after, QStringLiteral("goner")), std::nullopt);
        runTask(after.setBrightnessMode(BrightnessMode::light));
        run.fs = &disk;
        run.restart();
    }
}

// A disk that stays full costs a try now and then, not one a second: the tries back off to one a
// minute, and a write that goes through (space is back) brings the next try within a second.
TEST_F(KeptWritesTest, TriesBackOffWhileTheDiskStaysFull)
{
    disk.refuse();
    db().setFocusRestMinutes(20);
    const int first = disk.refusals();
    wait(10min);
    const int tries = disk.refusals() - first;
    // 2, 4, then every 5 seconds (room made on the disk is used within seconds): about 120
    // tries in ten minutes.
    EXPECT_GE(tries, 110);
    EXPECT_LE(tries, 125);

    disk.allow();
    runTask(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("other"), quarn::Value(true)));
    wait(1s);
    EXPECT_EQ(PendingWrites::count(), 0);
    EXPECT_EQ(reopen().getFocusRestMinutes(), 20);
}

// A change refused while the program starts, before a window can show a notice, is told by the
// first refused try once the window is up.
TEST_F(KeptWritesTest, ARefusalBeforeTheWindowIsUpIsToldOnceItIs)
{
    UserNotice::install({});
    disk.refuse();
    db().setFocusWorkMinutes(50);
    UserNotice::install([this](const QString& text) { notices << text; });
    EXPECT_TRUE(notices.isEmpty());
    wait(2s);
    EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});
    disk.allow();
    wait(4s);
    EXPECT_EQ(notices, (QStringList{DiskTrouble::changeKept(ENOSPC), DiskTrouble::changesSaved()}));
}

// Room comes back for the small changes only: those are written, and the student is told that
// the changes are stored only once the large one between them is stored too, never before.
TEST_F(KeptWritesTest, RoomForSomeKeptChangesIsNotToldAsRoomForAll)
{
    const std::string large(64 * 1024, 'x');
    disk.refuse();
    EXPECT_TRUE(refused(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("a-small"), quarn::Value(int64_t(1)))));
    EXPECT_TRUE(refused(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("m-large"), quarn::Value(large))));
    EXPECT_TRUE(refused(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("z-small"), quarn::Value(int64_t(2)))));
    disk.refuseLargerThan(4096);
    wait(2s);
    EXPECT_EQ(PendingWrites::count(), 1);
    EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});

    disk.allow();
    wait(2min);
    EXPECT_EQ(PendingWrites::count(), 0);
    EXPECT_EQ(notices, (QStringList{DiskTrouble::changeKept(ENOSPC), DiskTrouble::changesSaved()}));
    DatabaseHelper& after = reopen();
    EXPECT_EQ(storedInt(after, QStringLiteral("a-small")), 1);
    EXPECT_EQ(storedInt(after, QStringLiteral("z-small")), 2);
    const auto stored = DatabaseHelper::read(after.optionsBox(), QStringLiteral("m-large"));
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->as<std::string>(), nullptr);
    EXPECT_EQ(*stored->as<std::string>(), large);
}

// A focus session saved while the disk refuses keeps what goes with it: its device label and its
// place among this install's open sessions, on the disk once the disk takes writes again.
TEST_F(KeptWritesTest, AFocusSessionRefusedKeepsItsLabelAndItsPlaceAmongTheOpenOnes)
{
    FocusSession session(QStringLiteral("focus-1"), std::nullopt, QStringLiteral("读书"), DateTime::local(2025, 3, 4, 7, 30),
                         25, 5, std::nullopt);
    disk.refuse();
    EXPECT_TRUE(refused(db().saveFocusSession(session)));
    disk.allow();
    wait(2s);
    DatabaseHelper& after = reopen();
    ASSERT_EQ(after.getFocusSessions().size(), 1);
    EXPECT_TRUE(FocusDevice::labels(after).contains(QStringLiteral("focus-1")));
    EXPECT_TRUE(FocusDevice::ownOpenUids(after).contains(QStringLiteral("focus-1")));
}

// A merge (an import, a sync) on a disk that refuses: every part of it is kept, not only the
// part before the first refusal, and all of it is on the disk once the disk takes writes again.
TEST_F(KeptWritesTest, AMergeTheDiskRefusesIsKeptWhole)
{
    DataBundle bundle;
    bundle.tasks = {taskNamed(QStringLiteral("m-1")), taskNamed(QStringLiteral("m-2"))};
    bundle.tombstones = {TaskTombstone(QStringLiteral("gone-1"), DateTime::local(2025, 3, 1, 9, 0))};
    bundle.tags = {QStringLiteral("作业"), QStringLiteral("实验")};
    FocusSession session(QStringLiteral("focus-m"), std::nullopt, QStringLiteral("读书"),
                         DateTime::local(2025, 3, 3, 7, 30), 25, 5, std::nullopt);
    session.endedAt = DateTime::local(2025, 3, 3, 8, 0);
    bundle.focusSessions = {session};
    const MergeResult result = DataMerge::merge(bundle, {}, db().getFocusSessions(), DatabaseModExt::getTombstones(db()));
    TaskList list;

    disk.refuse();
    EXPECT_THROW(runTask(DataBackup::applyMerge(db(), list, result, bundle)), DatabaseWriteKept);
    disk.allow();
    wait(2s);
    DatabaseHelper& after = reopen();
    EXPECT_EQ(uidsOf(after.getTaskList()), (QStringList{QStringLiteral("m-1"), QStringLiteral("m-2")}));
    ASSERT_EQ(DatabaseModExt::getTombstones(after).size(), 1);
    EXPECT_EQ(DatabaseModExt::getTagLibrary(after), (QStringList{QStringLiteral("作业"), QStringLiteral("实验")}));
    ASSERT_EQ(after.getFocusSessions().size(), 1);
}

// A comment the disk refused is kept and shown; a merge of a bundle that touches the same course
// reads the course's mount as the program sees it, the kept comment in it, so what it writes
// keeps the comment, and the comment is on the disk once the disk takes writes again.
TEST_F(KeptWritesTest, AMergeTouchingACourseKeepsItsCommentTheDiskRefused)
{
    const auto mountWith = [](const QStringList& comments) {
        Json list = Json::array();
        std::int64_t at = 1700000000000;
        for (const QString& c : comments) {
            list.push_back(Json{{"content", toStdString(c)}, {"time", at++}});
        }
        return Json{{"attachments", Json::array()}, {"comments", list}};
    };
    const auto commentsIn = [](DatabaseHelper& in) {
        QStringList out;
        if (const auto stored = DatabaseHelper::read(in.courseMountBox(), QStringLiteral("PHY"))) {
            const Json mount = courseMountValueToJson(*stored);
            for (const Json& c : mount["comments"]) {
                out << toQString(c["content"].get<std::string>());
            }
        }
        return out;
    };
    runTask(DatabaseHelper::putAndWait(db().courseMountBox(), QStringLiteral("PHY"), courseMountJsonToValue(mountWith({QStringLiteral("旧")}))));
    disk.refuse();
    EXPECT_TRUE(refused(DatabaseHelper::putAndWait(db().courseMountBox(), QStringLiteral("PHY"),
                                                   courseMountJsonToValue(mountWith({QStringLiteral("旧"), QStringLiteral("带护目镜")})))));
    disk.allow();

    DataBundle bundle;
    Json theirs = mountWith({QStringLiteral("旧")});
    theirs["courseId"] = "PHY";
    theirs["comments"].push_back(Json{{"content", "交报告"}, {"time", 1700000005000}});
    bundle.courseMounts = {theirs};
    TaskList list;
    const MergeResult result = DataMerge::merge(bundle, {}, db().getFocusSessions(), DatabaseModExt::getTombstones(db()));
    runTask(DataBackup::applyMerge(db(), list, result, bundle));
    EXPECT_EQ(commentsIn(db()), (QStringList{QStringLiteral("旧"), QStringLiteral("带护目镜"), QStringLiteral("交报告")}));
    wait(2s);
    EXPECT_EQ(PendingWrites::count(), 0);
    DatabaseHelper& after = reopen();
    EXPECT_EQ(commentsIn(after), (QStringList{QStringLiteral("旧"), QStringLiteral("带护目镜"), QStringLiteral("交报告")}));
}

// The opener's marks say that a box was being opened, and opened, at that moment: one the disk
// refuses is let go (the box opens all the same) and never written later, or the next start
// would find an intent without its done mark and distrust an intact box.
TEST_F(KeptWritesTest, TheOpenersMarksAreNeverWrittenLater)
{
    disk.refuse();
    BoxPtr opened;
    EXPECT_NO_THROW(opened = runTask(openBoxResilientImpl(*run.quarn, QStringLiteral("dbExtra"), run.folder(),
                                                          db().optionsBox(), run.limits)));
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(PendingWrites::count(), 0);
    disk.allow();
    wait(2min);
    DatabaseHelper& after = reopen();
    EXPECT_EQ(DatabaseHelper::read(after.optionsBox(), QStringLiteral("openIntent:dbExtra")), nullptr);
}

// A failure that is not the disk's (a box already closed) is not kept: nothing would ever write
// it, and the student is not told that it will be.
TEST_F(KeptWritesTest, OnlyTheDisksRefusalsAreKept)
{
    BoxPtr box = db().fuseBox();
    box->close();
    try {
        runTask(DatabaseHelper::putAndWait(box, QStringLiteral("fuse"), quarn::Value(true)));
        ADD_FAILURE() << "a write into a closed box is not done";
    } catch (const DatabaseWriteKept&) {
        ADD_FAILURE() << "a write into a closed box is not kept";
    } catch (const DatabaseError&) {
    }
    EXPECT_EQ(PendingWrites::count(), 0);
    EXPECT_TRUE(notices.isEmpty());
}

// A box that closes (the program ends) while a change of it is kept takes the change with it: the
// student is never told that it was stored.
TEST_F(KeptWritesTest, AKeptChangeOfABoxThatClosedIsNeverReportedStored)
{
    BoxPtr box = db().fuseBox();
    disk.refuse();
    EXPECT_TRUE(refused(DatabaseHelper::putAndWait(box, QStringLiteral("fuse"), quarn::Value(true))));
    ASSERT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});
    box->close();
    disk.allow();
    wait(2min);
    EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});
    EXPECT_EQ(PendingWrites::count(), 0);
}

// A kept change is the student's until a newer change of its key is written or kept in its place:
// a newer one the store refuses for what it holds (comments nested deeper than a reader takes, a
// date no reader takes) fails on its own and leaves the kept one kept, read as stored, and written
// once the disk takes writes; the student is never told it was stored before it was.
TEST_F(KeptWritesTest, AKeptChangeOutlivesANewerChangeTheStoreRefusesForWhatItHolds)
{
    quarn::Value deep = quarn::Value("评论");
    for (int i = 0; i < 600; ++i) {
        quarn::ValueList level;
        level.push_back(std::move(deep));
        deep = quarn::Value(std::move(level));
    }
    const struct {
        const char* name;
        quarn::Value refused;
    } rows[] = {
        {"nested too deep", deep},
        {"a date no reader takes", quarn::Value(quarn::DateTime{9'000'000'000'000'000'000, false})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString course = QStringLiteral("高数-%1").arg(row.name);
        BoxPtr box = db().courseMountBox();
        notices.clear();
        disk.refuse();
        EXPECT_TRUE(refused(DatabaseHelper::putAndWait(box, course, quarn::Value("笔记"))));
        disk.allow();
        try {
            runTask(DatabaseHelper::putAndWait(box, course, row.refused));
            ADD_FAILURE() << "written";
        } catch (const DatabaseWriteKept&) {
            ADD_FAILURE() << "refused for what it holds, not kept";
        } catch (const DatabaseError&) {
        }
        EXPECT_EQ(PendingWrites::count(), 1);
        const auto read = DatabaseHelper::read(box, course);
        EXPECT_TRUE(read && *read == quarn::Value("笔记"));
        EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});

        wait(2s);
        EXPECT_EQ(PendingWrites::count(), 0);
        EXPECT_EQ(notices, (QStringList{DiskTrouble::changeKept(ENOSPC), DiskTrouble::changesSaved()}));
        const auto stored = DatabaseHelper::read(reopen().courseMountBox(), course);
        EXPECT_TRUE(stored && *stored == quarn::Value("笔记"));
        run.fs = &disk;
        run.restart();
    }
}

// The class: any mix of changes (waited for or not, values and removals, a list that each change
// reads and extends) while the disk refuses on and off. After every step the program reads
// exactly what was changed last; once the disk takes writes again, a reopened store holds the
// same; each spell of refusals is told once and its end once.
TEST_F(KeptWritesTest, EveryChangeIsReadAsMadeAndStoredOnceTheDiskTakesWritesAgain)
{
    std::set<QString> tombstones;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
        std::map<QString, std::optional<std::int64_t>> model;
        for (int i = 0; i < 5; ++i) {
            model[QStringLiteral("s%1k%2").arg(seed).arg(i)] = std::nullopt;
        }
        const auto someKey = [&] { return QStringLiteral("s%1k%2").arg(seed).arg(pick(5)); };
        const auto check = [&](DatabaseHelper& in, int step) {
            for (const auto& [key, value] : model) {
                ASSERT_EQ(storedInt(in, key), value) << key.toStdString() << " at step " << step;
            }
            std::set<QString> stored;
            for (const TaskTombstone& t : DatabaseModExt::getTombstones(in)) {
                stored.insert(t.uid);
            }
            ASSERT_EQ(stored, tombstones) << "at step " << step;
        };

        for (int step = 0; step < 160; ++step) {
            switch (pick(11)) {
            case 0:
            case 1:
            case 2: {
                const QString key = someKey();
                const std::int64_t value = pick(1000);
                refused(DatabaseHelper::putAndWait(db().optionsBox(), key, quarn::Value(value)));
                model[key] = value;
                break;
            }
            case 3: {
                const QString key = someKey();
                const std::int64_t value = pick(1000);
                DatabaseHelper::putSoon(db().optionsBox(), key, quarn::Value(value));
                model[key] = value;
                break;
            }
            case 4: {
                const QString key = someKey();
                refused(DatabaseHelper::deleteAndWait(db().optionsBox(), key));
                model[key] = std::nullopt;
                break;
            }
            case 5: {
                const QString uid = QStringLiteral("s%1t%2").arg(seed).arg(step);
                refused(DatabaseModExt::addTombstones(db(), {uid}));
                tombstones.insert(uid);
                break;
            }
            case 6: disk.refuse(pick(2) == 0 ? ENOSPC : EROFS); break;
            case 7: disk.allow(); break;
            case 8: wait(std::chrono::milliseconds(pick(5000))); break;
            default: wait(std::chrono::milliseconds(pick(90000))); break;
            }
            check(db(), step);
            if (HasFatalFailure()) {
                return;
            }
        }

        disk.allow();
        wait(2min);
        EXPECT_EQ(PendingWrites::count(), 0);
        ASSERT_EQ(notices.size() % 2, 0) << notices.join(u'\n').toStdString();
        for (qsizetype i = 0; i < notices.size(); i += 2) {
            EXPECT_TRUE(notices[i] == DiskTrouble::changeKept(ENOSPC) || notices[i] == DiskTrouble::changeKept(EROFS))
                << notices[i].toStdString();
            EXPECT_EQ(notices[i + 1], DiskTrouble::changesSaved());
        }
        notices.clear();
        check(reopen(), -1);
        run.fs = &disk;
        run.restart();
    }
}

// The task list: a task added and then edited while the data folder is full is on the list, the
// student is told once, and once there is room again the edited task is what the next start reads.
TEST_F(KeptWritesTest, ATaskAddedAndEditedOnAFullDiskIsStoredOnceThereIsRoom)
{
    Locator::put(std::shared_ptr<DatabaseHelper>(&db(), [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    TaskController controller;

    disk.refuse();
    list.items().push_back(taskNamed(QStringLiteral("full-1")));
    controller.updateDeadlineList();
    controller.updateDeadlineListTime();
    ASSERT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
    list.items().front().summary = QStringLiteral("改过的标题");
    controller.updateDeadlineListTime();
    ASSERT_TRUE(TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs())));
    EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});
    EXPECT_EQ(uidsOf(db().getTaskList()), QStringList{QStringLiteral("full-1")});

    disk.allow();
    wait(2s);
    EXPECT_EQ(notices, (QStringList{DiskTrouble::changeKept(ENOSPC), DiskTrouble::changesSaved()}));
    controller.onClose();
    const QList<Task> stored = reopen().getTaskList();
    ASSERT_EQ(uidsOf(stored), QStringList{QStringLiteral("full-1")});
    EXPECT_EQ(stored.front().summary, QStringLiteral("改过的标题"));
}

}  // namespace
