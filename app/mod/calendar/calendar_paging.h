#pragma once

#include "mod/calendar/calendar_format.h"
#include "utils/date_time.h"

#include <QDate>

// The date arithmetic of paging the calendar by one month or one week, and the release rule of
// the horizontal swipe that pages it.
namespace CalendarPaging {

// The days the grid offers: a focused day is kept within them.
inline const QDate kFirstDay{2022, 9, 1};
inline const QDate kLastDay{2030, 12, 31};

// 28 to 31.
int daysInMonth(int year, int month);

// `day` moved by `step` pages: weeks (or two weeks) as calendar days keeping the time of day,
// also across a daylight-saving change; months keeping the day number where the month has it
// (else its last day), at local midnight. Step 0 gives the day unchanged.
DateTime shiftedFocusedDay(const DateTime& day, CalendarFormat format, int step);

// `day` with its date brought within kFirstDay … kLastDay, its time of day kept.
DateTime clampToRange(const DateTime& day);

struct SwipeThresholds {
    double swipeDistance = 90;
    double flingDistance = 40;
    double flingVelocity = 900;
};

// The step a horizontal drag of dx pixels released at `velocity` (pixels per second) takes:
// -1 for a swipe to the right (earlier), +1 to the left (later), 0 for none.
int swipeStep(double dx, double velocity, const SwipeThresholds& thresholds = {});

}  // namespace CalendarPaging
