/*
 * Builds ten semesters in memory that share one shape, each starting 182 days after the one
 * before. For each index the calendar goes in first, with its half-term dates, class times, a
 * holiday and an exchange, and the 40 sessions follow. All values come from the index alone,
 * without clock or random numbers, so runs can be compared.
 */
#pragma once

// The student of the period and export benchmarks: 10 semesters of 40 weekly sessions over 16
// weeks (about 6,400 periods), named "2015-2016秋冬" onwards. Tests use it too.
#include "model/semester.h"
#include "model/session.h"
#include "utils/json.h"

#include <QDate>
#include <QList>

namespace ten_semesters {

inline Semester makeSemester(int index)
{
    // 182 days are 26 whole weeks, which keeps each start on a Monday.
    const QDate start = QDate(2015, 9, 7).addDays(static_cast<qint64>(index) * 182);  // a Monday
    const QDate firstEnd = start.addDays(55);
    // Each half lasts 56 days, or 8 weeks; day 111 is the Sunday of week 16.
    const QDate secondStart = start.addDays(56);
    const QDate secondEnd = start.addDays(111);
    // Integer division gives two neighbours the same name: indexes 0 and 1 are both 2015-2016.
    Semester s(QStringLiteral("%1-%2秋冬").arg(2015 + index / 2).arg(2016 + index / 2));
    // The empty first entry lets period 1 sit at index 1.
    Json times = Json::array({Json::array()});
    for (int p = 0; p < 13; ++p) {
        // 45 minutes of class and a 10-minute break: 8:00-8:45 first, 19:00-19:45 last.
        const int begin = 8 * 60 + p * 55;
        auto hm = [](int m) { return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0')).toStdString(); };
        times.push_back(Json::array({hm(begin), hm(begin + 45)}));
    }
    Json holidays = Json::object();
    holidays[start.addDays(24).toString(QStringLiteral("yyyyMMdd")).toStdString()] = "假日";
    Json exchanges = Json::object();
    // The key joins two dates, days 26 and 33, into 16 digits: 2015100320151010 for index 0.
    exchanges[(start.addDays(26).toString(QStringLiteral("yyyyMMdd")) + start.addDays(33).toString(QStringLiteral("yyyyMMdd"))).toStdString()] = "调休";
    s.addKvuCalendar(Json{{"startEnd",
                           {start.toString(QStringLiteral("yyyyMMdd")).toStdString(),
                            firstEnd.toString(QStringLiteral("yyyyMMdd")).toStdString(),
                            secondStart.toString(QStringLiteral("yyyyMMdd")).toStdString(),
                            secondEnd.toString(QStringLiteral("yyyyMMdd")).toStdString()}},
                          {"sessionTime", times},
                          {"holiday", holidays},
                          {"exchange", exchanges}});
    for (int i = 0; i < 40; ++i) {
        Session session = Session::empty();
        session.id = QStringLiteral("C%1").arg(i);
        session.name = QStringLiteral("课程%1").arg(i);
        session.teacher = QStringLiteral("老师");
        session.location = QStringLiteral("松涛南7-%1").arg(100 + i);
        session.day = 1 + i % 5;
        // Starts run 1, 3, 5, 7, 9, 11, then wrap: sessions 30 to 39 share the slots of 0 to 9.
        const int first = 1 + (i / 5) % 6 * 2;
        session.time = {first, first + 1};
        session.oddWeek = true;
        session.evenWeek = true;
        session.firstHalf = true;
        session.secondHalf = true;
        s.addSession(makeSession(session), QStringLiteral("key"));
    }
    return s;
}

inline QList<Semester> semesters()
{
    QList<Semester> list;
    for (int i = 0; i < 10; ++i) {
        list.append(makeSemester(i));
    }
    return list;
}

}  // namespace ten_semesters
