/*
 * Builds the surroundings of a test and the data it feeds in. Several constructors swap a
 * process-wide service (diagnostic log, lock store, timer source) for the test's own and their
 * destructors undo it, so these objects have to outlive the code under test, and two of one kind
 * must not overlap. The scripted provider plays a refresh from its public fields, which a test
 * sets beforehand, and writes each module's result to the log. The test can then read that log
 * back as parsed lines. The remaining functions make or flatten records for comparison.
 */
#include "scholar_test_support.h"

#include "http/kvuServices/exceptions.h"
#include "model/scholar.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_coordinator.h"
#include "services/refresh_diagnostic_context.h"

#include <QCoroTask>
#include <QDir>

#include <stdexcept>

// The first part of a line has no key of its own and is stored as "time". Empty lines are skipped,
// so empty text gives an empty list.
std::vector<LogLine> parseLogLines(const QString& text)
{
    std::vector<LogLine> out;
    for (const QString& raw : text.split(u'\n', Qt::SkipEmptyParts)) {
        LogLine line;
        const QStringList parts = raw.split(QStringLiteral(" | "));
        line.fields.insert(QStringLiteral("time"), parts.value(0));
        for (const QString& field : parts.mid(1)) {
            // Splits at the first equals sign only, so a value may contain more of them: "a=b=c"
            // becomes key "a" with value "b=c".
            const qsizetype eq = field.indexOf(u'=');
            line.fields.insert(field.left(eq), field.mid(eq + 1));
        }
        out.push_back(std::move(line));
    }
    return out;
}

TestLog::TestLog(const QString& folder)
{
    // The folder is set before the reset, so the reset already works on the test's folder and not
    // on the one used before.
    DiagnosticLogService::instance().setFoldersForTesting(folder, folder);
    DiagnosticLogService::instance().resetForTesting();
}

TestLog::~TestLog()
{
    // Flush and reset run while the test's folder is still set; clearing the folder first would
    // let them act outside it.
    DiagnosticLogService::instance().flush();
    DiagnosticLogService::instance().resetForTesting();
    DiagnosticLogService::instance().setFoldersForTesting({}, {});
}

std::vector<LogLine> TestLog::lines() const
{
    return parseLogLines(DiagnosticLogService::instance().currentText());
}

std::vector<LogLine> TestLog::find(const QString& module, const QString& operation) const
{
    std::vector<LogLine> out;
    // Each call parses the whole current log again, so lines written since an earlier call are
    // found too. Both fields must match exactly.
    for (const LogLine& line : lines()) {
        if (line.value("module") == module && line.value("operation") == operation) {
            out.push_back(line);
        }
    }
    return out;
}

TestLocks::TestLocks(const QString& folder)
{
    RefreshCoordinator::useStore(std::make_shared<RefreshCoordinationStore>(folder));
}

TestLocks::~TestLocks()
{
    RefreshCoordinator::useStore(nullptr);
}

FastTimers::FastTimers(int factor) : m_factor(factor)
{
    TimerSource::install(this);
}

FastTimers::~FastTimers()
{
    TimerSource::install(nullptr);
}

std::chrono::milliseconds FastTimers::scaled(std::chrono::milliseconds d) const
{
    // Integer division drops the remainder: with factor 100, 250 ms becomes 2 ms and 50 ms becomes
    // 0. The factor must not be zero.
    return d / m_factor;
}

std::unique_ptr<TimerHandle> FastTimers::singleShot(std::chrono::milliseconds delay, std::function<void()> fn)
{
    return m_qt.singleShot(scaled(delay), std::move(fn));
}

std::unique_ptr<TimerHandle> FastTimers::repeating(std::chrono::milliseconds interval, std::function<void()> fn)
{
    return m_qt.repeating(scaled(interval), std::move(fn));
}

TestDatabase::TestDatabase(const QString& folder) : TestDatabase(folder, nullptr) {}

TestDatabase::TestDatabase(const QString& folder, std::shared_ptr<SecureStore> store)
    : m_quarn(std::make_unique<quarn::QuarnImpl>(m_scheduler)), m_secure(std::make_shared<MemorySecureStore>())
{
    // The order matters: the folder must exist before the box files are opened in it, and the
    // helper is built on the initialised m_quarn. A constructor cannot co_await, so waitFor blocks
    // until the helper's init has ended.
    QDir().mkpath(folder);
    m_quarn->init(folder.toStdString());
    m_helper = std::make_unique<DatabaseHelper>(*m_quarn, store ? std::move(store) : m_secure, folder);
    QCoro::waitFor(m_helper->init());
}

TestDatabase::~TestDatabase()
{
    close();
}

void TestDatabase::close()
{
    // Lets a test close early: the destructor calls close() again, and the flag turns that second
    // call into a no-op.
    if (m_closed) {
        return;
    }
    m_closed = true;
    for (const BoxPtr& box :
         {m_helper->optionsBox(), m_helper->scholarBox(), m_helper->taskBox(), m_helper->flowBox(),
          m_helper->originalWebPageBox(), m_helper->fuseBox(), m_helper->customGpaBox(), m_helper->tombstoneBox(),
          m_helper->focusBox(), m_helper->accountBox(), m_helper->courseMountBox()}) {
        box->close();
    }
}

Json academicContent(const Scholar& scholar)
{
    Json out = Json::object();
    const Json stored = scholar.toJson();
    // Only these keys are compared, so a difference elsewhere in the stored record goes unnoticed.
    for (const char* key : {"semesters", "grades", "gpa", "aboardGpa", "credit", "majorGpaAndCredit", "todos"}) {
        out[key] = stored.at(key);
    }
    Json periods = Json::array();
    // Periods keep their order, so two records holding the same periods in a different order
    // compare unequal. Times become whole microseconds, which makes the comparison exact.
    for (const Period& p : scholar.periods()) {
        periods.push_back(Json::array({toStdString(p.uid), static_cast<int>(p.type), toStdString(p.summary),
                                       toStdString(p.location), toStdString(p.description),
                                       p.startTime.microsecondsSinceEpoch(), p.endTime.microsecondsSinceEpoch()}));
    }
    out["periods"] = periods;
    return out;
}

ScriptedSpider::ScriptedSpider() : moduleTexts(labels.size(), std::nullopt) {}

QCoro::Task<LoginResult> ScriptedSpider::login()
{
    // Counted before the possible throw, so failed attempts are included.
    ++logins;
    co_await keepRefreshContext(delay(std::chrono::milliseconds(1)));
    if (loginFailure) {
        throw std::runtime_error(loginFailure->toStdString());
    }
    // A copy: co_return of a member would move out of it.
    co_return LoginResult(loginResult);
}

namespace {

// The result line a provider writes when a module ends.
QString resultText(const FailureText& text)
{
    if (!text) {
        return QStringLiteral("实时成功");
    }
    if (isDegradedRefreshText(*text)) {
        return text->mid(kDegradedMarker.size());
    }
    // Keeps only the first line of a failure, so that the result stays on one log line:
    // "timeout\ndetails" gives "失败：timeout".
    return QStringLiteral("失败：") + text->section(u'\n', 0, 0);
}

}  // namespace

QCoro::Task<RefreshResult> ScriptedSpider::getEverything(ProgressCallback onProgress)
{
    ++refreshes;
    co_await keepRefreshContext(delay(std::chrono::milliseconds(1)));
    // Thrown before any module runs, so no module result is logged and no progress is reported.
    if (failInRefresh) {
        throw std::runtime_error(refreshFailure.toStdString());
    }

    // The live containers the modules fill as they finish.
    QList<Semester> liveSemesters;
    QList<Grade> liveGrades;
    QList<double> liveMajor;
    QMap<QDate, QString> liveDates;
    QList<Todo> liveTodos;
    const LoginResult loginErrors = refreshLoginErrors;
    std::function<void(int, const FailureText&)> progress;
    if (onProgress) {
        // onProgress is moved away here; from now on reports go through progress, which stays
        // empty when the caller passed no callback.
        progress = attachEverythingProgress(labels, liveGrades, loginErrors, liveMajor, std::move(onProgress),
                                            QList<int>{0, 1, 2, 3}, liveSemesters, liveDates, liveTodos);
    }
    for (int module : std::as_const(order)) {
        co_await keepRefreshContext(delay(std::chrono::milliseconds(1)));
        // value() yields an empty text for an index past the end, which counts as success.
        const FailureText text = moduleTexts.value(module);
        const bool delivers = !text || isDegradedRefreshText(*text);
        if (delivers) {
            // The container is filled before progress() is called, so that the report can include
            // this module's data. Modules 2 and 6 have no container here and contribute only their
            // text.
            switch (module) {
            case 0: liveDates = specialDates; break;
            case 1: liveSemesters = semesters; break;
            case 3: liveGrades = grades; break;
            case 4: liveMajor = majorGrade; break;
            case 5: liveTodos = todos; break;
            default: break;
            }
        }
        DiagnosticLogService::instance().setModuleResult(labels.value(module), resultText(text));
        if (progress) {
            progress(module, text);
        }
    }
    // All of moduleTexts is returned, even for modules a test left out of order; their containers
    // stay empty.
    co_return RefreshResult{loginErrors, moduleTexts, liveSemesters, liveGrades, liveMajor, liveDates, liveTodos};
}

Grade makeGrade(const QString& id, int score, double credit, double fivePoint)
{
    Grade g;
    g.id = id;
    g.name = QStringLiteral("课程 ") + id;
    g.credit = credit;
    g.original = QString::number(score);
    g.fivePoint = fivePoint;
    // Runs after the fields above are set, since it completes the grade from them.
    g.completeDerivedFields();
    return g;
}

Semester makeSemester(const QString& name, int sessions)
{
    Semester s(name);
    for (int i = 0; i < sessions; ++i) {
        Session session;
        session.id = QStringLiteral("(2024-2025-1)-TEST%1-0001-1").arg(i);
        session.name = QStringLiteral("课程%1").arg(i);
        // Days cycle through 1 to 7: i = 0 gives 1, i = 6 gives 7 and i = 7 gives 1 again. As the
        // time is always {1, 2}, the eighth session falls in the same slot as the first, differing
        // in id and name.
        session.day = 1 + i % 7;
        session.time = {1, 2};
        session.firstHalf = true;
        session.secondHalf = true;
        session.oddWeek = true;
        session.evenWeek = true;
        s.addSession(makeSession(session), name);
    }
    return s;
}
