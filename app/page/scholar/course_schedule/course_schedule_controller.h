#pragma once

#include "model/semester.h"
#include "model/session.h"
#include "utils/holder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Scholar;

// The state of the timetable page "课表": the shared student record "scholar", the position of
// the chosen semester in its semester list and the chosen half-term. The grid shows the
// sessions of that half-term (sessionsByDayOfWeek), laid out by CourseScheduleLayout.
//
// The position is kept as it is when it names no semester (see SemesterPosition): the grid is
// then empty and no chip is marked until a chip is chosen or the semester list grows back.
class CourseScheduleController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the timetable page")
    Q_PROPERTY(int semesterIndex READ semesterIndex WRITE setSemesterIndex NOTIFY semesterIndexChanged)
    // True for the first half-term.
    Q_PROPERTY(bool firstOrSecondSemester READ firstOrSecondSemester WRITE setFirstOrSecondSemester NOTIFY
                   firstOrSecondSemesterChanged)
    // Goes up with every change of the student record; the page's bindings read it.
    Q_PROPERTY(int revision READ revision NOTIFY scholarChanged)

public:
    // Finds "scholar" in the service locator (an empty record is read when it is missing),
    // selects the first semester named `semesterName` and the half-term `firstHalf`.
    CourseScheduleController(const QString& semesterName, bool firstHalf, QObject* parent = nullptr);

    int semesterIndex() const { return m_semesterIndex; }
    // Tells the observers even when the position stays the same.
    void setSemesterIndex(int index);
    bool firstOrSecondSemester() const { return m_firstHalf; }
    void setFirstOrSecondSemester(bool firstHalf);
    int revision() const { return m_revision; }

    // The semester at the position, or null when it names none.
    const Semester* semester() const;
    // The chosen half-term's sessions by weekday (1 Monday … 7 Sunday; 0 stays empty); eight
    // empty lists without a semester.
    QList<QList<SessionPtr>> sessionsByDayOfWeek() const;

    Q_INVOKABLE QStringList semesterNames() const;
    // The half-term pair of the chosen semester: {name, firstCaption, secondCaption, firstValue,
    // secondValue, spring}; the captions and values as the academic home screen writes them.
    Q_INVOKABLE QVariantMap halfTerms() const;
    // The cards of every weekday for a column `columnHeight` high: eight lists (index 0 empty)
    // of {top, height, first, last, sessions}, sessions in CourseCard::toVariant form.
    Q_INVOKABLE QVariantList weekCards(double columnHeight) const;

signals:
    void semesterIndexChanged();
    void firstOrSecondSemesterChanged();
    void scholarChanged();

private:
    const QList<Semester>& semesters() const;

    QPointer<Holder<Scholar>> m_scholar;
    int m_semesterIndex = -1;
    bool m_firstHalf = true;
    int m_revision = 0;
};
