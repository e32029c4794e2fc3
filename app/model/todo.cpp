#include "model/todo.h"

#include "model/json_fields.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

using namespace jsonfields;

Todo Todo::fromJson(const Json& map)
{
    // Starts from the member defaults, so each field is overwritten only when its text is found.
    Todo todo;
    if (const auto id = text(map, "id")) {
        todo.id = *id;
    }
    if (const auto title = text(map, "title")) {
        todo.title = *title;
    }
    if (const auto course = text(map, "course_name")) {
        todo.courseName = *course;
    }
    if (const auto end = text(map, "end_time")) {
        todo.endTime = parseIso8601(*end);
    }
    return todo;
}

Json Todo::toJson() const
{
    Json out = Json::object();
    out["id"] = textValue(id);
    out["title"] = textValue(title);
    out["course_name"] = textValue(courseName);
    out["end_time"] = endTime ? Json(toStdString(endTime->toIso8601String())) : Json();
    return out;
}

bool Todo::isInOneWeek() const
{
    // Moving the due time back keeps overdue items in. The comparison is strict: an item due
    // exactly seven days from now is not yet within the week.
    return endTime && endTime->addDays(-7).isBefore(Clock::now());
}

bool Todo::isInOneDay() const
{
    return endTime && endTime->addDays(-1).isBefore(Clock::now());
}

namespace {

// The boolean true, or a text that reads "true" or "1" once trimmed and lower-cased.
bool isStudentFlag(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_string()) {
        const QString t = toQString(value.get<std::string>()).trimmed().toLower();
        return t == QLatin1String("true") || t == QLatin1String("1");
    }
    return false;
}

}  // namespace

QList<Todo> Todo::getAllFromCourses(const Json& reply)
{
    QList<Todo> out;
    const Json& list = member(reply, "todo_list");
    if (!list.is_array()) {
        return out;
    }
    for (const Json& element : list) {
        if (!element.is_object() || !isStudentFlag(member(element, "is_student"))) {
            continue;
        }
        // The id is checked after parsing because a missing id and an empty one both end up empty
        // there.
        Todo todo = fromJson(element);
        if (!todo.id.isEmpty()) {
            out.append(std::move(todo));
        }
    }
    return out;
}
