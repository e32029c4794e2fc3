// Merging a refresh result into the student record, grouping grades under their grade keys and
// recomputing the GPA figures.

#include "model/scholar.h"

#include "database/database_helper.h"
#include "http/kvuServices/exceptions.h"
#include "mod/option_controller.h"
#include "model/format_exception.h"
#include "model/option.h"
#include "model/practice_score_snapshot.h"
#include "services/diagnostic_log_service.h"
#include "utils/gpa_helper.h"
#include "utils/locator.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kGradeLabel = QStringLiteral("成绩");
const QString kMajorLabel = QStringLiteral("主修");
const QString kTimetableLabel = QStringLiteral("课表");
const QString kHomeworkLabel = QStringLiteral("作业");

// A module failed when a text that is present and not degraded names it. Degraded texts stand
// for cached data that was delivered, which is taken over like fresh data.
bool moduleFailed(const QList<FailureText>& moduleErrors, const QString& label)
{
    for (const FailureText& text : moduleErrors) {
        if (text && !isDegradedRefreshText(*text) && text->contains(label)) {
            return true;
        }
    }
    return false;
}

// "2024-2025春夏" → (2024, 0), "2024-2025秋冬" → (2024, 1): newer years first, and within a
// school year the spring-summer term (which follows autumn-winter) first. None for other names.
std::optional<std::pair<int, int>> semesterOrderKey(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-[0-9]{4}(春夏|秋冬)$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return std::make_pair(m.captured(1).toInt(), m.captured(2) == QStringLiteral("春夏") ? 0 : 1);
}

}  // namespace

std::optional<QString> Scholar::gradeKey(const QString& id, const QMap<QString, QString>& mapping)
{
    static const QRegularExpression pattern(QStringLiteral("(\\(.*\\)-(.*?))-.*"));
    const QRegularExpressionMatch m = pattern.match(id);
    QString code;
    if (m.hasMatch()) {
        code = m.captured(2);
    } else if (id.size() >= 22) {
        code = id.mid(14, 8);  // the code's place in the usual id form
    } else {
        return std::nullopt;
    }
    QString key = code;
    if (code.startsWith(QStringLiteral("PPAE")) || code.startsWith(QStringLiteral("401"))) {
        // These courses are taken again every term and stay apart term by term.
        key = m.hasMatch() ? m.captured(1) : id.left(22);
    }
    // Applied once: a mapped key is not mapped again.
    const auto mapped = mapping.constFind(key);
    return mapped != mapping.constEnd() ? *mapped : key;
}

QMap<QString, QString> Scholar::courseCodeMapping()
{
    // The settings controller holds the record the settings screens edit. Before the settings
    // page has been built there is no controller; the shared settings record registered at
    // start-up is the same record, so the mapping is read from there, and with neither (a
    // student record used without the program around it) there is no mapping.
    const Option* option = nullptr;
    if (const OptionController* controller = Locator::tryFind<OptionController>(OptionController::locatorTag)) {
        option = &controller->option();
    } else {
        option = Locator::tryFind<Option>(QStringLiteral("option"));
    }
    QMap<QString, QString> mapping;
    if (option) {
        for (const CourseIdMap& row : option->courseIdMappingList.items()) {
            mapping.insert(row.id1, row.id2);  // a later row with the same id1 wins
        }
    }
    return mapping;
}

void Scholar::sortSemestersNewestFirst(QList<Semester>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const Semester& a, const Semester& b) {
        const auto ka = semesterOrderKey(a.name);
        const auto kb = semesterOrderKey(b.name);
        if (!ka || !kb) {
            return ka.has_value() && !kb.has_value();
        }
        if (ka->first != kb->first) {
            return ka->first > kb->first;
        }
        return ka->second < kb->second;
    });
}

void Scholar::_applyFetchResult(const RefreshResult& result, bool partial)
{
    const QMap<QString, QString> mapping = courseCodeMapping();

    QMap<QString, QList<Grade>> grouped;
    for (const Grade& grade : result.item4) {
        // A grade without a key ("成绩课程编号长度不足") is left out; the others still count.
        if (const auto key = gradeKey(grade.id, mapping)) {
            grouped[*key].append(grade);
        }
    }

    const PracticeScoreSnapshot* practice = nullptr;
    if (!partial && !isGrs() && spider) {
        practice = spider->practiceSnapshot();
    }

    setScholar(result.item2, result.item3, grouped, result.item5, result.item6, result.item7, practice);
    recomputeGpaFigures();
}

void Scholar::setScholar(const QList<FailureText>& moduleErrors, const QList<Semester>& fetchedSemesters,
                         const QMap<QString, QList<Grade>>& groupedGrades,
                         const QList<double>& fetchedMajorGpaAndCredit, const QMap<QDate, QString>& fetchedSpecialDates,
                         const QList<Todo>& fetchedTodos, const PracticeScoreSnapshot* practice)
{
    const bool gradesFailed = moduleFailed(moduleErrors, kGradeLabel);
    const bool majorFailed = moduleFailed(moduleErrors, kMajorLabel);
    const bool timetableFailed = moduleFailed(moduleErrors, kTimetableLabel);
    const bool homeworkFailed = moduleFailed(moduleErrors, kHomeworkLabel);

    if (!fetchedSpecialDates.isEmpty()) {
        specialDates.clear();
        for (auto it = fetchedSpecialDates.cbegin(); it != fetchedSpecialDates.cend(); ++it) {
            const QDate d = it.key();
            specialDates.insert(DateTime::local(d.year(), d.month(), d.day()), it.value());
        }
    }

    if (!gradesFailed && !groupedGrades.isEmpty()) {
        grades = groupedGrades;
    }

    if (!majorFailed && !fetchedMajorGpaAndCredit.isEmpty()) {
        majorGpaAndCredit = fetchedMajorGpaAndCredit;
    }

    if (!fetchedSemesters.isEmpty()) {
        if (!timetableFailed) {
            QList<Semester> incoming = fetchedSemesters;
            const QStringList carried = carryOverTimetablesFrom(incoming, semesters);
            for (const QString& name : carried) {
                DiagnosticLogService::instance().record(
                    {.module = kTimetableLabel, .operation = QStringLiteral("cacheFallback"),
                     .level = VelkaroLogLevel::warning, .cacheUsed = true,
                     .message = QStringLiteral("教务本次返回空课表，已沿用上一次的课程安排：") + name});
            }
            semesters = std::move(incoming);
        } else {
            for (const Semester& fetched : fetchedSemesters) {
                const auto same = std::find_if(semesters.begin(), semesters.end(),
                                               [&](const Semester& s) { return s.name == fetched.name; });
                if (same != semesters.end()) {
                    same->mergePartialFrom(fetched);
                } else {
                    semesters.append(fetched);
                }
            }
            sortSemestersNewestFirst(semesters);
        }
    }

    // An empty list from a successful homework module means nothing is open any more.
    if (!homeworkFailed) {
        todos = fetchedTodos;
    }

    if (practice) {
        if (practice->detailsAvailable()) {
            practiceScoreItems = practice->items();
            practiceDataSource = practice->source();
            practiceDetailsUpdatedAt = practice->updatedAt();
            practiceDetailsAvailable = true;
            practiceDetailsStale = practice->detailsStale();
        } else if (practice->source() == PracticeDataSource::unavailable) {
            practiceDetailsAvailable = !practiceScoreItems.isEmpty();
            practiceDetailsStale = true;
        }
        if (const auto& summary = practice->summary()) {
            isPracticeScoresGet = true;
            practiceSummarySource = summary->source;
            practiceUpdatedAt = summary->updatedAt;
            practiceSummaryStale = summary->stale;
            practiceMyPassed = summary->myPassed;
            practiceLyPassed = summary->lyPassed;
            pt2 = summary->dektJf;
            pt3 = summary->dsktJf;
            pt4 = summary->dsiktJf;
        }
    }
}

void Scholar::recomputeGpaFigures()
{
    if (grades.isEmpty()) {
        credit = 0.0;
        return;
    }
    QList<Grade> firsts;
    QList<Grade> bests;
    for (const QList<Grade>& list : std::as_const(grades)) {
        if (list.isEmpty()) {
            continue;
        }
        firsts.append(list.first());
        // The best attempt is chosen from a sorted copy: the record keeps the fetched order, so
        // the first attempt stays first for every later recomputation. Of equal scores the later
        // attempt counts.
        QList<Grade> byScore = list;
        std::stable_sort(byScore.begin(), byScore.end(),
                         [](const Grade& a, const Grade& b) { return a.hundredPoint < b.hundredPoint; });
        bests.append(byScore.last());
    }
    gpa = GpaHelper::calculateGpa(firsts).item1;
    const GpaResult best = GpaHelper::calculateGpa(bests);
    aboardGpa = best.item1;
    credit = best.item2;
}

QCoro::Task<void> Scholar::recalculateGpa()
{
    const QMap<QString, QString> mapping = courseCodeMapping();
    QMap<QString, QList<Grade>> regrouped;
    for (const QList<Grade>& list : std::as_const(grades)) {
        for (const Grade& grade : list) {
            const auto key = gradeKey(grade.id, mapping);
            if (!key) {
                throw FormatException(QStringLiteral("成绩课程编号长度不足"));
            }
            regrouped[*key].append(grade);
        }
    }
    grades = std::move(regrouped);
    recomputeGpaFigures();
    if (db) {
        // Made apart from the co_await: g++ 12 may destroy a by-value argument of the awaited
        // expression twice.
        QCoro::Task<> save = db->setScholar(*this);
        co_await keepRefreshContext(std::move(save));
    }
}
