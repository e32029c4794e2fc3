/*
 * Hands QML the orders and labels of the task sheets as plain ints and strings, and opens the
 * filter, sort and kind sheets. Label lookups go on to the shared label helpers, with kind and
 * priority indexes checked against their enum range first. Each sheet call passes its opener to
 * one helper, which settles on a controller and starts the coroutine detached, so the QML caller
 * does not wait for the sheet to close.
 */
#include "design/task_sheet_kit.h"

#include "design/task_filter_sheets.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_sheet_labels.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QPointer>
#include <QQmlEngine>

namespace {

// An object that is not a TaskListFilterMod gives null; only a null argument falls back to the
// registered TaskController.
TaskListFilterMod* controllerOf(QObject* given)
{
    if (given) {
        return qobject_cast<TaskListFilterMod*>(given);
    }
    return Locator::tryFind<TaskController>();
}

using Opener = QCoro::Task<void> (*)(TaskListFilterMod&);

// The pointer is taken by value so the coroutine frame owns a copy; a controller destroyed before
// the body runs ends it without a sheet.
QCoro::Task<void> openFor(QPointer<TaskListFilterMod> controller, Opener open)
{
    if (controller) {
        co_await open(*controller);
    }
}

void openDetached(QObject* given, Opener open)
{
    QPointer<TaskListFilterMod> controller(controllerOf(given));
    if (!controller) {
        return;
    }
    runDetached([controller, open] { return openFor(controller, open); }, kMiravetTag);
}

}  // namespace

TaskSheetKit::TaskSheetKit(QObject* parent) : QObject(parent) {}

TaskSheetKit* TaskSheetKit::instance()
{
    static TaskSheetKit* kit = new TaskSheetKit;
    return kit;
}

TaskSheetKit* TaskSheetKit::create(QQmlEngine*, QJSEngine*)
{
    // A QML engine may take ownership of what create returns; the static pointer must outlive any
    // engine, so the object stays with C++.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QVariantList TaskSheetKit::kindOrder() const
{
    QVariantList out;
    for (TaskType kind : TaskSheetLabels::kindOrder()) {
        out.append(int(kind));
    }
    return out;
}

QVariantList TaskSheetKit::priorityOrder() const
{
    QVariantList out;
    for (TaskPriority priority : TaskSheetLabels::priorityOrder()) {
        out.append(int(priority));
    }
    return out;
}

QStringList TaskSheetKit::dueOrder() const
{
    return TaskSheetLabels::dueOrder();
}

QStringList TaskSheetKit::sortOrder() const
{
    return TaskSheetLabels::sortOrder();
}

QString TaskSheetKit::kindLabel(int kind)
{
    // The range is tested before the cast; an index outside it gets an empty label. fixedlegacy
    // becomes fixed before the name is looked up.
    if (kind < int(TaskType::deadline) || kind > int(TaskType::memo)) {
        return {};
    }
    return taskTypeDisplayName(TaskType(shownKind(kind)));
}

QString TaskSheetKit::kindHint(int kind)
{
    if (kind < int(TaskType::deadline) || kind > int(TaskType::memo)) {
        return {};
    }
    return TaskSheetLabels::kindHint(TaskType(kind));
}

int TaskSheetKit::shownKind(int kind)
{
    // No range check here: any index other than fixedlegacy comes back unchanged.
    return kind == int(TaskType::fixedlegacy) ? int(TaskType::fixed) : kind;
}

QString TaskSheetKit::priorityLabel(int priority)
{
    if (priority < int(TaskPriority::low) || priority > int(TaskPriority::urgent)) {
        return {};
    }
    return taskPriorityDisplayName(TaskPriority(priority));
}

QString TaskSheetKit::dueLabel(const QString& due)
{
    return TaskSheetLabels::dueLabel(due);
}

QString TaskSheetKit::sortLabel(const QString& field)
{
    return taskSortLabel(field);
}

void TaskSheetKit::showFilterSheet(QObject* controller)
{
    // The leading :: picks the free coroutine; the bare name would find this member.
    openDetached(controller, &::showFilterSheet);
}

void TaskSheetKit::showSortSheet(QObject* controller)
{
    openDetached(controller, &::showSortSheet);
}

void TaskSheetKit::showKindFilterSheet(QObject* controller)
{
    openDetached(controller, &::showKindFilterSheet);
}
