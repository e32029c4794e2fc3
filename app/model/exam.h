#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Midterm or final; stored by index.
enum class ExamType { midterm = 0, finalExam = 1 };

class Exam;
using ExamPtr = std::shared_ptr<Exam>;

// One examination of a course. An exam filed into a semester is one object in the semester's
// list and in its course's list.
class Exam {
public:
    // The midterm and the final of one undergraduate exam row, midterm first; a part whose time
    // text is missing or empty is not made.
    static QList<ExamPtr> parseExamsFromPmek(const Json& row, const QString& id, const QString& name);

    static Exam fromJson(const Json& map);
    Json toJson() const;

    // The range text of start and end, or the exam-week label with the two clock times.
    QString chineseTime() const;
    // The exam-week label, or the start's day without blanks ("12月25日").
    QString chineseDate() const;

    QString id;
    QString name = QStringLiteral("未知课程");
    ExamType type = ExamType::finalExam;
    // Start, then end (local). When dateLabel is present the dates are 1970 placeholders that
    // carry only the clock times.
    QList<DateTime> time;
    std::optional<QString> dateLabel;
    std::optional<QString> location;
    std::optional<QString> seat;
};
