/*
 * Asks the focus screens' two questions and hands the answers back as optionals. askText and
 * pickTask first look for a replacement function and otherwise open a popup through the modal kit,
 * wait for its untyped answer and convert it. The task picker's popup sees only rows of text and
 * answers with a row number, so the rows and the candidates must keep the same order. The
 * remaining functions build the texts those popups show.
 */
#include "page/focus/focus_dialogs.h"

#include "design/modal_kit.h"
#include "mod/focus/focus_engine.h"

#include <QVariantMap>

namespace FocusDialogs {

namespace {

// Made on first use, so a setter may be called at any point of start-up. While it is empty,
// askText falls back to the dialog.
TextAsker& textAsker()
{
    static TextAsker a;
    return a;
}

TaskPicker& taskPicker()
{
    static TaskPicker p;
    return p;
}

QString kindText(TaskType type)
{
    switch (type) {
    case TaskType::fixed: return QStringLiteral("活动");
    case TaskType::deadline: return QStringLiteral("截止");
    case TaskType::remind: return QStringLiteral("提醒");
    case TaskType::memo: return QStringLiteral("备忘");
    // An empty name for the remaining types makes pickerDetail leave the kind out, with no stray
    // separator.
    default: return {};
    }
}

QString titleOf(const Task& task)
{
    const QString t = task.summary.trimmed();
    return t.isEmpty() ? QStringLiteral("(未命名待办)") : t;
}

QCoro::Task<std::optional<QString>> askWithDialog(TextQuestion question)
{
    const QVariantMap properties{{QStringLiteral("title"), question.title},
                                 {QStringLiteral("prompt"), question.prompt},
                                 {QStringLiteral("confirmText"), question.confirmText},
                                 {QStringLiteral("initialText"), question.initial}};
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../page/focus/FocusLabelDialog.qml"), properties, true);
    const QVariant answer = co_await *request;
    // Tested before the conversion to text: an empty answer is a valid one, and after toString() a
    // cancelled dialog could look the same.
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    co_return answer.toString();
}

QCoro::Task<std::optional<Task>> pickWithSheet(std::vector<Task> candidates)
{
    // The candidates stay in this coroutine while the sheet is open, so the row number that comes
    // back still fits the list the rows were made from.
    const QVariantMap properties{{QStringLiteral("rows"), pickerRows(candidates)}};
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("TaskPickerSheetPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    bool ok = false;
    const int index = answer.toInt(&ok);
    // A failed conversion gives 0, which would choose the first row, hence the test of ok. With
    // three candidates 0 to 2 are taken, while -1 and 3 count as no choice.
    if (ModalRequest::isNothing(answer) || !ok || index < 0 || index >= int(candidates.size())) {
        co_return std::nullopt;
    }
    co_return candidates[size_t(index)];
}

}  // namespace

void setTextAsker(TextAsker asker)
{
    textAsker() = std::move(asker);
}

void setTaskPicker(TaskPicker picker)
{
    taskPicker() = std::move(picker);
}

QCoro::Task<std::optional<QString>> askText(TextQuestion question)
{
    // One branch runs, so the question is moved once; the replacement is looked up per call, and a
    // later setTextAsker affects the next question.
    QCoro::Task<std::optional<QString>> asked =
        textAsker() ? textAsker()(std::move(question)) : askWithDialog(std::move(question));
    const std::optional<QString> answer = co_await std::move(asked);
    co_return answer;
}

QCoro::Task<std::optional<Task>> pickTask(std::vector<Task> candidates)
{
    QCoro::Task<std::optional<Task>> picked =
        taskPicker() ? taskPicker()(std::move(candidates)) : pickWithSheet(std::move(candidates));
    const std::optional<Task> task = co_await std::move(picked);
    co_return task;
}

TextQuestion freeFocusQuestion()
{
    return TextQuestion{QStringLiteral("自由专注"), QStringLiteral("给这次专注起个名字（可以留空）："), QStringLiteral("开始"), {}};
}

TextQuestion projectQuestion(const QString& current)
{
    return TextQuestion{QStringLiteral("命名专注项目"), QStringLiteral("比如敲代码看书写报告："), QStringLiteral("就用它"), current};
}

QString pickerDetail(const Task& task)
{
    QStringList parts;
    const QString kind = kindText(task.type);
    if (!kind.isEmpty()) {
        parts.append(kind);
    }
    // Shown in local time, with month and day unpadded but the time padded: 3 May, 9:05 reads "截止
    // 5-3 09:05".
    const QDateTime end = task.endTime.toLocal().toQDateTime();
    parts.append(QStringLiteral("截止 ") + QString::number(end.date().month()) + QStringLiteral("-")
                 + QString::number(end.date().day()) + QStringLiteral(" ") + end.toString(QStringLiteral("HH:mm")));
    if (task.timeSpent > std::chrono::microseconds(0)) {
        parts.append(QStringLiteral("已专注 ") + focusHuman(task.timeSpent));
    }
    return parts.join(QStringLiteral(" · "));
}

QVariantList pickerRows(const std::vector<Task>& tasks)
{
    QVariantList rows;
    for (const Task& t : tasks) {
        rows.append(QVariantMap{{QStringLiteral("title"), titleOf(t)}, {QStringLiteral("detail"), pickerDetail(t)}});
    }
    return rows;
}

}  // namespace FocusDialogs
