#include "page/todo/task_search_controller.h"

#include "design/navigator.h"
#include "mod/task/task_card.h"
#include "mod/task/task_search.h"
#include "model/shared_values.h"
#include "page/task/task_detail.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/page_waiter.h"
#include "utils/run_detached.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

TaskSearchController::TaskSearchController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void TaskSearchController::load(std::vector<Task> tasks)
{
    m_tasks = std::move(tasks);
    m_index = TaskSearch::Index(m_tasks);
    rebuild();
}

void TaskSearchController::setQuery(const QString& query)
{
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    rebuild();
}

void TaskSearchController::rebuild()
{
    m_rows.clear();
    if (m_query.trimmed().isEmpty()) {
        m_hint = QStringLiteral("输入几个字就能找到那条待办（标题、描述、标签都能搜）");
    } else {
        const DateTime now = Clock::now();
        for (const Task* task : m_index.search(m_query)) {
            m_rows << QVariantMap{{QStringLiteral("uid"), task->uid},
                                  {QStringLiteral("title"), TaskSearch::rowTitle(*task)},
                                  {QStringLiteral("subtitle"), TaskSearch::rowSubtitle(*task, now)}};
        }
        m_hint = m_rows.isEmpty() ? QStringLiteral("没有找到匹配的待办") : QString();
    }
    emit rowsChanged();
}

void TaskSearchController::openRow(const QString& uid)
{
    runDetached([this, uid] { return _openRow(uid); }, QStringLiteral("[Miravet]"));
}

QCoro::Task<void> TaskSearchController::_openRow(QString uid)
{
    QPointer<TaskSearchController> self(this);
    const auto found = std::find_if(m_tasks.cbegin(), m_tasks.cend(), [&uid](const Task& t) { return t.uid == uid; });
    if (found == m_tasks.cend()) {
        co_return;
    }
    // The live task when it is still there: the copy may be older than an edit made meanwhile.
    const Task* live = TaskCard::liveTask(uid);
    const Task opened = live ? live->copyWith() : found->copyWith();
    QCoro::Task<TaskEditOutcome> shown = showTaskEditPage(opened);
    const TaskEditOutcome outcome = co_await std::move(shown);
    if (!outcome.result) {
        co_return;
    }
    try {
        applyTaskEditOutcome(outcome);
        TaskCard::persistEdit();
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    // The copy follows the live tasks it shares a uid with; the ones gone from the live list
    // stay as they were until the page is opened again.
    for (Task& copy : self->m_tasks) {
        if (const Task* now = TaskCard::liveTask(copy.uid)) {
            copy = now->copyWith();
        } else if (copy.uid == uid && outcome.result->status == TaskStatus::deleted) {
            copy.status = TaskStatus::deleted;
        }
    }
    self->m_index = TaskSearch::Index(self->m_tasks);
    self->rebuild();
}

QCoro::Task<void> openTaskSearch()
{
    std::vector<Task> copy;
    if (const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
        copy = list->items();
    }
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        co_return;
    }
    QQuickItem* page = nav->push(appPageRoute(QUrl(QStringLiteral("qrc:/qt/qml/Miravet/page/todo/TaskSearchPage.qml"))));
    QPointer<TaskSearchController> controller =
        page ? page->property("controller").value<TaskSearchController*>() : nullptr;
    if (!controller) {
        if (page) {
            nav->pop();
        }
        co_return;
    }
    controller->load(std::move(copy));
    // Until the page closes. A wait on the controller's own `destroyed` would never resume: its
    // queued call is addressed to the object being destroyed, so it is dropped with it.
    PageWaiter closed;
    QObject::connect(controller, &QObject::destroyed, &closed, [&closed] { closed.finish(); });
    co_await qCoro(&closed, &PageWaiter::done);
}
