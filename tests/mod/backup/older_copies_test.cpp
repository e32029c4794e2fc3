// Copies of the program from before change stamps meet this one: their bundles carry no offsets,
// no stamps and their settings whole, and they read ours with their own reader. Both ways keep
// working: an older copy's bundle merges by its rules (a setting by what was last exchanged, or
// for an import by the bundle's time; tags and colours as those copies always added them), and
// every member an older copy reads is in ours with the form it reads.
#include "common/qt_print.h"
#include "common/test_support.h"

#include "backup_test_env.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/backup/settings_exchange.h"
#include "mod/database_mod_ext.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray olderCopysBundle()
{
    QFile f(fixturePath(QStringLiteral("bundle/older_copy_bundle.json")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OlderCopiesTest : public BackupStoreTest {
protected:
    void SetUp() override
    {
        BackupStoreTest::SetUp();
        // As the program's start does: what changes from here on is stamped.
        ChangeLedger::noteLocalChanges(db());
    }
    void setWork(int minutes)
    {
        db().setFocusWorkMinutes(minutes);
        ChangeLedger::noteLocalChanges(db());
    }
};

// An installation of its own for one case, registered as the program's, its record of changes
// started as the program's start starts it.
struct OlderCopyCase {
    OlderCopyCase()
    {
        run.start();
        Locator::reset();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        ChangeLedger::noteLocalChanges(db());
    }
    ~OlderCopyCase() { Locator::reset(); }
    DatabaseHelper& db() { return *run.db; }
    void setWork(int minutes)
    {
        db().setFocusWorkMinutes(minutes);
        ChangeLedger::noteLocalChanges(db());
    }

    DbRun run;
    TaskList list;
};

// The older copy's bundle (exported 2026-03-09 20:15 local, a work length of 45, the tags 学习
// and 生活, 学习's colour, a mapping row MATH101) merged into installations in different states.
TEST_F(OlderCopiesTest, AnOlderCopysBundleStillMerges)
{
    struct Case {
        const char* name;
        bool import;
        std::function<void(OlderCopyCase&, ManualClock&)> before;
        std::function<void(OlderCopyCase&)> expect;
    };
    const Case cases[] = {
        {"imported into a new installation: everything is taken, its times as local times", true,
         [](OlderCopyCase&, ManualClock&) {},
         [](OlderCopyCase& t) {
             ASSERT_EQ(t.list.items().size(), 1u);
             EXPECT_EQ(*t.list.items()[0].updatedAt, DateTime::local(2026, 3, 2, 10, 30, 0, 0, 7));
             ASSERT_EQ(t.db().getFocusSessions().size(), 1);
             EXPECT_EQ(t.db().getFocusSessions()[0].startedAt, DateTime::local(2026, 3, 8, 14));
             EXPECT_EQ(t.db().getFocusWorkMinutes(), 45);
             EXPECT_EQ(DatabaseModExt::getTagLibrary(t.db()), (QStringList{QStringLiteral("学习"), QStringLiteral("生活")}));
             EXPECT_EQ(DatabaseModExt::getTagColor(t.db(), QStringLiteral("学习")), 4283215696u);
             ASSERT_EQ(t.db().getCourseIdMappingList().size(), 1);
             EXPECT_EQ(t.db().getCourseIdMappingList()[0].id2, QStringLiteral("MATH101H"));
         }},
        {"imported after a change made before it was exported: the setting is taken", true,
         [](OlderCopyCase& t, ManualClock& clock) {
             clock.set(DateTime::local(2026, 3, 1, 12));
             t.setWork(50);
         },
         [](OlderCopyCase& t) { EXPECT_EQ(t.db().getFocusWorkMinutes(), 45); }},
        {"imported after a change made since it was exported: the change stays", true,
         [](OlderCopyCase& t, ManualClock&) { t.setWork(50); },
         [](OlderCopyCase& t) { EXPECT_EQ(t.db().getFocusWorkMinutes(), 50); }},
        {"pulled by a device that never exchanged settings: taken", false, [](OlderCopyCase&, ManualClock&) {},
         [](OlderCopyCase& t) { EXPECT_EQ(t.db().getFocusWorkMinutes(), 45); }},
        {"pulled by a device whose setting holds what it last exchanged: taken", false,
         [](OlderCopyCase& t, ManualClock&) {
             t.setWork(50);
             SettingsExchange::remember(t.db(), {{QStringLiteral("focusWorkMinutes"), Json(50)}});
         },
         [](OlderCopyCase& t) { EXPECT_EQ(t.db().getFocusWorkMinutes(), 45); }},
        {"pulled by a device that changed the setting since it last exchanged: held, the others taken", false,
         [](OlderCopyCase& t, ManualClock&) {
             SettingsExchange::remember(t.db(), {{QStringLiteral("focusWorkMinutes"), Json(60)}, {QStringLiteral("alarmTheme"), Json("sea")}});
             t.setWork(50);
             runTask(DatabaseModExt::setAlarmTheme(t.db(), QStringLiteral("sea")));
         },
         [](OlderCopyCase& t) {
             EXPECT_EQ(t.db().getFocusWorkMinutes(), 50);
             EXPECT_EQ(DatabaseModExt::getAlarmTheme(t.db()), QStringLiteral("lanxi"));
         }},
        {"a tag removed here stays removed, a colour set here stays, an empty mapping says nothing", false,
         [](OlderCopyCase& t, ManualClock&) {
             runTask(DatabaseModExt::setTagLibrary(t.db(), {QStringLiteral("学习")}));
             ChangeLedger::noteLocalChanges(t.db());
             runTask(DatabaseModExt::setTagLibrary(t.db(), {}));
             runTask(DatabaseModExt::setTagColor(t.db(), QStringLiteral("学习"), 0xFF123456u));
             runTask(t.db().setCourseIdMappingList({CourseIdMap{QStringLiteral("CS1"), QStringLiteral("CS1H"), {}}}));
             ChangeLedger::noteLocalChanges(t.db());
         },
         [](OlderCopyCase& t) {
             EXPECT_EQ(DatabaseModExt::getTagLibrary(t.db()), QStringList{QStringLiteral("生活")});
             EXPECT_EQ(DatabaseModExt::getTagColor(t.db(), QStringLiteral("学习")), 0xFF123456u);
             EXPECT_EQ(t.db().getCourseIdMappingList().size(), 2) << "its row joins, none is removed";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.set(DateTime::local(2026, 3, 10, 9));
        OlderCopyCase here;
        c.before(here, clock);
        clock.set(DateTime::local(2026, 3, 10, 10));
        std::optional<DataBundle> bundle = DataBundle::decode(olderCopysBundle());
        ASSERT_TRUE(bundle);
        EXPECT_FALSE(bundle->changedAt);
        if (c.import) {
            runTask(DataBackup::importBundle(here.db(), here.list, std::move(*bundle)));
        } else {
            runTask(mergeIncomingBundle(std::move(*bundle)));
        }
        c.expect(here);
    }
}

// What an older copy's reader takes from a bundle of this one: every member it reads, in the form
// it reads it (its times through the same ISO-8601 reading, which takes an offset), the settings
// whole with each of its types, and nothing it would refuse; the stamps stand in members it
// never reads.
TEST_F(OlderCopiesTest, OurBundlesAreReadByOlderCopies)
{
    Task t = taskAt(QStringLiteral("t1"), DateTime::local(2026, 5, 9, 23, 59), kNow.addDays(-3), kNow.addSeconds(-5));
    setList({t});
    runTask(DatabaseModExt::addTombstones(db(), {QStringLiteral("gone")}));
    FocusSession run(QStringLiteral("f1"), QStringLiteral("t1"), QStringLiteral("复习"), kNow.addSeconds(-1500), 25, 5, std::nullopt);
    run.endedAt = kNow;
    run.focusedTime = std::chrono::minutes(25);
    runTask(db().saveFocusSession(run));
    setWork(40);
    runTask(DatabaseModExt::setTagLibrary(db(), {QStringLiteral("学习")}));
    ChangeLedger::noteLocalChanges(db());
    const Json ours = Json::parse(runTask(DataBackup::currentBundle(db(), listNow())).encode().toStdString());

    const auto instant = [](const Json& text) { return parseIso8601(toQString(text.get<std::string>())); };
    const auto sameInstant = [&](const Json& text, const DateTime& meant) {
        const std::optional<DateTime> read = instant(text);
        return read && read->isAtSameMomentAs(meant);
    };
    EXPECT_EQ(ours["format"], "velkaro-mod");
    EXPECT_EQ(ours["version"], 2);
    EXPECT_TRUE(sameInstant(ours["exportedAt"], kNow));
    EXPECT_TRUE(sameInstant(ours["tasks"][0]["updatedAt"], *t.updatedAt));
    EXPECT_TRUE(sameInstant(ours["tasks"][0]["createdAt"], *t.createdAt));
    EXPECT_EQ(ours["tasks"][0]["endTime"], "2026-05-09T23:59:00.000") << "a task's own times stay wall-clock times";
    EXPECT_TRUE(sameInstant(ours["tombstones"][0]["deletedAt"], kNow));
    EXPECT_TRUE(sameInstant(ours["focusSessions"][0]["startedAt"], run.startedAt));
    EXPECT_TRUE(sameInstant(ours["focusSessions"][0]["endedAt"], *run.endedAt));
    EXPECT_EQ(ours["tags"], Json::array({"学习"}));
    // The settings whole, each of the type an older copy takes (else it would take its default).
    const Json& settings = ours["settings"];
    EXPECT_TRUE(settings["reminderMode"].is_number_integer());
    EXPECT_TRUE(settings["alarmTheme"].is_string());
    EXPECT_EQ(settings["focusWorkMinutes"], 40);
    EXPECT_TRUE(settings["focusRestMinutes"].is_number_integer());
    EXPECT_TRUE(settings["focusRestNotify"].is_boolean());
    EXPECT_TRUE(settings["reminderLeadMinutes"].is_number_integer());
    EXPECT_TRUE(settings["brightnessMode"].is_number_integer());
    EXPECT_TRUE(settings["courseIdMapping"].is_array());
    // The stamps: a member of its own, after everything an older copy reads.
    ASSERT_TRUE(ours["changedAt"].is_object());
    EXPECT_TRUE(ours["changedAt"]["settings"].contains("focusWorkMinutes"));
    std::vector<std::string> members;
    for (const auto& [key, value] : ours.items()) {
        members.push_back(key);
    }
    EXPECT_EQ(members.front(), "format");
    ASSERT_GE(members.size(), 2u);
    EXPECT_EQ(members[members.size() - 2], "changedAt");
    // The course-mount stamps too, last.
    EXPECT_EQ(members.back(), "courseMountChangedAt");
    EXPECT_TRUE(ours["courseMountChangedAt"].is_object());
}

}  // namespace
