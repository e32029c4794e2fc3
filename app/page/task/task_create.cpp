/*
 * Takes a task draft through the new-task page and, as a separate step, into the live list.
 * openTaskCreatePage loads the draft into the pushed page's controller, suspends until that
 * controller closes or is destroyed, then reads the result and removes the page. A caller that
 * wants the result elsewhere simply leaves out addCreatedTask. The page and its controller are
 * held by QPointer, because either can be deleted during the wait.
 */
#include "page/task/task_create.h"

#include "design/navigator.h"
#include "design/qml_module.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "page/desktop/home_mod_ui.h"
#include "page/task/task_create_controller.h"
#include "utils/locator.h"
#include "utils/page_waiter.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQuickItem>

#include <memory>

QCoro::Task<std::optional<Task>> openTaskCreatePage(Task task, QString title, QString actionLabel,
                                                    std::optional<double> heightFactor,
                                                    std::function<void(TaskCreateController&)> prepare)
{
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        co_return std::nullopt;
    }
    QQuickItem* page = nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/task/TaskCreatePage.qml"))));
    QPointer<TaskCreateController> controller =
        page ? page->property("controller").value<TaskCreateController*>() : nullptr;
    if (!controller) {
        if (page) {
            nav->pop();
        }
        co_return std::nullopt;
    }
    controller->load(task, title, actionLabel, heightFactor);
    if (prepare) {
        prepare(*controller);
    }
    QPointer<QQuickItem> pageRef(page);
    auto waiter = std::make_unique<PageWaiter>();
    PageWaiter* w = waiter.get();
    QObject::connect(controller, &TaskCreateController::closed, w, [w] { w->finish(); });
    // Destruction finishes the waiter as well; without this connection a page deleted before it
    // emits closed() would leave the coroutine suspended for good.
    QObject::connect(controller, &QObject::destroyed, w, [w] { w->finish(); });
    if (!w->isDone()) {
        co_await qCoro(w, &PageWaiter::done);
    }
    std::optional<Task> result;
    if (controller) {
        result = controller->result();
    }
    Navigator* n = Navigator::instance();
    // The page may have been removed by someone else, or be covered by another one. Popping
    // without this check would then take away the wrong page.
    if (pageRef && n && n->currentItem() == pageRef) {
        n->pop();
    }
    co_return result;
}

bool addCreatedTask(const std::optional<Task>& saved)
{
    if (!saved || saved->status == TaskStatus::deleted) {
        return false;
    }
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!list) {
        return false;
    }
    list->add(*saved);
    TaskController& controller = TaskController::ensureRegistered();
    controller.updateDeadlineList();
    controller.updateDeadlineListTime();
    list->refresh();
    return true;
}

void installTaskCreatePage()
{
    HomeModUi::setTaskCreatePage([](Task draft, QString title, QString actionLabel) {
        return openTaskCreatePage(std::move(draft), std::move(title), std::move(actionLabel));
    });
}
