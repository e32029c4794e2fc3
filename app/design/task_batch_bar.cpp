/*
 * Exposes the batch edit mode of the task list to QML without holding state of its own. Mode,
 * selection and count are read from TaskBatchEdit on each call, and its change signals are passed
 * on as one. The three bulk actions run as detached tasks, so the calls give QML no result to wait
 * for.
 */
#include "design/task_batch_bar.h"

#include "mod/task/task_batch_edit.h"
#include "mod/task/task_controller.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QQmlEngine>

namespace {

TaskController* registeredController()
{
    try {
        // An exception from the lookup is treated like a missing controller, so the bulk actions
        // receive null in both cases.
        return Locator::tryFind<TaskController>();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

TaskBatchBarKit::TaskBatchBarKit(QObject* parent) : QObject(parent)
{
    // Both holders feed the same signal, so a change of either makes bindings read mode, selection
    // and count again.
    connect(&TaskBatchEdit::active(), &HolderBase::changed, this, &TaskBatchBarKit::changed);
    connect(&TaskBatchEdit::selected(), &HolderBase::changed, this, &TaskBatchBarKit::changed);
}

TaskBatchBarKit* TaskBatchBarKit::instance()
{
    static TaskBatchBarKit* kit = new TaskBatchBarKit;
    return kit;
}

TaskBatchBarKit* TaskBatchBarKit::create(QQmlEngine*, QJSEngine*)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

bool TaskBatchBarKit::active() const
{
    return TaskBatchEdit::active().value();
}

QStringList TaskBatchBarKit::selected() const
{
    return TaskBatchEdit::selected().value();
}

int TaskBatchBarKit::count() const
{
    return TaskBatchEdit::count();
}

void TaskBatchBarKit::enter()
{
    TaskBatchEdit::enter();
}

void TaskBatchBarKit::exit()
{
    TaskBatchEdit::exit();
}

void TaskBatchBarKit::toggle(const QString& uid)
{
    TaskBatchEdit::toggle(uid);
}

bool TaskBatchBarKit::isSelected(const QString& uid) const
{
    // A method has no notify signal, so a binding that calls this must also read a property such
    // as `selected` to follow changes.
    return TaskBatchEdit::isSelected(uid);
}

void TaskBatchBarKit::restore()
{
    // The controller and the task list are fetched inside the lambda, when it runs, so no older
    // list is kept; the final argument is the completed state to set.
    runDetached([] { return TaskBatchEdit::setCompleted(registeredController(), TaskBatchEdit::_allTasks(), false); },
                QStringLiteral("[Miravet]"));
}

void TaskBatchBarKit::complete()
{
    runDetached([] { return TaskBatchEdit::setCompleted(registeredController(), TaskBatchEdit::_allTasks(), true); },
                QStringLiteral("[Miravet]"));
}

void TaskBatchBarKit::remove()
{
    runDetached([] { return TaskBatchEdit::deleteSelected(registeredController(), TaskBatchEdit::_allTasks()); },
                QStringLiteral("[Miravet]"));
}
