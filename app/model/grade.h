#pragma once

#include "utils/json_fwd.h"

#include <QString>

// One course grade of the student: the enrolment code, course name and credit, the grade as the
// academic system wrote it, its five-point grade point and the figures derived from them.
//
// The derived figures (hundredPoint, fourPoint, fourPointLegacy, gpaIncluded, creditIncluded)
// are computed once, when a grade is built from a transcript row; a stored grade keeps them as
// stored.
class Grade {
public:
    Grade() = default;

    // One undergraduate transcript row. Throws FormatException "成绩缺少选课课号 xkkh" when the
    // enrolment code is missing or empty.
    static Grade fromPmek(const Json& row);
    // The stored form; never fails, every field falls back to its default.
    static Grade fromJson(const Json& map);
    Json toJson() const;

    // Fills the five derived figures from id, original and fivePoint.
    void completeDerivedFields();
    // The hundred-point score of a grade text: the letter and word table, else the first run of
    // digits, else 0.
    static int hundredPointOf(const QString& original);

    // Credits this grade earns (0 for a failed or excluded course).
    double earnedCredit() const;
    // The term in parentheses and the course code: the key of per-grade settings.
    QString realId() const;
    // The term inside the leading parentheses, such as 2024-2025-1.
    QString semesterId() const;

    QString id;
    QString name = QStringLiteral("未知课程");
    double credit = 0.0;
    QString original;
    double fivePoint = 0.0;
    double fourPoint = 0.0;
    double fourPointLegacy = 0.0;
    int hundredPoint = 0;
    bool major = false;   // not stored
    bool online = false;  // not stored
    bool gpaIncluded = false;
    bool creditIncluded = false;
};

// The shared rule of grades and exam sets: the 11 characters after the first one of an
// enrolment code, or a warning text for codes too short to hold a term.
QString semesterIdOfCode(const QString& code);
// The shared rule of grades and courses: "(term)-code" of an enrolment code, else its first 22
// characters.
QString realIdOfCode(const QString& code);
