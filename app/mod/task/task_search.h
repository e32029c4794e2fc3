#pragma once

#include "model/task.h"
#include "utils/date_time.h"

#include <QString>

#include <cstdint>
#include <vector>

// Finding tasks by words in their texts: the summary, the description, the tags, the comments and
// the titles of the steps (not the place, the course or the times). Every word of the query must
// occur somewhere in one task's text, as a plain substring, ignoring case; hits are listed newest
// first by updatedAt, else createdAt, else endTime.
namespace TaskSearch {

// The searchable text of one task: its non-empty texts joined by line breaks, lower-cased.
QString taskSearchText(const Task& task);

// The hits of `query` among `tasks`, as pointers into `tasks`, latest first. Blank query: none.
std::vector<const Task*> searchTasks(const std::vector<Task>& tasks, const QString& query);

// The searchable texts and sort keys of a list that stays put while the user types: each key
// stroke then only compares words. Holds pointers into `tasks`, which must outlive it unchanged.
class Index {
public:
    Index() = default;
    explicit Index(const std::vector<Task>& tasks);
    // As searchTasks over the indexed list.
    std::vector<const Task*> search(const QString& query) const;

private:
    struct Entry {
        const Task* task;
        QString text;
        std::int64_t latest;
    };
    std::vector<Entry> m_entries;  // latest first
};

// The row of a hit: the trimmed summary, or "(未命名待办)".
QString rowTitle(const Task& task);
// "截止 · 已过期 · 3 月 7 日": the kind, "已完成" or "已过期" (never for a memo), and the time text.
QString rowSubtitle(const Task& task, const DateTime& now);
// "今天 09:05" on today's date, else "3 月 7 日"; from the start of an activity, else the end.
QString _timeText(const Task& task, const DateTime& now);

}  // namespace TaskSearch
