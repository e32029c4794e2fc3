#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <optional>

// One open homework item of the learning platform, as the academic refresh keeps it in the
// student record and the homework mirror turns it into a task.
class Todo {
public:
    // Never fails: a missing text takes its default ("未命名作业", "未知课程", empty id), an
    // empty text stays empty, and a due time that does not parse reads as none. A due time with
    // a zone gives a UTC value, one without a local value.
    static Todo fromJson(const Json& map);
    // {"id", "title", "course_name", "end_time" (ISO-8601 text or null)}.
    Json toJson() const;

    // Due within a week of now (also when already past due); false without a due time.
    bool isInOneWeek() const;
    // The same with one day.
    bool isInOneDay() const;

    // The homework items of one learning-platform reply: the student's items of "todo_list"
    // with a non-empty id, in reply order.
    static QList<Todo> getAllFromCourses(const Json& reply);

    QString id;
    QString title = QStringLiteral("未命名作业");
    QString courseName = QStringLiteral("未知课程");
    std::optional<DateTime> endTime;

    friend bool operator==(const Todo&, const Todo&) = default;
};
