/*
 * Asks a question in a modal popup and hands back the chosen button as an index, in a coroutine
 * that stays suspended until the popup answers. showKitAlert does the work; showKitNotice and ask
 * are built on it, ask by splitting its action structs into labels and indexes. inform goes
 * another way, through a panel whose button closes the top popup.
 */
#include "design/kit_alert.h"

#include "design/modal_kit.h"

QCoro::Task<std::optional<int>> showKitAlert(QString title, QString message, QStringList actions, int defaultAction,
                                             bool dismissable, QList<int> destructive)
{
    QVariantList red;
    for (int index : destructive) {
        red.append(index);
    }
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("destructiveActions"), red},
                                 {QStringLiteral("message"), message},
                                 {QStringLiteral("actions"), actions},
                                 {QStringLiteral("defaultAction"), defaultAction},
                                 {QStringLiteral("dismissable"), dismissable}};
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("KitAlertPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    bool ok = false;
    const int index = answer.toInt(&ok);
    // Whatever is not an index into actions becomes no answer: with two actions, 0 and 1 pass,
    // while 2, -1, nothing or a value that does not convert to a number give nullopt.
    if (ModalRequest::isNothing(answer) || !ok || index < 0 || index >= actions.size()) {
        co_return std::nullopt;
    }
    co_return index;
}

QCoro::Task<void> showKitNotice(QString text)
{
    const QStringList actions{QStringLiteral("好")};
    const std::optional<int> answer = co_await showKitAlert(text, QString(), actions, 0, true);
    Q_UNUSED(answer);
}

KitTaskPrompt& KitTaskPrompt::instance()
{
    static KitTaskPrompt prompt;
    return prompt;
}

QCoro::Task<std::optional<int>> KitTaskPrompt::ask(QString title, QString message, QList<TaskPromptAction> actions,
                                                   bool dismissable)
{
    QStringList labels;
    QList<int> destructive;
    // -1 stands for no default; when several actions are marked, the last one wins.
    int defaultAction = -1;
    for (int i = 0; i < actions.size(); ++i) {
        labels.append(actions[i].label);
        if (actions[i].isDefault) {
            defaultAction = i;
        }
        if (actions[i].destructive) {
            destructive.append(i);
        }
    }
    const std::optional<int> answer =
        co_await showKitAlert(title, message, labels, defaultAction, dismissable, destructive);
    co_return answer;
}

QCoro::Task<void> KitTaskPrompt::inform(QString title)
{
    BriselPanelOptions options;
    options.primaryLabel = QStringLiteral("好");
    options.onPrimary = [] { ModalKit::instance()->closeTop(); };
    co_await showBriselPanel(title, {}, options);
}
