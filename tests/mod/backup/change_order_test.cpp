// Two installations in one process, each with its own store, zone and wall clock, hand their
// bundles to each other as text (as a file, the LAN or WebDAV carries them) through the one path
// every bundle comes in by. Each case makes changes in an order and checks that both end with
// the change made last on each item: after taking in another device's version, a change wins
// over it whatever the two clocks and zones say; settings and list items are changed one by one;
// a bundle that says nothing about an item leaves it alone.
#include "common/qt_print.h"
#include "common/seed_range.h"
#include "common/test_support.h"

#include "backup_test_env.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_mod_ext.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_time_booking.h"
#include "mod/task/task_tombstone_store.h"
#include "model/course_id_map.h"
#include "model/focus_session.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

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

// Three devices in zones whose clocks change for daylight saving on other days (one of them by
// half an hour), with wall clocks set wrong by minutes, hours, days or a month either way, make
// seeded changes of the settings the student can change, of library tags, of colours (set and
// cleared), of mapping rows (id2 and comment) and of focus runs (added and deleted), while the
// true time crosses the night Europe turns its clocks back. Bundles go between them as syncs and
// as imported backups, some with a list left out, which says nothing of its items. Each change
// answers its item's value before and after; once every device has taken in every other's, each
// item must be at one of the versions nothing was made on, the same on every device. (Of the
// switch and the brightness, with two or three values, only the agreement is checked.)
TEST_F(ChangeOrderTest, EveryItemEndsAtItsLatestChangeWhateverTheClocksAndZones)
{
    struct Versions {
        std::set<QString> made;
        std::map<QString, std::set<QString>> madeOn;
    };
    const auto stateOf = [](DatabaseHelper& db) {
        std::map<QString, QString> out;
        out[QStringLiteral("s:alarmTheme")] = DatabaseModExt::getAlarmTheme(db);
        out[QStringLiteral("s:work")] = QString::number(db.getFocusWorkMinutes());
        out[QStringLiteral("s:rest")] = QString::number(db.getFocusRestMinutes());
        out[QStringLiteral("s:lead")] = QString::number(db.getReminderLeadMinutes());
        out[QStringLiteral("x:notify")] = db.getFocusRestNotify() ? QStringLiteral("on") : QStringLiteral("off");
        out[QStringLiteral("x:brightness")] = QString::number(static_cast<int>(db.getBrightnessMode()));
        for (const QString& tag : DatabaseModExt::getTagLibrary(db)) {
            out[QStringLiteral("t:") + tag] = QStringLiteral("present");
        }
        const QMap<QString, std::uint32_t> colors = DatabaseModExt::getTagColors(db);
        for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
            out[QStringLiteral("c:") + it.key()] = QString::number(it.value());
        }
        for (const CourseIdMap& row : db.getCourseIdMappingList()) {
            out[QStringLiteral("m:") + row.id1] = row.id2 + QLatin1Char('/') + row.comment;
        }
        for (const FocusSession& s : db.getFocusSessions()) {
            out[QStringLiteral("f:") + s.uid] = QString::number(s.endedAt ? s.endedAt->millisecondsSinceEpoch() : 0);
        }
        return out;
    };
    const QString gone = QStringLiteral("<gone>");
    const auto valueIn = [&gone](const std::map<QString, QString>& state, const QString& key) {
        const auto it = state.find(key);
        return it == state.end() ? gone : it->second;
    };

    for (const unsigned seed : seedsFrom("MIRAVET_ORDER_SEEDS", std::vector<unsigned>{1, 2, 3, 4})) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        // Europe's clocks go back at 01:00 UTC on 25 October 2026, New York's a week later.
        m_true = DateTime::utc(2026, 10, 24, 22, 0);
        static const char* const zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"};
        std::vector<std::unique_ptr<OrderDevice>> devices;
        for (int d = 0; d < 3; ++d) {
            devices.push_back(std::make_unique<OrderDevice>(QString::number(d), zones[(seed + unsigned(d)) % 4]));
        }
        std::map<QString, Versions> items;
        QStringList trace;
        const auto edit = [&](int d, int step) {
            OrderDevice& dev = *devices[std::size_t(d)];
            const QString tag = QStringLiteral("%1x%2").arg(step).arg(d);
            as(dev, [&](DatabaseHelper& db, TaskList&) {
                const std::map<QString, QString> before = stateOf(db);
                std::vector<QString> tags;
                std::vector<QString> colored;
                std::vector<QString> rows;
                std::vector<QString> sessions;
                for (const auto& [key, value] : before) {
                    const QString name = key.mid(2);
                    if (key.startsWith(QStringLiteral("t:"))) {
                        tags.push_back(name);
                    } else if (key.startsWith(QStringLiteral("c:"))) {
                        colored.push_back(name);
                    } else if (key.startsWith(QStringLiteral("m:"))) {
                        rows.push_back(name);
                    } else if (key.startsWith(QStringLiteral("f:"))) {
                        sessions.push_back(name);
                    }
                }
                const auto any = [&pick](const std::vector<QString>& v) { return v[std::size_t(pick(int(v.size())))]; };
                const int number = 100 * step + d + 1;
                QString key;
                const int roll = pick(100);
                if (roll < 30) {
                    switch (pick(4)) {
                    case 0:
                        key = QStringLiteral("s:alarmTheme");
                        runTask(DatabaseModExt::setAlarmTheme(db, QStringLiteral("theme-") + tag));
                        break;
                    case 1:
                        key = QStringLiteral("s:work");
                        db.setFocusWorkMinutes(number);
                        break;
                    case 2:
                        key = QStringLiteral("s:rest");
                        db.setFocusRestMinutes(number);
                        break;
                    default:
                        key = QStringLiteral("s:lead");
                        db.setReminderLeadMinutes(number);
                        break;
                    }
                } else if (roll < 36) {
                    if (pick(2) == 0) {
                        key = QStringLiteral("x:notify");
                        db.setFocusRestNotify(!db.getFocusRestNotify());
                    } else {
                        key = QStringLiteral("x:brightness");
                        const int next = (static_cast<int>(db.getBrightnessMode()) + 1 + pick(2)) % 3;
                        runTask(db.setBrightnessMode(*brightnessModeFromIndex(next)));
                    }
                } else if (roll < 48 || tags.empty()) {
                    key = QStringLiteral("t:g") + tag;
                    QStringList library = DatabaseModExt::getTagLibrary(db);
                    library.append(QStringLiteral("g") + tag);
                    runTask(DatabaseModExt::setTagLibrary(db, library));
                } else if (roll < 54) {
                    const QString name = any(tags);
                    key = QStringLiteral("t:") + name;
                    QStringList library = DatabaseModExt::getTagLibrary(db);
                    library.removeAll(name);
                    runTask(DatabaseModExt::setTagLibrary(db, library));
                } else if (roll < 62 || colored.empty()) {
                    const QString name = any(tags);
                    key = QStringLiteral("c:") + name;
                    runTask(DatabaseModExt::setTagColor(db, name, 0xFF000000u + std::uint32_t(number)));
                } else if (roll < 66) {
                    const QString name = any(colored);
                    key = QStringLiteral("c:") + name;
                    QMap<QString, std::uint32_t> colors = DatabaseModExt::getTagColors(db);
                    colors.remove(name);
                    runTask(DatabaseModExt::setTagColors(db, colors));
                } else if (roll < 84) {
                    QList<CourseIdMap> list = db.getCourseIdMappingList();
                    const int what = rows.empty() ? 0 : pick(4);
                    const QString id1 = what == 0 ? QStringLiteral("C") + tag : any(rows);
                    key = QStringLiteral("m:") + id1;
                    list.removeIf([&id1](const CourseIdMap& r) { return r.id1 == id1; });
                    if (what == 0 || what == 1) {
                        list.append(CourseIdMap{id1, QStringLiteral("H") + tag, QStringLiteral("课")});
                    } else if (what == 2) {
                        const QString id2 = valueIn(before, key).section(QLatin1Char('/'), 0, 0);
                        list.append(CourseIdMap{id1, id2, QStringLiteral("注 ") + tag});
                    }
                    runTask(db.setCourseIdMappingList(list));
                } else if (roll < 94 || sessions.empty()) {
                    const QString uid = QStringLiteral("f") + tag;
                    key = QStringLiteral("f:") + uid;
                    const DateTime now = Clock::now();
                    FocusSession s(uid, std::nullopt, QStringLiteral("专注"), now.addSeconds(-1500), 25, 5, std::nullopt);
                    s.endedAt = now;
                    s.focusedTime = std::chrono::seconds(1500);
                    s.completed = true;
                    runTask(db.saveFocusSession(s));
                } else {
                    const QString uid = any(sessions);
                    key = QStringLiteral("f:") + uid;
                    runTask(db.deleteFocusSession(uid));
                }
                // As the screens do: the change is stamped as it is made.
                ChangeLedger::noteLocalChanges(db);
                const QString was = valueIn(before, key);
                const QString now = valueIn(stateOf(db), key);
                trace << QStringLiteral("%1 on %2: %3 %4 -> %5").arg(step).arg(d).arg(key, was, now);
                if (was != now) {
                    // An item that was not there is no version (its tag, row or run is new).
                    Versions& v = items[key];
                    v.made.insert(now);
                    if (was != gone) {
                        v.made.insert(was);
                        v.madeOn[was].insert(now);
                    }
                }
            });
        };
        const auto transfer = [&](int from, int to, bool import, int drop) {
            QByteArray text = as(*devices[std::size_t(from)], [](DatabaseHelper& db, TaskList& list) {
                return DataBackup::bundleNow(db, QList<Task>(list.items().cbegin(), list.items().cend())).encode();
            });
            if (drop > 0) {
                Json doc = Json::parse(text.toStdString());
                static const char* const lists[] = {"tags", "tagColors", "focusSessions", "settings"};
                doc.erase(lists[drop - 1]);
                text = QByteArray::fromStdString(doc.dump());
            }
            as(*devices[std::size_t(to)], [&](DatabaseHelper& db, TaskList& list) {
                const auto bundle = DataBundle::decode(text);
                ASSERT_TRUE(bundle);
                if (import) {
                    runTask(DataBackup::importBundle(db, list, *bundle));
                } else {
                    runTask(mergeIncomingBundle(*bundle));
                }
            });
            trace << QStringLiteral("%1 -> %2%3%4").arg(from).arg(to).arg(import ? QStringLiteral(" (import)") : QString(),
                                                                     drop > 0 ? QStringLiteral(" less a list") : QString());
        };

        static const int offsets[] = {0, 0, 10, -10, 180, -180, -2 * 1440, 1440, -30 * 1440};
        for (int step = 0; step < 120; ++step) {
            const int roll = pick(100);
            if (roll < 55) {
                edit(pick(3), step);
            } else if (roll < 65) {
                const int d = pick(3);
                devices[std::size_t(d)]->offset = std::chrono::minutes(offsets[pick(9)]);
                trace << QStringLiteral("%1: %2's clock %3 min off").arg(step).arg(d).arg(devices[std::size_t(d)]->offset.count());
            } else {
                const int from = pick(3);
                const int to = (from + 1 + pick(2)) % 3;
                transfer(from, to, pick(4) == 0, pick(8) == 0 ? 1 + pick(4) : 0);
            }
            if (HasFailure()) {
                ADD_FAILURE() << trace.join(QLatin1Char('\n')).toStdString();
                return;
            }
        }
        for (int round = 0; round < 2; ++round) {
            for (int from = 0; from < 3; ++from) {
                for (int to = 0; to < 3; ++to) {
                    if (from != to) {
                        transfer(from, to, false, 0);
                    }
                }
            }
        }
        std::vector<std::map<QString, QString>> states;
        for (auto& dev : devices) {
            states.push_back(as(*dev, [&stateOf](DatabaseHelper& db, TaskList&) { return stateOf(db); }));
        }
        QStringList problems;
        for (int d = 1; d < 3; ++d) {
            std::set<QString> keys;
            for (const auto& state : {states[0], states[std::size_t(d)]}) {
                for (const auto& [key, value] : state) {
                    keys.insert(key);
                }
            }
            for (const QString& key : keys) {
                if (valueIn(states[0], key) != valueIn(states[std::size_t(d)], key)) {
                    problems << QStringLiteral("devices 0 and %1 differ on %2: %3 and %4")
                                    .arg(d)
                                    .arg(key, valueIn(states[0], key), valueIn(states[std::size_t(d)], key));
                }
            }
        }
        for (const auto& [key, v] : items) {
            if (key.startsWith(QStringLiteral("x:"))) {
                continue;
            }
            QStringList latest;
            for (const QString& version : v.made) {
                if (!v.madeOn.contains(version) || v.madeOn.at(version).empty()) {
                    latest << version;
                }
            }
            if (!latest.contains(valueIn(states[0], key))) {
                problems << QStringLiteral("%1 holds %2, not one of %3").arg(key, valueIn(states[0], key), latest.join(QStringLiteral(" or ")));
            }
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString() << "\n"
                                        << trace.join(QLatin1Char('\n')).toStdString();
    }
}

}  // namespace

namespace {

// What the course page does to a course's mount: the stored mount changed and saved, a removal
// remembering its keys first.
void changeMount(const QString& courseId, const std::function<void(CourseMount&)>& change)
{
    CourseMountBoxes* boxes = CourseMountBoxes::registered();
    ASSERT_NE(boxes, nullptr);
    CourseMountStore store(boxes->courseMountBox(), [] {});
    CourseMount mount = store.courseMount(courseId);
    change(mount);
    runTask(store.saveCourseMount(mount));
}

void mountAttach(const QString& courseId, const QString& name, const QString& path)
{
    changeMount(courseId, [&](CourseMount& m) { m.attachments.append(TaskAttachment::make(name, path, 10)); });
}

void mountRename(const QString& courseId, const QString& from, const QString& to)
{
    changeMount(courseId, [&](CourseMount& m) {
        for (TaskAttachmentRef& a : m.attachments) {
            if (a->name == from) {
                a = TaskAttachment::make(to, a->path, a->size);
            }
        }
    });
}

void mountDetach(const QString& courseId, const QString& name)
{
    changeMount(courseId, [&](CourseMount& m) {
        for (qsizetype i = 0; i < m.attachments.size(); ++i) {
            const TaskAttachment& a = *m.attachments[i];
            if (a.name == name) {
                runTask(CourseMountTombstone::remember(CourseMountTombstone::attachmentKey(courseId, a.path)));
                runTask(CourseMountTombstone::remember(CourseMountTombstone::attachmentIdentityKey(courseId, a.name, a.size)));
                m.attachments.removeAt(i);
                return;
            }
        }
    });
}

void mountComment(const QString& courseId, const QString& content)
{
    changeMount(courseId, [&](CourseMount& m) { m.comments.append(TaskComment(content, Clock::now())); });
}

void mountUncomment(const QString& courseId, const QString& content)
{
    changeMount(courseId, [&](CourseMount& m) {
        for (qsizetype i = 0; i < m.comments.size(); ++i) {
            if (m.comments[i].content == content) {
                runTask(CourseMountTombstone::remember(
                    CourseMountTombstone::commentKey(courseId, content, m.comments[i].time.millisecondsSinceEpoch())));
                m.comments.removeAt(i);
                return;
            }
        }
    });
}

// The course's attachment names and comments as the page lists them: "a:name" and "c:content".
QStringList mountItems(const QString& courseId)
{
    CourseMountBoxes* boxes = CourseMountBoxes::registered();
    const CourseMount m = CourseMountStore(boxes->courseMountBox(), [] {}).courseMount(courseId);
    QStringList out;
    for (const TaskAttachmentRef& a : m.attachments) {
        out << QStringLiteral("a:") + a->name;
    }
    for (const TaskComment& c : m.comments) {
        out << QStringLiteral("c:") + c.content;
    }
    return out;
}

}  // namespace

// The course page's attachments and comments on two computers: a rename, a removal and an
// attachment again each end on both as the student left them, also against a backup made
// before, whatever the computer's clock says (B's runs two hours ahead).
TEST_F(ChangeOrderTest, CourseMountItemsEndAsTheStudentLeftThem)
{
    OrderDevice behind{QStringLiteral("A"), "Asia/Shanghai"};
    OrderDevice ahead{QStringLiteral("B"), "Europe/Berlin", std::chrono::minutes(120)};
    const auto exchange = [&] {
        send(behind, ahead);
        send(ahead, behind);
    };
    const auto on = [&](OrderDevice& d, const std::function<void()>& step) {
        as(d, [&step](DatabaseHelper&, TaskList&) { step(); });
    };
    struct Case {
        const char* name;
        std::function<void(const QString& course)> steps;
        QStringList expected;
    };
    const Case cases[] = {
        {"A renames 课件.pdf to 第一讲.pdf",
         [&](const QString& c) {
             on(behind, [&] { mountAttach(c, QStringLiteral("课件.pdf"), QStringLiteral("/a/课件.pdf")); });
             exchange();
             on(behind, [&] { mountRename(c, QStringLiteral("课件.pdf"), QStringLiteral("第一讲.pdf")); });
             exchange();
         },
         {QStringLiteral("a:第一讲.pdf")}},
        {"B, whose clock runs ahead, renames and A renames back",
         [&](const QString& c) {
             on(behind, [&] { mountAttach(c, QStringLiteral("课件.pdf"), QStringLiteral("/a/课件.pdf")); });
             exchange();
             on(ahead, [&] { mountRename(c, QStringLiteral("课件.pdf"), QStringLiteral("第一讲.pdf")); });
             exchange();
             on(behind, [&] { mountRename(c, QStringLiteral("第一讲.pdf"), QStringLiteral("课件.pdf")); });
             exchange();
         },
         {QStringLiteral("a:课件.pdf")}},
        {"A removes 课件.pdf, attaches it again, B comments",
         [&](const QString& c) {
             on(behind, [&] { mountAttach(c, QStringLiteral("课件.pdf"), QStringLiteral("/a/课件.pdf")); });
             exchange();
             on(behind, [&] { mountDetach(c, QStringLiteral("课件.pdf")); });
             exchange();
             on(behind, [&] { mountAttach(c, QStringLiteral("课件.pdf"), QStringLiteral("/a/课件 (1).pdf")); });
             on(ahead, [&] { mountComment(c, QStringLiteral("第三章要考")); });
             exchange();
         },
         {QStringLiteral("a:课件.pdf"), QStringLiteral("c:第三章要考")}},
        {"B, ahead, removes what A attached; A attaches it again",
         [&](const QString& c) {
             on(behind, [&] { mountAttach(c, QStringLiteral("课件.pdf"), QStringLiteral("/a/课件.pdf")); });
             exchange();
             on(ahead, [&] { mountDetach(c, QStringLiteral("课件.pdf")); });
             exchange();
             on(behind, [&] { mountAttach(c, QStringLiteral("课件.pdf"), QStringLiteral("/a/课件 (1).pdf")); });
             exchange();
         },
         {QStringLiteral("a:课件.pdf")}},
        {"a comment removed, then a backup from before it imported",
         [&](const QString& c) {
             on(behind, [&] { mountComment(c, QStringLiteral("带计算器")); });
             exchange();
             const QByteArray backup = as(ahead, [](DatabaseHelper& db, TaskList& list) {
                 return DataBackup::bundleNow(db, QList<Task>(list.items().cbegin(), list.items().cend())).encode();
             });
             on(ahead, [&] { mountUncomment(c, QStringLiteral("带计算器")); });
             exchange();
             as(behind, [&backup](DatabaseHelper& db, TaskList& list) {
                 runTask(DataBackup::importBundle(db, list, *DataBundle::decode(backup)));
             });
             exchange();
         },
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString course = QStringLiteral("CS10%1").arg(++n);
        c.steps(course);
        for (OrderDevice* d : {&behind, &ahead}) {
            SCOPED_TRACE(d->name.toStdString());
            as(*d, [&](DatabaseHelper&, TaskList&) { EXPECT_EQ(mountItems(course), c.expected); });
        }
    }
}

// A deleted past copy ("（过去日程）") stays deleted on both computers, though each rolled the
// activity and holds its own copy of that occurrence under another uid: the deletion travels as
// word for the occurrence. A backup from before it brings it back neither.
TEST_F(ChangeOrderTest, ADeletedPastCopyStaysDeleted)
{
    const auto copyOf = [](const QString& uid, int day) {
        Task t = taskNamed(uid);
        t.type = TaskType::fixedlegacy;
        t.fromUid = QStringLiteral("act");
        t.summary = QStringLiteral("晨跑（过去日程）");
        t.startTime = DateTime::local(2026, 5, day, 7);
        t.endTime = DateTime::local(2026, 5, day, 8);
        t.createdAt = DateTime::local(2026, 5, 1, 9);
        t.updatedAt = t.createdAt;
        return t;
    };
    const auto holdCopies = [&](OrderDevice& d, const std::vector<Task>& copies) {
        as(d, [&](DatabaseHelper& db, TaskList& list) {
            list.assign(copies);
            runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend())));
        });
    };
    holdCopies(a, {copyOf(QStringLiteral("a-4"), 4), copyOf(QStringLiteral("a-5"), 5)});
    holdCopies(b, {copyOf(QStringLiteral("b-4"), 4)});
    const QByteArray backup = as(a, [](DatabaseHelper& db, TaskList& list) {
        return DataBackup::bundleNow(db, QList<Task>(list.items().cbegin(), list.items().cend())).encode();
    });
    // 删除 in the calendar: the copy is marked deleted and the upkeep's pass purges it.
    as(a, [](DatabaseHelper& db, TaskList& list) {
        live(list, QStringLiteral("a-4"))->status = TaskStatus::deleted;
        TaskTombstoneStore::removeDeleted(list);
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        runTask(db.setTaskList(QList<Task>(list.items().cbegin(), list.items().cend())));
    });
    const auto days = [this](OrderDevice& d) {
        return as(d, [](DatabaseHelper&, TaskList& list) {
            QList<int> out;
            for (const Task& t : list.items()) {
                out << t.startTime.day();
            }
            std::sort(out.begin(), out.end());
            return out;
        });
    };
    send(a, b);
    EXPECT_EQ(days(b), QList<int>{5});
    const QByteArray fromB = as(b, [](DatabaseHelper& db, TaskList& list) {
        return DataBackup::bundleNow(db, QList<Task>(list.items().cbegin(), list.items().cend())).encode();
    });
    as(a, [&fromB](DatabaseHelper&, TaskList&) {
        const IncomingMerge merged = runTask(mergeIncomingBundle(*DataBundle::decode(fromB)));
        EXPECT_EQ(merged.summary, QStringLiteral("新增 0 条，更新 0 条，删除 0 条，保留 1 条"));
    });
    EXPECT_EQ(days(a), QList<int>{5});
    as(a, [&backup](DatabaseHelper& db, TaskList& list) { runTask(DataBackup::importBundle(db, list, *DataBundle::decode(backup))); });
    both();
    EXPECT_EQ(days(a), QList<int>{5});
    EXPECT_EQ(days(b), QList<int>{5});
}

// Both computers mirror homework 7001; A deletes its task. After a sync B drops it, and B's next
// academic refresh (the platform still lists it) makes it neither there nor, through B's next
// bundle, on A again.
TEST_F(ChangeOrderTest, ADeletedHomeworkTaskStaysDeletedOnBothComputers)
{
    Todo item;
    item.id = QStringLiteral("7001");
    item.title = QStringLiteral("线性代数第三次作业");
    item.courseName = QStringLiteral("线性代数");
    item.endTime = kStart.toLocal().addDays(5);
    const auto refresh = [&](OrderDevice& d) {
        as(d, [&item](DatabaseHelper& db, TaskList& list) { runTask(syncHomeworkTasks(db, list, {item})); });
    };
    refresh(a);
    refresh(b);
    both();
    ASSERT_EQ(summaryOn(b, QStringLiteral("hw-7001")), item.title);
    as(a, [](DatabaseHelper&, TaskList& list) {
        TaskTombstoneStore::remove(list, {live(list, QStringLiteral("hw-7001"))});
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
    });
    send(a, b);
    EXPECT_EQ(summaryOn(b, QStringLiteral("hw-7001")), QStringLiteral("<gone>"));
    refresh(b);
    EXPECT_EQ(summaryOn(b, QStringLiteral("hw-7001")), QStringLiteral("<gone>"));
    send(b, a);
    refresh(a);
    both();
    EXPECT_EQ(summaryOn(a, QStringLiteral("hw-7001")), QStringLiteral("<gone>"));
    EXPECT_EQ(summaryOn(b, QStringLiteral("hw-7001")), QStringLiteral("<gone>"));
}
