#pragma once

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>

#include <chrono>
#include <compare>
#include <cstdint>

// A point in time with microsecond resolution and a local/UTC flag.
//
// QDateTime holds milliseconds only, but task times, log lines and refresh ids are written and
// read back with microseconds. Two values are equal when they name the same instant and carry
// the same flag; ordering is by instant alone.
//
// Calendar arithmetic (addDays, addMonths, addYears) works on the wall clock of the value's own
// zone, so a local 09:00 stays 09:00 across a daylight-saving change.
class DateTime {
public:
    constexpr DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false);
    static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false);
    // The flag follows the QDateTime's time spec (UTC or offset → UTC flag set).
    static DateTime fromQDateTime(const QDateTime& dt);
    // Wall-clock fields in the local zone, or in UTC.
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
    static DateTime fromDateAndTime(QDate date, QTime time, bool isUtc = false, int microsecond = 0);

    std::int64_t microsecondsSinceEpoch() const { return m_us; }
    std::int64_t millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }

    DateTime toUtc() const { return fromMicrosecondsSinceEpoch(m_us, true); }
    DateTime toLocal() const { return fromMicrosecondsSinceEpoch(m_us, false); }
    // Millisecond precision; local time or UTC by the flag.
    QDateTime toQDateTime() const;

    QDate date() const;
    QTime time() const;  // millisecond precision
    int year() const { return date().year(); }
    int month() const { return date().month(); }
    int day() const { return date().day(); }
    int weekday() const { return date().dayOfWeek(); }  // 1 = Monday … 7 = Sunday
    int hour() const { return time().hour(); }
    int minute() const { return time().minute(); }
    int second() const { return time().second(); }
    int millisecond() const;
    int microsecond() const;  // 0 … 999, below the millisecond

    // "2024-03-05T08:00:00.000" (local) or "2024-03-05T08:00:00.000Z" (UTC); the three digits
    // of microseconds follow the milliseconds only when they are not zero.
    QString toIso8601String() const;

    DateTime addMicroseconds(std::int64_t us) const { return fromMicrosecondsSinceEpoch(m_us + us, m_utc); }
    DateTime addMilliseconds(std::int64_t ms) const { return addMicroseconds(ms * 1000); }
    DateTime addSeconds(std::int64_t s) const { return addMicroseconds(s * 1000000); }
    template <class Rep, class Period>
    DateTime operator+(std::chrono::duration<Rep, Period> d) const
    {
        return addMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    }
    template <class Rep, class Period>
    DateTime operator-(std::chrono::duration<Rep, Period> d) const
    {
        return addMicroseconds(-std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    }
    std::chrono::microseconds operator-(const DateTime& other) const
    {
        return std::chrono::microseconds(m_us - other.m_us);
    }

    // Calendar steps that keep the wall-clock time (clamped to the month's last day).
    DateTime addDays(int days) const;
    DateTime addMonths(int months) const;
    DateTime addYears(int years) const;
    // Midnight at the start of this value's calendar day, same flag.
    DateTime startOfDay() const;

    bool isBefore(const DateTime& o) const { return m_us < o.m_us; }
    bool isAfter(const DateTime& o) const { return m_us > o.m_us; }
    bool isAtSameMomentAs(const DateTime& o) const { return m_us == o.m_us; }

    friend bool operator==(const DateTime& a, const DateTime& b)
    {
        return a.m_us == b.m_us && a.m_utc == b.m_utc;
    }
    friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b)
    {
        return a.m_us <=> b.m_us;
    }

private:
    constexpr DateTime(std::int64_t us, bool utc) : m_us(us), m_utc(utc) {}
    // The value's wall-clock date and time (local or UTC by the flag), as a UTC QDateTime whose
    // fields are those of the wall clock.
    QDateTime wallClock() const;

    std::int64_t m_us = 0;
    bool m_utc = false;
};

Q_DECLARE_METATYPE(DateTime)

// Pins the process's time zone: when TZ is not set, sets it to the system zone's id. The C
// library then keeps its zone data instead of checking /etc/localtime again on every local-time
// conversion (a few microseconds each, which adds up over thousands of dates). Call once at
// start, before any thread runs; SystemTimeZone::follow() keeps the pin to the system's zone.
void pinProcessTimeZone();

// For test failure messages.
void PrintTo(const DateTime& dt, std::ostream* os);
