/*
 * Checks the merge's field-by-field test of whether two versions of a task look the same against a
 * slower reference that compares their JSON. One fully filled task is copied for each row of a
 * table, one change is applied to the copy, and the row says whether the pair should still count
 * as alike. The reference and DataMerge::seenAlike both have to give that answer, the latter with
 * its arguments in either order. A last check uses two instants that share one wall-clock text,
 * when the local time zone has such a pair.
 */
#include "common/qt_print.h"

#include "mod/backup/data_merge.h"
#include "model/task_json.h"
#include "utils/iso_text.h"
#include "utils/json.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// What "seen alike" means, as it was first written: the two versions' JSON equal once updatedAt,
// the series and the attachments' paths are dropped and every date-time text is cut to the
// millisecond. The merge's comparison reads the fields instead and must say the same.
void cutToMilliseconds(Json& json)
{
    if (json.is_string()) {
        // Matches a whole text with exactly six fraction digits; the captures leave out the last
        // three, so the time is cut and not rounded. "2026-05-11T09:00:00.123999" becomes
        // "2026-05-11T09:00:00.123", and a Z or an offset at the end is kept. A text with three
        // digits or no fraction does not match and stays as it is.
        static const QRegularExpression micro(QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3})[0-9]{3}(Z|[+-][0-9]{2}:[0-9]{2})?$"));
        // Each string value is tried, whatever field it came from, so a tag that happens to read
        // as a date-time is cut too. The table has rows for that, and a comparison by fields has
        // to treat tags the same way.
        if (const QRegularExpressionMatch m = micro.match(toQString(json.get<std::string>())); m.hasMatch()) {
            json = toStdString(m.captured(1) + m.captured(2));
        }
        return;
    }
    if (json.is_array() || json.is_object()) {
        // Iterating an object gives its values by reference, so nested texts are rewritten in
        // place and keys are left alone. Numbers, booleans and null pass through unchanged.
        for (Json& item : json) {
            cutToMilliseconds(item);
        }
    }
}

// Reduces each task to JSON without the ignored parts and compares the two results by value. Since
// whole documents are compared, a field that taskToJson writes counts as a difference unless it is
// removed or cut here. Arrays compare in order, so swapping two tags makes the tasks differ.
bool seenAlikeByJson(const Task& t, const Task& u)
{
    const auto seen = [](const Task& task) {
        Json json = TaskJson::taskToJson(task);
        const auto dropPaths = [](Json& item) {
            // A missing "attachments" key is created as null by the lookup, and a loop over null
            // runs zero times, so no check is needed first.
            for (Json& attachment : item["attachments"]) {
                attachment.erase("path");
            }
        };
        dropPaths(json);
        // Steps carry attachment lists of their own, which the pass over the task does not reach.
        for (Json& step : json["subtasks"]) {
            dropPaths(step);
        }
        // Erasing by key does nothing when the key is absent, so a version without a series or
        // updatedAt compares equal to one that has it.
        json.erase("series");
        json.erase("updatedAt");
        cutToMilliseconds(json);
        return json;
    };
    return seen(t) == seen(u);
}

DateTime at(int hour, int minute = 0)
{
    return DateTime::local(2026, 5, 11, hour, minute);
}

// A task with something in every field, so that each change below is a change of one field.
Task full()
{
    // The arguments are the end, the end of the repeat and the start, in that order: 09:00 to
    // 10:00, repeating until 1 August.
    Task t(at(10), DateTime::local(2026, 8, 1), at(9));
    t.uid = QStringLiteral("u1");
    t.type = TaskType::fixed;
    t.repeatType = TaskRepeatType::days;
    t.repeatPeriod = 2;
    t.summary = QStringLiteral("实验报告");
    t.description = QStringLiteral("第三章");
    t.location = QStringLiteral("理科楼 204");
    // Time spent counts in whole seconds: the rows expect 95.3 s to be alike and 96 s to differ.
    t.timeSpent = 95s;
    t.fromUid = QStringLiteral("u0");
    SubTask step(QStringLiteral("查资料"), QStringLiteral("图书馆"), QStringLiteral("二楼"), at(9, 10), at(9, 40));
    step.uid = QStringLiteral("s1");
    step.reminderMinutes = 5;
    step.tags = {QStringLiteral("读")};
    step.attachments = {TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/home/x/a.pdf"), 10)};
    t.subtasks = {step};
    t.reminderEnabled = true;
    t.reminderTime = at(8, 50);
    // The order matters to the rows: removeLast takes away the null entry, which must not count,
    // and removeFirst takes away b.png, which must.
    t.attachments = {TaskAttachment::make(QStringLiteral("b.png"), QStringLiteral("/home/x/b.png"), 20), nullptr};
    t.comments = {TaskComment(QStringLiteral("记得带尺子"), at(7))};
    // The second tag has six fraction digits so that the cut applies to it: a change to .123999
    // still gives .123, while .124456 gives .124 and differs.
    t.tags = {QStringLiteral("物理"), QStringLiteral("2026-05-11T09:00:00.123456")};
    t.createdAt = DateTime::local(2026, 5, 1, 8);
    t.updatedAt = DateTime::local(2026, 5, 2, 8);
    t.repeatWall = RepeatWallClock{WallTime::of(at(9)), WallTime::of(at(10))};
    t.series = QStringLiteral("u0");
    t.doneChangedAt = DateTime::local(2026, 5, 2, 7);
    t.repeatChangedAt = DateTime::local(2026, 5, 2, 6);
    return t;
}

// Two instants whose wall-clock texts are one (the hour the clocks were set back, here in the
// autumn of 1991), so that a time compared by its instant alone would tell them apart.
std::optional<std::pair<DateTime, DateTime>> foldedHour()
{
    // Walks September 1991 in steps of one hour and stops at the first time whose text is repeated
    // an hour later. Only a setback of exactly one hour is found this way.
    for (DateTime t = DateTime::utc(1991, 9, 1).toLocal(); t < DateTime::utc(1991, 10, 1); t = t + 1h) {
        if (isoTextUtf8(t) == isoTextUtf8(t + 1h)) {
            return std::pair{t, t + 1h};
        }
    }
    return std::nullopt;
}

TEST(DataMergeSeenAlikeTest, AgreesWithTheJsonOfBothVersions)
{
    struct Change {
        const char* name;
        std::function<void(Task&)> apply;
        bool alike;
    };
    // The times in full() fall on whole minutes, so adding 1 to 999 microseconds stays within the
    // same millisecond, and 1000 reaches the next one. The rows hold this lambda by reference, so
    // it must be declared before the table and outlive it.
    const auto micro = [](const DateTime& t, int us) { return t.addMicroseconds(us); };
    // Each row is judged against the unchanged task. How a time is held matters for the end but
    // not for createdAt: the same instant in UTC makes the end differ, while createdAt stays
    // alike. A new task field needs a value in full() and a row here, or a comparison that forgets
    // it goes unnoticed.
    const std::vector<Change> changes = {
        {"nothing", [](Task&) {}, true},
        {"updatedAt", [](Task& t) { t.updatedAt = DateTime::local(2026, 6, 1); }, true},
        {"updatedAt gone", [](Task& t) { t.updatedAt.reset(); }, true},
        {"series", [](Task& t) { t.series = QStringLiteral("u9"); }, true},
        {"series gone", [](Task& t) { t.series.reset(); }, true},
        {"attachment path", [](Task& t) { t.attachments = {TaskAttachment::make(QStringLiteral("b.png"), QStringLiteral("C:/b.png"), 20)}; }, true},
        {"step attachment path", [](Task& t) { t.subtasks[0].attachments[0] = TaskAttachment::make(QStringLiteral("a.pdf"), QString(), 10); }, true},
        {"empty attachment ref", [](Task& t) { t.attachments.removeLast(); }, true},
        {"end below the ms", [&micro](Task& t) { t.endTime = micro(t.endTime, 456); }, true},
        {"start below the ms", [&micro](Task& t) { t.startTime = micro(t.startTime, 999); }, true},
        {"reminder below the ms", [&micro](Task& t) { t.reminderTime = micro(*t.reminderTime, 1); }, true},
        {"createdAt below the ms", [&micro](Task& t) { t.createdAt = micro(*t.createdAt, 300); }, true},
        {"doneChangedAt below the ms", [&micro](Task& t) { t.doneChangedAt = micro(*t.doneChangedAt, 300); }, true},
        {"step end below the ms", [&micro](Task& t) { t.subtasks[0].endTime = micro(*t.subtasks[0].endTime, 7); }, true},
        {"comment time below the ms", [&micro](Task& t) { t.comments[0].time = micro(t.comments[0].time, 7); }, true},
        {"time spent below the second", [](Task& t) { t.timeSpent += 300ms; }, true},
        {"a tag that reads as a time, below the ms", [](Task& t) { t.tags[1] = QStringLiteral("2026-05-11T09:00:00.123999"); }, true},
        {"end by a millisecond", [&micro](Task& t) { t.endTime = micro(t.endTime, 1000); }, false},
        {"end held in UTC", [](Task& t) { t.endTime = t.endTime.toUtc(); }, false},
        {"createdAt held in UTC (a stamp is one instant either way)", [](Task& t) { t.createdAt = t.createdAt->toUtc(); }, true},
        {"status", [](Task& t) { t.status = TaskStatus::completed; }, false},
        {"type", [](Task& t) { t.type = TaskType::deadline; }, false},
        {"repeat type", [](Task& t) { t.repeatType = TaskRepeatType::month; }, false},
        {"repeat period", [](Task& t) { t.repeatPeriod = 3; }, false},
        {"repeat end", [](Task& t) { t.repeatEndsTime = DateTime::local(2026, 9, 1); }, false},
        {"priority", [](Task& t) { t.priority = TaskPriority::high; }, false},
        {"reminder off", [](Task& t) { t.reminderEnabled = false; }, false},
        {"reminder time gone", [](Task& t) { t.reminderTime.reset(); }, false},
        {"starred", [](Task& t) { t.starred = true; }, false},
        {"uid", [](Task& t) { t.uid = QStringLiteral("u2"); }, false},
        {"summary", [](Task& t) { t.summary += QStringLiteral("（改）"); }, false},
        {"description", [](Task& t) { t.description.clear(); }, false},
        {"location", [](Task& t) { t.location = QStringLiteral("图书馆"); }, false},
        {"time spent", [](Task& t) { t.timeSpent = 96s; }, false},
        {"fromUid", [](Task& t) { t.fromUid = QStringLiteral("u7"); }, false},
        {"fromUid gone", [](Task& t) { t.fromUid.reset(); }, false},
        {"fromUid empty", [](Task& t) { t.fromUid = QString(); }, false},
        {"a step more", [](Task& t) { t.subtasks.append(t.subtasks[0]); }, false},
        {"step ticked", [](Task& t) { t.subtasks[0].done = true; }, false},
        {"step title", [](Task& t) { t.subtasks[0].title = QStringLiteral("写"); }, false},
        {"step uid", [](Task& t) { t.subtasks[0].uid = QStringLiteral("s2"); }, false},
        {"step start gone", [](Task& t) { t.subtasks[0].startTime.reset(); }, false},
        {"step reminder minutes", [](Task& t) { t.subtasks[0].reminderMinutes = 10; }, false},
        {"step tag", [](Task& t) { t.subtasks[0].tags.clear(); }, false},
        {"step attachment size", [](Task& t) { t.subtasks[0].attachments[0] = TaskAttachment::make(QStringLiteral("a.pdf"), QString(), 11); }, false},
        {"step location", [](Task& t) { t.subtasks[0].location.clear(); }, false},
        {"attachment name", [](Task& t) { t.attachments[0] = TaskAttachment::make(QStringLiteral("c.png"), QStringLiteral("/home/x/b.png"), 20); }, false},
        {"attachment gone", [](Task& t) { t.attachments.removeFirst(); }, false},
        {"comment", [](Task& t) { t.comments[0].content = QStringLiteral("不用带"); }, false},
        {"comment gone", [](Task& t) { t.comments.clear(); }, false},
        {"tag order", [](Task& t) { std::swap(t.tags[0], t.tags[1]); }, false},
        {"a tag more", [](Task& t) { t.tags.append(QStringLiteral("实验")); }, false},
        {"a tag that reads as a time, by a millisecond", [](Task& t) { t.tags[1] = QStringLiteral("2026-05-11T09:00:00.124456"); }, false},
        {"createdAt", [](Task& t) { t.createdAt = DateTime::local(2026, 5, 1, 9); }, false},
        {"createdAt gone", [](Task& t) { t.createdAt.reset(); }, false},
        {"repeatWall", [](Task& t) { t.repeatWall->end = WallTime::of(at(11)); }, false},
        {"repeatWall gone", [](Task& t) { t.repeatWall.reset(); }, false},
        {"doneChangedAt", [](Task& t) { t.doneChangedAt = DateTime::local(2026, 5, 3); }, false},
        {"doneChangedAt gone", [](Task& t) { t.doneChangedAt.reset(); }, false},
        {"repeatChangedAt", [](Task& t) { t.repeatChangedAt = DateTime::local(2026, 5, 3); }, false},
        {"repeatChangedAt gone", [](Task& t) { t.repeatChangedAt.reset(); }, false},
    };
    const Task base = full();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // A fresh copy for each row keeps changes from adding up. The attachment rows put in a new
        // object from make instead of editing the old one, so base stays intact even if copies
        // share their attachments.
        Task changed = base;
        change.apply(changed);
        // Holds the table itself to the reference, so a wrong expectation shows up here and not as
        // a failure of the merge alone.
        EXPECT_EQ(seenAlikeByJson(base, changed), change.alike);
        EXPECT_EQ(DataMerge::seenAlike(base, changed), change.alike);
        // The swapped call catches a comparison that looks only at what its first argument holds,
        // for example when one side has an extra step or tag.
        EXPECT_EQ(DataMerge::seenAlike(changed, base), change.alike);
    }

    // The same wall-clock text for two instants an hour apart: the JSON tells them alike.
    if (const auto fold = foldedHour()) {
        // Without such an hour in the local time zone this block is skipped. Otherwise the two
        // tasks differ only in the end time, and the expected answer is taken from the reference.
        Task early = base;
        Task late = base;
        early.endTime = fold->first;
        late.endTime = fold->second;
        EXPECT_EQ(DataMerge::seenAlike(early, late), seenAlikeByJson(early, late));
    }
}

}  // namespace
