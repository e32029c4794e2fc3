#pragma once

#include "model/task.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

// The questions of the focus screens: the one-line text dialog ("自由专注", "命名专注项目") and
// the task picker ("选一条待办"), both shown through the modal kit over the root navigator.
// Tests replace them; nullptr restores the modal kit.
namespace FocusDialogs {

struct TextQuestion {
    QString title;
    QString prompt;
    QString confirmText;
    QString initial;
};

// The text (possibly empty), or none when cancelled or not shown.
QCoro::Task<std::optional<QString>> askText(TextQuestion question);
// The chosen task, or none.
QCoro::Task<std::optional<Task>> pickTask(std::vector<Task> candidates);

using TextAsker = std::function<QCoro::Task<std::optional<QString>>(TextQuestion)>;
using TaskPicker = std::function<QCoro::Task<std::optional<Task>>(std::vector<Task>)>;
void setTextAsker(TextAsker asker);
void setTaskPicker(TaskPicker picker);

TextQuestion freeFocusQuestion();
TextQuestion projectQuestion(const QString& current);

// A picker row's second line: the kind, the end time and the focused time, the non-empty ones
// joined by " · ".
QString pickerDetail(const Task& task);
// {title, detail} per task, as the picker shows them.
QVariantList pickerRows(const std::vector<Task>& tasks);

}  // namespace FocusDialogs
