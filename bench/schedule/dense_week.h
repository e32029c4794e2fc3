#pragma once

// The dense week of the timetable benchmarks and renders: every period of all seven days taken,
// ten sessions a day and eleven on Tuesday, Thursday and Saturday of real-looking courses. Each day holds
//   periods 1-2    one course in odd and in even weeks (two sessions, one entry),
//   periods 3-5    two courses overlapping in period 4 (a two-course conflict),
//   periods 6-8    three courses, two in 6-7 and one in 7-8 (a three-course conflict),
//   periods 9-11   one course in 9-10 and 10-11 (one entry over 9, 10, 11),
//   periods 12-13  an evening course, and on Tuesday, Thursday and Saturday a second one in
//                  13-14 beside it, so the card (12, 14) reaches past period 13.
// 73 sessions. Both half-terms, both week parities unless stated. Named "2024-2025秋冬".
#include "model/course.h"
#include "model/semester.h"
#include "model/session.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace dense_week {

inline const QStringList& courseNames()
{
    static const QStringList names = {
        QStringLiteral("微积分（甲）Ⅰ"),   QStringLiteral("线性代数（甲）"),   QStringLiteral("大学物理（甲）Ⅰ"),
        QStringLiteral("程序设计基础"),     QStringLiteral("思想道德与法治"),   QStringLiteral("大学英语Ⅲ"),
        QStringLiteral("工程图学"),         QStringLiteral("体育Ⅲ"),           QStringLiteral("形势与政策Ⅰ"),
        QStringLiteral("军事理论"),         QStringLiteral("概率论与数理统计"), QStringLiteral("数据结构基础"),
        QStringLiteral("中国近现代史纲要"), QStringLiteral("电路与电子技术"),   QStringLiteral("离散数学及其应用"),
        QStringLiteral("计算机组成"),       QStringLiteral("马克思主义基本原理"), QStringLiteral("创新创业基础"),
        QStringLiteral("普通化学"),         QStringLiteral("文献检索与利用"),
    };
    return names;
}

inline const QStringList& places()
{
    static const QStringList list = {QStringLiteral("东一教-101"), QStringLiteral("东二教-204"), QStringLiteral("西一教-310"),
                                     QStringLiteral("紫金港东三-115"), QStringLiteral("紫金港西二-208"), QStringLiteral("体育馆-1"),
                                     QStringLiteral("综合楼-302")};
    return list;
}

inline Session session(int course, int day, QList<int> periods, bool odd = true, bool even = true)
{
    const QStringList& names = courseNames();
    const int n = course % int(names.size());
    Session s = Session::empty();
    s.id = QStringLiteral("(2024-2025-1)-%1-0099%2-1").arg(211000 + n * 37).arg(100 + n);
    s.name = names.at(n);
    s.teacher = QStringLiteral("王老师");
    s.location = places().at((n + day) % places().size());
    s.day = day;
    s.time = std::move(periods);
    s.firstHalf = true;
    s.secondHalf = true;
    s.oddWeek = odd;
    s.evenWeek = even;
    return s;
}

inline QList<Session> sessions()
{
    QList<Session> list;
    for (int day = 1; day <= 7; ++day) {
        const int base = day * 3;
        list << session(base, day, {1, 2}, true, false) << session(base, day, {1, 2}, false, true)
             << session(base + 1, day, {3, 4}) << session(base + 2, day, {4, 5})
             << session(base + 3, day, {6, 7}, true, false) << session(base + 4, day, {6, 7}, false, true)
             << session(base + 5, day, {7, 8})
             << session(base + 6, day, {9, 10}) << session(base + 6, day, {10, 11});
        list << session(base + 7, day, {12, 13});
        if (day % 2 == 0) {
            list << session(base + 8, day, {13, 14});
        }
    }
    return list;
}

// The sessions filed into a semester and its courses, one course per name.
inline Semester semester(const QString& name = QStringLiteral("2024-2025秋冬"))
{
    Semester s(name);
    const QString key = QStringLiteral("2024-2025-1");
    for (const Session& one : sessions()) {
        const SessionPtr ptr = makeSession(one);
        if (const CoursePtr course = s.courses.value(key + one.name)) {
            course->sessions.append(ptr);
            s.sessions.append(ptr);
        } else {
            s.addSession(ptr, key);
            s.courses.value(key + one.name)->id = one.id;
        }
    }
    return s;
}

}  // namespace dense_week
