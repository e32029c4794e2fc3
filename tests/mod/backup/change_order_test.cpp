// Two installations in one process, each with its own store, zone and wall clock, hand their
// bundles to each other as text (as a file, the LAN or WebDAV carries them) through the one path
// every bundle comes in by. Each case makes changes in an order and checks that both end with
// the change made last on each item: after taking in another device's version, a change wins
// over it whatever the two clocks and zones say; settings and list items are changed one by one;
// a bundle that says nothing about an item leaves it alone.
#include "common/qt_print.h"
#include "common/test_support.h"

#include "backup_test_env.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_time_booking.h"
#include "mod/task/task_tombstone_store.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// One installation: its store, live list, zone and how far its wall clock runs from the true time.
struct OrderDevice {
    OrderDevice(QString n, const char* z, std::chrono::minutes o = std::chrono::minutes(0)) : name(std::move(n)), zone(z), offset(o)
    {
        run.start();
        // As the program's start does: what changes from here on is stamped.
        ChangeLedger::noteLocalChanges(*run.db);
    }

    QString name;
    const char* zone;
    std::chrono::minutes offset;
    DbRun run;
    TaskList list;
};

class ChangeOrderTest : public ::testing::Test {
protected:
    // The true time moves on by a minute with every step a case takes.
    static inline const DateTime kStart = DateTime::utc(2026, 5, 6, 2, 0);

    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
    }
    void TearDown() override
    {
        Locator::reset();
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
    }

    // Runs `step` as device d: its zone, its clock (a minute of true time later than the last
    // step), its stores as the program's.
    template <class F>
    auto as(OrderDevice& d, F step)
    {
        m_true = m_true + 1min;
        const ScopedTimeZone zone(d.zone);
        clock.set(m_true.toLocal() + d.offset);
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(d.run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&d.list, [](TaskList*) {}), SharedTags::taskList);
        return step(*d.run.db, d.list);
    }
    // `from` builds its bundle, `to` reads its text and merges it.
    void send(OrderDevice& from, OrderDevice& to)
    {
        const QByteArray text = as(from, [](DatabaseHelper& db, TaskList& list) {
            return DataBackup::bundleNow(db, QList<Task>(list.items().cbegin(), list.items().cend())).encode();
        });
        as(to, [&text](DatabaseHelper&, TaskList&) {
            const auto bundle = DataBundle::decode(text);
            ASSERT_TRUE(bundle);
            runTask(mergeIncomingBundle(*bundle));
        });
    }
    void both()
    {
        send(a, b);
        send(b, a);
    }

    static Task* live(TaskList& list, const QString& uid)
    {
        for (Task& t : list.items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }
    // An edit of the live task as the task pages make it, stored.
    static void editTask(DatabaseHelper& db, TaskList& list, const QString& uid, const std::function<void(Task&)>& change)
    {
        Task* t = live(list, uid);
        ASSERT_NE(t, nullptr);
        change(*t);
        t->markEdited();
        runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend())));
    }
    void addTask(OrderDevice& d, const QString& uid)
    {
        as(d, [&uid](DatabaseHelper& db, TaskList& list) {
            Task t = taskNamed(uid);
            t.createdAt = Clock::now();
            t.updatedAt = t.createdAt;
            list.add(t);
            runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend())));
        });
    }
    QString summaryOn(OrderDevice& d, const QString& uid)
    {
        return as(d, [&uid](DatabaseHelper&, TaskList& list) {
            const Task* t = live(list, uid);
            return t ? t->summary : QStringLiteral("<gone>");
        });
    }
    // A setting changed on the settings page.
    void setLead(OrderDevice& d, int minutes)
    {
        as(d, [minutes](DatabaseHelper& db, TaskList&) {
            db.setReminderLeadMinutes(minutes);
            ChangeLedger::noteLocalChanges(db);
        });
    }

    ScratchDir home;
    ManualClock clock{kStart};
    DateTime m_true = kStart;
    OrderDevice a{QStringLiteral("A"), "Asia/Shanghai"};
    OrderDevice b{QStringLiteral("B"), "Asia/Shanghai"};

private:
    QByteArray m_savedHome;
};

// B's clock runs an hour ahead; A takes B's edit in and then edits, completes or deletes the
// task: A's change is the later one, on both devices.
TEST_F(ChangeOrderTest, AChangeAfterAVersionFromAClockAheadWins)
{
    struct Case {
        const char* name;
        std::function<void(DatabaseHelper&, TaskList&)> change;
        QString expected;
    };
    const Case cases[] = {
        {"an edit", [](DatabaseHelper& db, TaskList& list) { editTask(db, list, QStringLiteral("t1"), [](Task& t) { t.summary = QStringLiteral("A 改"); }); },
         QStringLiteral("A 改")},
        {"a completion",
         [](DatabaseHelper& db, TaskList& list) {
             editTask(db, list, QStringLiteral("t1"), [](Task& t) {
                 t.status = TaskStatus::completed;
                 t.summary = QStringLiteral("A 完成");
             });
         },
         QStringLiteral("A 完成")},
        {"a deletion",
         [](DatabaseHelper& db, TaskList& list) {
             TaskTombstoneStore::remove(list, {live(list, QStringLiteral("t1"))});
             runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend())));
             ASSERT_TRUE(TaskBoxWrites::flush(2s));
         },
         QStringLiteral("<gone>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderDevice left{QStringLiteral("A"), "Asia/Shanghai"};
        OrderDevice right{QStringLiteral("B"), "Asia/Shanghai", 60min};
        addTask(left, QStringLiteral("t1"));
        send(left, right);
        as(right, [](DatabaseHelper& db, TaskList& list) {
            editTask(db, list, QStringLiteral("t1"), [](Task& t) { t.summary = QStringLiteral("B 改"); });
        });
        send(right, left);
        ASSERT_EQ(summaryOn(left, QStringLiteral("t1")), QStringLiteral("B 改"));
        as(left, c.change);
        send(left, right);
        send(right, left);
        EXPECT_EQ(summaryOn(left, QStringLiteral("t1")), c.expected);
        EXPECT_EQ(summaryOn(right, QStringLiteral("t1")), c.expected);
    }
}

// A's clock ran two hours ahead while it booked focus time on a task, then was set right; the
// time it books after that is the later change and reaches B.
TEST_F(ChangeOrderTest, FocusTimeBookedAfterTheClockWasSetRightReachesTheOtherDevice)
{
    addTask(a, QStringLiteral("t1"));
    send(a, b);
    a.offset = 120min;
    as(a, [](DatabaseHelper&, TaskList&) { TaskTimeBooking::addTimeSpent(QStringLiteral("t1"), 100min); });
    as(a, [](DatabaseHelper& db, TaskList& list) { runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend()))); });
    send(a, b);
    a.offset = 0min;
    as(a, [](DatabaseHelper&, TaskList&) { TaskTimeBooking::addTimeSpent(QStringLiteral("t1"), 45min); });
    as(a, [](DatabaseHelper& db, TaskList& list) { runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend()))); });
    both();
    for (OrderDevice* d : {&a, &b}) {
        SCOPED_TRACE(d->name.toStdString());
        as(*d, [](DatabaseHelper&, TaskList& list) { EXPECT_EQ(live(list, QStringLiteral("t1"))->timeSpent, 145min); });
    }
}

// A in Shanghai, B in Berlin or UTC, both clocks right: B's rename three hours after A's wins,
// and a focus run booked on A keeps its instants on B.
TEST_F(ChangeOrderTest, ZonesDecideNothing)
{
    for (const char* zone : {"Europe/Berlin", "UTC"}) {
        SCOPED_TRACE(zone);
        OrderDevice shanghai{QStringLiteral("A"), "Asia/Shanghai"};
        OrderDevice other{QStringLiteral("B"), zone};
        addTask(shanghai, QStringLiteral("t1"));
        as(shanghai, [](DatabaseHelper& db, TaskList& list) {
            editTask(db, list, QStringLiteral("t1"), [](Task& t) { t.summary = QStringLiteral("宿舍改"); });
            FocusSession run(QStringLiteral("dorm"), QStringLiteral("t1"), QStringLiteral("复习"), Clock::now().addSeconds(-1500), 25, 5,
                             std::nullopt);
            run.endedAt = Clock::now();
            run.focusedTime = 25min;
            runTask(db.saveFocusSession(run));
        });
        send(shanghai, other);
        m_true = m_true + 180min;
        as(other, [](DatabaseHelper& db, TaskList& list) {
            editTask(db, list, QStringLiteral("t1"), [](Task& t) { t.summary = QStringLiteral("三小时后改"); });
        });
        send(other, shanghai);
        send(shanghai, other);
        EXPECT_EQ(summaryOn(shanghai, QStringLiteral("t1")), QStringLiteral("三小时后改"));
        EXPECT_EQ(summaryOn(other, QStringLiteral("t1")), QStringLiteral("三小时后改"));
        const auto runOn = [this](OrderDevice& d) {
            return as(d, [](DatabaseHelper& db, TaskList&) { return db.getFocusSession(QStringLiteral("dorm")); });
        };
        const std::optional<FocusSession> there = runOn(other);
        const std::optional<FocusSession> here = runOn(shanghai);
        ASSERT_TRUE(there && here);
        EXPECT_TRUE(there->startedAt.isAtSameMomentAs(here->startedAt));
        EXPECT_TRUE(there->endedAt->isAtSameMomentAs(*here->endedAt));
    }
}

// Each setting on its own: A's work length and B's reminder lead, changed before either syncs,
// both end on both devices; a bundle without settings, or with a text for a number, changes
// nothing; an import of a backup made before a change does not undo it.
TEST_F(ChangeOrderTest, SettingsAreMergedOneByOne)
{
    as(a, [](DatabaseHelper& db, TaskList&) {
        db.setFocusWorkMinutes(45);
        ChangeLedger::noteLocalChanges(db);
    });
    setLead(b, 10);
    both();
    for (OrderDevice* d : {&a, &b}) {
        SCOPED_TRACE(d->name.toStdString());
        as(*d, [](DatabaseHelper& db, TaskList&) {
            EXPECT_EQ(db.getFocusWorkMinutes(), 45);
            EXPECT_EQ(db.getReminderLeadMinutes(), 10);
        });
    }

    // B's next bundles say nothing of the settings, or nothing readable.
    const QByteArray text = as(b, [](DatabaseHelper& db, TaskList&) { return DataBackup::bundleNow(db, {}).encode(); });
    for (const auto& change : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j.erase("settings"); },
             [](Json& j) {
                 j["settings"]["focusWorkMinutes"] = "90";
                 j["settings"]["reminderLeadMinutes"] = Json::array();
                 j.erase("changedAt");
             }}) {
        Json doc = Json::parse(text.toStdString());
        change(doc);
        as(a, [&doc](DatabaseHelper& db, TaskList&) {
            db.setFocusWorkMinutes(50);
            ChangeLedger::noteLocalChanges(db);
            runTask(mergeIncomingBundle(*DataBundle::decode(QByteArray::fromStdString(doc.dump()))));
            EXPECT_EQ(db.getFocusWorkMinutes(), 50);
            EXPECT_EQ(db.getReminderLeadMinutes(), 10);
        });
    }

    // A backup made before a change, imported later, leaves the change.
    const QByteArray backup = as(a, [](DatabaseHelper& db, TaskList&) { return DataBackup::bundleNow(db, {}).encode(); });
    setLead(a, 20);
    as(a, [&backup](DatabaseHelper& db, TaskList& list) {
        runTask(DataBackup::importBundle(db, list, *DataBundle::decode(backup)));
        EXPECT_EQ(db.getReminderLeadMinutes(), 20);
    });
}

// A removal from a shared list is a change like any other: the last mapping row removed, a tag
// removed from the library and a colour changed on A stay so through B's bundles, the one B
// made before it took them in as well as the one after.
TEST_F(ChangeOrderTest, RemovalsAndChangesOfListItemsLast)
{
    as(a, [](DatabaseHelper& db, TaskList&) {
        runTask(db.setCourseIdMappingList({CourseIdMap{QStringLiteral("MATH101"), QStringLiteral("MATH101H"), {}}}));
        runTask(DatabaseModExt::setTagLibrary(db, {QStringLiteral("学习"), QStringLiteral("社团")}));
        runTask(DatabaseModExt::setTagColor(db, QStringLiteral("学习"), 0xFF0000FFu));
        ChangeLedger::noteLocalChanges(db);
    });
    both();
    const QByteArray before = as(b, [](DatabaseHelper& db, TaskList&) { return DataBackup::bundleNow(db, {}).encode(); });
    as(a, [](DatabaseHelper& db, TaskList&) {
        runTask(db.setCourseIdMappingList({}));
        runTask(DatabaseModExt::setTagLibrary(db, {QStringLiteral("学习")}));
        runTask(DatabaseModExt::setTagColor(db, QStringLiteral("学习"), 0xFF00FF00u));
        ChangeLedger::noteLocalChanges(db);
    });
    as(a, [&before](DatabaseHelper&, TaskList&) { runTask(mergeIncomingBundle(*DataBundle::decode(before))); });
    both();
    for (OrderDevice* d : {&a, &b}) {
        SCOPED_TRACE(d->name.toStdString());
        as(*d, [](DatabaseHelper& db, TaskList&) {
            EXPECT_TRUE(db.getCourseIdMappingList().isEmpty());
            EXPECT_EQ(DatabaseModExt::getTagLibrary(db), QStringList{QStringLiteral("学习")});
            EXPECT_EQ(DatabaseModExt::getTagColor(db, QStringLiteral("学习")), 0xFF00FF00u);
        });
    }
}

// B's bundle stamps its tags, colour and mapping row later than A's, but leaves a list out or
// carries an entry unreadably: that says nothing of those items, and A keeps them. (A stamp
// beside a list that lacks its item is a removal; without the list, or beside an entry that
// cannot be read, it is not.)
TEST_F(ChangeOrderTest, ABundleWithoutAListOrWithAnUnreadableEntryRemovesNothing)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    const Case cases[] = {
        {"no tags", [](Json& j) { j.erase("tags"); }},
        {"tags not a list", [](Json& j) { j["tags"] = "学习"; }},
        {"no colours", [](Json& j) { j.erase("tagColors"); }},
        {"colour beyond 32 bits", [](Json& j) { j["tagColors"]["学习"] = 0x1FF0000FFLL; }},
        {"colour a text", [](Json& j) { j["tagColors"]["学习"] = "blue"; }},
        {"no mapping", [](Json& j) { j["settings"].erase("courseIdMapping"); }},
        {"no settings", [](Json& j) { j.erase("settings"); }},
        {"row not three texts", [](Json& j) { j["settings"]["courseIdMapping"][0]["id2"] = 5; }},
        {"row without a text id", [](Json& j) { j["settings"]["courseIdMapping"][0]["id1"] = 5; }},
        {"a tag not a text", [](Json& j) { j["tags"][0] = 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderDevice left{QStringLiteral("A"), "Asia/Shanghai"};
        OrderDevice right{QStringLiteral("B"), "Europe/Berlin"};
        as(left, [](DatabaseHelper& db, TaskList&) {
            runTask(db.setCourseIdMappingList({CourseIdMap{QStringLiteral("MATH101"), QStringLiteral("MATH101H"), {}}}));
            runTask(DatabaseModExt::setTagLibrary(db, {QStringLiteral("学习"), QStringLiteral("社团")}));
            runTask(DatabaseModExt::setTagColor(db, QStringLiteral("学习"), 0xFF0000FFu));
            ChangeLedger::noteLocalChanges(db);
        });
        send(left, right);
        const QByteArray text = as(right, [](DatabaseHelper& db, TaskList&) { return DataBackup::bundleNow(db, {}).encode(); });
        Json doc = Json::parse(text.toStdString());
        c.change(doc);
        for (const char* kind : {"tags", "tagColors", "courseIdMapping"}) {
            for (auto& [k, v] : doc["changedAt"][kind].items()) {
                v = "2030-01-01T00:00:00.000+08:00";
            }
        }
        as(left, [&doc](DatabaseHelper& db, TaskList&) {
            runTask(mergeIncomingBundle(*DataBundle::decode(QByteArray::fromStdString(doc.dump()))));
            EXPECT_EQ(db.getCourseIdMappingList().size(), 1);
            EXPECT_EQ(DatabaseModExt::getTagLibrary(db), (QStringList{QStringLiteral("学习"), QStringLiteral("社团")}));
            EXPECT_EQ(DatabaseModExt::getTagColor(db, QStringLiteral("学习")), 0xFF0000FFu);
        });
    }
}

}  // namespace
