#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// How screens open the pages of one semester's timetable and exams on the root navigator (QML
// singleton "SchedulePages"): the timetable of a half-term and the exam list.
class SchedulePages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SchedulePages* create(QQmlEngine*, QJSEngine*);

    // The timetable page at the semester named `semesterName`, first half-term when
    // `firstHalf`. Returns the page, or null without a navigator.
    Q_INVOKABLE static QQuickItem* openCourseSchedule(const QString& semesterName, bool firstHalf);
    // The exam list at the semester named `semesterName`.
    Q_INVOKABLE static QQuickItem* openExamList(const QString& semesterName);

private:
    explicit SchedulePages(QObject* parent = nullptr) : QObject(parent) {}
};
