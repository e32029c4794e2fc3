#pragma once

#include "design/unsaved_input.h"
#include "model/task.h"

#include <QCoroTask>
#include <QString>

// The task pages' input kept over a logout or shutdown (UnsavedInput::keepForNextStart) and
// given back at the next start: a new task's draft ("newTask": the working copy, its course link
// and the page's title and save label) and a task's detail page ("taskPage": the working copy
// and the comment typed and not sent). The files are the attachment copies made for the draft
// alone (AttachmentCardPage::draftOnlyCopies).
namespace KeptTaskDraft {

inline const QString kNewTask = QStringLiteral("newTask");
inline const QString kTaskPage = QStringLiteral("taskPage");

UnsavedInput::Kept newTask(const Task& copy, const QString& title, const QString& actionLabel);
UnsavedInput::Kept taskPage(const Task& copy, const QString& commentDraft);

// Opens the page again with the kept draft, holding it as unsaved input with its copies as the
// page's own, and writes the result as the page's opener would. Completes when the page has
// gone; false (nothing opened) for another kind or data that do not read.
QCoro::Task<bool> reopen(UnsavedInput::Kept kept);

}  // namespace KeptTaskDraft
