/*
 * Tests course mounts from their stored form up to the lookups that link them to courses. Stored
 * maps are read leniently by CourseMount::fromMap, and CourseMountStore then saves and reads
 * mounts over an in-memory box whose writes can be made to fail. Further tests list the courses of
 * the registered scholar, resolve typed course names, find the class running at a given time and
 * collect a course's tasks. The last one checks which attachment paths may be opened.
 */
#include "model_test_support.h"

#include "common/test_support.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_store.h"
#include "mod/memory_key_value_box.h"
#include "model/course.h"
#include "model/course_mount.h"
#include "model/scholar.h"
#include "testserver/run_sync.h"
#include "utils/holder.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// What a mount holds, in a form that compares and prints well.
struct Contents {
    std::vector<std::string> attachments;  // "name|path|size"
    std::vector<std::string> comments;     // "content@ms"
    // Member-wise equality lets one EXPECT_EQ compare whole mounts, including the order of their
    // entries.
    bool operator==(const Contents&) const = default;
};

// GoogleTest finds this overload by its name and argument type, so a failed comparison prints the
// entries instead of raw bytes. It has to stay in the namespace of Contents for that lookup.
void PrintTo(const Contents& c, std::ostream* os)
{
    *os << "attachments [";
    for (const auto& a : c.attachments) {
        *os << a << "; ";
    }
    *os << "] comments [";
    for (const auto& a : c.comments) {
        *os << a << "; ";
    }
    *os << "]";
}

// Flattens a mount into text. Attachments are held by reference, so two separately read mounts can
// be compared by content this way and not by object identity.
Contents contentsOf(const CourseMount& m)
{
    Contents c;
    for (const TaskAttachmentRef& a : m.attachments) {
        c.attachments.push_back(u8(a->name) + "|" + u8(a->path) + "|" + std::to_string(a->size));
    }
    for (const TaskComment& t : m.comments) {
        c.comments.push_back(u8(t.content) + "@" + std::to_string(t.time.millisecondsSinceEpoch()));
    }
    return c;
}

}  // namespace

TEST(CourseMountTest, ReadsStoredFormsUpToTheFirstBadElement)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Json map;
        Contents expected;
    };
    // Two kinds of damage are told apart. An element that is no map is stepped over, while a map
    // with a field of the wrong type ends its list: a, then name 5, then b yields just a|p|3.
    // Damage in one list leaves the other readable. Fractions are cut towards zero (3.9 to 3, 2.7
    // to 2), and a negative size is kept. Rows with an empty label continue the labelled one above
    // them.
    const std::vector<Case> cases = {
        {"a fractional size is cut; a name that is no text ends the list",
         {{"attachments", Json::array({{{"name", "a"}, {"path", "p"}, {"size", 3.9}}, {{"name", 5}}, {{"name", "b"}}})}},
         {{"a|p|3"}, {}}},
        {"elements that are not maps are skipped, absent fields take their defaults",
         {{"attachments", Json::array({1, "x", nullptr, {{"name", "b"}}, {{"path", "q"}, {"size", -2}}})}},
         {{"b||0", "|q|-2"}, {}}},
        {"a size that is text, a truth value, not a number or out of range ends the list",
         {{"attachments", Json::array({{{"name", "a"}, {"size", 1}}, {{"name", "b"}, {"size", "2"}}, {{"name", "c"}}})}},
         {{"a||1"}, {}}},
        {"", {{"attachments", Json::array({{{"name", "a"}, {"size", true}}})}}, {{}, {}}},
        {"", {{"attachments", Json::array({{{"name", "a"}, {"size", nan}}})}}, {{}, {}}},
        {"", {{"attachments", Json::array({{{"name", "a"}, {"size", 1e300}}})}}, {{}, {}}},
        {"", {{"attachments", Json::array({{{"name", "a"}, {"size", 18446744073709551615ULL}}})}}, {{}, {}}},
        {"a member that is no list reads as no attachments; comments still read",
         {{"attachments", "oops"}, {"comments", Json::array({{{"content", "好"}, {"time", 1000}}})}},
         {{}, {"好@1000"}}},
        {"a comment without time was made at the epoch",
         {{"comments", Json::array({{{"content", "无时间"}}})}},
         {{}, {"无时间@0"}}},
        {"a time beyond the range of date-times ends the comments",
         {{"comments", Json::array({{{"content", "a"}, {"time", 8640000000000000LL}},
                                    {{"content", "b"}, {"time", 8640000000000001LL}},
                                    {{"content", "c"}, {"time", 1}}})}},
         {{}, {"a@8640000000000000"}}},
        {"content that is no text ends the comments",
         {{"comments", Json::array({{{"content", "a"}, {"time", 2.7}}, {{"content", Json::array()}}, {{"content", "c"}}})}},
         {{}, {"a@2"}}},
        {"null members count as absent",
         {{"attachments", nullptr}, {"comments", Json::array({{{"content", nullptr}, {"time", nullptr}}})}},
         {{}, {"@0"}}},
    };
    for (const Case& c : cases) {
        const CourseMount m = CourseMount::fromMap(QStringLiteral("X"), &c.map);
        EXPECT_EQ(contentsOf(m), c.expected) << c.what << "\n" << c.map.dump();
        EXPECT_EQ(m.courseId, QStringLiteral("X"));
    }

    // A null map stands for nothing stored: the mount is empty but still carries its course id, so
    // it can be filled and saved.
    const CourseMount none = CourseMount::fromMap(QStringLiteral("Y"), nullptr);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.courseId, QStringLiteral("Y"));
}

TEST(CourseMountTest, CommentTimeIsLocalAndWrittenBackInMilliseconds)
{
    // In zones such as Berlin, 02:30 happens twice on this date. Milliseconds since the epoch name
    // one of the two instants, which a stored wall-clock time could not do.
    const DateTime written = DateTime::local(2024, 10, 27, 2, 30, 15, 250);
    CourseMount m(QStringLiteral("X"), {TaskAttachment::make(QStringLiteral("课件.pdf"), QStringLiteral("/d/课件.pdf"), 20480)},
                  {TaskComment(QStringLiteral("期中重点"), written)});
    const Json map = m.toMap();
    EXPECT_EQ(map.dump(), R"({"attachments":[{"name":"课件.pdf","path":"/d/课件.pdf","size":20480}],)"
                          R"("comments":[{"content":"期中重点","time":)" +
                              std::to_string(written.millisecondsSinceEpoch()) + "}]}");

    const CourseMount back = CourseMount::fromMap(QStringLiteral("X"), &map);
    ASSERT_EQ(back.comments.size(), 1);
    EXPECT_EQ(back.comments[0].time, written);
    // Equality of instants alone might not reveal a time handed back as UTC, so the local form is
    // checked as well.
    EXPECT_FALSE(back.comments[0].time.isUtc());

    const Json epoch = {{"comments", Json::array({{{"content", "c"}}})}};
    EXPECT_EQ(CourseMount::fromMap(QStringLiteral("X"), &epoch).comments[0].time, DateTime::utc(1970).toLocal());
}

namespace {

// Shares one in-memory box between short-lived stores and records what the change callback saw.
// The stores refer to the fixture's members, which outlive them within a test.
class CourseMountStoreTest : public ::testing::Test {
protected:
    // Builds a new store at each call, so what a later read finds must have come from the box and
    // not from an earlier store object.
    CourseMountStore store()
    {
        return CourseMountStore(box, [this] {
            ++changeSignals;
            keyPresentAtSignal = box.contains(QStringLiteral("X"));
        });
    }

    MemoryKeyValueBox box;
    int changeSignals = 0;
    // Whether key X was in the box when the signal came, which shows the order of signal and
    // write.
    bool keyPresentAtSignal = false;
};

}  // namespace

TEST_F(CourseMountStoreTest, SavesMapsAndReadsThemBack)
{
    CourseMount m(QStringLiteral("X"));
    m.attachments.append(TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/d/a.pdf"), 7));
    m.comments.append(TaskComment(QStringLiteral("好"), DateTime::local(2024, 3, 4, 9)));
    runSync(store().saveCourseMount(m));

    EXPECT_EQ(changeSignals, 1);
    // Kept in a variable because `map`, `files` and `notes` below point into the value it holds.
    const auto stored = box.get(QStringLiteral("X"));
    ASSERT_TRUE(stored);
    // Plain maps, lists, texts and integers: what the bundle export copies member by member.
    const quarn::ValueMap* map = stored->as<quarn::ValueMap>();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 2u);
    const quarn::ValueList* files = map->find("attachments")->as<quarn::ValueList>();
    ASSERT_TRUE(files && files->size() == 1);
    // The size must be stored as an integer; text such as "7" would end the attachment list when
    // read back.
    EXPECT_EQ(*(*files)[0].as<quarn::ValueMap>()->find("size"), quarn::Value(7));
    const quarn::ValueList* notes = map->find("comments")->as<quarn::ValueList>();
    ASSERT_TRUE(notes && notes->size() == 1);
    EXPECT_EQ(*(*notes)[0].as<quarn::ValueMap>()->find("time"),
              quarn::Value(DateTime::local(2024, 3, 4, 9).millisecondsSinceEpoch()));

    const CourseMount back = store().courseMount(QStringLiteral("X"));
    EXPECT_EQ(contentsOf(back), contentsOf(m));
    // A separate object each time: editing a read mount leaves the next read alone.
    back.attachments[0]->name = QStringLiteral("changed");
    EXPECT_EQ(u8(store().courseMount(QStringLiteral("X")).attachments[0]->name), "a.pdf");
}

TEST_F(CourseMountStoreTest, AnEmptiedMountDeletesItsKeyAndStillSignals)
{
    // Written straight to the box, so the key exists beforehand without having raised a signal.
    runSync(box.put(QStringLiteral("X"), quarn::ValueMap{{"attachments", quarn::ValueList{}}}));
    // Saving a mount with no attachments and no comments means deletion, so no empty entry is left
    // behind in the box.
    runSync(store().saveCourseMount(CourseMount(QStringLiteral("X"))));
    EXPECT_FALSE(box.contains(QStringLiteral("X")));
    EXPECT_EQ(changeSignals, 1);
    // The signal goes out before the box changes.
    EXPECT_TRUE(keyPresentAtSignal);
}

TEST_F(CourseMountStoreTest, EmptyCourseIdTouchesNothing)
{
    CourseMount m(QString{});
    // The comment makes the mount non-empty, so it is the empty id, not a lack of content, that
    // stops the save.
    m.comments.append(TaskComment(QStringLiteral("c"), DateTime::local(2024)));
    runSync(store().saveCourseMount(m));
    EXPECT_EQ(changeSignals, 0);
    // Not even a deletion under the empty key may reach the box.
    EXPECT_EQ(box.writeCount(), 0);
    EXPECT_TRUE(store().courseMount(QString{}).isEmpty());
}

TEST_F(CourseMountStoreTest, FailedWriteReachesTheCaller)
{
    box.failNextWrite();
    CourseMount m(QStringLiteral("X"));
    m.comments.append(TaskComment(QStringLiteral("c"), DateTime::local(2024)));
    // The save is asynchronous: the failure has to travel through the awaited result and be thrown
    // again in runSync.
    EXPECT_THROW(runSync(store().saveCourseMount(m)), MemoryKeyValueBox::WriteFailed);
    // The signal precedes the write, so it has gone out although nothing was stored. A listener
    // cannot take it as proof of a finished save.
    EXPECT_EQ(changeSignals, 1);
    EXPECT_FALSE(box.contains(QStringLiteral("X")));
}

TEST_F(CourseMountStoreTest, ValuesThatAreNoMountReadAsEmpty)
{
    // These values go straight into the box, since the store itself would write just well-formed
    // mounts.
    runSync(box.put(QStringLiteral("text"), quarn::Value("not a map")));
    runSync(box.put(QStringLiteral("list"), quarn::ValueList{quarn::Value(1)}));
    // A stored date-time is no number of milliseconds: the comments end there.
    runSync(box.put(QStringLiteral("dated"),
                    quarn::ValueMap{{"comments", quarn::ValueList{
                                                     quarn::ValueMap{{"content", "a"}, {"time", 5}},
                                                     quarn::ValueMap{{"content", "b"}, {"time", quarn::DateTime{0, false}}},
                                                 }},
                                    {"attachments", quarn::ValueList{quarn::ValueMap{{"name", "n"}, {"size", 2.0}}}}}));
    EXPECT_TRUE(store().courseMount(QStringLiteral("text")).isEmpty());
    EXPECT_TRUE(store().courseMount(QStringLiteral("list")).isEmpty());
    EXPECT_TRUE(store().courseMount(QStringLiteral("missing")).isEmpty());
    // Comment b is lost to its date-time value, while the attachments still read, with the size
    // 2.0 taken as 2.
    EXPECT_EQ(contentsOf(store().courseMount(QStringLiteral("dated"))), (Contents{{"n||2"}, {"a@5"}}));
}

namespace {

// Sets just the name; a course's id in these tests is the key it is inserted under.
CoursePtr course(const char* name)
{
    auto c = std::make_shared<Course>();
    c->name = QString::fromUtf8(name);
    return c;
}

class CourseChoicesTest : public ::testing::Test {
protected:
    void TearDown() override { Locator::reset(); }
};

}  // namespace

TEST_F(CourseChoicesTest, EveryCourseOnceInSemesterAndMapOrder)
{
    // With no scholar registered, both lookups give an empty answer instead of failing.
    EXPECT_TRUE(courseChoices().isEmpty());
    EXPECT_FALSE(courseNameOf(QStringLiteral("k1")).has_value());

    Scholar scholar;
    Semester newer(QStringLiteral("2024-2025秋冬"));
    newer.courses.insert(QStringLiteral("k2"), course("线性代数"));
    newer.courses.insert(QString{}, course("无键课程"));
    newer.courses.insert(QStringLiteral("k1"), course("高等数学（甲）"));
    Semester older(QStringLiteral("2023-2024春夏"));
    older.courses.insert(QStringLiteral("k1"), course("旧名"));
    older.courses.insert(QStringLiteral("k3"), course("大学物理"));
    // The list order decides which name wins: k1 is in both semesters, and the one listed first
    // supplies 高等数学（甲） while 旧名 is passed over.
    scholar.semesters = {newer, older};
    Locator::put(std::make_unique<Holder<Scholar>>(scholar), QStringLiteral("scholar"));

    // Within a semester the insertion order is kept, so k2 comes before k1. The course under an
    // empty key is left out, as there is no id to link to.
    const QList<CourseChoice> choices = courseChoices();
    const QList<CourseChoice> expected = {{QStringLiteral("k2"), QStringLiteral("线性代数")},
                                          {QStringLiteral("k1"), QStringLiteral("高等数学（甲）")},
                                          {QStringLiteral("k3"), QStringLiteral("大学物理")}};
    EXPECT_EQ(choices, expected);
    EXPECT_EQ(courseNameOf(QStringLiteral("k1")), QStringLiteral("高等数学（甲）"));
    EXPECT_FALSE(courseNameOf(QStringLiteral("k9")).has_value());
    EXPECT_FALSE(courseNameOf(QString{}).has_value());
}

TEST(CourseLookupTest, ResolvesTypedNames)
{
    // The order matters where several choices contain the typed name: 数学 is part of both 高等数学(甲)
    // and 数学分析, and the earlier one wins. 【 】 normalises to nothing, and as an empty text is
    // contained in any name, it would catch 化学 if it were not passed over.
    const QList<CourseChoice> choices = {{QStringLiteral("id-la"), QStringLiteral("线性代数")},
                                         {QStringLiteral("id-m"), QStringLiteral("高等数学(甲)")},
                                         {QStringLiteral("id-m2"), QStringLiteral("数学分析")},
                                         {QStringLiteral("id-blank"), QStringLiteral("【 】")},
                                         {QStringLiteral("id-en"), QStringLiteral("C++ Programming: Basics")}};
    struct Case {
        const char* name;
        std::optional<const char*> id;
    };
    // Names are compared after normalising. An equal name is preferred, then one that contains the
    // other in either direction.
    const std::vector<Case> cases = {
        {"高等数学（甲）", "id-m"},           // full-width brackets match ASCII ones
        {"【高等数学】甲", "id-m"},
        {"高等　数学·甲。", "id-m"},          // ideographic blank and punctuation
        {"数学", "id-m"},                     // no equal name: the first that contains it
        {"数学分析", "id-m2"},                // equal beats containing
        {"线性代数及其应用", "id-la"},         // a choice contained in the name
        {"c++programming basics", "id-en"},   // case and blanks
        {"化学", std::nullopt},
        {" （）", std::nullopt},              // normalises to nothing
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = resolveCourseId(QString::fromUtf8(c.name), choices);
        EXPECT_EQ(got, c.id ? std::optional<QString>(QString::fromUtf8(*c.id)) : std::nullopt) << c.name;
    }
    EXPECT_FALSE(resolveCourseId(QStringLiteral("数学"), {}).has_value());
    // Blanks, brackets and punctuation go, and letters are lowered, including the Roman numeral Ⅱ
    // to ⅱ. Full-width and ASCII forms therefore meet in the same key.
    EXPECT_EQ(u8(normalizeCourseName(QStringLiteral(" 高等数学（甲）[A]，下：Ⅱ、B·c. "))), "高等数学甲a下ⅱbc");
}

TEST(CourseLookupTest, CourseOfTheClassRunningAtATime)
{
    // Builds a period on one fixed day from whole hours; a missing source and an empty one can
    // both be expressed.
    auto period = [](PeriodType type, std::optional<QString> source, int fromHour, int toHour) {
        Period p;
        p.type = type;
        p.sourceUid = std::move(source);
        p.startTime = DateTime::local(2024, 3, 4, fromHour);
        p.endTime = DateTime::local(2024, 3, 4, toHour);
        return p;
    };
    // The first three entries also cover 8 to 10 but must be passed over: an exam, a class with no
    // source and one with an empty source. k1 and k2 overlap from 8 to 10, where the earlier entry
    // wins.
    const QList<Period> periods = {
        period(PeriodType::test, QStringLiteral("exam"), 8, 10),
        period(PeriodType::classes, std::nullopt, 8, 10),
        period(PeriodType::classes, QString{}, 8, 10),
        period(PeriodType::classes, QStringLiteral("k1"), 8, 10),
        period(PeriodType::classes, QStringLiteral("k2"), 8, 12),
        period(PeriodType::user, QStringLiteral("task"), 10, 12),
    };
    // The third argument is in microseconds: 59'999'999 is 59.999999 seconds, so 9:59 plus that is
    // one microsecond before 10:00.
    const auto at = [](int h, int m, int us = 0) { return DateTime::local(2024, 3, 4, h, m).addMicroseconds(us); };
    // The start belongs to a class and the end does not: 8:00 is already k1, at 10:00 k1 is over
    // and k2 is found, and at 12:00 no class is left.
    EXPECT_EQ(courseIdForFocusStart(periods, at(8, 0)), QStringLiteral("k1"));
    EXPECT_EQ(courseIdForFocusStart(periods, at(9, 59, 59'999'999)), QStringLiteral("k1"));
    EXPECT_EQ(courseIdForFocusStart(periods, at(10, 0)), QStringLiteral("k2"));
    EXPECT_FALSE(courseIdForFocusStart(periods, at(12, 0)).has_value());
    EXPECT_FALSE(courseIdForFocusStart(periods, at(7, 59, 59'999'999)).has_value());
    EXPECT_FALSE(courseIdForFocusStart({}, at(9, 0)).has_value());
}

TEST(CourseLookupTest, LiveTasksOfACourse)
{
    std::vector<Task> tasks;
    const TaskStatus statuses[] = {TaskStatus::running, TaskStatus::suspended, TaskStatus::completed,
                                   TaskStatus::failed,  TaskStatus::deleted,   TaskStatus::outdated};
    for (TaskStatus status : statuses) {
        Task t(DateTime::local(2024, 3, 5), Task::endlessRepeatEnd(), DateTime::local(2024, 3, 5));
        // Using the status name as uid makes the expected list below show directly which statuses
        // are kept: deleted and outdated ones drop out.
        t.uid = taskStatusName(status);
        t.status = status;
        t.courseId = QStringLiteral("k1");
        tasks.push_back(t);
    }
    Task other(DateTime::local(2024, 3, 5), Task::endlessRepeatEnd(), DateTime::local(2024, 3, 5));
    other.uid = QStringLiteral("other");
    other.courseId = QStringLiteral("k2");
    // Follows the six status tasks, so it sits at index 6, the address checked below. Pointers
    // into the vector are taken after the last push_back, since growing it could move the tasks.
    tasks.push_back(other);
    Task unlinked = other;
    unlinked.uid = QStringLiteral("unlinked");
    // A task with no course at all; it must not turn up for k1 or k2, nor when the empty id is
    // asked for.
    unlinked.courseId.reset();
    tasks.push_back(unlinked);

    QStringList uids;
    for (Task* t : tasksForCourse(tasks, QStringLiteral("k1"))) {
        uids.append(t->uid);
    }
    EXPECT_EQ(uids, (QStringList{QStringLiteral("running"), QStringLiteral("suspended"), QStringLiteral("completed"),
                                 QStringLiteral("failed")}));
    // The live tasks themselves, not copies.
    EXPECT_EQ(tasksForCourse(tasks, QStringLiteral("k2")).value(0), &tasks[6]);
    EXPECT_TRUE(tasksForCourse(tasks, QString{}).isEmpty());
    // The same lookup on a constant QList, with the same four tasks as the result.
    const QList<Task> constList(tasks.begin(), tasks.end());
    EXPECT_EQ(tasksForCourse(constList, QStringLiteral("k1")).size(), 4);
}

TEST(CourseMountTest, OnlyRegularFilesInsideTheAttachmentFolderOpen)
{
    // Lays out one file inside the attachment folder, one outside it, a subfolder, and a link
    // inside that leads to the outside file.
    ScratchDir dir;
    const QString folder = dir.file(QStringLiteral("task_attachments"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QString inside = folder + QStringLiteral("/课件.pdf");
    const QString outside = dir.file(QStringLiteral("secret.txt"));
    for (const QString& path : {inside, outside}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // By its own path the link lies in the folder; only following it shows that the target does
    // not.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.txt")));

    const auto open = [&](const QString& path) {
        return CourseMount::openablePath(TaskAttachment(QStringLiteral("n"), path, 1), folder);
    };
    // Compared with the canonical path, because the scratch folder may itself be reached through a
    // link on some systems.
    EXPECT_EQ(open(inside), QFileInfo(inside).canonicalFilePath());
    // Written on another computer or under another path: the file of its name in this folder.
    EXPECT_EQ(open(QStringLiteral("C:/Users/other/Documents/task_attachments/课件.pdf")), QFileInfo(inside).canonicalFilePath());
    EXPECT_EQ(open(QStringLiteral("C:\\Users\\other\\task_attachments\\课件.pdf")), QFileInfo(inside).canonicalFilePath());
    // The ".." is resolved before the path is judged; this one ends up inside the folder and is
    // accepted.
    EXPECT_EQ(open(folder + QStringLiteral("/sub/../课件.pdf")), QFileInfo(inside).canonicalFilePath());
    EXPECT_FALSE(open(folder + QStringLiteral("/missing.pdf")));  // stored by another device
    // The fallback looks for the bare file name in this folder, and secret.txt exists just outside
    // it. The link.txt case further down does find an entry by name, but is refused for where it
    // leads.
    EXPECT_FALSE(open(QStringLiteral("/home/other/task_attachments/secret.txt")));
    EXPECT_FALSE(open(outside));
    EXPECT_FALSE(open(folder + QStringLiteral("/link.txt")));
    EXPECT_FALSE(open(QStringLiteral("/home/other/task_attachments/link.txt")));
    // A folder is refused even though it exists in the right place.
    EXPECT_FALSE(open(folder + QStringLiteral("/sub")));
    EXPECT_FALSE(open(QString{}));
}
