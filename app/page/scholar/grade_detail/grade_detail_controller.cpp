/*
 * Keeps a copy of the semesters that hold grades beside a hash of ticks, and computes the page's
 * figures from the two at each read. init() fills both and follows the record; from then on record
 * changes go through refreshSemesters() and tick edits through selectionEdited(), which announces
 * them and saves. Each path raises a revision before its signal. An index passed to a method
 * counts within the filtered list, not within the record's full semester list.
 */
#include "grade_detail_controller.h"

#include "database/database_helper.h"
#include "grade_figures.h"
#include "grade_store.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "utils/locator.h"

#include <algorithm>

namespace {

const GpaResult kZeros{{0.0, 0.0, 0.0}, 0.0};

// Reads 0 for a figure the result lacks: kZeros, for one, holds three values and has nothing at
// index 3.
double figure(const GpaResult& r, int k)
{
    return r.item1.value(k, 0.0);
}

}  // namespace

GradeDetailController::GradeDetailController(QObject* parent)
    : GradeDetailController(Locator::tryFind<ScholarHolder>(SharedTags::scholar),
                            Locator::tryFind<DatabaseHelper>(SharedTags::db), parent)
{
}

GradeDetailController::GradeDetailController(Holder<Scholar>* scholar, DatabaseHelper* db, QObject* parent)
    : QObject(parent), m_scholar(scholar), m_db(db)
{
}

GradeDetailController::~GradeDetailController() = default;

void GradeDetailController::init()
{
    refreshSemesters();
    // The stored connection keeps a second init() from connecting twice, which would rebuild the
    // list twice per change.
    if (m_scholar && !m_follow) {
        m_follow = connect(m_scholar, &HolderBase::changed, this, &GradeDetailController::refreshSemesters);
    }
    loadSelection();
    // The index and the mode are set directly, and their signals are sent below even when the
    // values stay the same.
    m_selectedIndex = 0;
    m_customMode = false;
    emit selectedIndexChanged();
    emit customModeChanged();
}

void GradeDetailController::onClose()
{
    disconnect(m_follow);
    // Clearing the handle lets a later init() follow the record again.
    m_follow = {};
}

const Scholar* GradeDetailController::scholar() const
{
    return m_scholar ? &m_scholar->value() : nullptr;
}

void GradeDetailController::loadSelection()
{
    // Ticks held in memory are dropped in favour of the stored ones. Nothing is saved here, as
    // this only mirrors what was read.
    m_selection.clear();
    const QMap<QString, bool> stored = GradeStore::readSelection(m_db);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        m_selection.insert(it.key(), it.value());
    }
    ++m_selectionRevision;
    emit selectionChanged();
}

void GradeDetailController::refreshSemesters()
{
    m_semesters.clear();
    if (const Scholar* s = scholar()) {
        for (const Semester& semester : s->semesters) {
            if (!semester.grades.isEmpty()) {
                // The semester is copied, so later edits of the record show up only after the next
                // refresh.
                m_semesters.append(semester);
            }
        }
    }
    ++m_revision;
    // With three semesters left, a selected index of 4 goes back to 0. An empty list leaves the
    // index alone, so the choice still holds if the semesters come back.
    const bool reset = !m_semesters.isEmpty() && m_selectedIndex >= m_semesters.size();
    if (reset) {
        m_selectedIndex = 0;
    }
    emit semestersChanged();
    // The index is read again either way: the semester at it may be another one now.
    emit selectedIndexChanged();
}

int GradeDetailController::safeIndex() const
{
    // Negative indexes give 0 as well. On an empty list 0 names no semester either, so callers
    // still have to check for that.
    return inRange(m_selectedIndex) ? m_selectedIndex : 0;
}

void GradeDetailController::selectSemester(int index)
{
    // The index is stored unchecked; readers go through safeIndex() or inRange().
    m_selectedIndex = index;
    emit selectedIndexChanged();
}

void GradeDetailController::setCustomMode(bool on)
{
    if (on == m_customMode) {
        return;
    }
    m_customMode = on;
    emit customModeChanged();
}

void GradeDetailController::selectionEdited()
{
    // The revision goes up first so that bindings woken by the signal see the new number. The save
    // comes last and takes the whole selection, so a batch edit needs just one call.
    ++m_selectionRevision;
    emit selectionChanged();
    refreshCustomGpa();
}

void GradeDetailController::setTicked(const QString& gradeId, bool ticked)
{
    m_selection.insert(gradeId, ticked);
    selectionEdited();
}

void GradeDetailController::flipTick(const QString& gradeId)
{
    setTicked(gradeId, !isTicked(gradeId));
}

bool GradeDetailController::isSemesterAllSelected(int index) const
{
    // Without the check for no grades, the loop would find nothing unticked and report an empty
    // semester as fully selected.
    if (!inRange(index) || m_semesters.at(index).grades.isEmpty()) {
        return false;
    }
    for (const Grade& g : m_semesters.at(index).grades) {
        if (!isTicked(g.id)) {
            return false;
        }
    }
    return true;
}

void GradeDetailController::selectAllGradesInSemester(int index)
{
    if (!inRange(index)) {
        return;
    }
    for (const Grade& g : m_semesters.at(index).grades) {
        m_selection.insert(g.id, true);
    }
    selectionEdited();
}

void GradeDetailController::clearGradesInSemester(int index)
{
    if (!inRange(index)) {
        return;
    }
    for (const Grade& g : m_semesters.at(index).grades) {
        // An explicit false is stored, which isTicked() reads the same way as a missing entry.
        m_selection.insert(g.id, false);
    }
    selectionEdited();
}

void GradeDetailController::toggleSemesterSelection(int index)
{
    // A partly ticked semester is completed before it can be cleared: 2 of 5 ticks become 5, and
    // the next toggle makes them 0.
    if (isSemesterAllSelected(index)) {
        clearGradesInSemester(index);
    } else {
        selectAllGradesInSemester(index);
    }
}

void GradeDetailController::selectAndToggleSemester(int index)
{
    selectSemester(index);
    toggleSemesterSelection(index);
}

void GradeDetailController::clearSelection()
{
    // This also drops ticks of grades outside the listed semesters, which clearing semester by
    // semester would leave in place.
    m_selection.clear();
    selectionEdited();
}

void GradeDetailController::refreshCustomGpa()
{
    if (!m_db) {
        return;
    }
    // A QMap orders the entries by grade id, and being a separate copy it can be moved into the
    // save without touching the live hash.
    QMap<QString, bool> whole;
    for (auto it = m_selection.cbegin(); it != m_selection.cend(); ++it) {
        whole.insert(it.key(), it.value());
    }
    GradeStore::saveSelection(m_db, std::move(whole));
}

int GradeDetailController::getPairedSemesterIndex(int index) const
{
    if (!inRange(index)) {
        return index;
    }
    const QString tag = _semesterYearTag(m_semesters.at(index).name);
    for (int i = 0; i < m_semesters.size(); ++i) {
        // The first other semester with the same tag wins; a third one of that year would be
        // ignored.
        if (i != index && _semesterYearTag(m_semesters.at(i).name) == tag) {
            return i;
        }
    }
    return index;
}

GpaResult GradeDetailController::getYearStats(int index) const
{
    if (!inRange(index)) {
        return kZeros;
    }
    const Semester& own = m_semesters.at(index);
    const int paired = getPairedSemesterIndex(index);
    // Getting the same index back means there is no partner, so the semester's own figures stand
    // for the year.
    if (paired == index) {
        return {{own.gpa.value(0, 0.0), own.gpa.value(1, 0.0), own.gpa.value(2, 0.0)}, own.credits};
    }
    const Semester& other = m_semesters.at(paired);
    const double credits = own.credits + other.credits;
    // Two semesters without credits would otherwise lead to a division by zero.
    if (credits == 0.0) {
        return kZeros;
    }
    QList<double> means;
    for (int k = 0; k < 3; ++k) {
        // Each mean is weighted by credits: 4.0 over 20 credits and 5.0 over 10 give (80 + 50) /
        // 30, about 4.33.
        means.append((own.gpa.value(k, 0.0) * own.credits + other.gpa.value(k, 0.0) * other.credits) / credits);
    }
    return {means, credits};
}

GpaResult GradeDetailController::getYearMajorGpa(int index) const
{
    if (!inRange(index)) {
        return kZeros;
    }
    QString year = m_semesters.at(index).name;
    // The first nine characters name the academic year, "2024-2025" in "2024-2025-1". A shorter
    // name is used whole.
    if (year.size() > 8) {
        year = year.left(9);
    }
    QList<Grade> majors;
    // This walks all grades of the record rather than the filtered semesters, and matches by the
    // year text inside the grade's semester id, so both semesters of the year count without a
    // pairing step.
    if (const Scholar* s = scholar()) {
        for (const QList<Grade>& list : s->grades) {
            for (const Grade& g : list) {
                if (g.major && g.semesterId().contains(year)) {
                    majors.append(g);
                }
            }
        }
    }
    return majors.isEmpty() ? kZeros : GpaHelper::calculateGpa(majors);
}

int GradeDetailController::getSelectedGradeCount(const Semester& semester) const
{
    int count = 0;
    for (const Grade& g : semester.grades) {
        if (isTicked(g.id)) {
            ++count;
        }
    }
    return count;
}

QString GradeDetailController::_semesterChipTitle(const QString& name)
{
    if (name.size() < 11) {
        return name;
    }
    // "2024-2025-1" becomes "24-" plus "25-1", shown as "24-25-1". The length check above
    // guarantees that all seven characters exist.
    return name.mid(2, 3) + name.mid(7, 4);
}

QString GradeDetailController::_semesterYearTag(const QString& name)
{
    if (name.size() < 5) {
        return name;
    }
    // "2024-2025-1" and "2024-2025-2" both give "24-", which is what pairs them.
    return name.mid(2, 3);
}

double GradeDetailController::barLength(double windowWidth, double fivePoint)
{
    // With a window width of 460, a grade of 5.0 gives the full 400, 3.2 gives 200, and 1.4 gives
    // 0; the max keeps lower grades from giving a negative length.
    return std::max(0.0, (windowWidth - 60.0) * (fivePoint - 1.4) / 3.6);
}

QList<GradeBriefFigure> GradeDetailController::gradeBrief() const
{
    const int i = safeIndex();
    // Both year figures use safeIndex(), so a stale selection falls back to the first semester,
    // and an empty list shows zeros.
    const GpaResult y = getYearStats(i);
    const GpaResult m = getYearMajorGpa(i);
    return {
        {QStringLiteral("学年学分"), fixedPlaces(y.item2, 1), {}},
        {QStringLiteral("学年均绩"), fixedPlaces(figure(y, 0), 2), {}},
        {QStringLiteral("学年四分制"), fixedPlaces(figure(y, 1), 2), fixedPlaces(figure(y, 2), 2)},
        {QStringLiteral("学年主修学分"), fixedPlaces(m.item2, 1), {}},
        {QStringLiteral("学年主修均绩"), fixedPlaces(figure(m, 0), 2), {}},
        {QStringLiteral("学年主修四分制"), fixedPlaces(figure(m, 1), 2), fixedPlaces(figure(m, 2), 2)},
    };
}

Tuple<GpaResult, GpaResult> GradeDetailController::customStats() const
{
    QList<Grade> ticked;
    QList<Grade> others;
    // Only grades of the listed semesters are counted, each on exactly one side; a stored tick for
    // any other grade has no effect here.
    for (const Semester& s : m_semesters) {
        for (const Grade& g : s.grades) {
            (isTicked(g.id) ? ticked : others).append(g);
        }
    }
    return {GpaHelper::calculateGpa(ticked), GpaHelper::calculateGpa(others)};
}

GpaResult GradeDetailController::customSelectedStats() const
{
    return customStats().item1;
}

GpaResult GradeDetailController::customUnselectedStats() const
{
    return customStats().item2;
}

QList<GradeBriefFigure> GradeDetailController::customGpaBrief() const
{
    const auto [s, u] = customStats();
    return {
        {QStringLiteral("已选学分"), fixedPlaces(s.item2, 1), {}},
        {QStringLiteral("已选五分制"), fixedPlaces(figure(s, 0), 2), {}},
        {QStringLiteral("已选四分制"), fixedPlaces(figure(s, 1), 2), fixedPlaces(figure(s, 2), 2)},
        {QStringLiteral("已选百分制"), fixedPlaces(figure(s, 3), 2), {}},
        {QStringLiteral("未选五分制"), fixedPlaces(figure(u, 0), 2), {}},
        {QStringLiteral("未选四分制"), fixedPlaces(figure(u, 1), 2), fixedPlaces(figure(u, 2), 2)},
    };
}

QVariantList GradeDetailController::brief() const
{
    QVariantList out;
    for (const GradeBriefFigure& f : m_customMode ? customGpaBrief() : gradeBrief()) {
        // An empty extra is passed as an invalid QVariant, which QML sees as undefined rather than
        // as an empty string.
        out.append(QVariantMap{{QStringLiteral("caption"), f.caption},
                               {QStringLiteral("value"), f.value},
                               {QStringLiteral("extra"), f.extra.isEmpty() ? QVariant() : QVariant(f.extra)}});
    }
    return out;
}

QVariantMap GradeDetailController::chip(int index) const
{
    if (!inRange(index)) {
        return {};
    }
    const Semester& s = m_semesters.at(index);
    // In custom mode the chip counts ticks, "3 / 8" for three of eight grades; otherwise it shows
    // the semester's first mean and its credits.
    const QString value = m_customMode
        ? QString::number(getSelectedGradeCount(s)) + QStringLiteral(" / ") + QString::number(s.grades.size())
        : fixedPlaces(s.gpa.value(0, 0.0), 2) + QLatin1Char('/') + fixedPlaces(s.credits, 1);
    return {{QStringLiteral("title"), _semesterChipTitle(s.name)}, {QStringLiteral("value"), value}};
}

QVariantList GradeDetailController::gradeCards() const
{
    QVariantList out;
    // safeIndex() returns 0 even for an empty list, so at() below needs this check.
    if (m_semesters.isEmpty()) {
        return out;
    }
    for (const Grade& g : m_semesters.at(safeIndex()).grades) {
        out.append(QVariantMap{
            {QStringLiteral("id"), g.id},
            {QStringLiteral("name"), g.name},
            {QStringLiteral("line"), g.realId() + QStringLiteral(" / ") + fixedPlaces(g.credit, 1) + QStringLiteral(" 学分")},
            {QStringLiteral("score"), g.original + QStringLiteral(" / ") + fixedPlaces(g.fivePoint, 1)},
            {QStringLiteral("fivePoint"), g.fivePoint},
        });
    }
    return out;
}
