#pragma once

#include "http/everything_progress.h"
#include "model/failure_text.h"
#include "model/module_fetch_status.h"
#include "model/refresh_result.h"
#include "utils/tuple.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <iterator>
#include <memory>

class DatabaseHelper;
class Semester;
class Grade;
class Todo;
class PracticeScoreSnapshot;

// The data provider behind the academic model: signs in to the university's systems and
// fetches everything the academic screens show, in one call.
class Spider {
public:
    using ProgressCallback = std::function<void(const RefreshResult&)>;

    virtual ~Spider() = default;

    // The store whose cached pages the spider's clients use; set right after construction.
    virtual void setDb(DatabaseHelper* db) = 0;
    // Slot 0 is the single sign-on, the other slots the sub-sites in the spider's order.
    virtual QCoro::Task<LoginResult> login() = 0;
    // The refresh result; onProgress, when given, receives partial results while modules finish.
    virtual QCoro::Task<RefreshResult> getEverything(ProgressCallback onProgress = {}) = 0;
    // The module labels, in the order of the module texts of the refresh result.
    virtual QStringList fetchLabels() const = 0;
    // Forgets the credentials and the sessions.
    virtual void logout() = 0;
    // The undergraduate practice-credit picture of the last refresh, for spiders that have one.
    virtual const PracticeScoreSnapshot* practiceSnapshot() const { return nullptr; }
};

// One status per label: success for no text, pending for a text ending "查询进行中", failed
// otherwise (degraded texts included). Lists of different length give no statuses.
QList<ModuleFetchStatus> moduleStatusesFromErrors(const QList<FailureText>& texts, const QStringList& labels);

template <class C>
bool containerIsEmpty(const C& container)
{
    if constexpr (requires { container.isEmpty(); })
        return container.isEmpty();
    else
        return std::empty(container);
}

// Whether a semester holds any grade, session, exam or course (through a pointer as well).
template <class S>
bool semesterHoldsData(const S& semester)
{
    if constexpr (requires { semester->grades; })
        return semester && semesterHoldsData(*semester);
    else
        return !containerIsEmpty(semester.grades) || !containerIsEmpty(semester.sessions) ||
               !containerIsEmpty(semester.exams) || !containerIsEmpty(semester.courses);
}

// Wires progress reports into a spider's getEverything. Called after all modules have started
// and before waiting for them, only when onProgress was given. Returns the hook the spider calls
// as each module completes (index, text); each call that leaves a module still running sends
// one report built from the live containers as they stand. The containers must outlive the
// modules.
template <class Semesters, class Grades, class MajorGrade, class SpecialDates, class Todos, class OnProgress>
std::function<void(int, const FailureText&)> attachEverythingProgress(
    const QStringList& labels, const Grades& grades, const LoginResult& loginErrors, const MajorGrade& majorGrade,
    OnProgress onProgress, const QList<int>& requiredModules, const Semesters& semesters,
    const SpecialDates& specialDates, const Todos& todos)
{
    using Report = Tuple7<LoginResult, QList<FailureText>, Semesters, Grades, MajorGrade, SpecialDates, Todos>;
    auto progress = std::make_shared<EverythingProgress>(labels, requiredModules);
    std::function<void(const Report&)> callback = std::move(onProgress);
    return [progress, callback, &grades, &loginErrors, &majorGrade, &semesters, &specialDates,
            &todos](int index, const FailureText& text) {
        const auto report = progress->complete(index, text);
        if (!report || !callback)
            return;
        Semesters ready;
        if (report->semestersReady)
            for (const auto& semester : semesters)
                if (semesterHoldsData(semester))
                    ready.push_back(semester);
        callback(Report{loginErrors, report->moduleTexts, ready, grades, majorGrade,
                        report->calendarOk ? specialDates : SpecialDates{}, todos});
    };
}
