/*
 * Shows the task detail page and brings what came of it back into the live list. showTaskEditPage
 * pushes the page, waits for its controller to close or be destroyed, and returns the opening
 * values together with the result. applyTaskEditOutcome needs both, because the write-back
 * compares them to find what the page changed. openTaskDetail chains the two and then has the
 * registered controller update the list.
 */
#include "page/task/task_detail.h"

#include "design/navigator.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_edit_rules.h"
#include "model/shared_values.h"
#include "page/task/task_edit_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/page_waiter.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <memory>

QCoro::Task<TaskEditOutcome> showTaskEditPage(Task task, std::optional<QString> highlightSubtaskUid,
                                              std::function<void(TaskEditController&)> prepare)
{
    // Filled in before anything can fail, so the early returns below still hand back the opening
    // task, with no result.
    TaskEditOutcome outcome{task.copyWith(), std::nullopt};
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        co_return outcome;
    }
    QQuickItem* page = nav->push(appPageRoute(QUrl(QStringLiteral("qrc:/qt/qml/Miravet/page/task/TaskEditPage.qml"))));
    QPointer<TaskEditController> controller = page ? page->property("controller").value<TaskEditController*>() : nullptr;
    if (!controller) {
        if (page) {
            nav->pop();
        }
        co_return outcome;
    }
    controller->load(task, std::move(highlightSubtaskUid));
    if (prepare) {
        prepare(*controller);
    }
    QPointer<QQuickItem> pageRef(page);
    auto waiter = std::make_unique<PageWaiter>();
    PageWaiter* w = waiter.get();
    QObject::connect(controller, &TaskEditController::closed, w, [w] { w->finish(); });
    QObject::connect(controller, &QObject::destroyed, w, [w] { w->finish(); });
    if (!w->isDone()) {
        co_await qCoro(w, &PageWaiter::done);
    }
    // A controller destroyed before it closed leaves the result empty, which callers treat as
    // nothing to write.
    if (controller) {
        outcome.result = controller->result();
    }
    Navigator* n = Navigator::instance();
    if (pageRef && n && n->currentItem() == pageRef) {
        n->pop();
    }
    co_return outcome;
}

bool applyTaskEditOutcome(const TaskEditOutcome& outcome)
{
    if (!outcome.result) {
        return false;
    }
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!list) {
        return false;
    }
    return TaskEditRules::writeEditResultToList(*list, outcome.opened, *outcome.result, Clock::now());
}

QCoro::Task<void> openTaskDetail(Task task, std::optional<QString> highlightSubtaskUid,
                                 std::function<void(TaskEditController&)> prepare)
{
    QCoro::Task<TaskEditOutcome> shown = showTaskEditPage(std::move(task), std::move(highlightSubtaskUid), std::move(prepare));
    const TaskEditOutcome outcome = co_await std::move(shown);
    if (!outcome.result) {
        co_return;
    }
    try {
        // The returned bool is not used: the deadline list is brought up to date even when no live
        // task was changed. Without a registered controller the write stands and the update is
        // skipped.
        applyTaskEditOutcome(outcome);
        TaskController* controller = Locator::tryFind<TaskController>();
        if (!controller) {
            co_return;
        }
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
        controller->list().refresh();
    } catch (...) {
    }
}
