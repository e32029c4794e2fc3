#pragma once

#include "model/exam.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

// The exams of one course as a data source delivers them, with the course's enrolment code,
// name and credit.
class ExamDto {
public:
    // One undergraduate exam row. Throws FormatException "考试条目缺少选课课号 xkkh" without an
    // enrolment code.
    static ExamDto fromPmek(const Json& row);
    Json toJson() const;

    // The term inside the enrolment code (2024-2025-1), or a warning text for short codes.
    QString semesterId() const;

    QString id;
    QString name;
    double credit = 0.0;
    QList<ExamPtr> exams;  // midterm first
};
