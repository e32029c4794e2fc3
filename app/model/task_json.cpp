#include "model/task_json.h"
#include "model/json_fields.h"
#include "utils/iso_text.h"

#include "utils/clock.h"
#include "utils/json_utils.h"

#include <algorithm>
#include <limits>

namespace {

// ---- writing ----

// An empty object with room for its members, so adding them never moves the earlier ones.
Json objectWithRoom(std::size_t members)
{
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(members);
    return out;
}

// Adds a member at the end of an object that does not hold its key yet. Writing through
// operator[] first looks for the key among every member before it, which for the two dozen
// members of a task cost as much as building their values.
void append(Json& object, const char* key, Json value)
{
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

// An empty list with room for its elements.
Json arrayWithRoom(qsizetype elements)
{
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(elements));
    return out;
}

Json text(const QString& s)
{
    return Json(toStdString(s));
}

Json time(const DateTime& t)
{
    return isoTextUtf8(t);
}

Json stringList(const QStringList& list)
{
    Json out = arrayWithRoom(list.size());
    for (const QString& s : list) {
        out.push_back(text(s));
    }
    return out;
}

Json attachmentList(const TaskAttachmentList& list)
{
    Json out = arrayWithRoom(list.size());
    for (const TaskAttachmentRef& a : list) {
        if (a) {
            out.push_back(TaskJson::attachmentToJson(*a));
        }
    }
    return out;
}

// ---- reading ----

// The member under key, or null when the key (or the map itself) is missing.
const Json& field(const Json& map, const char* key)
{
    static const Json null;
    if (!map.is_object()) {
        return null;
    }
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

// Texts: null gives "", a number or a truth value its text.
QString readText(const Json& value)
{
    return asString(value).value_or(QString());
}

// Integers: an integer as is, another number truncated toward zero, anything else (a numeric
// text included) the fallback.
std::int64_t readInt(const Json& value, std::int64_t fallback)
{
    if (!value.is_number()) {
        return fallback;
    }
    return asInt(value).value_or(fallback);
}

// Truth values: only the JSON boolean true is true.
bool readBool(const Json& value)
{
    return value.is_boolean() && asBool(value).value_or(false);
}

// Enumerations: a string naming a member exactly, else the fallback.
template <class Enum>
Enum readEnum(const Json& value, std::optional<Enum> (*fromName)(QStringView), Enum fallback)
{
    if (!value.is_string()) {
        return fallback;
    }
    return fromName(readText(value)).value_or(fallback);
}

QStringList readStringList(const Json& value)
{
    QStringList out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& element : value) {
        if (element.is_string()) {
            out.append(readText(element));
        }
    }
    return out;
}

TaskAttachmentList readAttachments(const Json& value)
{
    TaskAttachmentList out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& element : value) {
        if (element.is_object()) {
            out.append(TaskJson::attachmentFromJson(element));
        }
    }
    return out;
}

// Whole seconds that still fit in microseconds.
std::chrono::microseconds secondsToDuration(std::int64_t seconds)
{
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000000;
    return std::chrono::seconds(std::clamp(seconds, -kLimit, kLimit));
}

}  // namespace

Json TaskJson::taskToJson(const Task& task)
{
    Json subtasks = arrayWithRoom(task.subtasks.size());
    for (const SubTask& s : task.subtasks) {
        subtasks.push_back(subtaskToJson(s));
    }
    Json comments = arrayWithRoom(task.comments.size());
    for (const TaskComment& c : task.comments) {
        comments.push_back(commentToJson(c));
    }
    Json out = objectWithRoom(24);
    append(out, "uid", text(task.uid));
    append(out, "status", text(taskStatusName(task.status)));
    append(out, "description", text(task.description));
    append(out, "timeSpent", std::chrono::duration_cast<std::chrono::seconds>(task.timeSpent).count());
    append(out, "endTime", time(task.endTime));
    append(out, "location", text(task.location));
    append(out, "summary", text(task.summary));
    append(out, "type", text(taskTypeName(task.type)));
    append(out, "startTime", time(task.startTime));
    append(out, "repeatType", text(taskRepeatTypeName(task.repeatType)));
    append(out, "repeatPeriod", task.repeatPeriod);
    append(out, "repeatEndsTime", time(task.repeatEndsTime));
    append(out, "fromUid", task.fromUid ? text(*task.fromUid) : Json(nullptr));
    append(out, "subtasks", std::move(subtasks));
    append(out, "priority", text(taskPriorityName(task.priority)));
    append(out, "reminderEnabled", task.reminderEnabled);
    append(out, "reminderTime", jsonfields::optionalTime(task.reminderTime));
    append(out, "attachments", attachmentList(task.attachments));
    append(out, "comments", std::move(comments));
    append(out, "tags", stringList(task.tags));
    append(out, "starred", task.starred);
    // The two times a merge orders the task's versions by carry their offset, so that every
    // device reads the same instants; the task's own times are wall-clock times.
    append(out, "createdAt", jsonfields::optionalStamp(task.createdAt));
    append(out, "updatedAt", jsonfields::optionalStamp(task.updatedAt));
    // Only while a clock change keeps the present occurrence off its meant time of day: without
    // it the next occurrence would take the moved time for the meant one. Older copies ignore it.
    if (task.repeatWall) {
        append(out, "repeatWall", text(task.repeatWall->toText()));
    }
    // Only for an occurrence an earlier build made whose chain was followed. Older copies ignore it.
    if (task.series) {
        append(out, "series", text(*task.series));
    }
    // The tick's and the repeat rule's own stamps, once an edit of this build set them, with
    // their offset as the other stamps. Older copies ignore them.
    if (task.doneChangedAt) {
        append(out, "doneChangedAt", jsonfields::optionalStamp(task.doneChangedAt));
    }
    if (task.repeatChangedAt) {
        append(out, "repeatChangedAt", jsonfields::optionalStamp(task.repeatChangedAt));
    }
    return out;
}

std::optional<Task> TaskJson::taskFromJson(const Json& map)
{
    try {
        const Json& uid = field(map, "uid");
        if (!uid.is_string() || uid.get_ref<const std::string&>().empty()) {
            return std::nullopt;
        }
        const auto startTime = asDateTime(field(map, "startTime"));
        const auto endTime = asDateTime(field(map, "endTime"));
        const auto repeatEndsTime = asDateTime(field(map, "repeatEndsTime"));
        if (!startTime || !endTime || !repeatEndsTime) {
            return std::nullopt;
        }

        Task task(*endTime, *repeatEndsTime, *startTime);
        task.uid = readText(uid);
        task.status = readEnum(field(map, "status"), &taskStatusFromName, TaskStatus::running);
        task.description = readText(field(map, "description"));
        task.timeSpent = secondsToDuration(readInt(field(map, "timeSpent"), 0));
        task.location = readText(field(map, "location"));
        task.summary = readText(field(map, "summary"));
        task.type = readEnum(field(map, "type"), &taskTypeFromName, TaskType::deadline);
        task.repeatType = readEnum(field(map, "repeatType"), &taskRepeatTypeFromName, TaskRepeatType::norepeat);
        task.repeatPeriod = readInt(field(map, "repeatPeriod"), 1);
        if (const Json& fromUid = field(map, "fromUid"); fromUid.is_string()) {
            task.fromUid = readText(fromUid);
        }
        if (const Json& subtasks = field(map, "subtasks"); subtasks.is_array()) {
            for (const Json& element : subtasks) {
                if (element.is_object()) {
                    task.subtasks.append(subtaskFromJson(element));
                }
            }
        }
        task.priority = readEnum(field(map, "priority"), &taskPriorityFromName, TaskPriority::normal);
        task.reminderEnabled = readBool(field(map, "reminderEnabled"));
        task.reminderTime = asDateTime(field(map, "reminderTime"));
        task.attachments = readAttachments(field(map, "attachments"));
        if (const Json& comments = field(map, "comments"); comments.is_array()) {
            for (const Json& element : comments) {
                if (element.is_object()) {
                    task.comments.append(commentFromJson(element));
                }
            }
        }
        task.tags = readStringList(field(map, "tags"));
        task.starred = readBool(field(map, "starred"));
        task.createdAt = asLocalDateTime(field(map, "createdAt"));
        task.updatedAt = asLocalDateTime(field(map, "updatedAt"));
        if (const Json& wall = field(map, "repeatWall"); wall.is_string()) {
            task.repeatWall = RepeatWallClock::fromText(readText(wall));
        }
        if (const Json& series = field(map, "series"); series.is_string() && !series.get<std::string>().empty()) {
            task.series = readText(series);
        }
        task.doneChangedAt = asLocalDateTime(field(map, "doneChangedAt"));
        task.repeatChangedAt = asLocalDateTime(field(map, "repeatChangedAt"));
        return task;
    } catch (...) {
        // Nothing above is expected to throw; a reader of outside data still must not.
        return std::nullopt;
    }
}

Json TaskJson::subtaskToJson(const SubTask& subtask)
{
    Json out = objectWithRoom(11);
    append(out, "uid", text(subtask.uid));
    append(out, "title", text(subtask.title));
    append(out, "done", subtask.done);
    append(out, "description", text(subtask.description));
    append(out, "startTime", jsonfields::optionalTime(subtask.startTime));
    append(out, "reminderMinutes", subtask.reminderMinutes ? Json(*subtask.reminderMinutes) : Json(nullptr));
    append(out, "endTime", jsonfields::optionalTime(subtask.endTime));
    append(out, "priority", text(taskPriorityName(subtask.priority)));
    append(out, "tags", stringList(subtask.tags));
    append(out, "attachments", attachmentList(subtask.attachments));
    append(out, "location", text(subtask.location));
    return out;
}

SubTask TaskJson::subtaskFromJson(const Json& map)
{
    const Json& start = field(map, "startTime");
    SubTask step(readText(field(map, "title")), readText(field(map, "description")),
                 readText(field(map, "location")), start.is_string() ? asDateTime(start) : std::nullopt,
                 asDateTime(field(map, "endTime")));
    if (const Json& uid = field(map, "uid"); uid.is_string()) {
        step.uid = readText(uid);
    }
    step.done = readBool(field(map, "done"));
    if (const Json& minutes = field(map, "reminderMinutes"); minutes.is_number_integer()) {
        step.reminderMinutes = asInt(minutes);
    }
    step.priority = readEnum(field(map, "priority"), &taskPriorityFromName, TaskPriority::normal);
    step.tags = readStringList(field(map, "tags"));
    step.attachments = readAttachments(field(map, "attachments"));
    return step;
}

Json TaskJson::attachmentToJson(const TaskAttachment& attachment)
{
    Json out = objectWithRoom(3);
    append(out, "name", text(attachment.name));
    append(out, "path", text(attachment.path));
    append(out, "size", attachment.size);
    return out;
}

TaskAttachmentRef TaskJson::attachmentFromJson(const Json& map)
{
    return TaskAttachment::make(readText(field(map, "name")), readText(field(map, "path")),
                                readInt(field(map, "size"), 0));
}

Json TaskJson::commentToJson(const TaskComment& comment)
{
    Json out = objectWithRoom(2);
    append(out, "content", text(comment.content));
    append(out, "time", time(comment.time));
    return out;
}

TaskComment TaskJson::commentFromJson(const Json& map)
{
    const auto when = asDateTime(field(map, "time"));
    return TaskComment(readText(field(map, "content")), when ? *when : Clock::now());
}
