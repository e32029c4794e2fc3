#pragma once

#include "model/course_mount.h"
#include "model/period.h"
#include "model/task.h"
#include "model/task_status.h"
#include "mod/course_choice.h"
#include "mod/key_value_box.h"
#include "utils/json_fwd.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <iterator>
#include <optional>
#include <type_traits>

class Scholar;

// A stored course-mount value as JSON: maps, lists, texts and numbers as they are; a kind no
// mount holds (a date-time, bytes, a record) as an empty binary value.
Json courseMountValueToJson(const quarn::Value& value);
// The stored form of a course-mount JSON value (objects as maps, lists, texts, numbers, truth
// values; anything else as null).
quarn::Value courseMountJsonToValue(const Json& json);

// Reads and writes course mounts in the course-mount box, one value per course id.
class CourseMountStore {
public:
    // `notifyChanged` is the signal that synced data changed (the sync services schedule a run
    // on it); by default the program's own.
    explicit CourseMountStore(KeyValueBox& courseMountBox, std::function<void()> notifyChanged = {});

    // The mount of a course, never absent: an empty mount for an empty id, a missing value or a
    // value that is not a map. Each call builds a separate object.
    CourseMount courseMount(const QString& courseId) const;
    // Nothing for an empty course id. Otherwise signals the change first, stamps the items it
    // adds and removes (CourseMountStamps), then deletes the key of an empty mount or stores the
    // mount's map; completes when the box has the change and passes a failed write on.
    QCoro::Task<> saveCourseMount(CourseMount mount);

private:
    KeyValueBox& m_box;
    std::function<void()> m_notifyChanged;
};

// Every course of the signed-in student (the value registered as "scholar"): semesters in
// order, each semester's courses in the order of its course map, courses without a key left
// out, an id already listed not repeated (the earlier semester names it). Empty when no
// student is registered or anything fails.
QList<CourseChoice> courseChoices();
QList<CourseChoice> courseChoices(const Scholar& scholar);

// The name of the first choice with that id; none for an empty id or an unknown one.
std::optional<QString> courseNameOf(const QString& courseId);

// The comparison form of a course name: white space, brackets and parentheses (ASCII and
// full-width, 【】 too), ·, 、, commas, full stops and colons removed, the rest in lower case.
QString normalizeCourseName(const QString& name);

// The choice a typed name means: the first whose normalised name equals it, else the first
// whose (non-empty) normalised name contains it or is contained in it; none for a name that
// normalises to nothing.
std::optional<QString> resolveCourseId(const QString& name, const QList<CourseChoice>& choices);

// The course id (the period's source id) of the first class period with start ≤ at < end.
std::optional<QString> courseIdForFocusStart(const QList<Period>& periods, const DateTime& at);

// The live tasks linked to a course, in list order: those with that courseId that are neither
// deleted nor outdated. Pointers into `tasks` (any range of Task); nothing for an empty id.
template <class TaskRange>
auto tasksForCourse(TaskRange& tasks, const QString& courseId)
{
    using Element = std::remove_reference_t<decltype(*std::begin(tasks))>;
    QList<Element*> out;
    if (courseId.isEmpty()) {
        return out;
    }
    for (auto& task : tasks) {
        const Task& t = task;
        if (t.courseId && *t.courseId == courseId && t.status != TaskStatus::deleted &&
            t.status != TaskStatus::outdated) {
            out.append(&task);
        }
    }
    return out;
}
