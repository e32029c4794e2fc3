/*
 * Turns each task into one lower-cased text and finds a query by testing that all its words occur
 * in that text. The index builds and sorts these texts once in its constructor, so a search is a
 * single pass that keeps their order. The one-shot search uses a temporary index, which works
 * because hits point at the caller's tasks and not into the index. The row functions don't use the
 * index; they build the texts shown for a hit.
 */
#include "mod/task/task_search.h"

#include <QStringList>

#include <algorithm>

namespace TaskSearch {

namespace {

// The lower-cased query cut at every run of white space, ideographic and no-break spaces
// included (a Chinese input method types U+3000 between words).
QStringList queryWords(const QString& query)
{
    QStringList words;
    const QString lower = query.toLower();
    qsizetype begin = -1;
    // Runs one step past the last character so that a word ending the query is closed too: for "ab
    // c", i = 2 closes "ab" and i = 4, the size, closes "c". The size test must stay ahead of
    // at(i), which may not be called there.
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        const bool blank = i == lower.size() || lower.at(i).isSpace();
        if (blank && begin >= 0) {
            words << lower.mid(begin, i - begin);
            begin = -1;
        } else if (!blank && begin < 0) {
            begin = i;
        }
    }
    return words;
}

}  // namespace

QString taskSearchText(const Task& task)
{
    QStringList parts;
    const auto add = [&parts](const QString& text) {
        if (!text.isEmpty()) {
            parts << text;
        }
    };
    add(task.summary);
    add(task.description);
    add(task.tags.join(QLatin1Char(' ')));
    for (const TaskComment& c : task.comments) {
        add(c.content);
    }
    for (const SubTask& s : task.subtasks) {
        add(s.title);
    }
    // The line break keeps a word from matching across two texts, since query words hold no white
    // space: "ab" followed by "cd" is not found by "bc".
    return parts.join(QLatin1Char('\n')).toLower();
}

std::vector<const Task*> searchTasks(const std::vector<Task>& tasks, const QString& query)
{
    return Index(tasks).search(query);
}

Index::Index(const std::vector<Task>& tasks)
{
    m_entries.reserve(tasks.size());
    for (const Task& task : tasks) {
        QString text = taskSearchText(task);
        // A task without any text could match no word, so it gets no entry.
        if (!text.isEmpty()) {
            m_entries.push_back(Entry{&task, std::move(text), task.sortableUpdatedAt().microsecondsSinceEpoch()});
        }
    }
    // Stable, so tasks with equal times keep their order in the list.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.latest > b.latest; });
}

std::vector<const Task*> Index::search(const QString& query) const
{
    const QStringList words = queryWords(query);
    std::vector<const Task*> hits;
    // Needed because all_of is true for an empty list: a blank query would otherwise hit every
    // entry.
    if (words.isEmpty()) {
        return hits;
    }
    for (const Entry& e : m_entries) {
        const bool all =
            std::all_of(words.cbegin(), words.cend(), [&e](const QString& w) { return e.text.contains(w); });
        if (all) {
            hits.push_back(e.task);
        }
    }
    return hits;
}

QString rowTitle(const Task& task)
{
    const QString summary = task.summary.trimmed();
    return summary.isEmpty() ? QStringLiteral("(未命名待办)") : summary;
}

QString _timeText(const Task& task, const DateTime& now)
{
    const bool activity = task.type == TaskType::fixed || task.type == TaskType::fixedlegacy;
    const QDateTime at = (activity ? task.startTime : task.endTime).toLocal().toQDateTime();
    // Both sides are converted to local time first, so "today" is the user's calendar day.
    if (at.date() == now.toLocal().toQDateTime().date()) {
        return QStringLiteral("今天 %1:%2")
            .arg(at.time().hour(), 2, 10, QLatin1Char('0'))
            .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1 月 %2 日").arg(at.date().month()).arg(at.date().day());
}

QString rowSubtitle(const Task& task, const DateTime& now)
{
    QStringList parts;
    switch (task.type) {
    case TaskType::fixed:
        parts << QStringLiteral("活动");
        break;
    case TaskType::deadline:
        parts << QStringLiteral("截止");
        break;
    case TaskType::remind:
        parts << QStringLiteral("提醒");
        break;
    case TaskType::memo:
        parts << QStringLiteral("备忘");
        break;
    // A past copy gets no kind word, so its subtitle starts with the status or the time.
    case TaskType::fixedlegacy:
        break;
    }
    // Tested before the end time, so a completed task whose end has passed is not also shown as
    // overdue.
    if (task.status == TaskStatus::completed) {
        parts << QStringLiteral("已完成");
    } else if (task.canFallOverdue() && task.endTime < now) {
        parts << QStringLiteral("已过期");
    }
    parts << _timeText(task, now);
    return parts.join(QStringLiteral(" · "));
}

}  // namespace TaskSearch
