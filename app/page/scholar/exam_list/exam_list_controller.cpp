/*
 * Turns the exams of one semester in the shared record into day groups, and those into maps for
 * QML. Two caches are filled on demand: examDays() builds on exams(), which sorts and groups. A
 * change of the record or of the position empties both through invalidate(), and the raised
 * revision makes bindings read again.
 */
#include "exam_list_controller.h"

#include "model/scholar.h"
#include "model/semester_position.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <QHash>

ExamListController::ExamListController(const QString& semesterName, QObject* parent) : QObject(parent)
{
    m_scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (m_scholar) {
        connect(m_scholar, &HolderBase::changed, this, &ExamListController::invalidate);
    }
    if (const QList<Semester>* list = semesters()) {
        m_semesterIndex = SemesterPosition::indexOf(*list, semesterName);
    }
}

void ExamListController::setSemesterIndex(int index)
{
    m_semesterIndex = index;
    emit semesterIndexChanged();
    invalidate();
}

void ExamListController::invalidate()
{
    // Both caches must be empty before the signal goes out, because a binding may call examDays()
    // while the signal is being delivered and would get the old days.
    m_groups.reset();
    m_days.reset();
    ++m_revision;
    emit revisionChanged();
}

QList<Semester>* ExamListController::semesters() const
{
    // The pointer leads into the holder's own value, so changes made through it reach the shared
    // record. Once the holder is destroyed, the QPointer is null and so is the result.
    return m_scholar ? &m_scholar->value().semesters : nullptr;
}

const Semester* ExamListController::semester() const
{
    const QList<Semester>* list = semesters();
    return list ? SemesterPosition::at(*list, m_semesterIndex) : nullptr;
}

QString ExamListController::_examDayKey(const Exam& exam)
{
    // A date label wins over the time, so exams with the same label share a block even when their
    // times differ.
    if (exam.dateLabel) {
        return QStringLiteral("label:") + *exam.dateLabel;
    }
    if (exam.time.isEmpty()) {
        // Exams with neither label nor time all get this bare key and land in one block.
        return QStringLiteral("date:");
    }
    const QDate day = exam.time.first().date();
    return QStringLiteral("date:%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day());
}

QList<QList<ExamPtr>> ExamListController::groupByDay(const QList<ExamPtr>& sorted)
{
    QList<QList<ExamPtr>> groups;
    QHash<QString, qsizetype> positions;
    for (const ExamPtr& exam : sorted) {
        if (!exam) {
            continue;
        }
        const QString key = _examDayKey(*exam);
        const auto found = positions.constFind(key);
        if (found == positions.cend()) {
            // The size before the append is the index the new group is about to get: with two
            // groups present, the key maps to 2.
            positions.insert(key, groups.size());
            groups.append({exam});
        } else {
            groups[*found].append(exam);
        }
    }
    return groups;
}

const QList<QList<ExamPtr>>& ExamListController::exams()
{
    if (!m_groups) {
        QList<Semester>* list = semesters();
        if (list && m_semesterIndex >= 0 && m_semesterIndex < list->size()) {
            Semester& chosen = (*list)[m_semesterIndex];
            // This reorders the exams in the shared record itself, so it must come before the
            // grouping, which keeps the order it is given.
            chosen.sortExams();
            m_groups = groupByDay(chosen.exams);
        } else {
            // An empty list is cached too, so a position without a semester is not looked up again
            // until the next invalidate().
            m_groups.emplace();
        }
    }
    return *m_groups;
}

QVariantList ExamListController::examDays()
{
    if (m_days) {
        return *m_days;
    }
    QVariantList days;
    for (const QList<ExamPtr>& group : exams()) {
        QVariantList entries;
        for (const ExamPtr& exam : group) {
            const bool midterm = exam->type == ExamType::midterm;
            entries.append(QVariantMap{
                {QStringLiteral("name"), midterm ? exam->name + QStringLiteral("（期中）") : exam->name},
                {QStringLiteral("midterm"), midterm},
                {QStringLiteral("time"), exam->chineseTime()},
                {QStringLiteral("location"), exam->location.value_or(QStringLiteral("未知"))},
                {QStringLiteral("seat"), exam->seat.value_or(QStringLiteral("未知"))},
            });
        }
        // first() always has an exam to read, since groupByDay skips null exams and starts each
        // group with one.
        days.append(QVariantMap{
            {QStringLiteral("title"), group.first()->chineseDate()},
            {QStringLiteral("exams"), entries},
        });
    }
    m_days = days;
    return days;
}

QStringList ExamListController::semesterNames() const
{
    QStringList names;
    if (const QList<Semester>* list = semesters()) {
        for (const Semester& s : *list) {
            names.append(s.name);
        }
    }
    return names;
}
