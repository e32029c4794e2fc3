/*
 * Works out a weighted GPA over one semester or over all grades and formats it as texts for the
 * page. init() loads the weights, lists the semesters that have grades and connects to the scholar
 * holder, whose changes rebuild that list. The brief and the cards both start from
 * getCurrentSemesterGrades(), which picks the set by mode and index. Weight edits end in
 * weightsEdited(), which signals and then saves. Results are not cached, so the page has to ask
 * again when a revision counter moves.
 */
#include "weighted_gpa_controller.h"

#include "database/database_helper.h"
#include "grade_detail_controller.h"
#include "grade_figures.h"
#include "grade_store.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <QHash>

#include <algorithm>
#include <cmath>

WeightedGpaController::WeightedGpaController(QObject* parent)
    : WeightedGpaController(Locator::tryFind<ScholarHolder>(SharedTags::scholar),
                            Locator::tryFind<DatabaseHelper>(SharedTags::db), parent)
{
}

// Either pointer may be null: without a scholar there are no semesters or grades, and without a
// database the weights start empty and are not saved.
WeightedGpaController::WeightedGpaController(Holder<Scholar>* scholar, DatabaseHelper* db, QObject* parent)
    : QObject(parent), m_scholar(scholar), m_db(db)
{
}

WeightedGpaController::~WeightedGpaController() = default;

void WeightedGpaController::init()
{
    m_weights = GradeStore::readWeights(m_db);
    ++m_weightsRevision;
    emit weightsChanged();
    refreshSemesters();
    // Testing m_follow keeps a repeated init() from connecting twice, which would rebuild the list
    // twice for each change.
    if (m_scholar && !m_follow) {
        m_follow = connect(m_scholar, &HolderBase::changed, this, &WeightedGpaController::refreshSemesters);
    }
}

void WeightedGpaController::onClose()
{
    disconnect(m_follow);
    // Cleared so that a later init() can connect again.
    m_follow = {};
}

void WeightedGpaController::refreshSemesters()
{
    m_semesters.clear();
    if (m_scholar) {
        for (const Semester& semester : m_scholar->value().semesters) {
            if (!semester.grades.isEmpty()) {
                m_semesters.append(semester);
            }
        }
    }
    // The counter rises before the signal, because bindings read it again while the signal is
    // being emitted.
    ++m_revision;
    emit semestersChanged();
}

void WeightedGpaController::selectSemester(int index)
{
    // Stored without a range check; the methods that look up the selected semester test the index
    // themselves.
    m_selectedIndex = index;
    emit selectedIndexChanged();
}

void WeightedGpaController::setAllGradesMode(bool on)
{
    if (on == m_allGrades) {
        return;
    }
    // The selected index stays as it is, so leaving all-grades mode returns to the semester chosen
    // before.
    m_allGrades = on;
    emit allGradesModeChanged();
}

QList<Grade> WeightedGpaController::getAllGrades() const
{
    QList<Grade> all;
    if (m_scholar) {
        for (const QList<Grade>& list : m_scholar->value().grades) {
            all.append(list);
        }
    }
    return all;
}

QList<Grade> WeightedGpaController::getCurrentSemesterGrades() const
{
    if (m_allGrades) {
        return getAllGrades();
    }
    if (m_selectedIndex >= 0 && m_selectedIndex < m_semesters.size()) {
        return m_semesters.at(m_selectedIndex).grades;
    }
    return {};
}

GpaResult WeightedGpaController::calculateCurrentSemesterWeightedGpa() const
{
    QHash<QString, double> weights;
    weights.reserve(m_weights.size());
    for (auto it = m_weights.cbegin(); it != m_weights.cend(); ++it) {
        weights.insert(it.key(), it.value());
    }
    return GpaHelper::calculateWeightedGpa(getCurrentSemesterGrades(), weights);
}

void WeightedGpaController::setWeight(const QString& gradeId, double weight)
{
    m_weights.insert(gradeId, weight);
    weightsEdited();
}

int WeightedGpaController::stopOf(double weight)
{
    // Rounding matters because the division is inexact: for 1.2 it yields just under 2, which
    // truncation would turn into stop 1. A weight of 0.95 gives about 0.75 and so stop 1, while
    // 2.0 gives 6 and is clamped to 2.
    return std::clamp(static_cast<int>(std::lround((weight - kStops[0]) / 0.2)), 0, 2);
}

void WeightedGpaController::setWeightStop(const QString& gradeId, int stop)
{
    setWeight(gradeId, kStops[std::clamp(stop, 0, 2)]);
}

void WeightedGpaController::resetWeights()
{
    // An absent entry reads as 1.0 in getWeight(), so emptying the map resets every grade without
    // listing them.
    m_weights.clear();
    weightsEdited();
}

// Call after each change to m_weights. The page is told first and the save follows, so the new
// figures do not wait for the database.
void WeightedGpaController::weightsEdited()
{
    ++m_weightsRevision;
    emit weightsChanged();
    refreshWeightedGpa();
}

// Only saves the whole map; the GPA itself is computed when brief() is called.
void WeightedGpaController::refreshWeightedGpa()
{
    GradeStore::saveWeights(m_db, m_weights);
}

QVariantMap WeightedGpaController::brief() const
{
    const GpaResult r = calculateCurrentSemesterWeightedGpa();
    // item2 holds the credits and the first entry of item1 the GPA shown; an empty item1 gives
    // "0.00".
    return {{QStringLiteral("credits"), fixedPlaces(r.item2, 1)}, {QStringLiteral("gpa"), fixedPlaces(r.item1.value(0, 0.0), 2)}};
}

QVariantMap WeightedGpaController::chip(int index) const
{
    if (index < 0 || index >= m_semesters.size()) {
        return {};
    }
    const Semester& s = m_semesters.at(index);
    return {{QStringLiteral("title"), GradeDetailController::_semesterChipTitle(s.name)},
            {QStringLiteral("value"), fixedPlaces(s.gpa.value(0, 0.0), 2) + QLatin1Char('/') + fixedPlaces(s.credits, 1)}};
}

QString WeightedGpaController::briefNote() const
{
    if (m_allGrades || m_selectedIndex < 0 || m_selectedIndex >= m_semesters.size()) {
        return {};
    }
    const Semester& s = m_semesters.at(m_selectedIndex);
    // calculateGpa() takes no weights, so moving a slider never makes this note appear or vanish.
    const GpaResult own = GpaHelper::calculateGpa(s.grades);
    const QString recordGpa = fixedPlaces(s.gpa.value(0, 0.0), 2);
    const QString recordCredits = fixedPlaces(s.credits, 1);
    const QString listedGpa = fixedPlaces(own.item1.value(0, 0.0), 2);
    const QString listedCredits = fixedPlaces(own.item2, 1);
    // The formatted texts are compared, not the doubles: 3.501 and 3.504 both read "3.50" and need
    // no explanation.
    if (recordGpa == listedGpa && recordCredits == listedCredits) {
        return {};
    }
    return QStringLiteral("学期卡片上的 %1/%2 是这学期成绩记录里的绩点和学分；这里按本学期列出的成绩重新计算，"
                          "权重都为 1.0 时是 %3/%4。两边计入的课程或学分不同，所以数字不一样。")
        .arg(recordGpa, recordCredits, listedGpa, listedCredits);
}

QVariantList WeightedGpaController::gradeCards() const
{
    QList<Grade> shown;
    for (const Grade& g : getCurrentSemesterGrades()) {
        if (g.gpaIncluded) {
            shown.append(g);
        }
    }
    // Stable, so grades with equal names keep the order of the source list. QString's < compares
    // character codes, not the locale's alphabetical order.
    std::stable_sort(shown.begin(), shown.end(), [](const Grade& a, const Grade& b) { return a.name < b.name; });
    QVariantList out;
    for (const Grade& g : shown) {
        out.append(QVariantMap{
            {QStringLiteral("id"), g.id},
            {QStringLiteral("name"), g.name},
            {QStringLiteral("line"), g.realId() + QStringLiteral(" / ") + fixedPlaces(g.credit, 1) + QStringLiteral(" 学分")},
            {QStringLiteral("score"), g.original + QStringLiteral(" / ") + fixedPlaces(g.fivePoint, 1)},
        });
    }
    return out;
}
