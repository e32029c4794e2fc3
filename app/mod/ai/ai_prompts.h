#pragma once

#include "utils/date_time.h"

#include <QString>
#include <QStringList>

class Task;

// The two system prompts of the AI helper: the draft of one task from text or pictures, and the
// sub-steps of an existing task. Both are built anew for every request from the values handed in
// here, so they are plain functions of them. They tell the model the JSON shape the reply
// reading then checks, and every number in them is one of that reading's limits.
class AiPrompts {
public:
    // The draft prompt: at `now` (local), with the user's tag library, the names of the
    // student's courses, and whether drafts may carry sub-steps. Pictures get a preamble first.
    static QString _buildSystemPrompt(const DateTime& now, const QStringList& tagLibrary,
                                      const QStringList& courseNames, bool autoSubtasks, bool fromImage = false);
    // The sub-step prompt for a task (its kind, start and end).
    static QString _subtaskSystemPrompt(const Task& task);
    // The rules of one step, shared word for word by both prompts.
    static QString stepRules();
};
