#pragma once

#include "utils/date_time.h"
#include "utils/json.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

class Semester;

// The academic-calendar configuration of one semester and the small rules around it.
//
// A semester key reads "2024-2025-1": the academic year's two years, then 1 for the
// autumn-winter semester (from September of the first year) or 2 for the spring-summer one
// (from February of the second year). A configuration is a JSON object:
//   "sessionTime"  [[start, end], …] as "HH:MM"; element 0 is a placeholder, n is period n
//   "startEnd"     four "yyyyMMdd" dates: first half-term's first and last day, then the second's
//   "holiday"      {"yyyyMMdd": name}: days off
//   "dummy"        {"yyyyMMdd": name}: days shown among the special dates like holidays
//   "exchange"     {"yyyyMMddyyyyMMdd": name}: the first day is off, its classes move to the second
// It is valid when "startEnd" has exactly four elements and "sessionTime" at least fifteen.

// "<semester key>.json"; a key not of the form above throws FormatException
// "无效的学年学期：<key>".
QString calendarObjectKeyForSemester(const QString& semesterKey);
// The configuration host's https address of the semester's configuration.
QString calendarConfigUriForSemester(const QString& semesterKey);
// Every address the configuration is fetched from, in the order they are tried: the
// configuration host, then the code-hosting mirror, then the code-hosting raw-file host. All of
// them https: a configuration is the template of later semesters' defaults, so it is never taken
// from a connection anyone on the way could rewrite.
QStringList calendarConfigUriCandidates(const QString& semesterKey);

// The decoded configuration; throws FormatException "<label>：startEnd 应包含四个日期" or
// "<label>：sessionTime 缺失或节次数不足" (or the decoder's own failure). Only the shape is checked.
Json decodeAndValidateCalendarConfig(const QString& text, const QString& label);

// A configuration computed from the semester's name: two half-terms of eight weeks, Monday to
// Sunday, from the first Monday on or after 14 September (autumn) or 20 February (spring). The
// period times come from the template when its "sessionTime" has at least fifteen elements,
// else from the program's own table. Compact JSON text; holidays and exchanges empty.
QString buildSafeDefaultCalendarConfig(const QString& semesterKey, const Json& templateConfig = Json());

// Whether a week (604,800 s) has passed since the last remote attempt; true when there was none.
bool isCalendarRemoteUpdateDue(const std::optional<DateTime>& lastAttempt, const DateTime& now);

// The first year of the academic year the date falls in (it turns in September).
int academicYearStartFor(QDate date);

// The academic years a timetable refresh asks for.
struct TimetableAcademicYearPlan {
    int currentYear = 0;
    int lastYear = 0;

    // firstYear, firstYear + 1, …, lastYear; empty when firstYear is after lastYear.
    QList<int> yearsFrom(int firstYear) const;
};

// currentYear = min(academic year start of now, maxYear), lastYear = min(that start + 1, maxYear).
TimetableAcademicYearPlan timetableAcademicYearPlan(int maxYear, const DateTime& now);

// Whether a timetable probe's failure only says that the timetable does not exist (yet): no
// failure at all, or a text that speaks of 404, no data, not open or an empty answer.
bool isExpectedTimetableProbeMiss(const std::exception_ptr& failure);
bool isExpectedTimetableProbeMiss(const std::optional<QString>& failureText);

// Applies a configuration to the semester and writes its holidays, "dummy" days and exchanged
// days into specialDates ("国庆节放假", "国庆节放假·调 10 月 12 日", "国庆节调休·调 9 月 29 日").
// An invalid configuration and the semester's own failures are passed on; a bad holiday or
// exchange entry is only reported on the debug console.
void applyCalendarConfig(const QString& text, Semester& semester, QMap<QDate, QString>& specialDates,
                         const QString& label);
