/*
 * Turns refresh results and logged errors into texts and shows them in dialogs.
 * summarizeRefreshResult and appErrorSheetContent build the texts without opening anything; the
 * show coroutines display them. From the error sheet, refetch runs the controller's fetchData and
 * passes a result with texts to showRefreshResultDialog, which can open a details dialog.
 * ScholarDialogsBridge lets QML start the same coroutines detached, with the calling item held by
 * a guarded pointer because it may be gone before a dialog is due.
 */
#include "scholar_dialogs.h"

#include "app_error_log.h"
#include "design/brisel_panel_action.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "http/kvuServices/exceptions.h"
#include "scholar_controller.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QRegularExpression>

namespace ScholarDialogs {

namespace {

// An item that has left its window counts as gone even while the object lives. A context that is
// no QQuickItem counts as shown as long as it exists.
bool stillShown(const QPointer<QObject>& context)
{
    if (!context) {
        return false;
    }
    if (const auto* item = qobject_cast<const QQuickItem*>(context.data())) {
        return item->window() != nullptr;
    }
    return true;
}

QCoro::Task<void> showDetails(QString text)
{
    const QString title = QStringLiteral("刷新详情");
    const QStringList actions{QStringLiteral("确定")};
    const std::optional<int> answer = co_await showKitAlert(title, text, actions, 0, true);
    Q_UNUSED(answer);
}

QCoro::Task<void> refetch(QPointer<QObject> context)
{
    ScholarController* controller = Locator::tryFind<ScholarController>();
    if (!controller) {
        co_return;
    }
    try {
        QCoro::Task<QList<FailureText>> fetch = controller->fetchData();
        const QList<FailureText> result = co_await std::move(fetch);
        const bool anyText = std::any_of(result.begin(), result.end(), [](const FailureText& t) { return t.has_value(); });
        // The await may have outlasted the screen, so the context is tested only now.
        if (anyText && stillShown(context)) {
            QCoro::Task<void> dialog = showRefreshResultDialog(context, result);
            co_await std::move(dialog);
        }
    } catch (...) {
        // The freshness markers and the log tell the rest.
    }
}

}  // namespace

RefreshSummary summarizeRefreshResult(const QList<FailureText>& results)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    RefreshSummary summary;
    int degraded = 0;
    int failed = 0;
    QStringList details;
    for (const FailureText& entry : results) {
        if (!entry) {
            continue;
        }
        const bool isDegraded = isDegradedRefreshText(entry);
        isDegraded ? ++degraded : ++failed;
        const QString shortText = shortErrorText(entry);
        QString line = shortText;
        line.replace(spaces, QStringLiteral(" "));
        // Line breaks and runs of blanks are already single spaces here, so each entry takes one
        // line of the dialog's message.
        line = (isDegraded ? QStringLiteral("降级：") : QStringLiteral("失败：")) + line.trimmed();
        if (line.size() > 100) {
            line = line.left(100) + QStringLiteral("…");
        }
        summary.lines << line;
        const QString detailed = detailedErrorText(entry);
        // A detailed text equal to the short one is not repeated.
        summary.details << (detailed == shortText ? shortText : shortText + QStringLiteral("\n") + detailed);
    }
    // The title stays empty along with lines when no entry has a text. One degraded and two failed
    // entries give 刷新遇到问题：1 项降级，2 项失败.
    if (!summary.lines.isEmpty()) {
        summary.title = QStringLiteral("刷新遇到问题：") + QString::number(degraded) + QStringLiteral(" 项降级，") +
                        QString::number(failed) + QStringLiteral(" 项失败");
    }
    return summary;
}

QCoro::Task<void> showRefreshResultDialog(QPointer<QObject> context, QList<FailureText> results)
{
    const RefreshSummary summary = summarizeRefreshResult(results);
    if (summary.lines.isEmpty() || !stillShown(context)) {
        co_return;
    }
    const QStringList actions{QStringLiteral("查看详情"), QStringLiteral("确定")};
    const QString message = summary.lines.join(QStringLiteral("\n"));
    const std::optional<int> answer = co_await showKitAlert(summary.title, message, actions, 1, true);
    // Index 0 is 查看详情. An empty answer compares unequal to 0, so it opens nothing.
    if (answer == 0) {
        const QString text = summary.details.join(QStringLiteral("\n\n"));
        // Detached, so a caller awaiting this dialog does not wait for the second one as well.
        runDetached([text] { return showDetails(text); }, QStringLiteral("[Miravet]"));
    }
}

ErrorSheetContent appErrorSheetContent(const QStringList& entries)
{
    ErrorSheetContent content;
    const int n = int(entries.size());
    content.title = QStringLiteral("应用错误（") + QString::number(n) + QStringLiteral("）");
    // The title gives the full count and the subtitle the number listed: with 7 entries they show
    // 7 and 5.
    if (n >= 1) {
        content.subtitle = QStringLiteral("下面是最近 ") + QString::number(std::min(n, 5)) + QStringLiteral(" 条");
    }
    for (int i = 0; i < std::min(n, 5); ++i) {
        QString line = entries.at(i).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (line.size() > 80) {
            line = line.left(80) + QStringLiteral("…");
        }
        content.notes << line;
    }
    if (content.notes.isEmpty()) {
        content.notes << QStringLiteral("暂时没有记录到的错误。");
    }
    return content;
}

QCoro::Task<void> showAppErrorSheet(QPointer<QObject> context)
{
    const ErrorSheetContent content = appErrorSheetContent(AppErrorLog::instance()->entries());
    QVariantList body;
    for (const QString& note : content.notes) {
        body << ModalKit::panelNote(note);
    }
    BriselPanelOptions options;
    options.subtitle = content.subtitle;
    options.secondaryActions = {
        BriselPanelAction{QStringLiteral("重新获取数据"),
                          [context] {
                              // Closes the sheet before the refetch starts, so closeTop cannot hit
                              // the result dialog that refetch may open.
                              ModalKit::instance()->closeTop();
                              runDetached([context] { return refetch(context); }, QStringLiteral("[Miravet]"));
                          }},
        BriselPanelAction{QStringLiteral("清空错误记录"),
                          [] {
                              AppErrorLog::instance()->clear();
                              ModalKit::instance()->closeTop();
                          }},
    };
    co_await showBriselPanel(content.title, body, options);
}

}  // namespace ScholarDialogs

ScholarDialogsBridge* ScholarDialogsBridge::instance()
{
    static ScholarDialogsBridge* bridge = new ScholarDialogsBridge();
    return bridge;
}

ScholarDialogsBridge* ScholarDialogsBridge::create(QQmlEngine*, QJSEngine*)
{
    ScholarDialogsBridge* bridge = instance();
    // The one bridge is shared for the life of the process, so a QML engine must not delete it.
    QJSEngine::setObjectOwnership(bridge, QJSEngine::CppOwnership);
    return bridge;
}

void ScholarDialogsBridge::showAppErrorSheet(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return ScholarDialogs::showAppErrorSheet(guard); }, QStringLiteral("[Miravet]"));
}

namespace {

QList<FailureText> failureTexts(const QVariantList& results)
{
    QList<FailureText> texts;
    for (const QVariant& entry : results) {
        // QML null arrives as nullptr and undefined as an invalid QVariant; both mean an entry
        // without a text.
        if (!entry.isValid() || entry.isNull() || entry.metaType().id() == QMetaType::Nullptr) {
            texts.append(std::nullopt);
        } else {
            texts.append(entry.toString());
        }
    }
    return texts;
}

}  // namespace

void ScholarDialogsBridge::showRefreshResult(QObject* context, const QVariantList& results)
{
    QPointer<QObject> guard(context);
    const QList<FailureText> texts = failureTexts(results);
    runDetached([guard, texts] { return ScholarDialogs::showRefreshResultDialog(guard, texts); },
                QStringLiteral("[Miravet]"));
}

QVariantMap ScholarDialogsBridge::refreshSummary(const QVariantList& results) const
{
    const ScholarDialogs::RefreshSummary summary = ScholarDialogs::summarizeRefreshResult(failureTexts(results));
    return {{QStringLiteral("title"), summary.title}, {QStringLiteral("lines"), summary.lines}};
}
