/*
 * Checks how two versions of a task are compared for a conflict record, and how such records are
 * read, written and stored. diffTasks compares the texts a person would see and gives label, local
 * text and remote text for each difference. The LanSyncConflict test covers turning JSON into a
 * record and back, including damaged input, and the store tests cover what load returns for
 * whatever may lie under the option's key.
 */
#include "common/qt_print.h"

#include "backup_test_env.h"
#include "mod/backup/lan_sync_conflict.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "model/task_json.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const DateTime kEnd = DateTime::local(2026, 3, 5, 8, 0, 0);

// The common starting task: one step, one attachment, and no tags or comments, so a case can both
// empty a list and fill one.
Task base()
{
    Task t(kEnd, DateTime::local(2099, 12, 31), kEnd.addSeconds(-3600));
    t.uid = QStringLiteral("u1");
    t.summary = QStringLiteral("报告");
    t.subtasks = {SubTask(QStringLiteral("查资料"), {}, {}, std::nullopt, std::nullopt)};
    t.attachments = {TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/x/a.pdf"), 1)};
    return t;
}

// The change is applied to a copy of base() that plays the remote side; fields lists the expected
// differences in order, as label, local text, remote text.
struct DiffCase {
    const char* name;
    std::function<void(Task&)> change;
    QList<ConflictField> fields;
};

TEST(DiffTasksTest, FieldsThatDifferInTheirTexts)
{
    // Stands in for an empty list or a missing time, so that a conflict shows something readable
    // on both sides.
    const QString none = QStringLiteral("（无）");
    // The first cases change data without changing its text and so expect nothing: 08:00:00 and
    // 08:00:30 both read 08:00, a step shows its title but not its state, and an attachment its
    // name but not its path.
    const DiffCase cases[] = {
        {"same", [](Task&) {}, {}},
        {"seconds only", [](Task& t) { t.endTime = t.endTime.addSeconds(30); }, {}},
        {"step state only", [](Task& t) { t.subtasks[0].done = true; }, {}},
        {"attachment path only",
         [](Task& t) { t.attachments = {TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/y/a.pdf"), 1)}; },
         {}},
        {"title padded", [](Task& t) { t.summary = QStringLiteral(" 报告 "); }, {}},
        {"title", [](Task& t) { t.summary = QStringLiteral("总结"); },
         {{QStringLiteral("标题"), QStringLiteral("报告"), QStringLiteral("总结")}}},
        {"type and time",
         [](Task& t) {
             t.type = TaskType::fixed;
             // 30 minutes past the hour, so the minutes are seen in the text as well as the hour.
             t.endTime = DateTime::local(2026, 3, 5, 9, 30);
         },
         {{QStringLiteral("类型"), QStringLiteral("截止"), QStringLiteral("活动")},
          {QStringLiteral("截止时间"), QStringLiteral("2026-03-05 08:00"), QStringLiteral("2026-03-05 09:30")}}},
        {"a past copy has no type text", [](Task& t) { t.type = TaskType::fixedlegacy; },
         {{QStringLiteral("类型"), QStringLiteral("截止"), QString()}}},
        {"tags, star, priority",
         [](Task& t) {
             t.tags = {QStringLiteral("学习"), QStringLiteral("社团")};
             t.starred = true;
             t.priority = TaskPriority::urgent;
         },
         {{QStringLiteral("标签"), none, QStringLiteral("学习、社团")},
          {QStringLiteral("星标"), QStringLiteral("否"), QStringLiteral("是")},
          {QStringLiteral("优先级"), QStringLiteral("normal"), QStringLiteral("urgent")}}},
        {"steps, attachments, comments",
         [](Task& t) {
             t.subtasks.clear();
             // Only the name differs while path and size stay the same, the reverse of the
             // path-only case above.
             t.attachments = {TaskAttachment::make(QStringLiteral("b.pdf"), QStringLiteral("/x/a.pdf"), 1)};
             t.comments = {TaskComment(QStringLiteral("好"), kEnd)};
         },
         {{QStringLiteral("子待办"), QStringLiteral("查资料"), none},
          {QStringLiteral("附件"), QStringLiteral("a.pdf"), QStringLiteral("b.pdf")},
          {QStringLiteral("评论"), none, QStringLiteral("好")}}},
        {"a reminder time on one side",
         [](Task& t) { t.reminderTime = DateTime::local(2026, 3, 4, 20, 5, 59); },
         {{QStringLiteral("提醒时间"), none, QStringLiteral("2026-03-04 20:05")}}},
        {"reminder switch", [](Task& t) { t.reminderEnabled = true; },
         {{QStringLiteral("提醒"), QStringLiteral("关"), QStringLiteral("开")}}},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every case, so that changes do not add up from one case to the next.
        Task remote = base();
        c.change(remote);
        // The local task comes first; swapping the arguments would swap the two texts in each
        // field.
        EXPECT_EQ(diffTasks(base(), remote), c.fields);
    }
}

// A damaged part costs only itself as long as the record has a uid; without one, the record is
// refused.
TEST(LanSyncConflictTest, ReadingARecord)
{
    // Each field is malformed in its own way. 标题 is a proper pair; 地点 has one value and is
    // dropped; 标签 has three and keeps the first two; 星标 is no array and is dropped; 提醒 becomes the
    // texts "1" and empty.
    const Json full = Json::parse(R"({"uid":"u1","title":"报告","fields":{"标题":["a","b"],"地点":["x"],
        "标签":["c","d","e"],"星标":"no","提醒":[1,null]},"detectedAt":"2026-03-05T08:00:00.000",
        "local":{"uid":"u1"},"remote":[1]})");
    const auto r = LanSyncConflict::fromJson(full);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fields, (QList<ConflictField>{{QStringLiteral("标题"), QStringLiteral("a"), QStringLiteral("b")},
                                              {QStringLiteral("标签"), QStringLiteral("c"), QStringLiteral("d")},
                                              {QStringLiteral("提醒"), QStringLiteral("1"), QString()}}));
    EXPECT_EQ(r->detectedAt, DateTime::local(2026, 3, 5, 8));
    EXPECT_EQ(*r->local, Json::parse(R"({"uid":"u1"})"));
    // A remote side that is not an object becomes an empty object, so the record still has both
    // sides.
    EXPECT_EQ(*r->remote, Json::object());
    // Written back, the record holds only what was understood: the dropped fields are gone and the
    // number has become text.
    EXPECT_EQ(r->toJson().dump(),
              R"({"uid":"u1","title":"报告","fields":{"标题":["a","b"],"标签":["c","d"],"提醒":["1",""]},)"
              R"("detectedAt":"2026-03-05T08:00:00.000","local":{"uid":"u1"},"remote":{}})");

    // An unreadable time falls back to the current one, so the clock is fixed to make that value
    // predictable.
    ManualClock clock(DateTime::local(2026, 4, 1, 12));
    Clock::install(&clock);
    const auto badTime = LanSyncConflict::fromJson(Json::parse(R"({"uid":"u2","detectedAt":"昨天"})"));
    // Uninstalled before the first ASSERT, which could otherwise leave the test early with the
    // global clock pointing at a destroyed local.
    Clock::install(nullptr);
    ASSERT_TRUE(badTime);
    EXPECT_EQ(badTime->detectedAt, DateTime::local(2026, 4, 1, 12));
    EXPECT_TRUE(badTime->fields.isEmpty());
    EXPECT_EQ(badTime->title, QString());

    // An empty uid, a missing uid and a value that is no object are all refused, because a record
    // is tied to its task by uid.
    EXPECT_FALSE(LanSyncConflict::fromJson(Json::parse(R"({"uid":""})")));
    EXPECT_FALSE(LanSyncConflict::fromJson(Json::parse(R"({"title":"x"})")));
    EXPECT_FALSE(LanSyncConflict::fromJson(Json::parse(R"([1])")));
}

class LanSyncConflictStoreTest : public BackupStoreTest {
protected:
    // Writes a raw value past LanSyncConflictStore, under the key it reads, so that shapes save
    // would not produce can be tested.
    void store(quarn::Value value) { runTask(DatabaseHelper::putAndWait(db().optionsBox(), QStringLiteral("lanSyncConflicts"), value)); }
};

TEST_F(LanSyncConflictStoreTest, WhatTheStoredValueLoadsAs)
{
    EXPECT_TRUE(LanSyncConflictStore::load().isEmpty()) << "nothing stored";
    store(quarn::Value("not json ["));
    EXPECT_TRUE(LanSyncConflictStore::load().isEmpty());
    // Of four entries, the number and the one with an empty uid are skipped; a and b load in their
    // order.
    store(quarn::Value(R"([{"uid":"a"},3,{"uid":""},{"uid":"b"}])"));
    QList<LanSyncConflict> records = LanSyncConflictStore::load();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].uid, QStringLiteral("b"));
    // The same data as a native list of maps instead of JSON text; the stray string beside the
    // record is skipped.
    quarn::ValueMap record;
    record.set(quarn::Value("uid"), quarn::Value("c"));
    store(quarn::Value(quarn::ValueList{quarn::Value(record), quarn::Value("x")}));
    records = LanSyncConflictStore::load();
    ASSERT_EQ(records.size(), 1) << "a stored list is read too";
    EXPECT_EQ(records[0].uid, QStringLiteral("c"));

    // Saving turns the native list into JSON text, which the check for a stored string confirms.
    runTask(LanSyncConflictStore::save(records));
    const auto text = DatabaseHelper::read(db().optionsBox(), QStringLiteral("lanSyncConflicts"));
    ASSERT_TRUE(text && text->as<std::string>());
    EXPECT_EQ(LanSyncConflictStore::load().size(), 1);
    // load() without an argument finds the database through the Locator, so after a reset it has
    // to give an empty list and not fail.
    Locator::reset();
    EXPECT_TRUE(LanSyncConflictStore::load().isEmpty()) << "no gateway registered";
}

}  // namespace
