/*
 * Answers what the home hooks show and ask by passing each call on to the modal kit or to an
 * installed page. Callers reach it through instance(), which picks the installed replacement or
 * else the built-in default. The new-task page hook is kept here, while the compose sheet's hook
 * goes to a setter shared with the new-task page. The dialogues are coroutines that take their
 * arguments by value, so these stay valid while a dialogue is open.
 */
#include "page/desktop/home_mod_ui.h"

#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "page/task/ai_compose_hook.h"
#include "utils/dev_log.h"

#include <QQuickItem>

namespace {

HomeModUi* g_installedHomeModUi = nullptr;
HomeModUi::TaskCreatePageHook g_taskCreatePage;

}  // namespace

HomeModUi& HomeModUi::instance()
{
    // Built on the first call and kept apart from the installed pointer, so install(nullptr) has a
    // default to return to.
    static HomeModUi fallback;
    return g_installedHomeModUi ? *g_installedHomeModUi : fallback;
}

void HomeModUi::install(HomeModUi* ui)
{
    // Only the raw pointer is stored: install nullptr before the object is destroyed, or
    // instance() would return a dangling reference.
    g_installedHomeModUi = ui;
}

void HomeModUi::setTaskCreatePage(TaskCreatePageHook hook)
{
    g_taskCreatePage = std::move(hook);
}

void HomeModUi::setAiComposeSheet(AiComposeSheetHook hook)
{
    // One sheet serves the home hooks and the new-task page.
    ::setAiComposeSheet(std::move(hook));
}

QPointer<QObject> HomeModUi::context()
{
    return QPointer<QObject>(Navigator::instance()->stackView());
}

bool HomeModUi::isMounted(const QPointer<QObject>& context)
{
    if (!context) {
        return false;
    }
    auto* item = qobject_cast<QQuickItem*>(context.data());
    // An object that is not a QQuickItem counts as mounted while it exists. An item needs a
    // window, except the root stack view itself, which passes without one.
    return !item || item->window() != nullptr || Navigator::instance()->stackView() == item;
}

QCoro::Task<void> HomeModUi::alert(QString title, QString message, QString button)
{
    const QStringList actions{button};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

QCoro::Task<QVariant> HomeModUi::sheet(QList<BriselSheetOption> options, QString title, QString subtitle)
{
    const QVariant current;
    const QVariant answer = co_await showBriselSheet(options, title, current, subtitle);
    co_return answer;
}

QCoro::Task<std::optional<int>> HomeModUi::menu(QStringList labels, QString title, QString message)
{
    QList<BriselMenuItem> items;
    for (const QString& label : labels) {
        items.append(BriselMenuItem{label, {}, false, {}});
    }
    const QVariant answer = co_await showBriselMenu(items, title, message);
    if (!answer.canConvert<BriselMenuItem>()) {
        co_return std::nullopt;
    }
    // The index is looked up by text, so labels must be distinct: with {"A", "B", "A"}, choosing
    // the third entry gives 0.
    const int index = int(labels.indexOf(answer.value<BriselMenuItem>().label));
    if (index < 0) {
        co_return std::nullopt;
    }
    co_return index;
}

QCoro::Task<void> HomeModUi::panel(QString title, QString subtitle, QVariantList body, QString primaryLabel)
{
    BriselPanelOptions options;
    options.subtitle = subtitle;
    if (!primaryLabel.isEmpty()) {
        options.primaryLabel = primaryLabel;
        options.onPrimary = [] { ModalKit::instance()->closeTop(); };
    }
    co_await showBriselPanel(title, body, options);
}

QCoro::Task<std::optional<Task>> HomeModUi::createTask(Task draft, QString title, QString actionLabel)
{
    // Callers get the same empty result as for a page closed without saving; only the log tells
    // the two apart.
    if (!g_taskCreatePage) {
        const QString tag = QStringLiteral("[Miravet]");
        const QString note = QStringLiteral("新建待办页还没有接上");
        devLog(tag, note);
        co_return std::nullopt;
    }
    // The copy lives in this coroutine, so the hook and its captures outlast the wait even if
    // setTaskCreatePage replaces the global meanwhile.
    const TaskCreatePageHook hook = g_taskCreatePage;
    const std::optional<Task> saved = co_await hook(draft, title, actionLabel);
    co_return saved;
}

QCoro::Task<std::optional<AiTaskDraft>> HomeModUi::aiCompose(QPointer<QObject> context, QString text,
                                                             QStringList imagePaths)
{
    const std::optional<AiTaskDraft> result = co_await showAiComposeSheet(context, text, imagePaths);
    co_return result;
}
