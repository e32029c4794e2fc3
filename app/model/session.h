#pragma once

#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One weekly slot of a course in the timetable: a weekday, a run of consecutive period numbers,
// a place and a teacher, the half-terms and week parities in which it runs, or instead an
// explicit list of weeks.
//
// A session filed into a semester is one object in the semester's list and in its course's
// list (see SessionPtr): changes made through the course are seen by the semester.
class Session {
public:
    // The defaults; name, teacher and time must be set before use. Runs in no week until a
    // parser sets the parities.
    static Session empty() { return Session(); }

    // One timetable row of the undergraduate academic system, with the season text of the
    // request (used for the half-terms when the row names none). Throws FormatException
    // "课表条目缺少有效节次" when the row has no usable run of periods.
    static Session fromPmek(const Json& row, const QString& season);

    static Session fromJson(const Json& map);
    Json toJson() const;

    // "单 - 周三第3, 4, 5节" and the like.
    QString chineseTime() const;

    struct HalfFlags {
        bool first = false;
        bool second = false;
    };
    // 秋/春 name the first half-term, 冬/夏 the second; both may hold.
    static HalfFlags halfFlagsFrom(const QString& text);

    std::optional<QString> id;
    QString name;
    QString teacher;
    std::optional<QString> teacherId;
    std::optional<QString> location;
    bool confirmed = true;
    int day = 1;
    QList<int> time;
    bool firstHalf = false;
    bool secondHalf = false;
    bool halfInferred = false;  // never stored
    bool oddWeek = false;
    bool evenWeek = false;
    bool customRepeat = false;
    QList<int> customRepeatWeeks;
    std::optional<double> credit;
    std::optional<bool> online;
    std::optional<QString> type;
};

using SessionPtr = std::shared_ptr<Session>;

inline SessionPtr makeSession(Session s)
{
    return std::make_shared<Session>(std::move(s));
}
