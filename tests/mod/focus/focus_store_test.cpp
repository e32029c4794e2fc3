#include "common/qt_print.h"

#include "database/adapters/focus_session_adapter.h"
#include "database/db_test_env.h"
#include "mod/backup/data_backup.h"
#include "mod/focus/focus_anchor.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_settling.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const DateTime kFocusStoreNow = DateTime::local(2024, 5, 6, 14, 0);

FocusSession session(const QString& uid, const DateTime& start, microseconds worked,
                     std::optional<QString> taskUid = std::nullopt, std::int64_t workMinutes = 60)
{
    FocusSession s(uid, std::move(taskUid), QStringLiteral("读论文"), start, workMinutes, 15, std::nullopt);
    s.focusedTime = worked;
    return s;
}

Task taskWith(const QString& uid)
{
    const DateTime end = DateTime::local(2024, 5, 20, 23, 59);
    Task t(end, end, DateTime::local(2024, 5, 1, 9));
    t.uid = uid;
    t.summary = QStringLiteral("论文 ") + uid;
    t.timeSpent = 5min;
    t.createdAt = DateTime::local(2024, 5, 1, 9);
    return t;
}

// The program's storage on a scratch folder, registered as "db", with the live task list, a
// recording reminder service and a clock and timers that stand still.
class FocusStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        startStore();
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    }
    void TearDown() override
    {
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    void startStore()
    {
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        optionWrites.clear();
        run.db->optionsBox()->listen([this](const quarn::BoxEvent& e) {
            if (e.key.isString()) {
                optionWrites.append(QString::fromStdString(e.key.asString()));
            }
        });
    }
    // Lets the started list saves land, closes every box and opens the folder again.
    DatabaseHelper& reopen()
    {
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        Locator::remove<DatabaseHelper>(SharedTags::db);
        run.stop();
        startStore();
        return *run.db;
    }
    DatabaseHelper& db() { return *run.db; }
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    void putOption(const char* key, quarn::Value value) { runTask(DatabaseHelper::putAndWait(db().optionsBox(), key, value)); }
    int writesOf(const char* key) const { return int(optionWrites.count(QString::fromLatin1(key))); }

    ManualClock clock{kFocusStoreNow};
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    DbRun run;
    QStringList optionWrites;
};

}  // namespace

// ---- device tables -------------------------------------------------------------------------

TEST_F(FocusStoreTest, SavingLabelsTheSessionAsThisDevicesWhateverAMergeSaid)
{
    FocusDevice::adopt({{QStringLiteral("f-1"), QStringLiteral("手机")}, {QStringLiteral("f-2"), QStringLiteral("平板")}});
    EXPECT_EQ(FocusDevice::labelOf(QStringLiteral("f-1")), QStringLiteral("手机"));

    runTask(db().saveFocusSession(session(QStringLiteral("f-1"), kFocusStoreNow, 20min)));
    const int afterSave = writesOf(FocusDevice::kLabelsKey);
    // Saving again changes nothing: the label already is this device's.
    runTask(db().saveFocusSession(session(QStringLiteral("f-1"), kFocusStoreNow, 25min)));
    EXPECT_EQ(writesOf(FocusDevice::kLabelsKey), afterSave);

    reopen();
    const QMap<QString, QString> expected{{QStringLiteral("f-1"), QStringLiteral("电脑")},
                                          {QStringLiteral("f-2"), QStringLiteral("平板")}};
    EXPECT_EQ(FocusDevice::labels(), expected);
    EXPECT_EQ(FocusDevice::labelOf(QStringLiteral("f-3")), std::nullopt);
}

TEST_F(FocusStoreTest, AdoptionOnlyFillsGapsAndWritesOnlyWhenItAdds)
{
    FocusDevice::adopt({{QStringLiteral("f-1"), QStringLiteral("手机")}});
    ASSERT_EQ(writesOf(FocusDevice::kLabelsKey), 1);

    // An empty label, an empty uid, a uid that already has a label, an empty map: nothing written.
    FocusDevice::adopt({{QStringLiteral("f-2"), QString()}});
    FocusDevice::adopt({{QString(), QStringLiteral("平板")}});
    FocusDevice::adopt({{QStringLiteral("f-1"), QStringLiteral("平板")}});
    FocusDevice::adopt({});
    EXPECT_EQ(writesOf(FocusDevice::kLabelsKey), 1);
    EXPECT_EQ(FocusDevice::labelOf(QStringLiteral("f-1")), QStringLiteral("手机"));

    // Two new pairs among known ones: one write.
    FocusDevice::adopt({{QStringLiteral("f-1"), QStringLiteral("平板")},
                        {QStringLiteral("f-3"), QStringLiteral("平板")},
                        {QStringLiteral("f-4"), QStringLiteral("手表")}});
    EXPECT_EQ(writesOf(FocusDevice::kLabelsKey), 2);
    EXPECT_EQ(FocusDevice::labels().size(), 3);
}

TEST_F(FocusStoreTest, DeletedUidsOnlyGrowAndADamagedTableReadsEmpty)
{
    putOption(FocusDevice::kDeletedKey, quarn::Value("{}"));
    EXPECT_TRUE(FocusDevice::deletedUids().isEmpty());
    optionWrites.clear();
    FocusDevice::rememberDeleted(QStringLiteral("f-1"));
    EXPECT_EQ(writesOf(FocusDevice::kDeletedKey), 1);
    auto stored = DatabaseHelper::read(db().optionsBox(), QString::fromLatin1(FocusDevice::kDeletedKey));
    ASSERT_TRUE(stored && stored->as<std::string>());
    EXPECT_EQ(*stored->as<std::string>(), R"(["f-1"])");

    // Remembered again: written again, still one element.
    FocusDevice::rememberDeleted(QStringLiteral("f-1"));
    EXPECT_EQ(writesOf(FocusDevice::kDeletedKey), 2);
    EXPECT_EQ(FocusDevice::deletedUids(), QStringList{QStringLiteral("f-1")});

    // Adopting known and empty uids writes nothing; a new one is appended in order.
    FocusDevice::adoptDeleted({QStringLiteral("f-1"), QString()});
    EXPECT_EQ(writesOf(FocusDevice::kDeletedKey), 2);
    FocusDevice::adoptDeleted({QStringLiteral("f-3"), QStringLiteral("f-1"), QStringLiteral("f-2")});
    EXPECT_EQ(writesOf(FocusDevice::kDeletedKey), 3);
    reopen();
    EXPECT_EQ(FocusDevice::deletedUids(),
              (QStringList{QStringLiteral("f-1"), QStringLiteral("f-3"), QStringLiteral("f-2")}));

    // A value of another kind than text, and text that is not JSON, read as empty tables.
    putOption(FocusDevice::kDeletedKey, quarn::Value(std::int64_t(7)));
    putOption(FocusDevice::kLabelsKey, quarn::Value("{\"f-1\":"));
    EXPECT_TRUE(FocusDevice::deletedUids().isEmpty());
    EXPECT_TRUE(FocusDevice::labels().isEmpty());
}

TEST_F(FocusStoreTest, WithoutTheStoreTheTablesAreInert)
{
    Locator::remove<DatabaseHelper>(SharedTags::db);
    FocusDevice::remember(QStringLiteral("f-1"));
    FocusDevice::adopt({{QStringLiteral("f-2"), QStringLiteral("手机")}});
    FocusDevice::rememberDeleted(QStringLiteral("f-3"));
    FocusDevice::adoptDeleted({QStringLiteral("f-4")});
    EXPECT_TRUE(FocusDevice::labels().isEmpty());
    EXPECT_EQ(FocusDevice::labelOf(QStringLiteral("f-1")), std::nullopt);
    EXPECT_TRUE(FocusDevice::deletedUids().isEmpty());
    EXPECT_TRUE(optionWrites.isEmpty());
}

// ---- settling ------------------------------------------------------------------------------

TEST_F(FocusStoreTest, UnderTenSecondsOfWorkTheSessionIsDeletedAndRemembered)
{
    list().add(taskWith(QStringLiteral("t-1")));
    FocusSession s = session(QStringLiteral("f-short"), kFocusStoreNow - 1min, 9900ms, QStringLiteral("t-1"));
    runTask(db().saveFocusSession(s));
    runTask(settleFocusSession(&db(), s, true));

    reopen();
    EXPECT_TRUE(db().getFocusSessions().isEmpty());
    EXPECT_EQ(FocusDevice::deletedUids(), QStringList{QStringLiteral("f-short")});
    EXPECT_EQ(list().items().front().timeSpent, 5min);
}

TEST_F(FocusStoreTest, TenSecondsCloseTheSessionAndTheBookedTimeIsStored)
{
    auto controller = std::make_unique<TaskController>();
    Locator::put(std::move(controller));
    list().add(taskWith(QStringLiteral("t-0")));
    list().add(taskWith(QStringLiteral("t-1")));
    // The list is stored and in order: the upkeep pass alone would find nothing to store.
    Locator::find<TaskController>().updateDeadlineList();
    Locator::find<TaskController>().updateDeadlineListTime();
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    int refreshes = 0;
    QObject::connect(&list(), &ListModelBase::changed, [&] { ++refreshes; });

    clock.advance(25min);
    FocusSession s = session(QStringLiteral("f-1"), kFocusStoreNow, 10s, QStringLiteral("t-1"));
    runTask(db().saveFocusSession(s));
    runTask(settleFocusSession(&db(), s, true));
    EXPECT_GE(refreshes, 1);
    const Task& live = list().items().at(1);
    EXPECT_EQ(live.timeSpent, 5min + 10s);
    EXPECT_EQ(live.updatedAt, kFocusStoreNow + 25min);

    reopen();
    const QList<FocusSession> stored = db().getFocusSessions();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().endedAt, kFocusStoreNow + 25min);
    EXPECT_TRUE(stored.first().completed);
    const QList<Task> tasks = db().getTaskList();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(1).uid, QStringLiteral("t-1"));
    EXPECT_EQ(tasks.at(1).timeSpent, 5min + 10s);
    EXPECT_EQ(tasks.at(0).timeSpent, 5min);
}

TEST_F(FocusStoreTest, AnUnknownTaskOrNoStoreChangesNoTask)
{
    Locator::put(std::make_unique<TaskController>());
    list().add(taskWith(QStringLiteral("t-1")));

    FocusSession s = session(QStringLiteral("f-1"), kFocusStoreNow, 30s, QStringLiteral("t-gone"));
    runTask(settleFocusSession(&db(), s, false));
    ASSERT_EQ(list().count(), 1);
    EXPECT_EQ(list().items().front().timeSpent, 5min);
    EXPECT_EQ(list().items().front().updatedAt, taskWith(QStringLiteral("t-1")).updatedAt);
    const QList<FocusSession> stored = db().getFocusSessions();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().endedAt, kFocusStoreNow);
    EXPECT_FALSE(stored.first().completed);

    // No store: nothing saved or deleted, but a linked task still gets its time.
    FocusSession free = session(QStringLiteral("f-2"), kFocusStoreNow, 40s, QStringLiteral("t-1"));
    runTask(settleFocusSession(nullptr, free, true));
    EXPECT_EQ(db().getFocusSessions().size(), 1);
    EXPECT_EQ(list().items().front().timeSpent, 5min + 40s);
}

// ---- adoption of stale sessions ------------------------------------------------------------

TEST(FocusAdoption, RemainingIsWhatIsLeftOfTheWorkSegment)
{
    struct Case {
        microseconds worked;
        std::int64_t workMinutes;
        seconds remaining;
    };
    const Case cases[] = {
        {61min, 60, 59min},
        {59min + 30s, 60, 60s},  // 30 s left: at least a minute
        {60min, 60, 60min},      // a segment just ended: a full one
        {0s, 25, 25min},
        {10min, 0, 60s},  // no work length
        {-5min, 25, 25min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worked.count());
        EXPECT_EQ(focusRemainingAfter(c.worked, c.workMinutes), c.remaining);
    }
    // Damaged figures stay within a minute and the (clamped) work length.
    const seconds huge = focusRemainingAfter(microseconds::max(), std::numeric_limits<std::int64_t>::max());
    EXPECT_GE(huge, 60s);
    EXPECT_LE(huge, seconds(100LL * 366 * 24 * 3600));
}

TEST_F(FocusStoreTest, TheNewestUnfinishedSessionBecomesTheSuspendedRunAndTheOthersAreSettled)
{
    runTask(db().saveFocusSession(session(QStringLiteral("f-old"), kFocusStoreNow - 5h, 20min)));
    runTask(db().saveFocusSession(session(QStringLiteral("f-tiny"), kFocusStoreNow - 4h, 3s)));
    FocusSession closed = session(QStringLiteral("f-done"), kFocusStoreNow - 3h, 30min);
    closed.endedAt = kFocusStoreNow - 2h;
    runTask(db().saveFocusSession(closed));
    const FocusSession newest = session(QStringLiteral("f-new"), kFocusStoreNow - 2h, 61min);
    runTask(db().saveFocusSession(newest));

    const std::optional<FocusSession> adopted = runTask(adoptStaleFocusSessions(&db()));
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->uid, QStringLiteral("f-new"));

    reopen();
    const auto suspended = FocusSuspendStore::suspendedFocus(db());
    ASSERT_TRUE(suspended);
    EXPECT_EQ(*suspended, (SuspendedFocus{QStringLiteral("f-new"), 59min, false, kFocusStoreNow - 2h}));
    EXPECT_EQ(FocusSuspendStore::suspendedSession(db()), newest);
    QStringList uids;
    for (const FocusSession& s : db().getFocusSessions()) {
        uids << s.uid + (s.endedAt ? QStringLiteral(" closed") : QStringLiteral(" open"));
        if (s.uid == QStringLiteral("f-old")) {
            EXPECT_FALSE(s.completed);
            EXPECT_EQ(s.endedAt, kFocusStoreNow);
        }
    }
    EXPECT_EQ(uids, (QStringList{QStringLiteral("f-new open"), QStringLiteral("f-done closed"),
                                 QStringLiteral("f-old closed")}));
    EXPECT_EQ(FocusDevice::deletedUids(), QStringList{QStringLiteral("f-tiny")});

    // While a suspended run exists nothing is adopted or settled.
    runTask(db().saveFocusSession(session(QStringLiteral("f-later"), kFocusStoreNow - 1h, 20min)));
    EXPECT_FALSE(runTask(adoptStaleFocusSessions(&db())));
    EXPECT_EQ(db().getUnfinishedFocusSessions().size(), 2);
    EXPECT_EQ(FocusSuspendStore::suspendedFocus(db())->uid, QStringLiteral("f-new"));

    // Nothing unfinished, or no store: nothing.
    runTask(FocusSuspendStore::clearSuspendedFocus(db()));
    runTask(db().deleteFocusSession(QStringLiteral("f-new")));
    runTask(db().deleteFocusSession(QStringLiteral("f-later")));
    EXPECT_FALSE(runTask(adoptStaleFocusSessions(&db())));
    EXPECT_FALSE(FocusSuspendStore::suspendedFocus(db()));
    EXPECT_FALSE(runTask(adoptStaleFocusSessions(nullptr)));
}

// Which open sessions are this install's is told by what it started, not by the label, which
// every copy of the program writes alike ("电脑"): a session saved here counts while it is open,
// one that a merge brings in never counts, labelled or not. A store an older copy left behind
// holds its own open runs and those a merge brought from another computer under the same label:
// it takes as its own only the ones its own records name (the saved anchor, the suspended run),
// once, before a merge stores any other.
TEST_F(FocusStoreTest, OnlyOpenSessionsStartedHereAreThisInstallsOwn)
{
    const auto put = [this](const FocusSession& s) { runTask(DatabaseHelper::putAndWait(db().focusBox(), s.uid, storedValue(s))); };
    // As an older copy left it: a run cut off while its page was open (the anchor names it), one
    // left suspended, one another computer was running when it was synced here, and one left
    // behind whose records are gone, all open and labelled alike; and an unlabelled one.
    put(session(QStringLiteral("f-crashed"), kFocusStoreNow - 3h, 40min));
    put(session(QStringLiteral("f-paused"), kFocusStoreNow - 4h, 30min));
    put(session(QStringLiteral("f-far"), kFocusStoreNow - 2h, 10min));
    put(session(QStringLiteral("f-lost"), kFocusStoreNow - 5h, 10min));
    put(session(QStringLiteral("f-bare"), kFocusStoreNow - 20min, 15min));
    FocusDevice::adopt(db(), {{QStringLiteral("f-crashed"), QStringLiteral("电脑")},
                              {QStringLiteral("f-paused"), QStringLiteral("电脑")},
                              {QStringLiteral("f-far"), QStringLiteral("电脑")},
                              {QStringLiteral("f-lost"), QStringLiteral("电脑")}});
    FocusAnchor anchor;
    anchor.uid = QStringLiteral("f-crashed");
    anchor.startedAt = kFocusStoreNow - 3h;
    anchor.phaseSince = kFocusStoreNow - 2h;
    FocusAnchorStore::save(anchor);
    runTask(FocusSuspendStore::saveSuspendedFocus(db(), SuspendedFocus{QStringLiteral("f-paused"), 30min, false, kFocusStoreNow - 3h}));
    reopen();
    ASSERT_FALSE(DatabaseHelper::read(db().optionsBox(), QString::fromLatin1(FocusDevice::kOwnOpenKey)));

    // The first merge after the update brings another computer's run, still going on there.
    DataBundle bundle;
    bundle.exportedAt = kFocusStoreNow;
    bundle.focusSessions = {session(QStringLiteral("f-far-2"), kFocusStoreNow - 10min, 20min)};
    bundle.focusSessionDevices = {{QStringLiteral("f-far-2"), QStringLiteral("电脑")}};
    runTask(DataBackup::mergeAndApply(db(), list(), bundle));
    ASSERT_TRUE(DatabaseHelper::read(db().optionsBox(), QString::fromLatin1(FocusDevice::kOwnOpenKey)));
    EXPECT_EQ(FocusDevice::labelOf(QStringLiteral("f-far-2")), QStringLiteral("电脑"));
    // A run started here afterwards.
    runTask(db().saveFocusSession(session(QStringLiteral("f-new"), kFocusStoreNow - 1h, 5min)));

    const auto own = [this] {
        QStringList uids;
        for (const FocusSession& s : openFocusSessionsOfThisDevice(db())) {
            uids << s.uid;
        }
        return uids;
    };
    EXPECT_EQ(own(), (QStringList{QStringLiteral("f-new"), QStringLiteral("f-crashed"), QStringLiteral("f-paused")}));

    // The stale ones of its own are settled as a focus page does on opening; the others stay
    // open, and the own ones leave the set as they end.
    runTask(settleFocusSession(&db(), *db().getFocusSession(QStringLiteral("f-crashed")), false));
    reopen();
    EXPECT_EQ(own(), (QStringList{QStringLiteral("f-new"), QStringLiteral("f-paused")}));
    for (const FocusSession& s : db().getFocusSessions()) {
        EXPECT_EQ(!s.endedAt, s.uid != QStringLiteral("f-crashed")) << s.uid.toStdString();
    }
    runTask(db().deleteFocusSession(QStringLiteral("f-new")));
    EXPECT_EQ(own(), QStringList{QStringLiteral("f-paused")});
}

// What this install's own records name, read as tolerantly as the records themselves.
TEST_F(FocusStoreTest, TheRunsNamedByThisInstallsRecordsAreReadTolerantly)
{
    struct Case {
        const char* name;
        std::optional<quarn::Value> anchor;
        std::optional<quarn::Value> suspended;
        QSet<QString> expected;
    };
    const quarn::ValueMap suspendedMap{{"uid", "f-s"}, {"remainingSeconds", std::int64_t(60)}};
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, {}},
        {"both", quarn::Value(R"({"uid":"f-a","startedAt":"2024-05-06T12:00:00.000"})"), quarn::Value(suspendedMap),
         {QStringLiteral("f-a"), QStringLiteral("f-s")}},
        {"a number as the anchor's uid", quarn::Value(R"({"uid":42})"), std::nullopt, {QStringLiteral("42")}},
        {"anchor not JSON, suspended uid not text", quarn::Value("{uid"),
         quarn::Value(quarn::ValueMap{{"uid", std::int64_t(7)}}), {}},
        {"anchor not text, empty uids", quarn::Value(std::int64_t(3)), quarn::Value(quarn::ValueMap{{"uid", ""}}), {}},
        {"a null anchor uid, a suspended run that is no map", quarn::Value(R"({"uid":null})"), quarn::Value("f-s"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [key, value] : {std::pair{FocusDevice::kAnchorKey, c.anchor}, std::pair{FocusDevice::kSuspendedKey, c.suspended}}) {
            if (value) {
                putOption(key, *value);
            } else {
                runTask(DatabaseHelper::deleteAndWait(db().optionsBox(), QString::fromLatin1(key)));
            }
        }
        EXPECT_EQ(FocusDevice::namedByOwnRecords(db()), c.expected);
    }
}

// A session is settled once in a store: an open copy saved over its settled record (a page that
// went on while a merge brought the record settled elsewhere) neither reopens it nor makes it
// this install's again. Settling that copy, as the page does when it is finished, books only the
// work beyond the settled record, with an end after it; settling it again, or settling a copy
// with no more work, books nothing.
TEST_F(FocusStoreTest, ASettledSessionIsNeverReopenedAndItsWorkNeverBookedTwice)
{
    Locator::put(std::make_unique<TaskController>());
    list().add(taskWith(QStringLiteral("t-1")));
    FocusSession running = session(QStringLiteral("f-1"), kFocusStoreNow - 30min, 20min, QStringLiteral("t-1"));
    runTask(db().saveFocusSession(running));
    ASSERT_EQ(FocusDevice::ownOpenUids(db()), QSet<QString>{running.uid});
    runTask(settleFocusSession(&db(), running, true));
    ASSERT_EQ(list().items().front().timeSpent, 25min);

    running.focusedTime = 26min;
    runTask(db().saveFocusSession(running));
    ASSERT_TRUE(db().getFocusSession(running.uid)->endedAt);
    EXPECT_EQ(db().getFocusSession(running.uid)->focusedTime, 20min);
    EXPECT_TRUE(FocusDevice::ownOpenUids(db()).isEmpty());

    for (const microseconds work : {26min, 26min, 21min}) {
        SCOPED_TRACE(duration_cast<minutes>(work).count());
        FocusSession copy = running;
        copy.focusedTime = work;
        runTask(settleFocusSession(&db(), copy, true));
        const std::optional<FocusSession> stored = db().getFocusSession(running.uid);
        ASSERT_TRUE(stored && stored->endedAt);
        EXPECT_EQ(stored->endedAt, kFocusStoreNow.addMicroseconds(1));
        EXPECT_EQ(stored->focusedTime, 26min);
        EXPECT_EQ(list().items().front().timeSpent, 31min);
    }
    reopen();
    EXPECT_EQ(db().getFocusSession(running.uid)->focusedTime, 26min);
    EXPECT_TRUE(FocusDevice::ownOpenUids(db()).isEmpty());
    EXPECT_EQ(db().getTaskList().front().timeSpent, 31min);
}

// The end a run is settled at from its record alone.
TEST(FocusRecordedEnd, StartPlusWorkAndRestNeverBackNorPastTheLastYear)
{
    const DateTime start = DateTime::local(2024, 5, 6, 9, 0);
    struct Case {
        const char* name;
        microseconds work;
        microseconds rest;
        DateTime expected;
    };
    const Case cases[] = {
        {"work and rest", 50min + 30s, 10min, DateTime::local(2024, 5, 6, 10, 0, 30)},
        {"nothing", 0us, 0us, start},
        {"negative figures count nothing", -5min, -1h, start},
        {"damaged figures", microseconds::max(), microseconds::max(), DateTime::fromMicrosecondsSinceEpoch(253402300799LL * 1000000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusSession s = session(QStringLiteral("f"), start, c.work);
        s.restTime = c.rest;
        EXPECT_EQ(focusRecordedEnd(s), c.expected);
    }
}

// ---- the suspended run ---------------------------------------------------------------------

TEST_F(FocusStoreTest, TheSuspendedRunIsABoxMapReadTolerantly)
{
    const SuspendedFocus s{QStringLiteral("f-1"), 1500s + 999ms, true, DateTime::local(2024, 5, 6, 9, 30, 15, 250)};
    runTask(FocusSuspendStore::saveSuspendedFocus(db(), s));
    reopen();
    const auto stored = DatabaseHelper::read(db().optionsBox(), QString::fromLatin1(FocusSuspendStore::kKey));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->as<quarn::ValueMap>());
    const quarn::ValueMap expectedMap{{"uid", "f-1"},
                                      {"remainingSeconds", std::int64_t(1500)},
                                      {"wasResting", true},
                                      {"at", std::int64_t(s.at.millisecondsSinceEpoch())}};
    EXPECT_EQ(*stored->as<quarn::ValueMap>(), expectedMap);
    EXPECT_EQ(FocusSuspendStore::suspendedFocus(db()), (SuspendedFocus{s.uid, 1500s, true, s.at}));
    // Its session is not stored: no session to resume.
    EXPECT_FALSE(FocusSuspendStore::suspendedSession(db()));

    struct Case {
        const char* name;
        quarn::ValueMap map;
        std::optional<SuspendedFocus> expected;
    };
    const DateTime at = DateTime::fromMillisecondsSinceEpoch(1700000000000);
    const Case cases[] = {
        {"text seconds", {{"uid", "f-1"}, {"remainingSeconds", "x"}, {"at", std::int64_t(1700000000000)}},
         SuspendedFocus{QStringLiteral("f-1"), 0s, false, at}},
        {"negative at", {{"uid", "f-1"}, {"remainingSeconds", std::int64_t(90)}, {"at", std::int64_t(-5)}},
         SuspendedFocus{QStringLiteral("f-1"), 90s, false, kFocusStoreNow}},
        {"zero seconds, text flag", {{"uid", "f-1"}, {"remainingSeconds", std::int64_t(0)}, {"wasResting", "true"}},
         SuspendedFocus{QStringLiteral("f-1"), 0s, false, kFocusStoreNow}},
        {"real seconds", {{"uid", "f-1"}, {"remainingSeconds", 90.5}, {"at", 1.5}},
         SuspendedFocus{QStringLiteral("f-1"), 0s, false, kFocusStoreNow}},
        {"huge", {{"uid", "f-1"}, {"remainingSeconds", std::numeric_limits<std::int64_t>::max()},
                  {"at", std::numeric_limits<std::int64_t>::max()}},
         SuspendedFocus{QStringLiteral("f-1"), seconds(100LL * 366 * 24 * 3600), false,
                        DateTime::fromMillisecondsSinceEpoch(253402300799999LL)}},
        {"empty uid", {{"uid", ""}, {"remainingSeconds", std::int64_t(90)}}, std::nullopt},
        {"number uid", {{"uid", std::int64_t(42)}, {"remainingSeconds", std::int64_t(90)}}, std::nullopt},
        {"no uid", {{"remainingSeconds", std::int64_t(90)}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putOption(FocusSuspendStore::kKey, quarn::Value(c.map));
        EXPECT_EQ(FocusSuspendStore::suspendedFocus(db()), c.expected);
    }
    // JSON text is not the stored form.
    putOption(FocusSuspendStore::kKey, quarn::Value(R"({"uid":"f-1","remainingSeconds":90})"));
    EXPECT_FALSE(FocusSuspendStore::suspendedFocus(db()));

    runTask(FocusSuspendStore::clearSuspendedFocus(db()));
    EXPECT_FALSE(DatabaseHelper::read(db().optionsBox(), QString::fromLatin1(FocusSuspendStore::kKey)));
}

// ---- the anchor's store ----------------------------------------------------------------------

TEST_F(FocusStoreTest, TheAnchorSurvivesARestartAndADamagedOneReadsAsNone)
{
    FocusAnchor a;
    a.uid = QStringLiteral("f-1");
    a.startedAt = DateTime::local(2024, 5, 6, 10, 0);
    a.phase = FocusPhaseName::resting;
    a.phaseSince = DateTime::local(2024, 5, 6, 10, 25);
    a.workedBefore = 25min;
    a.workMinutes = 25;
    a.restMinutes = 5;
    FocusAnchorStore::save(a);
    reopen();
    EXPECT_EQ(FocusAnchorStore::load(), a);

    putOption("focusAnchor", quarn::Value(R"({"uid":"f-1","startedAt":"2024-05-06T10:00:00.000","workedMs":"5"})"));
    EXPECT_FALSE(FocusAnchorStore::load());
    for (quarn::Value bad : {quarn::Value(""), quarn::Value("[1]"), quarn::Value("{"), quarn::Value(std::int64_t(3))}) {
        putOption("focusAnchor", bad);
        EXPECT_FALSE(FocusAnchorStore::load());
    }

    FocusAnchorStore::save(a);
    FocusAnchorStore::clear();
    reopen();
    EXPECT_FALSE(FocusAnchorStore::load());

    // Without the store: nothing to load, and saving is harmless.
    Locator::remove<DatabaseHelper>(SharedTags::db);
    FocusAnchorStore::save(a);
    EXPECT_FALSE(FocusAnchorStore::load());
}

// ---- run state -----------------------------------------------------------------------------

TEST(FocusRuntime, TellsObserversOnlyOfAChange)
{
    FocusRuntime::set(FocusRunState::idle);
    int changes = 0;
    const auto connection = QObject::connect(&FocusRuntime::state(), &HolderBase::changed, [&] { ++changes; });
    FocusRuntime::set(FocusRunState::idle);
    EXPECT_EQ(changes, 0);
    FocusRuntime::set(FocusRunState::running);
    FocusRuntime::set(FocusRunState::running);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(FocusRuntime::isRunning());
    EXPECT_FALSE(FocusRuntime::isPaused());
    FocusRuntime::set(FocusRunState::paused);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(FocusRuntime::isRunning());
    EXPECT_TRUE(FocusRuntime::isPaused());
    FocusRuntime::set(FocusRunState::idle);
    QObject::disconnect(connection);
}
