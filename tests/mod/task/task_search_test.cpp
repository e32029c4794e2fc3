// Finding tasks by words: what is searched, how words combine, the order of the hits and the
// texts of a hit's row (core, no display).

#include "mod/task/task_search.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

namespace {

// The three equal times make 3-8 09:00 the task's end, which is the sort key when a test sets
// neither updatedAt nor createdAt.
Task namedTask(const QString& uid, const QString& summary)
{
    Task t(at(3, 8, 9), at(3, 8, 9), at(3, 8, 9));
    t.uid = uid;
    t.summary = summary;
    return t;
}

// Keeps the order of the hits, so comparing the result with a list checks the ranking as well as
// the matches.
QStringList uids(const std::vector<const Task*>& hits)
{
    QStringList out;
    for (const Task* t : hits) {
        out << t->uid;
    }
    return out;
}

std::vector<Task> sample()
{
    std::vector<Task> tasks;
    Task a = namedTask(QStringLiteral("a"), QStringLiteral("Physics 实验报告"));
    // The space inside "U 盘" matters: the query word "u盘" is not found here, while "U" alone is.
    a.comments << TaskComment(QStringLiteral("记得带 U 盘"), at(3, 1, 9));
    a.updatedAt = at(3, 2, 9);
    tasks.push_back(a);
    Task b = namedTask(QStringLiteral("b"), QStringLiteral("实验室值班"));
    // Holds "U" outside the searched texts. The summary matches "实验", so "实验 U" would also return
    // this task if the location were searched.
    b.location = QStringLiteral("U 盘 大楼");
    b.courseId = QStringLiteral("PHYS101");
    b.updatedAt = at(3, 3, 9);
    tasks.push_back(b);
    Task c = namedTask(QStringLiteral("c"), QStringLiteral("买菜"));
    c.tags << QStringLiteral("生活") << QStringLiteral("周末");
    c.description = QStringLiteral("鸡蛋 牛奶");
    c.createdAt = at(3, 1, 9);
    tasks.push_back(c);
    Task d = namedTask(QStringLiteral("d"), QString());
    // With an empty summary, the step's title is the only text that can make this task a hit.
    d.subtasks << step(QStringLiteral("s"), QStringLiteral("交实验数据"), std::nullopt);
    // No updatedAt nor createdAt: its end (3-8) sorts it.
    tasks.push_back(d);
    Task e = namedTask(QStringLiteral("e"), QString());  // no texts at all
    e.location = QStringLiteral("实验楼");
    tasks.push_back(e);
    return tasks;
}

TEST(TaskSearchTest, Hits)
{
    const std::vector<Task> tasks = sample();
    struct Case {
        const char* name;
        QString query;
        QStringList hits;
    };
    // Every word must match, though each may do so in a different text: "实验 U" finds "a" through
    // its summary and its comment. For "实验" alone the order follows the dates: "d" by its end 3-8,
    // "b" updated 3-3, "a" updated 3-2.
    const Case cases[] = {
        {"blank", QStringLiteral("  \t "), {}},
        {"one word, newest first, end time as the last resort", QStringLiteral("实验"),
         {QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a")}},
        {"two words across the summary and a comment", QStringLiteral("实验 u盘"), {}},
        {"two words across the summary and a comment", QStringLiteral("实验  U"), {QStringLiteral("a")}},
        {"an ideographic space between the words", QStringLiteral("实验\u3000U"), {QStringLiteral("a")}},
        {"no-break and other Unicode spaces", QStringLiteral("\u00a0实验\u2003\u2029U\u205f"), {QStringLiteral("a")}},
        {"ideographic spaces only", QStringLiteral("\u3000\u3000"), {}},
        {"case folds both ways", QStringLiteral("PHYSICS"), {QStringLiteral("a")}},
        {"a tag is searched", QStringLiteral("周末"), {QStringLiteral("c")}},
        {"the description is searched", QStringLiteral("牛奶"), {QStringLiteral("c")}},
        {"a step's title is searched", QStringLiteral("数据"), {QStringLiteral("d")}},
        {"the location is not", QStringLiteral("大楼"), {}},
        {"the course is not", QStringLiteral("phys101"), {}},
        {"a task without texts is never a hit", QStringLiteral("实验楼"), {}},
    };
    for (const Case& c : cases) {
        // Two cases share a name, so the query in the trace tells them apart when one fails.
        SCOPED_TRACE(std::string(c.name) + ": " + c.query.toStdString());
        EXPECT_EQ(uids(TaskSearch::searchTasks(tasks, c.query)), c.hits);
    }
    // The indexes follow the push order in sample(): 2 is "c", 4 is "e". Summary, description and
    // tags each take a line, with the tags joined by spaces.
    EXPECT_EQ(TaskSearch::taskSearchText(tasks[2]), QStringLiteral("买菜\n鸡蛋 牛奶\n生活 周末"));
    EXPECT_TRUE(TaskSearch::taskSearchText(tasks[4]).isEmpty());
}

TEST(TaskSearchTest, RowTexts)
{
    // Fixes "today" at 3-8, so rows on that day show a clock time and those on other days show
    // month and day.
    const DateTime now = at(3, 8, 8);
    struct Case {
        const char* name;
        TaskType kind;
        TaskStatus status;
        DateTime start;
        DateTime end;
        const char* title;
        const char* row;
    };
    // The activity starts 3-8 09:05 and ends 3-9, so "今天 09:05" can only come from its start. The
    // running memo of 3-7 gets no "已过期", although its time is before now.
    const Case cases[] = {
        {"a completed passed deadline", TaskType::deadline, TaskStatus::completed, at(3, 7, 9), at(3, 7, 9), " 周报 ",
         "截止 · 已完成 · 3 月 7 日"},
        {"an open passed deadline", TaskType::deadline, TaskStatus::failed, at(3, 7, 9), at(3, 7, 9), "周报",
         "截止 · 已过期 · 3 月 7 日"},
        {"an activity today, from its start", TaskType::fixed, TaskStatus::running, at(3, 8, 9, 5), at(3, 9, 10),
         "", "活动 · 今天 09:05"},
        {"a past copy has no kind", TaskType::fixedlegacy, TaskStatus::outdated, at(3, 1, 9), at(3, 1, 10), "晨读",
         "已过期 · 3 月 1 日"},
        {"a reminder", TaskType::remind, TaskStatus::running, at(12, 25, 7), at(12, 25, 7), "x", "提醒 · 12 月 25 日"},
        {"a memo", TaskType::memo, TaskStatus::running, at(3, 8, 23, 59), at(3, 8, 23, 59), "x", "备忘 · 今天 23:59"},
        {"a memo of yesterday never falls overdue", TaskType::memo, TaskStatus::running, at(3, 7, 9), at(3, 7, 9), "x",
         "备忘 · 3 月 7 日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are end, repeat end, start; swapping the outer two would break the
        // activity case, whose start and end differ.
        Task t(c.end, c.end, c.start);
        t.type = c.kind;
        t.status = c.status;
        t.summary = QString::fromUtf8(c.title);
        EXPECT_EQ(TaskSearch::rowSubtitle(t, now), QString::fromUtf8(c.row));
    }
    // A summary of blanks counts as no title and gets the placeholder; otherwise only the outer
    // spaces are dropped.
    Task blank = namedTask(QStringLiteral("x"), QStringLiteral("   "));
    EXPECT_EQ(TaskSearch::rowTitle(blank), QStringLiteral("(未命名待办)"));
    EXPECT_EQ(TaskSearch::rowTitle(namedTask(QStringLiteral("x"), QStringLiteral(" 周报 "))), QStringLiteral("周报"));
}

}  // namespace
