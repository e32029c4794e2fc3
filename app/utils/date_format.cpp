/*
 * Builds local date-times from a day, hour and minute, and shortens the local ISO text by cutting
 * its end.
 */
#include "utils/date_format.h"

DateTime dateOnly(QDate date, int hour, int minute)
{
    return DateTime::local(date.year(), date.month(), date.day(), hour, minute);
}

DateTime dateOnly(const DateTime& time, int hour, int minute)
{
    return dateOnly(time.date(), hour, minute);
}

QString toStringHumanReadable(const DateTime& time)
{
    // Local text carries no trailing Z.
    QString text = time.toLocal().toIso8601String();
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0) {
        text[t] = QLatin1Char(' ');
    }
    text.chop(7);
    return text;
}
