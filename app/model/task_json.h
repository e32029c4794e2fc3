#pragma once

#include "model/sub_task.h"
#include "model/task.h"
#include "model/task_attachment.h"
#include "model/task_comment.h"
#include "utils/json_fwd.h"

#include <optional>

// The one writer and reader of the JSON form of tasks, used by export, import, backups and sync
// between devices. Keys are written in a fixed order; the reader takes back everything the
// writer produces and is tolerant of anything else: a task that cannot be one reads as none,
// every other bad field takes its fallback, and nothing throws.
//
// Times are ISO-8601 text with milliseconds (and microseconds when not zero), local without a
// zone, UTC with a trailing Z; timeSpent is whole seconds; absent optionals are null. The
// course link (courseId) stays on its device: it is neither written nor read. The meant wall
// times of a repeat that a clock change moved (repeatWall) are written, as their text form
// under "repeatWall" after every other key, only while the task has them.
class TaskJson {
public:
    static Json taskToJson(const Task& task);
    // None when uid is not a non-empty string or a required time does not parse.
    static std::optional<Task> taskFromJson(const Json& map);

    static Json subtaskToJson(const SubTask& subtask);
    // A step without a string uid gets a new one on every read.
    static SubTask subtaskFromJson(const Json& map);

    static Json attachmentToJson(const TaskAttachment& attachment);
    static TaskAttachmentRef attachmentFromJson(const Json& map);

    static Json commentToJson(const TaskComment& comment);
    // A comment whose time does not read takes the time of reading.
    static TaskComment commentFromJson(const Json& map);
};
