#include "mod/task/homework_tasks.h"

#include "database/data_change.h"
#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <quarn/value.h>

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

const QString kHomeworkTag = QStringLiteral("作业");
const QString kUidPrefix = QStringLiteral("hw-");
const char* const kDismissedKey = "homeworkDismissed";

// The dismissed ids in the order they were dismissed; empty on any failure.
QStringList dismissedInOrder()
{
    QStringList ids;
    try {
        DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
        if (!db) {
            return ids;
        }
        const auto stored = DatabaseHelper::read(db->optionsBox(), QString::fromLatin1(kDismissedKey));
        const std::string* text = stored ? stored->as<std::string>() : nullptr;
        if (!text || text->empty()) {
            return ids;
        }
        const Json parsed = Json::parse(*text, nullptr, false);
        if (!parsed.is_array()) {
            return ids;
        }
        for (const Json& element : parsed) {
            const QString id = element.is_string() ? toQString(element.get<std::string>())
                                                   : toQString(element.dump());
            if (!ids.contains(id)) {
                ids.append(id);
            }
        }
    } catch (...) {
        ids.clear();
    }
    return ids;
}

bool skipped(const Todo& todo, const QSet<QString>& dismissed)
{
    if (todo.id.isEmpty() || dismissed.contains(todo.id) || !todo.endTime) {
        return true;
    }
    // The platform marks reviewed homework in its title.
    return !todo.title.trimmed().isEmpty() && todo.title.contains(QStringLiteral("已批阅"));
}

Task newHomeworkTask(const Todo& todo, const DateTime& due, const DateTime& now)
{
    Task task(due, due, due.isBefore(now) ? due : now);
    // Stamped with its due moment, which every computer gives it alike whatever its zone: a
    // deletion or an edit anywhere comes after it, and so does every later change; a copy the
    // mirror makes elsewhere meanwhile is that same version.
    task.createdAt = due;
    task.updatedAt = due;
    task.summary = todo.title;
    task.uid = kUidPrefix + todo.id;
    task.priority = TaskPriority::high;
    task.tags = QStringList{kHomeworkTag};
    if (!todo.courseName.isEmpty()) {
        task.description = QStringLiteral("来自学在岚大：") + todo.courseName;
    }
    return task;
}

QCoro::Task<void> syncDetached(DatabaseHelper* store, TaskList* taskList, QList<Todo> homework)
{
    QCoro::Task<bool> sync = syncHomeworkTasks(*store, *taskList, homework);
    co_await std::move(sync);
}

void runSync(DatabaseHelper* store, TaskList* taskList)
{
    const ScholarHolder* scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (!scholar) {
        return;
    }
    QList<Todo> homework = scholar->value().todos;
    if (homework.isEmpty()) {
        return;
    }
    // Counted with the task box's other background writes, so a quit waits for its save too.
    TaskBoxWrites::start([store, taskList, homework]() { return syncDetached(store, taskList, homework); },
                         QStringLiteral("同步作业待办"));
}

}  // namespace

bool taskIsHomework(const Task& task)
{
    return task.tags.contains(kHomeworkTag);
}

int homeworkFirst(const Task& a, const Task& b)
{
    const bool ha = taskIsHomework(a);
    const bool hb = taskIsHomework(b);
    if (ha != hb) {
        return ha ? -1 : 1;
    }
    if (a.endTime < b.endTime) {
        return -1;
    }
    return b.endTime < a.endTime ? 1 : 0;
}

QSet<QString> homeworkDismissed()
{
    const QStringList ids = dismissedInOrder();
    return QSet<QString>(ids.cbegin(), ids.cend());
}

QCoro::Task<void> dismissHomeworkFor(Task task)
{
    if (task.uid.startsWith(kUidPrefix)) {
        co_await _rememberDismissed(task.uid.mid(kUidPrefix.size()));
    }
}

QCoro::Task<void> _rememberDismissed(QString id)
{
    try {
        QStringList ids = dismissedInOrder();
        if (!ids.contains(id)) {
            ids.append(id);
        }
        Json array = Json::array();
        for (const QString& each : ids) {
            array.push_back(toStdString(each));
        }
        DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
        const BoxPtr box = db.optionsBox();
        const QString key = QString::fromLatin1(kDismissedKey);
        quarn::Value value(array.dump());
        QCoro::Task<> write = DatabaseHelper::putAndWait(box, key, std::move(value));
        co_await std::move(write);
    } catch (...) {
    }
}

void startHomeworkSync(DatabaseHelper& store, TaskList& taskList)
{
    try {
        ScholarHolder* scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
        if (!scholar) {
            return;
        }
        DatabaseHelper* storePtr = &store;
        TaskList* listPtr = &taskList;
        QObject::connect(scholar, &HolderBase::changed, scholar, [storePtr, listPtr] { runSync(storePtr, listPtr); });
        runSync(storePtr, listPtr);
    } catch (...) {
    }
}

QCoro::Task<bool> syncHomeworkTasks(DatabaseHelper& store, TaskList& taskList, QList<Todo> homework)
{
    if (homework.isEmpty()) {
        co_return false;
    }
    const DateTime now = Clock::now();
    const QSet<QString> dismissed = homeworkDismissed();
    // A homework task deleted anywhere (here in any way, or on another computer whose tombstone
    // a sync brought) is not made again while the platform still lists it.
    QSet<QString> deletedUids;
    for (const TaskTombstone& t : DatabaseModExt::getTombstones(store)) {
        if (t.uid.startsWith(kUidPrefix)) {
            deletedUids.insert(t.uid);
        }
    }
    bool changed = false;
    std::vector<Task> added;
    // The new tasks, the edits and the sort reach the list's observers as one change.
    std::optional<ListChangeBatch> batch(std::in_place, taskList);
    for (const Todo& todo : homework) {
        if (skipped(todo, dismissed)) {
            continue;
        }
        // The same moment on the local wall clock, whatever zone the platform wrote it in.
        const DateTime due = todo.endTime->toLocal();
        const QString uid = kUidPrefix + todo.id;
        std::vector<Task>& items = taskList.items();
        const auto found = std::find_if(items.begin(), items.end(), [&uid](const Task& t) { return t.uid == uid; });
        if (found == items.end()) {
            if (deletedUids.contains(uid)) {
                continue;
            }
            if (std::none_of(added.cbegin(), added.cend(), [&uid](const Task& t) { return t.uid == uid; })) {
                added.push_back(newHomeworkTask(todo, due, now));
            }
            changed = true;
            continue;
        }
        Task& task = *found;
        // What the mirror changes is the platform's, not the student's: it keeps the stamp of the
        // version it changes, so that it never outranks a change or a deletion the student made
        // of that version on another computer meanwhile (nor one computer's reading of the due
        // time in its zone another's). Each computer's own refresh brings the platform's changes.
        bool modified = false;
        if (task.summary != todo.title) {
            task.summary = todo.title;
            modified = true;
        }
        if (!task.endTime.isAtSameMomentAs(due)) {
            task.endTime = due;
            task.repeatEndsTime = due;
            modified = true;
        }
        if (!task.tags.contains(kHomeworkTag)) {
            QStringList tags = task.tags;
            tags.append(kHomeworkTag);
            task.tags = tags;
            modified = true;
        }
        changed = changed || modified;
    }
    if (!changed) {
        co_return false;
    }
    taskList.addAll(std::move(added));
    // Sorted before it is stored: the store keeps the list in the order the upkeep keeps it in,
    // or the next start would find it out of order and write every task again.
    taskList.sort([](const Task& a, const Task& b) { return homeworkFirst(a, b) < 0; });
    batch.reset();
    const std::vector<Task>& items = taskList.items();
    QList<Task> snapshot(items.cbegin(), items.cend());
    QCoro::Task<> write = store.setTaskList(std::move(snapshot));
    co_await std::move(write);
    // Titles and due times were changed in place: every row is read again.
    taskList.refresh();
    data_change::notifyDataChanged();
    co_return true;
}
