#pragma once

#include "mod/ai/ai_task_draft.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The AI compose sheet as the task screens and the home hooks open it. Until the sheet itself
// is installed, opening it completes with no draft at once.
using AiComposeSheet =
    std::function<QCoro::Task<std::optional<AiTaskDraft>>(QPointer<QObject>, QString, QStringList)>;

// Installs the sheet; an empty function restores the stand-in.
void setAiComposeSheet(AiComposeSheet sheet);

// Opens the sheet over `context` with `text` (and the pictures at `imagePaths`) to start from;
// completes with the draft the user accepted, or none. The sheet shows its own failures.
QCoro::Task<std::optional<AiTaskDraft>> showAiComposeSheet(QPointer<QObject> context, QString text,
                                                           QStringList imagePaths = {});
