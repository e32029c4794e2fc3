#include "common/qt_print.h"

#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "model/task_json.h"
#include "model/task_type.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

DateTime mergeAt(int day, int hour = 12)
{
    return DateTime::local(2026, 4, day, hour);
}

// A task told apart by uid and side ("uid:side"); change times given as (created, updated).
Task task(const QString& uid, const QString& side, std::optional<DateTime> created, std::optional<DateTime> updated,
          DateTime end = mergeAt(20))
{
    Task t(end, end, end);
    t.uid = uid;
    t.summary = side;
    t.createdAt = created;
    t.updatedAt = updated;
    return t;
}

Task pastCopy(const QString& uid, const QString& side, const QString& parent, DateTime changed, DateTime end = mergeAt(10))
{
    Task t = task(uid, side, changed, changed, end);
    t.type = TaskType::fixedlegacy;
    t.fromUid = parent;
    return t;
}

// A past copy of the parent's occurrence on `day`, 09:00 to 10:00 unless moved by `shift` (its
// start) and `longer` (its end on top).
Task occurrenceCopy(const QString& uid, const QString& side, int day, DateTime changed,
                    std::chrono::minutes shift = std::chrono::minutes(0), std::chrono::minutes longer = std::chrono::minutes(0))
{
    Task t = pastCopy(uid, side, QStringLiteral("p"), changed);
    t.startTime = DateTime::local(2026, 4, day, 9) + shift;
    t.endTime = DateTime::local(2026, 4, day, 10) + shift + longer;
    return t;
}

TaskTombstone tomb(const QString& uid, DateTime when)
{
    return TaskTombstone(uid, when);
}

struct MergeCase {
    const char* name;
    QList<Task> local;
    QList<TaskTombstone> localTombstones;
    QList<Task> incoming;
    QList<TaskTombstone> incomingTombstones;
    // "uid:side" in the merged order, the tombstones as "uid@day-hour".
    QStringList tasks;
    QStringList tombstones;
    int added, updated, deleted, kept;
    QStringList conflicts;
};

QStringList describe(const QList<Task>& tasks)
{
    QStringList out;
    for (const Task& t : tasks) {
        out.append(t.uid + QLatin1Char(':') + t.summary);
    }
    return out;
}

QStringList describe(const QList<TaskTombstone>& tombstones)
{
    QStringList out;
    for (const TaskTombstone& t : tombstones) {
        out.append(QStringLiteral("%1@%2-%3").arg(t.uid).arg(t.deletedAt.day()).arg(t.deletedAt.hour()));
    }
    return out;
}

TEST(DataMergeTest, TasksByChangeTimeAndTombstones)
{
    const std::vector<MergeCase> cases{
        {"an equal copy with the same change time keeps the local one",
         {task("a", "same", mergeAt(1), mergeAt(2))}, {}, {task("a", "same", mergeAt(1), mergeAt(2))}, {},
         {"a:same"}, {}, 0, 0, 0, 1, {}},
        // Two devices edited one version while both clocks were behind its stamp: the same one
        // stays everywhere, whichever side it is on.
        {"of two versions with one change time the same one wins here",
         {task("a", "local", mergeAt(1), mergeAt(2))}, {}, {task("a", "remote", mergeAt(1), mergeAt(2))}, {},
         {"a:remote"}, {}, 0, 1, 0, 1, {"a"}},
        {"of two versions with one change time the same one stays there",
         {task("a", "remote", mergeAt(1), mergeAt(2))}, {}, {task("a", "local", mergeAt(1), mergeAt(2))}, {},
         {"a:remote"}, {}, 0, 0, 0, 1, {}},
        {"a later incoming copy replaces the local one",
         {task("a", "local", mergeAt(1), mergeAt(1))}, {}, {task("a", "remote", mergeAt(1), mergeAt(2))}, {},
         {"a:remote"}, {}, 0, 1, 0, 1, {}},
        {"an incoming copy changed at the tombstone's time is ignored",
         {}, {tomb("a", mergeAt(3))}, {task("a", "remote", mergeAt(1), mergeAt(3))}, {},
         {}, {"a@3-12"}, 0, 0, 0, 0, {}},
        {"a tombstone later than the local change removes the task",
         {task("a", "local", mergeAt(1), mergeAt(2)), task("b", "local", mergeAt(1), mergeAt(1))}, {}, {}, {tomb("a", mergeAt(3))},
         {"b:local"}, {"a@3-12"}, 0, 0, 1, 1, {}},
        {"a tombstone earlier than a later local edit leaves the task and stays",
         {task("a", "local", mergeAt(1), mergeAt(5))}, {}, {}, {tomb("a", mergeAt(3))},
         {"a:local"}, {"a@3-12"}, 0, 0, 0, 1, {}},
        {"a later incoming tombstone takes the local one's place",
         {}, {tomb("a", mergeAt(3)), tomb("b", mergeAt(3))}, {}, {tomb("b", mergeAt(4)), tomb("a", mergeAt(2)), tomb("c", mergeAt(1))},
         {}, {"a@3-12", "b@4-12", "c@1-12"}, 0, 0, 0, 0, {}},
        {"tombstones with equal times keep the local one",
         {}, {tomb("a", DateTime::local(2026, 4, 3, 12))}, {}, {tomb("a", DateTime::utc(2026, 4, 3, 4))},
         {}, {"a@3-12"}, 0, 0, 0, 0, {}},
        {"an incoming edit of a task never edited here is no conflict",
         {task("a", "local", mergeAt(1), mergeAt(1))}, {}, {task("a", "remote", mergeAt(1), mergeAt(4))}, {},
         {"a:remote"}, {}, 0, 1, 0, 1, {}},
        {"an incoming edit of a task edited here is a conflict",
         {task("a", "local", mergeAt(1), mergeAt(2)), task("b", "local", std::nullopt, mergeAt(2))}, {},
         {task("a", "remote", mergeAt(1), mergeAt(4)), task("b", "remote", std::nullopt, mergeAt(4))}, {},
         {"a:remote", "b:remote"}, {}, 0, 2, 0, 2, {"a", "b"}},
        {"two past copies of one occurrence: the later change stays, nothing counted",
         {pastCopy("c1", "local", "p", mergeAt(1))}, {}, {pastCopy("c2", "remote", "p", mergeAt(2))}, {},
         {"c2:remote"}, {}, 1, 0, 0, 0, {}},
        // Another computer's copy of an occurrence held here is no news: not counted as added.
        {"two past copies of one occurrence changed alike: the first stays",
         {pastCopy("c1", "local", "p", mergeAt(1))}, {}, {pastCopy("c2", "remote", "p", mergeAt(1))}, {},
         {"c1:local"}, {}, 0, 0, 0, 1, {}},
        {"one occurrence's copies, one saved late with a later end: the later change stays",
         {occurrenceCopy("c1", "local", 10, mergeAt(1))}, {}, {occurrenceCopy("c2", "remote", 10, mergeAt(2), 0min, 30min)}, {},
         {"c2:remote"}, {}, 1, 0, 0, 0, {}},
        {"one occurrence's copies, one edited here to other times of the day: the later change stays",
         {occurrenceCopy("c1", "local", 10, mergeAt(3), 15min, 45min)}, {}, {occurrenceCopy("c2", "remote", 10, mergeAt(2))}, {},
         {"c1:local"}, {}, 0, 0, 0, 1, {}},
        {"copies of two days' occurrences both stay",
         {occurrenceCopy("c1", "local", 10, mergeAt(1))}, {}, {occurrenceCopy("c2", "remote", 11, mergeAt(1))}, {},
         {"c1:local", "c2:remote"}, {}, 1, 0, 0, 1, {}},
        {"word that an occurrence was taken back takes its copies made before, uncounted",
         {occurrenceCopy("c1", "local", 10, mergeAt(1)), occurrenceCopy("c3", "local", 11, mergeAt(1))}, {}, {},
         {tomb(TaskTombstone::ofOccurrence("p", QDate(2026, 4, 10)), mergeAt(2))},
         {"c3:local"}, {"p@2026-04-10@2-12"}, 0, 0, 0, 1, {}},
        {"a copy of an occurrence made after the word that it was taken back stays",
         {}, {tomb(TaskTombstone::ofOccurrence("p", QDate(2026, 4, 10)), mergeAt(2))},
         {occurrenceCopy("c2", "remote", 10, mergeAt(3), 0min, 30min)}, {},
         {"c2:remote"}, {"p@2026-04-10@2-12"}, 1, 0, 0, 0, {}},
        // A computer deleted its copy of the occurrence (another uid than the copy here).
        {"an incoming copy of an occurrence deleted here is neither added nor counted",
         {}, {tomb(TaskTombstone::ofOccurrence("p", QDate(2026, 4, 10)), mergeAt(2))},
         {occurrenceCopy("c2", "remote", 10, mergeAt(1)), occurrenceCopy("c3", "remote", 11, mergeAt(1))}, {},
         {"c3:remote"}, {"p@2026-04-10@2-12"}, 1, 0, 0, 0, {}},
        {"a past copy under a later parent tombstone goes uncounted",
         {pastCopy("c1", "local", "p", mergeAt(1)), pastCopy("c2", "local", "p", mergeAt(5), mergeAt(11))}, {}, {},
         {tomb("p", mergeAt(3))},
         {"c2:local"}, {"p@3-12"}, 0, 0, 0, 1, {}},
        {"a task with only an end time competes with its end",
         {task("a", "local", std::nullopt, std::nullopt, mergeAt(20)), task("b", "local", std::nullopt, std::nullopt, mergeAt(19))},
         {}, {task("a", "remote", std::nullopt, mergeAt(21)), task("b", "remote", std::nullopt, mergeAt(18))}, {},
         {"b:local", "a:remote"}, {}, 0, 1, 0, 2, {}},
        {"new incoming tasks are added, ordered by end",
         {task("a", "local", mergeAt(1), mergeAt(1), mergeAt(22))}, {}, {task("b", "remote", mergeAt(1), mergeAt(1), mergeAt(21))}, {},
         {"b:remote", "a:local"}, {}, 1, 0, 0, 1, {}},
        {"an empty bundle keeps three tasks",
         {task("a", "local", mergeAt(1), mergeAt(1)), task("b", "local", mergeAt(1), mergeAt(1)), task("c", "local", mergeAt(1), mergeAt(1))},
         {}, {}, {},
         {"a:local", "b:local", "c:local"}, {}, 0, 0, 0, 3, {}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataBundle bundle;
        bundle.tasks = c.incoming;
        bundle.tombstones = c.incomingTombstones;
        const MergeResult r = DataMerge::merge(bundle, c.local, {}, c.localTombstones);
        EXPECT_EQ(describe(r.tasks), c.tasks);
        EXPECT_EQ(describe(r.tombstones), c.tombstones);
        EXPECT_EQ(r.added, c.added);
        EXPECT_EQ(r.updated, c.updated);
        EXPECT_EQ(r.deleted, c.deleted);
        EXPECT_EQ(r.kept, c.kept);
        EXPECT_EQ(r.conflictUids, c.conflicts);
    }
}

// A daily activity that one computer's roll (its clock ran ahead) brought two occurrences further
// than the other's, with no change between: each computer keeps its own, and rolls by its own
// clock. Two versions with one change time that differ in more than the roll end alike on both.
TEST(DataMergeTest, OneVersionRolledApartStaysAsEachComputerRolledIt)
{
    const auto daily = [](int day, const QString& summary) {
        Task t = task(QStringLiteral("d"), summary, mergeAt(1), mergeAt(1));
        t.type = TaskType::fixed;
        t.repeatType = TaskRepeatType::days;
        t.repeatEndsTime = Task::endlessRepeatEnd();
        t.startTime = DateTime::local(2026, 4, 3, 9);
        t.endTime = DateTime::local(2026, 4, 3, 10);
        while (t.startTime.date().day() < day) {
            t.advanceRepeatPeriod();
        }
        return t;
    };
    const auto merged = [](const Task& here, const Task& there) {
        DataBundle bundle;
        bundle.tasks = {there};
        const MergeResult r = DataMerge::merge(bundle, {here}, {}, {});
        EXPECT_EQ(r.tasks.size(), 1);
        return r.tasks.isEmpty() ? there : r.tasks.first();
    };
    const Task behind = daily(5, QStringLiteral("晨读"));
    const Task ahead = daily(7, QStringLiteral("晨读"));
    ASSERT_EQ(ahead.startTime, DateTime::local(2026, 4, 7, 9));
    EXPECT_EQ(merged(behind, ahead).startTime, behind.startTime);
    EXPECT_EQ(merged(ahead, behind).startTime, ahead.startTime);

    const Task renamed = daily(7, QStringLiteral("早读"));
    EXPECT_EQ(merged(behind, renamed).summary, merged(renamed, behind).summary);

    // At the same times the two differ by an edit, never by a roll: a tick or a completion made
    // at one change time on two computers ends alike on both.
    Task stepped = daily(5, QStringLiteral("晨读"));
    stepped.subtasks.append(SubTask(QStringLiteral("背单词"), {}, {}, std::nullopt, std::nullopt));
    Task ticked = stepped;
    ticked.subtasks[0].done = true;
    EXPECT_EQ(merged(stepped, ticked).subtasks[0].done, merged(ticked, stepped).subtasks[0].done);
    Task completed = behind;
    completed.status = TaskStatus::completed;
    EXPECT_EQ(merged(behind, completed).status, merged(completed, behind).status);
}

TEST(DataMergeTest, Summary)
{
    DataBundle empty;
    empty.exportedAt = mergeAt(5);
    const QList<Task> three{task("a", "l", mergeAt(1), mergeAt(1)), task("b", "l", mergeAt(1), mergeAt(1)), task("c", "l", mergeAt(1), mergeAt(1))};
    EXPECT_EQ(DataMerge::merge(empty, three, {}, {}).summary(), QStringLiteral("新增 0 条，更新 0 条，删除 0 条，保留 3 条"));
}

// What the summary counts is what the student could see change: a version that differs from the
// one here only in its stamps (written to the millisecond by an earlier build, or stamped again
// by an edit that changed nothing) or in where each computer keeps its files still replaces the
// one here, uncounted and without a conflict.
TEST(DataMergeTest, AReplacementTheStudentSeesAlikeIsNotCounted)
{
    const DateTime made = mergeAt(1);
    const DateTime edited = mergeAt(2);
    const auto withFile = [](Task t, const QString& path) {
        t.attachments.append(TaskAttachment::make(QStringLiteral("讲义.pdf"), path, 10));
        t.subtasks.append(SubTask(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt));
        t.subtasks[0].uid = QStringLiteral("s1");
        t.subtasks[0].attachments.append(TaskAttachment::make(QStringLiteral("图.png"), path + QStringLiteral(".png"), 4));
        return t;
    };
    const Task here = withFile(task("a", "标题", made, edited), QStringLiteral("/here/task_attachments/1_讲义.pdf"));
    const struct {
        const char* name;
        Task incoming;
        int updated;
        int replacedAlike;
        int conflicts;
    } cases[] = {
        {"the same version with its microseconds",
         withFile(task("a", "标题", made.addMicroseconds(437), edited.addMicroseconds(912)), QStringLiteral("/here/task_attachments/1_讲义.pdf")),
         0, 1, 0},
        {"stamped again, its files kept elsewhere",
         withFile(task("a", "标题", made, mergeAt(3)), QStringLiteral("/there/task_attachments/2_1_讲义.pdf")), 0, 1, 0},
        {"a new title", withFile(task("a", "新标题", made, edited.addMicroseconds(1)), QStringLiteral("/here/task_attachments/1_讲义.pdf")),
         1, 0, 1},
        {"a step ticked", [&]() {
             Task t = withFile(task("a", "标题", made, mergeAt(3)), QStringLiteral("/there/x"));
             t.subtasks[0].done = true;
             return t;
         }(), 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DataBundle bundle;
        bundle.exportedAt = mergeAt(5);
        bundle.tasks = {c.incoming};
        const MergeResult r = DataMerge::merge(bundle, {here}, {}, {});
        EXPECT_EQ(r.updated, c.updated);
        EXPECT_EQ(r.replacedAlike, c.replacedAlike);
        EXPECT_EQ(r.conflictUids.size(), c.conflicts);
        EXPECT_TRUE(r.changesTasks());
        ASSERT_EQ(r.tasks.size(), 1);
        EXPECT_EQ(r.tasks[0].updatedAt, c.incoming.updatedAt);
        EXPECT_EQ(r.summary(), QStringLiteral("新增 0 条，更新 %1 条，删除 0 条，保留 1 条").arg(c.updated));
    }
}

FocusSession session(const QString& uid, const QString& side, DateTime start, std::optional<DateTime> end)
{
    FocusSession s(uid, std::nullopt, side, start, 60, 15, std::nullopt);
    s.endedAt = end;
    return s;
}

TEST(DataMergeTest, FocusSessions)
{
    struct Case {
        const char* name;
        QList<FocusSession> local, incoming;
        QStringList deleted;
        QStringList expected;  // "uid:side", newest start first
    };
    const std::vector<Case> cases{
        {"new sessions are added, newest start first",
         {session("a", "local", mergeAt(1), mergeAt(1, 13))}, {session("b", "remote", mergeAt(2), mergeAt(2, 13))}, {},
         {"b:remote", "a:local"}},
        {"a finished incoming copy ends a running local one",
         {session("a", "local", mergeAt(1), std::nullopt)}, {session("a", "remote", mergeAt(1), mergeAt(1, 13))}, {},
         {"a:remote"}},
        // A session synced while it ran comes back running after it ended here: the finished
        // copy keeps its end and time.
        {"a running incoming copy never replaces a finished local one",
         {session("a", "local", mergeAt(1), mergeAt(1, 13))}, {session("a", "remote", mergeAt(1), std::nullopt)}, {},
         {"a:local"}},
        {"of two running copies the local one stays",
         {session("a", "local", mergeAt(1), std::nullopt)}, {session("a", "remote", mergeAt(1), std::nullopt)}, {},
         {"a:local"}},
        {"of two finished copies the later end wins",
         {session("a", "local", mergeAt(1), mergeAt(1, 13)), session("b", "local", mergeAt(1), mergeAt(1, 14))},
         {session("a", "remote", mergeAt(1), mergeAt(1, 14)), session("b", "remote", mergeAt(1), mergeAt(1, 13))}, {},
         {"a:remote", "b:local"}},
        {"equal ends keep the local copy",
         {session("a", "local", mergeAt(1), mergeAt(1, 13))}, {session("a", "remote", mergeAt(1), mergeAt(1, 13))}, {},
         {"a:local"}},
        {"a deleted uid goes on both sides",
         {session("a", "local", mergeAt(1), mergeAt(1, 13)), session("c", "local", mergeAt(3), std::nullopt)},
         {session("b", "remote", mergeAt(2), mergeAt(2, 13))}, {"a", "b"},
         {"c:local"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> deleted(c.deleted.cbegin(), c.deleted.cend());
        QStringList got;
        for (const FocusSession& s : DataMerge::mergeFocusSessions(deleted, c.local, c.incoming)) {
            got.append(s.uid + QLatin1Char(':') + s.label);
        }
        EXPECT_EQ(got, c.expected);
    }

    DataBundle bundle;
    bundle.focusSessions = {session("a", "remote", mergeAt(1), mergeAt(1, 13))};
    bundle.focusDeletedUids = {QStringLiteral("b")};
    const MergeResult r = DataMerge::merge(
        bundle, {}, {session("a", "local", mergeAt(1), std::nullopt), session("b", "local", mergeAt(2), mergeAt(2, 13))}, {});
    ASSERT_EQ(r.focusSessions.size(), 1);
    EXPECT_EQ(r.focusSessions[0].label, QStringLiteral("remote"));
}

Json attachment(const char* name, const char* path, Json size = 10)
{
    Json a{{"name", name}, {"path", path}};
    if (!size.is_null()) {
        a["size"] = size;
    }
    return a;
}

Json comment(const char* content, std::int64_t time)
{
    return {{"content", content}, {"time", time}};
}

Json mount(const char* id, Json attachments, Json comments = Json::array())
{
    return {{"courseId", id}, {"attachments", std::move(attachments)}, {"comments", std::move(comments)}};
}

TEST(DataMergeTest, CourseMounts)
{
    struct Case {
        const char* name;
        std::vector<Json> local, incoming;
        QStringList tombstones;
        Json expected;
    };
    const std::vector<Case> cases{
        {"one attachment per trimmed name and size, wherever it lies",
         {mount("M", Json::array({attachment("讲义.pdf", "/a/讲义.pdf")}))},
         {mount("M", Json::array({attachment(" 讲义.pdf ", "C:/b/讲义.pdf"), attachment("讲义.pdf", "/c", 11)}))}, {},
         Json::array({mount("M", Json::array({attachment("讲义.pdf", "/a/讲义.pdf"), attachment("讲义.pdf", "/c", 11)}))})},
        {"without a name the path is the identity; no path, no attachment",
         {mount("M", Json::array({attachment("", "/a"), attachment("x", ""), Json{{"name", "y"}}, 3}))},
         {mount("M", Json::array({attachment(" ", "/a"), attachment("", "/b")}))}, {},
         Json::array({mount("M", Json::array({attachment("", "/a"), attachment("", "/b")}))})},
        {"tombstone keys drop attachments and comments on both sides",
         {mount("M", Json::array({attachment("a", "/p/a"), attachment("b", "/p/b", 5)}),
                Json::array({comment("好", 1000), comment("再见", 2000)}))},
         {mount("M", Json::array({attachment("c", "/p/c")}), Json::array({comment("再见", 2000), comment("好", 3000)}))},
         {"M|a|/p/a", "M|a2|b@5", "M|c|好@1000", "N|a|/p/c"},
         Json::array({mount("M", Json::array({attachment("c", "/p/c")}),
                            Json::array({comment("再见", 2000), comment("好", 3000)}))})},
        {"two files of one name and size are two, on each side; a numbered key drops only its own",
         {mount("M", Json::array({attachment("作业.pdf", "/a/1"), attachment("作业.pdf", "/a/2")}))},
         {mount("M", Json::array({attachment("作业.pdf", "/b/1"), attachment("作业.pdf", "/b/2"), attachment("作业.pdf", "/b/3")}))},
         {"M|a2|作业.pdf@10#2"},
         Json::array({mount("M", Json::array({attachment("作业.pdf", "/a/1"), attachment("作业.pdf", "/a/2")}))})},
        {"a size missing is empty in the identity",
         {mount("M", Json::array({attachment("a", "/p/a", nullptr)}))},
         {mount("M", Json::array({attachment("a", "/q/a", nullptr), attachment("a", "/r/a", 0)}))}, {"M|a2|a@0"},
         Json::array({mount("M", Json::array({attachment("a", "/p/a", nullptr)}))})},
        {"courses in order of first appearance; no id, no mount",
         {mount("B", Json::array()), Json{{"attachments", Json::array()}}, mount("", Json::array())},
         {mount("A", Json::array(), Json::array({comment("x", 1), 5})), mount("B", Json::array(), Json::array({comment("y", 2)}))},
         {},
         Json::array({mount("B", Json::array(), Json::array({comment("y", 2)})),
                      mount("A", Json::array(), Json::array({comment("x", 1)}))})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<QString> keys(c.tombstones.cbegin(), c.tombstones.cend());
        const Json got(DataMerge::mergeCourseMounts(c.local, c.incoming, keys));
        EXPECT_EQ(got.dump(1), c.expected.dump(1));
    }
}

}  // namespace

// Course-mount items by their stamps: an attachment by its name and size, a comment by its
// content and time; a stamped removal or add against the other side's version.
TEST(DataMergeTest, CourseMountItemsByStamp)
{
    using Stamps = QMap<QString, DateTime>;
    const QString pdf = QStringLiteral("M|a2|课件.pdf@10");
    const QString lecture = QStringLiteral("M|a2|第一讲.pdf@10");
    const QString note = QStringLiteral("M|c|好@1000");
    struct Case {
        const char* name;
        DataMerge::MountSide local;
        DataMerge::MountSide incoming;
        Json expected;
        Stamps taken;
    };
    const auto side = [](std::vector<Json> mounts, Stamps stamps, QSet<QString> keys = {}) {
        return DataMerge::MountSide{std::move(mounts), std::move(keys), std::move(stamps)};
    };
    const auto older = [](std::vector<Json> mounts, QSet<QString> keys = {}) {
        return DataMerge::MountSide{std::move(mounts), std::move(keys), std::nullopt};
    };
    const Json course = attachment("课件.pdf", "/a/课件.pdf");
    const Json renamed = attachment("第一讲.pdf", "/a/课件.pdf");
    const Json again = attachment("课件.pdf", "/a/课件 (1).pdf");
    const std::vector<Case> cases{
        {"a rename there replaces the name here",
         side({mount("M", Json::array({course}))}, {}),
         side({mount("M", Json::array({renamed}))}, {{pdf, mergeAt(2)}, {lecture, mergeAt(2)}}),
         Json::array({mount("M", Json::array({renamed}))}), {{pdf, mergeAt(2)}, {lecture, mergeAt(2)}}},
        {"a rename here stays against the name there",
         side({mount("M", Json::array({renamed}))}, {{pdf, mergeAt(2)}, {lecture, mergeAt(2)}}),
         side({mount("M", Json::array({course}))}, {{pdf, mergeAt(1)}}),
         Json::array({mount("M", Json::array({renamed}))}), {}},
        {"attached again after its removal there: stays, its removal key no longer holds",
         side({mount("M", Json::array({again}))}, {{pdf, mergeAt(3)}}, {pdf, "M|a|/a/课件.pdf"}),
         side({mount("M", Json::array())}, {{pdf, mergeAt(2)}}, {pdf, "M|a|/a/课件.pdf"}),
         Json::array({mount("M", Json::array({again}))}), {}},
        {"attached again there after its removal here: taken",
         side({mount("M", Json::array())}, {{pdf, mergeAt(2)}}, {pdf}),
         side({mount("M", Json::array({again}))}, {{pdf, mergeAt(3)}}),
         Json::array({mount("M", Json::array({again}))}), {{pdf, mergeAt(3)}}},
        {"removed there after it was attached here: gone, also a comment",
         side({mount("M", Json::array({course}), Json::array({comment("好", 1000)}))}, {{pdf, mergeAt(1)}, {note, mergeAt(1)}}),
         side({mount("M", Json::array())}, {{pdf, mergeAt(2)}, {note, mergeAt(2)}}),
         Json::array({mount("M", Json::array())}), {{pdf, mergeAt(2)}, {note, mergeAt(2)}}},
        {"a removal at the same stamp as an add keeps the item, on either side",
         side({mount("M", Json::array())}, {{pdf, mergeAt(2)}}),
         side({mount("M", Json::array({course}))}, {{pdf, mergeAt(2)}}),
         Json::array({mount("M", Json::array({course}))}), {}},
        {"a stamped removal beats an item from before stamps, a removal key an item from before stamps",
         side({mount("M", Json::array({course}), Json::array({comment("好", 1000)}))}, {}),
         side({mount("M", Json::array())}, {{pdf, mergeAt(2)}}, {note}),
         Json::array({mount("M", Json::array())}), {{pdf, mergeAt(2)}}},
        {"an item stamped here beats a removal key without a time",
         side({mount("M", Json::array({again}))}, {{pdf, mergeAt(3)}}),
         side({mount("M", Json::array())}, {}, {pdf}),
         Json::array({mount("M", Json::array({again}))}), {}},
        {"two files of one name and size there: both taken",
         side({mount("M", Json::array())}, {}),
         side({mount("M", Json::array({course, again}))}, {{pdf, mergeAt(1)}, {pdf + "#1", mergeAt(2)}}),
         Json::array({mount("M", Json::array({course, again}))}), {{pdf, mergeAt(1)}, {pdf + "#1", mergeAt(2)}}},
        {"one of two files of one name and size removed there: the other stays",
         side({mount("M", Json::array({course, again}))}, {{pdf, mergeAt(1)}, {pdf + "#1", mergeAt(1)}}),
         side({mount("M", Json::array({attachment("课件.pdf", "/b/课件.pdf")}))}, {{pdf, mergeAt(1)}, {pdf + "#1", mergeAt(2)}}),
         Json::array({mount("M", Json::array({course}))}), {{pdf + "#1", mergeAt(2)}}},
        {"a removal of an item held nowhere keeps its stamp",
         side({}, {{pdf, mergeAt(1)}}), side({}, {{pdf, mergeAt(2)}, {note, mergeAt(1)}}),
         Json::array(), {{pdf, mergeAt(2)}, {note, mergeAt(1)}}},
        // An older copy keeps its removal keys for ever, as it always did; an item stamped here
        // that they remove is removed here now, after its stamp.
        {"an older copy: its removal keys hold, and those here of items not held",
         side({mount("M", Json::array({course, attachment("b", "/a/b")}))}, {{pdf, mergeAt(1)}}, {"M|a2|c@10"}),
         older({mount("M", Json::array({attachment("c", "/x/c")}))}, {pdf}),
         Json::array({mount("M", Json::array({attachment("b", "/a/b")}))}), {{pdf, DateTime::fromMillisecondsSinceEpoch(mergeAt(1).millisecondsSinceEpoch() + 1)}}},
        {"an older copy: a removal key here of an item attached again here does not hold",
         side({mount("M", Json::array({again}))}, {{pdf, mergeAt(3)}}, {pdf}),
         older({mount("M", Json::array({course}))}),
         Json::array({mount("M", Json::array({again}))}), {}},
    };
    const DateTime now = mergeAt(1);
    ManualClock clock(now);
    Clock::install(&clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataMerge::MountMerge got = DataMerge::mergeCourseMounts(c.local, c.incoming);
        EXPECT_EQ(Json(got.mounts).dump(1), c.expected.dump(1));
        EXPECT_EQ(got.stamps.keys(), c.taken.keys());
        for (auto it = c.taken.cbegin(); it != c.taken.cend(); ++it) {
            EXPECT_TRUE(got.stamps.value(it.key()).isAtSameMomentAs(it.value())) << it.key().toStdString();
        }
    }
    Clock::install(nullptr);
}

// Two files of one name and size on a course: the laptop took in 课件.pdf from the desk and the
// student attached another 课件.pdf there (numbered "#1"); the tablet took both in; the desk,
// which held only the first, removed it. Whichever stamp is the later (the removal or the second
// add, or both at one millisecond) and in whichever order the three take in each other's data,
// each ends with one 课件.pdf, at the same stamps: the second file moved up into the first one's
// number is not the removed one come back, and its old number reads as removed everywhere.
TEST(DataMergeTest, FilesOfOneNameAndSizeKeepTheirCountOnEveryComputer)
{
    using Stamps = QMap<QString, DateTime>;
    const QString first = QStringLiteral("M|a2|课件.pdf@10");
    const QString second = first + QStringLiteral("#1");
    const DateTime added = DateTime::fromMillisecondsSinceEpoch(mergeAt(1).millisecondsSinceEpoch());
    struct Computer {
        std::vector<Json> mounts;
        Stamps stamps;
    };
    // The laptop and the tablet hold both files, the desk none; `to` takes in `from`'s data.
    const auto takeIn = [](Computer& to, const Computer& from) {
        const DataMerge::MountMerge got = DataMerge::mergeCourseMounts(DataMerge::MountSide{to.mounts, {}, to.stamps},
                                                                       DataMerge::MountSide{from.mounts, {}, from.stamps});
        to.mounts = got.mounts;
        for (auto it = got.stamps.cbegin(); it != got.stamps.cend(); ++it) {
            if (!to.stamps.contains(it.key()) || to.stamps.value(it.key()) < it.value()) {
                to.stamps.insert(it.key(), it.value());
            }
        }
    };
    const auto files = [](const Computer& c) {
        for (const Json& m : c.mounts) {
            if (m["courseId"] == "M") {
                return m["attachments"].size();
            }
        }
        return std::size_t(0);
    };
    // Removal and second add this many milliseconds apart (the removal later when positive).
    for (const qint64 apart : {-1000, -1, 0, 1, 1000}) {
        // Each order of the syncs, as pairs (to, from) over desk 0, laptop 1, tablet 2.
        const std::vector<std::vector<std::pair<int, int>>> orders{
            {{1, 0}, {0, 1}, {2, 1}, {1, 2}, {0, 2}, {2, 0}},
            {{2, 0}, {0, 2}, {1, 0}, {0, 1}, {1, 2}, {2, 1}},
            {{0, 1}, {0, 2}, {1, 0}, {2, 0}, {1, 2}, {2, 1}},
            {{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 0}, {0, 1}},
        };
        for (std::size_t o = 0; o < orders.size(); ++o) {
            SCOPED_TRACE(testing::Message() << "apart " << apart << " ms, order " << o);
            const DateTime secondAdded = added.addMilliseconds(60000);
            const DateTime removed = secondAdded.addMilliseconds(apart);
            std::vector<Computer> computers{
                {{mount("M", Json::array())}, {{first, removed}}},
                {{mount("M", Json::array({attachment("课件.pdf", "/l/课件.pdf"), attachment("课件.pdf", "/l/课件 (1).pdf")}))},
                 {{first, added}, {second, secondAdded}}},
                {{mount("M", Json::array({attachment("课件.pdf", "/t/课件.pdf"), attachment("课件.pdf", "/t/课件 (1).pdf")}))},
                 {{first, added}, {second, secondAdded}}},
            };
            // Twice round, so that every computer has taken in every other's data after the last change.
            for (int round = 0; round < 2; ++round) {
                for (const auto& [to, from] : orders[o]) {
                    takeIn(computers[static_cast<std::size_t>(to)], computers[static_cast<std::size_t>(from)]);
                }
            }
            for (std::size_t c = 0; c < computers.size(); ++c) {
                EXPECT_EQ(files(computers[c]), 1u) << "computer " << c;
                EXPECT_EQ(computers[c].stamps.keys(), computers[0].stamps.keys()) << "computer " << c;
                for (const QString& key : computers[0].stamps.keys()) {
                    EXPECT_TRUE(computers[c].stamps.value(key).isAtSameMomentAs(computers[0].stamps.value(key)))
                        << "computer " << c << ": " << key.toStdString();
                }
            }
        }
    }
}

namespace {

// 背单词, due daily at 22:00: the occurrence of 2026-04-`day`, made by a tick (from `from`) or
// the one the student made (no `from`).
Task wordsOn(const QString& uid, std::optional<QString> from, int day, TaskStatus status, DateTime changed,
             std::chrono::minutes spent = std::chrono::minutes(0))
{
    const DateTime due = DateTime::local(2026, 4, day, 22);
    Task t(due, Task::endlessRepeatEnd(), due);
    t.uid = uid;
    t.summary = QStringLiteral("背单词");
    t.repeatType = TaskRepeatType::days;
    t.fromUid = std::move(from);
    t.status = status;
    t.createdAt = changed;
    t.updatedAt = changed;
    t.timeSpent = spent;
    return t;
}

QString occurrenceUid(const char* series, int n)
{
    return QStringLiteral("%1~00000000-0000-4000-8000-%2").arg(QLatin1String(series)).arg(n, 12, 10, QLatin1Char('0'));
}

// The laptop's 背单词 from Monday 2026-04-06 ("w"), ticked evening by evening to Wednesday's, and
// Thursday's occurrence (occurrenceUid("w", 3)) that Wednesday's tick made.
QList<Task> laptopThroughThursday(TaskStatus thursday, std::chrono::minutes spent)
{
    const QString monday = QStringLiteral("w");
    const QString tue = occurrenceUid("w", 1);
    const QString wed = occurrenceUid("w", 2);
    return {
        wordsOn(monday, std::nullopt, 6, TaskStatus::completed, DateTime::local(2026, 4, 6, 21)),
        wordsOn(tue, monday, 7, TaskStatus::completed, DateTime::local(2026, 4, 7, 21)),
        wordsOn(wed, tue, 8, TaskStatus::completed, DateTime::local(2026, 4, 8, 21)),
        wordsOn(occurrenceUid("w", 3), wed, 9, thursday, DateTime::local(2026, 4, 8, 21), spent),
    };
}

// The desk's: off since Sunday, it ticks Monday's overdue one on Thursday at 08:00 and goes on to
// a Thursday's of its own (occurrenceUid("w", 4)).
QList<Task> deskFromThursday(TaskStatus thursday, std::chrono::minutes spent)
{
    const QString monday = QStringLiteral("w");
    return {
        wordsOn(monday, std::nullopt, 6, TaskStatus::completed, DateTime::local(2026, 4, 9, 8)),
        wordsOn(occurrenceUid("w", 4), monday, 9, thursday, DateTime::local(2026, 4, 9, 8), spent),
    };
}

}  // namespace

// As below, both Thursday's with time booked: the laptop merges first (its own stays with both
// times), and the desk books 5 more minutes on its own before it takes in the laptop's result.
// The desk's list changes (its Thursday's gives way), the 5 minutes are added and the 10 taken in
// before are not added again, on both computers.
TEST(DataMergeTest, MinutesBookedOnAnOccurrenceThatGaveWayElsewhereAreAddedOnce)
{
    const QString thuLaptop = occurrenceUid("w", 3);
    const QList<Task> laptop = laptopThroughThursday(TaskStatus::running, 25min);
    QList<Task> desk = deskFromThursday(TaskStatus::running, 10min);
    DataBundle fromDesk;
    fromDesk.tasks = desk;
    const MergeResult onLaptop = DataMerge::merge(fromDesk, laptop, {}, {});
    desk[1].timeSpent = 15min;
    desk[1].updatedAt = DateTime::local(2026, 4, 9, 12);
    DataBundle laptopAfter;
    laptopAfter.tasks = onLaptop.tasks;
    laptopAfter.tombstones = onLaptop.tombstones;
    const MergeResult onDesk = DataMerge::merge(laptopAfter, desk, {}, {});
    EXPECT_TRUE(onDesk.changesTasks()) << "the desk's Thursday's gave way: its list is written";
    DataBundle deskAfter;
    deskAfter.tasks = onDesk.tasks;
    deskAfter.tombstones = onDesk.tombstones;
    const MergeResult back = DataMerge::merge(deskAfter, onLaptop.tasks, {}, onLaptop.tombstones);
    for (const MergeResult* r : {&onDesk, &back}) {
        QStringList thursday;
        for (const Task& t : r->tasks) {
            if (t.occurrenceDate() == QDate(2026, 4, 9)) {
                thursday << QStringLiteral("%1 %2 min").arg(t.uid).arg(std::chrono::duration_cast<std::chrono::minutes>(t.timeSpent).count());
            }
        }
        EXPECT_EQ(thursday, QStringList{thuLaptop + QStringLiteral(" 40 min")}) << (r == &onDesk ? "on the desk" : "on the laptop");
    }
}

// Two computers that ticked one repeat apart each went on from their own tick: the laptop ticked
// Monday to Wednesday evening by evening, the desk ticked Monday's on Thursday morning. Both
// reach Thursday's occurrence; after a sync either way (and again) each computer holds one
// occurrence a day, the same one, with the time booked on both; the other goes with a tombstone
// and does not come back. Of two activities' occurrences, the one with the longer past stays.
TEST(DataMergeTest, OccurrencesOfOneRepeatMadeApartAreOneADay)
{
    const QString thuLaptop = occurrenceUid("w", 3);
    const QString thuDesk = occurrenceUid("w", 4);
    const DateTime mondayTick = DateTime::local(2026, 4, 6, 21);
    struct Case {
        const char* name;
        TaskStatus laptopThursday;
        std::chrono::minutes laptopSpent;
        TaskStatus deskThursday;
        std::chrono::minutes deskSpent;
        QString stays;
    };
    const std::vector<Case> cases{
        {"both open: the one made first", TaskStatus::running, 0min, TaskStatus::running, 0min, thuLaptop},
        {"the laptop's ticked beats the desk's open one", TaskStatus::completed, 0min, TaskStatus::running, 0min, thuLaptop},
        {"both with time booked: the one made first keeps both times", TaskStatus::running, 25min, TaskStatus::running, 10min, thuLaptop},
        {"the desk's ticked beats the laptop's open one", TaskStatus::running, 0min, TaskStatus::completed, 0min, thuDesk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Task> laptop = laptopThroughThursday(c.laptopThursday, c.laptopSpent);
        if (c.laptopThursday == TaskStatus::completed) {
            laptop[3].updatedAt = DateTime::local(2026, 4, 9, 7);
        }
        const QList<Task> desk = deskFromThursday(c.deskThursday, c.deskSpent);
        DataBundle fromDesk;
        fromDesk.tasks = desk;
        DataBundle fromLaptop;
        fromLaptop.tasks = laptop;
        const MergeResult onLaptop = DataMerge::merge(fromDesk, laptop, {}, {});
        const MergeResult onDesk = DataMerge::merge(fromLaptop, desk, {}, {});
        for (const MergeResult* r : {&onLaptop, &onDesk}) {
            QStringList thursday;
            for (const Task& t : r->tasks) {
                if (t.occurrenceDate() == QDate(2026, 4, 9)) {
                    thursday << t.uid;
                    EXPECT_EQ(t.timeSpent, c.laptopSpent + c.deskSpent);
                }
            }
            EXPECT_EQ(thursday, QStringList{c.stays});
            EXPECT_EQ(r->tasks.size(), 4);
            const QString gone = c.stays == thuDesk ? thuLaptop : thuDesk;
            EXPECT_TRUE(describe(r->tombstones).join(QLatin1Char(' ')).contains(gone)) << "the other does not come back";
        }
        EXPECT_EQ(TaskJson::taskToJson(onLaptop.tasks.last()), TaskJson::taskToJson(onDesk.tasks.last()));
        // Either computer's next sync with the other's result (or an old backup of it) changes nothing.
        DataBundle deskAfter;
        deskAfter.tasks = onDesk.tasks;
        deskAfter.tombstones = onDesk.tombstones;
        const MergeResult again = DataMerge::merge(deskAfter, onLaptop.tasks, {}, onLaptop.tombstones);
        EXPECT_EQ(describe(again.tasks), describe(onLaptop.tasks));
        EXPECT_EQ(again.added + again.updated + again.deleted, 0);
        const MergeResult old = DataMerge::merge(fromLaptop, onDesk.tasks, {}, onDesk.tombstones);
        EXPECT_EQ(describe(old.tasks), describe(onDesk.tasks));
        EXPECT_EQ(old.tasks.last().timeSpent, c.laptopSpent + c.deskSpent);
    }

    // 晨读, a daily activity: the laptop's occurrence rolled over two days and left their copies,
    // the desk's went on today; the laptop's stays with its copies.
    const auto reading = [](const QString& uid, std::optional<QString> from, int day, DateTime changed) {
        Task t(DateTime::local(2026, 4, day, 7, 30), Task::endlessRepeatEnd(), DateTime::local(2026, 4, day, 7));
        t.uid = uid;
        t.summary = QStringLiteral("晨读");
        t.type = TaskType::fixed;
        t.repeatType = TaskRepeatType::days;
        t.fromUid = std::move(from);
        t.createdAt = changed;
        t.updatedAt = changed;
        return t;
    };
    const QString laptopNext = occurrenceUid("r", 1);
    const QString deskNext = occurrenceUid("r", 2);
    QList<Task> laptop{reading(laptopNext, QStringLiteral("r"), 9, mondayTick)};
    for (const int day : {7, 8}) {
        Task copy = reading(laptopNext, QStringLiteral("r"), day, mondayTick).pastCopy();
        copy.uid = QStringLiteral("c%1").arg(day);
        laptop.append(copy);
    }
    DataBundle fromDesk;
    fromDesk.tasks = {reading(deskNext, QStringLiteral("r"), 9, DateTime::local(2026, 4, 9, 6))};
    const MergeResult r = DataMerge::merge(fromDesk, laptop, {}, {});
    QStringList live;
    for (const Task& t : r.tasks) {
        if (t.type == TaskType::fixedlegacy) {
            EXPECT_EQ(t.fromUid, laptopNext) << qPrintable(t.uid);
        } else {
            live << t.uid;
        }
    }
    EXPECT_EQ(live, QStringList{laptopNext});
    EXPECT_EQ(r.tasks.size(), 3);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(describe(r.tombstones), QStringList{deskNext + QStringLiteral("@9-6")});
}

// A repeat the student ticked under an earlier build, whose occurrences carry plain uids: the
// laptop's chain runs Monday → Tuesday (an earlier build's uid) → Wednesday, which this build made
// from Tuesday's tick; the desk, off since Sunday, ticks Monday's on Wednesday morning and goes on
// to its own Wednesday. Both are occurrences of one repeat: after a sync either way each computer
// holds one Wednesday, the same one.
TEST(DataMergeTest, OccurrencesFollowingAnEarlierBuildsChainAreOneADay)
{
    const QString monday = QStringLiteral("w");
    const QString tue = QStringLiteral("7d3b1a52-0c1e-4a7b-9d55-1f2e3a4b5c6d");
    const QString wedLaptop = tue + QStringLiteral("~00000000-0000-4000-8000-000000000001");
    const QString wedDesk = occurrenceUid("w", 2);
    const QList<Task> laptop{
        wordsOn(monday, std::nullopt, 6, TaskStatus::completed, DateTime::local(2026, 4, 6, 21)),
        wordsOn(tue, monday, 7, TaskStatus::completed, DateTime::local(2026, 4, 7, 21)),
        wordsOn(wedLaptop, tue, 8, TaskStatus::running, DateTime::local(2026, 4, 7, 21)),
    };
    const QList<Task> desk{
        wordsOn(monday, std::nullopt, 6, TaskStatus::completed, DateTime::local(2026, 4, 8, 8)),
        wordsOn(wedDesk, monday, 8, TaskStatus::running, DateTime::local(2026, 4, 8, 8)),
    };
    DataBundle fromDesk;
    fromDesk.tasks = desk;
    DataBundle fromLaptop;
    fromLaptop.tasks = laptop;
    const MergeResult onLaptop = DataMerge::merge(fromDesk, laptop, {}, {});
    const MergeResult onDesk = DataMerge::merge(fromLaptop, desk, {}, {});
    for (const MergeResult* r : {&onLaptop, &onDesk}) {
        QStringList wednesday;
        for (const Task& t : r->tasks) {
            if (t.occurrenceDate() == QDate(2026, 4, 8)) {
                wednesday << t.uid;
            }
        }
        EXPECT_EQ(wednesday, QStringList{wedLaptop}) << "the one made first stays";
    }
    QStringList laptopHolds = describe(onLaptop.tasks);
    QStringList deskHolds = describe(onDesk.tasks);
    laptopHolds.sort();
    deskHolds.sort();
    EXPECT_EQ(laptopHolds, deskHolds);
}

// The series of an earlier build's occurrence, once found, stays with its uid: a merge records
// it from a peer that still holds the whole chain (here it was cleared from the middle before
// this build), keeps it when a version without it wins, and a version that differs only by it is
// no change to count.
TEST(DataMergeTest, TheSeriesFoundOfAnEarlierBuildsOccurrenceStays)
{
    const QString saturday = QStringLiteral("w");
    const QString sunday = QStringLiteral("3f0c6a1e-8b7d-4c2a-9e51-6d4b2a1c0f93");
    const QString monday = QStringLiteral("9a2e4c6b-1d3f-4e5a-8b7c-0d9e8f7a6b5c");
    const QList<Task> chain{wordsOn(saturday, std::nullopt, 4, TaskStatus::completed, DateTime::local(2026, 4, 4, 21)),
                            wordsOn(sunday, saturday, 5, TaskStatus::completed, DateTime::local(2026, 4, 5, 21)),
                            wordsOn(monday, sunday, 6, TaskStatus::running, DateTime::local(2026, 4, 5, 21))};
    const QList<TaskTombstone> cleared{tomb(saturday, mergeAt(6, 8)), tomb(sunday, mergeAt(6, 8))};
    DataBundle fromDesk;
    fromDesk.tasks = chain;
    const MergeResult healed = DataMerge::merge(fromDesk, {chain[2]}, {}, cleared);
    ASSERT_EQ(healed.tasks.size(), 1);
    EXPECT_EQ(healed.tasks.front().series, saturday);
    EXPECT_EQ(healed.updated + healed.added + healed.deleted, 0);

    Task found = chain[2];
    found.series = saturday;
    Task edited = chain[2];
    edited.description = QStringLiteral("第 3 单元");
    edited.updatedAt = DateTime::local(2026, 4, 6, 7);
    struct Case {
        const char* name;
        Task here;
        Task incoming;
        int updated;
    };
    const std::vector<Case> cases{
        {"a later version without it", found, edited, 1},
        {"this one without it, the same version with it", chain[2], found, 0},
        {"this one with it, the same version without it", found, chain[2], 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBundle bundle;
        bundle.tasks = {c.incoming};
        const MergeResult r = DataMerge::merge(bundle, {c.here}, {}, {});
        ASSERT_EQ(r.tasks.size(), 1);
        EXPECT_EQ(r.tasks.front().series, saturday);
        EXPECT_EQ(r.updated, c.updated);
        EXPECT_EQ(r.conflictUids.size(), 0);
    }
}
