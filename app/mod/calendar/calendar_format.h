#pragma once

// What the month grid of the calendar face shows. The face offers month (unfolded) and week
// (folded to the focused week); two weeks exists only in the paging arithmetic.
enum class CalendarFormat { month = 0, twoWeeks = 1, week = 2 };
