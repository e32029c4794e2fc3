#pragma once

#include <QString>

// What an entry of the upcoming list is made from: a class, an exam, an activity (a user or
// task period, or a task with a time span), a deadline or a reminder. The order is the order
// of the enumeration everywhere it is listed.
enum class UpcomingKind { course, exam, activity, deadline, remind };

// "UpcomingKind.course", …
QString upcomingKindName(UpcomingKind kind);
