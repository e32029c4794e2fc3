#pragma once

#include "mod/ai/ai_step_draft.h"
#include "model/task_priority.h"
#include "model/task_type.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class Task;

// A task the AI proposes from pasted text or from pictures: a plain value that nothing stores
// until a task page writes it into a task with applyTo. Every value the reading of the model's
// reply replaced is told to the user in `notes`, in the order the reading produced them.
//
// The requests build a fresh chat client for every attempt from the AI settings and run through
// the model healing, so a repeat after a withdrawn model uses the model just resolved. Failures
// meant for the user are AiException; the reading of a reply never fails.
struct AiTaskDraft {
    // The limits the reading enforces and the prompts announce (lengths in UTF-16 code units).
    static constexpr int kTextMax = 4000;
    static constexpr int kImageCount = 3;
    static constexpr int kSummaryMax = 60;
    static constexpr int kDescriptionMax = 2000;
    static constexpr int kLocationMax = 60;
    static constexpr int kTagCount = 3;
    static constexpr int kTagMax = 12;
    static constexpr int kStepCount = 7;
    static constexpr int kUncertainCount = 5;
    static constexpr int kUncertainMax = 10;
    static constexpr int kCourseNameMax = 40;
    static constexpr int kReminderMaxMinutes = 10080;
    // What a reminder lead beyond a week becomes: one day.
    static constexpr int kReminderFallbackMinutes = 1440;

    // At most 60 characters, may be empty.
    QString summary;
    // At most 2000 characters, may be empty.
    QString description;
    // Always present, local time.
    DateTime endTime;
    // Present only for an activity (`fixed`).
    std::optional<DateTime> startTime;
    // fixed, deadline, remind or memo.
    TaskType kind = TaskType::deadline;
    // 0 to 10080; 0 means the application's default lead, and always 0 for remind and memo.
    int reminderMinutes = 0;
    TaskPriority priority = TaskPriority::normal;
    // At most 3, each once, already mapped onto the user's tag library.
    QStringList tags;
    std::optional<QString> courseId;
    // At most 60 characters, may be empty.
    QString location;
    // At most 7.
    QList<AiStepDraft> steps;
    QStringList notes;

    // Writes the draft into the task in place (title, texts, times, kind, repeat end, priority,
    // tags, place, course, steps, a reminder that is still ahead) and marks it updated now. The
    // caller saves the task.
    void applyTo(Task& task) const;

    // A draft from pasted text: the text is trimmed and at most its first 4000 characters are
    // sent. Empty text fails before any request.
    static QCoro::Task<AiTaskDraft> fromText(QString text);
    // A draft from up to three pictures (the first three paths), with the typed text as a hint.
    static QCoro::Task<AiTaskDraft> fromImages(QStringList paths, QString text);
    // Proposed sub-steps for an existing task; the reading's notes are dropped. Works whether or
    // not drafts may carry sub-steps.
    static QCoro::Task<QList<AiStepDraft>> subtasksFor(Task task);

    // The user's tag library from the store registered as "db"; empty when there is none or it
    // cannot be read.
    static QStringList _existingTags();
};
