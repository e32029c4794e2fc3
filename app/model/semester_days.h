#pragma once

#include "model/semester.h"

#include <QDate>
#include <QList>

// The dates of one weekday in one half-term and week parity of the calendar tables, or null
// when the tables have no such slot (an index out of range).
inline const QList<QDate>* daySlot(const Semester::DayTables& t, int half, int parity, int weekday)
{
    if (half < 0 || half >= t.size() || parity < 0 || parity >= t[half].size() || weekday < 0
        || weekday >= t[half][parity].size()) {
        return nullptr;
    }
    return &t[half][parity][weekday];
}
