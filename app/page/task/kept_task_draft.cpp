/*
 * Turns a task page's unsaved state into JSON bytes plus a list of files, and back into an open
 * page. newTask and taskPage add their own texts and share keptOf for the task itself; reopen
 * reads the same keys back and chooses the page by kind. The draft reaches the page's controller
 * through a callback handed to the opener, and reopen then waits for that page's result.
 */
#include "page/task/kept_task_draft.h"

#include "model/shared_values.h"
#include "model/task_json.h"
#include "model/task_uid.h"
#include "page/task/attachment_card_page.h"
#include "page/task/task_create.h"
#include "page/task/task_create_controller.h"
#include "page/task/task_detail.h"
#include "page/task/task_edit_controller.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/locator.h"

namespace {

// Parsing runs with exceptions off: malformed bytes give a discarded value, which is no object, so
// keptTask answers none and reopen returns false.
Json keptData(const UnsavedInput::Kept& kept)
{
    return Json::parse(kept.data.constData(), kept.data.constData() + kept.data.size(), nullptr, false);
}

QString keptText(const Json& data, const char* key)
{
    return data.is_object() && data.contains(key) ? asString(data[key]).value_or(QString()) : QString();
}

std::optional<Task> keptTask(const Json& data)
{
    if (!data.is_object() || !data.contains("task")) {
        return std::nullopt;
    }
    std::optional<Task> task = TaskJson::taskFromJson(data["task"]);
    if (task) {
        // keptOf writes a missing course as an empty string, so empty turns back into none here.
        const QString course = keptText(data, "courseId");
        task->courseId = course.isEmpty() ? std::nullopt : std::optional<QString>(course);
    }
    return task;
}

// `data` must already be an object with the caller's own keys; "task" and "courseId" are set on
// top of them.
UnsavedInput::Kept keptOf(const QString& kind, Json data, const Task& copy)
{
    data["task"] = TaskJson::taskToJson(copy);
    data["courseId"] = toStdString(copy.courseId.value_or(QString()));
    return UnsavedInput::Kept{kind, QByteArray::fromStdString(data.dump()), AttachmentCardPage::draftOnlyCopies(copy)};
}

// A task marked deleted counts as gone, so its kept draft comes back as a new task.
std::optional<Task> liveTask(const QString& uid)
{
    if (const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
        for (const Task& task : list->items()) {
            if (task.uid == uid && task.status != TaskStatus::deleted) {
                return task;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

namespace KeptTaskDraft {

UnsavedInput::Kept newTask(const Task& copy, const QString& title, const QString& actionLabel)
{
    Json data = Json::object();
    data["title"] = toStdString(title);
    data["action"] = toStdString(actionLabel);
    return keptOf(kNewTask, std::move(data), copy);
}

UnsavedInput::Kept taskPage(const Task& copy, const QString& commentDraft)
{
    Json data = Json::object();
    data["comment"] = toStdString(commentDraft);
    return keptOf(kTaskPage, std::move(data), copy);
}

QCoro::Task<bool> reopen(UnsavedInput::Kept kept)
{
    const Json data = keptData(kept);
    const std::optional<Task> task = keptTask(data);
    if (!task) {
        co_return false;
    }
    const QStringList files = kept.files;
    if (kept.kind == kTaskPage) {
        // The task as it is now, with the kept working copy over it; a task gone meanwhile comes
        // back as a new one rather than be lost.
        if (const std::optional<Task> live = liveTask(task->uid)) {
            const QString comment = keptText(data, "comment");
            const Task copy = *task;
            const std::function<void(TaskEditController&)> giveBack = [copy, comment, files](TaskEditController& c) {
                c.takeBackKept(copy, comment, files);
            };
            QCoro::Task<void> shown = openTaskDetail(*live, std::nullopt, giveBack);
            co_await std::move(shown);
            co_return true;
        }
    } else if (kept.kind != kNewTask) {
        co_return false;
    }
    // Reached by a new task's draft or by a detail page whose task has gone. The latter kept no
    // title or label, so the default texts below apply.
    const QString title = kept.kind == kNewTask ? keptText(data, "title") : QString();
    const QString action = kept.kind == kNewTask ? keptText(data, "action") : QString();
    Task copy = *task;
    if (kept.kind == kTaskPage) {
        // The list may still hold the deleted task under the old uid, so the returning copy gets
        // its own.
        copy.uid = newTaskUid();
    }
    const std::function<void(TaskCreateController&)> giveBack = [copy, files](TaskCreateController& c) {
        c.takeBackKept(copy, files);
    };
    QCoro::Task<std::optional<Task>> shown =
        openTaskCreatePage(copy, title.isEmpty() ? QStringLiteral("新建待办") : title,
                           action.isEmpty() ? QStringLiteral("新建") : action, std::nullopt, giveBack);
    const std::optional<Task> saved = co_await std::move(shown);
    addCreatedTask(saved);
    co_return true;
}

}  // namespace KeptTaskDraft
