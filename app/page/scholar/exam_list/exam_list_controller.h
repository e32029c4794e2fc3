#pragma once

#include "model/exam.h"
#include "model/semester.h"
#include "utils/holder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class Scholar;

// The state of the exam list page "考试": the shared student record "scholar" and the position
// of the chosen semester in its semester list. The page shows that semester's exams in one
// block per exam day (exams()).
//
// The day groups are worked out once per change of the position or of the record, not at every
// read: working them out sorts the semester's exams in place (Semester::sortExams), which also
// drops the semester's cached calendar periods, and a redraw must not pay for that again.
//
// The position is kept as it is when it names no semester (see SemesterPosition): the list is
// then empty and no chip is marked until a chip is chosen or the semester list grows back.
class ExamListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the exam list page")
    Q_PROPERTY(int semesterIndex READ semesterIndex WRITE setSemesterIndex NOTIFY semesterIndexChanged)
    // Goes up with every change of the student record or of the position; the page's bindings
    // read it.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // Finds "scholar" in the service locator (an empty record is read when it is missing) and
    // selects the first semester named `semesterName`.
    explicit ExamListController(const QString& semesterName, QObject* parent = nullptr);

    int semesterIndex() const { return m_semesterIndex; }
    // Tells the observers even when the position stays the same.
    void setSemesterIndex(int index);
    int revision() const { return m_revision; }

    // The semester at the position, or null when it names none.
    const Semester* semester() const;

    // "label:" and the exam's date label, or "date:" and the year, month and day of its start
    // without leading zeros ("date:2025-4-7"). Exams of one key form one day block.
    static QString _examDayKey(const Exam& exam);
    // The exams of `sorted` (in its order) grouped by day key, the groups in the order their keys
    // first appear.
    static QList<QList<ExamPtr>> groupByDay(const QList<ExamPtr>& sorted);

    // The chosen semester's exams sorted by start and grouped by day; none without a semester.
    const QList<QList<ExamPtr>>& exams();
    // The same for the page: {title, exams: [{name, midterm, time, location, seat}]} per day,
    // the title the first exam's chineseDate, name with "（期中）" for a midterm, "未知" for a
    // missing location or seat.
    Q_INVOKABLE QVariantList examDays();

    Q_INVOKABLE QStringList semesterNames() const;

signals:
    void semesterIndexChanged();
    void revisionChanged();

private:
    QList<Semester>* semesters() const;
    void invalidate();

    QPointer<Holder<Scholar>> m_scholar;
    int m_semesterIndex = -1;
    int m_revision = 0;
    std::optional<QList<QList<ExamPtr>>> m_groups;
    std::optional<QVariantList> m_days;
};
