#include "http/grs_spider.h"

#include "http/course_rekey.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/single_flight.h"
#include "http/spider_retry.h"
#include "http/spider_steps.h"
#include "http/timetable_fetch_policy.h"
#include "http/ugrs_sites.h"
#include "model/semester.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/run_detached.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

const QString kLoginModule = QStringLiteral("研究生登录");
const QString kRefreshModule = QStringLiteral("研究生刷新");
const QString kTimetableLabel = QStringLiteral("课表");

// The seasons of the academic system's timetable, in the order they are asked for.
const QStringList& undergraduateSeasons()
{
    static const QStringList seasons{QStringLiteral("1|秋"), QStringLiteral("1|冬"), QStringLiteral("2|春"),
                                     QStringLiteral("2|夏")};
    return seasons;
}

FailureText failureText(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    return errorTextForm(failure);
}

void record(const QString& module, const QString& operation, const QString& message,
            VelkaroLogLevel level = VelkaroLogLevel::info, bool retried = false)
{
    DiagnosticLogEvent event;
    event.module = module;
    event.operation = operation;
    event.level = level;
    event.retried = retried;
    event.message = message;
    DiagnosticRecorder::record(event);
}

}  // namespace

// ---- the working state of one refresh -------------------------------------------------------

struct GrsSpider::RefreshRun {
    QList<Semester> semesters;
    QHash<QString, int> semesterIndex;
    QList<Grade> grades;
    QList<double> majorGrade;
    QMap<QDate, QString> specialDates;
    QList<Todo> todos;
    LoginResult loginTexts = LoginResult(3, std::nullopt);
    CalendarTally calendar;
    QList<int> years;
    bool captchaRequired = false;
    // The sign-on of this refresh failed: later fetches do not sign in again.
    bool signOnFailed = false;

    std::vector<QCoro::Task<FailureText>> calendarList;
    std::vector<QCoro::Task<FailureText>> timetableList;
    std::vector<QCoro::Task<FailureText>> graduateExamList;
    std::function<void(int, const FailureText&)> progress;

    Semester* semesterFor(const QString& key)
    {
        const auto it = semesterIndex.constFind(key);
        return it == semesterIndex.constEnd() ? nullptr : &semesters[*it];
    }
};

namespace {

SemesterLookup lookupIn(const std::shared_ptr<GrsSpider::RefreshRun>& run)
{
    return [run](const QString& key) { return run->semesterFor(key); };
}

}  // namespace

// ---- construction, login and logout ---------------------------------------------------------

const QStringList& GrsSpider::extraRetryPhrases()
{
    static const QStringList phrases{QStringLiteral("iplanetdirectorypro无效"), QStringLiteral("会话已过期"),
                                     QStringLiteral("登录态已失效"), QStringLiteral("token 已过期")};
    return phrases;
}

GrsSpider::GrsSpider(QString username, QString password)
    : GrsSpider(username, std::move(password), std::make_unique<KvuUgrsSites>(username))
{
}

GrsSpider::GrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites)
    : lastFullSuccess(DateTime::local(1)),
      m_username(std::move(username)),
      m_password(std::move(password)),
      m_sites(std::move(sites)),
      m_retry(std::make_unique<SpiderRetry>(SpiderRetry::Hooks{[this] { return loginCount; },
                                                               [this] { return m_httpClient; },
                                                               [this] { return login(); }, extraRetryPhrases(),
                                                               {}, true})),
      m_httpClient(newSpiderHttpClient()),
      m_loginRun(std::make_unique<SingleFlight<LoginResult>>())
{
}

GrsSpider::~GrsSpider() = default;

void GrsSpider::setDb(DatabaseHelper* db)
{
    // The learning platform, the academic system and the calendar keep cached pages; the
    // graduate school keeps none.
    m_db = db;
    m_sites->setDb(db);
}

QStringList GrsSpider::fetchLabels() const
{
    return {QStringLiteral("校历"),         QStringLiteral("课表"),         QStringLiteral("本科生课考试"),
            QStringLiteral("本科生课成绩"), QStringLiteral("研究生课考试"), QStringLiteral("研究生课成绩"),
            QStringLiteral("作业")};
}

QCoro::Task<LoginResult> GrsSpider::login()
{
    SingleFlight<LoginResult>::Factory work = [this] { return _doLogin(true); };
    QCoro::Task<LoginResult> flight = m_loginRun->run(std::move(work));
    const LoginResult result = co_await keepRefreshContext(std::move(flight));
    co_return result;
}

QCoro::Task<LoginResult> GrsSpider::_doLogin(bool retryOnSsoRejection)
{
    const std::shared_ptr<HttpClient> client = newSpiderHttpClient();

    LoginResult result;
    std::optional<HttpCookie> cookie;
    std::exception_ptr ssoFailure;
    try {
        QCoro::Task<HttpCookie> signOn = m_sites->getSsoCookie(*client, m_username, m_password);
        cookie = co_await keepRefreshContext(std::move(signOn));
    } catch (...) {
        ssoFailure = std::current_exception();
    }
    if (ssoFailure) {
        result.append(errorTextForm(exceptionFrom(ssoFailure, QStringLiteral("无法登录统一身份认证"))));
        // The old client, and with it the sites' sessions, stays in place.
        client->close();
        co_return result;
    }
    result.append(std::nullopt);

    std::vector<QCoro::Task<FailureText>> logins;
    logins.push_back(captureSiteLogin(m_sites->loginGrsNew(*client, *cookie), QStringLiteral("研究生院网")));
    logins.push_back(captureSiteLogin(m_sites->loginCourses(*client, *cookie), QStringLiteral("学在岚大")));
    // Few graduates take undergraduate courses: the academic system's refusal is no failure.
    logins.push_back(captureSiteLogin(m_sites->loginPmek(*client, *cookie), QStringLiteral("教务网"), true));
    for (QCoro::Task<FailureText>& login : logins) {
        const FailureText text = co_await keepRefreshContext(std::move(login));
        result.append(text);
    }

    if (retryOnSsoRejection && subSitesRefusedSignOn(result)) {
        record(kLoginModule, QStringLiteral("retryFreshSso"),
               QStringLiteral("子站拒绝了本轮 SSO，使用全新密码会话重试一次"), VelkaroLogLevel::warning, true);
        client->close();
        QCoro::Task<LoginResult> retry = _doLogin(false);
        const LoginResult retried = co_await keepRefreshContext(std::move(retry));
        co_return retried;
    }

    if (std::all_of(result.cbegin(), result.cend(), [](const FailureText& t) { return !t; }))
        lastFullSuccess = Clock::now();
    // The old client is only let go: fetches still running on it keep it until they end.
    m_httpClient = client;
    ++loginCount;
    co_return result;
}

void GrsSpider::logout()
{
    UgrsSites* sites = m_sites.get();
    const QString username = m_username;
    runDetached([sites, username] { return sites->clearCachedSsoCookie(username); },
                QStringLiteral("[Miravet] 清除统一身份认证缓存失败"));
    m_username = QString();
    m_password = QString();
    m_loginRun = std::make_unique<SingleFlight<LoginResult>>();
    try {
        if (m_httpClient)
            m_httpClient->close();
    } catch (...) {
        DiagnosticLogEvent event;
        event.module = kRefreshModule;
        event.operation = QStringLiteral("closeHttpClient");
        event.level = VelkaroLogLevel::warning;
        event.error = DiagnosticError::fromCurrentException();
        DiagnosticRecorder::record(event);
    }
    m_sites->logoutSites();
}

// ---- retries ----------------------------------------------------------------------------------

QString GrsSpider::_describeRefreshFailure(const std::exception_ptr& failure, const QString& what)
{
    return describeRefreshFailure(failure, what);
}

template <class R>
QCoro::Task<R> GrsSpider::_fetchWithRetry(std::function<QCoro::Task<R>(HttpClient&)> fetch,
                                          std::shared_ptr<RefreshRun> run)
{
    // `run` is held here while the retries use its flag.
    QCoro::Task<R> attempts = m_retry->fetch(std::move(fetch), run ? &run->signOnFailed : nullptr);
    R result = co_await keepRefreshContext(std::move(attempts));
    co_return result;
}

using TimetableTuple = Tuple<std::exception_ptr, QList<Session>>;
using ExamsTuple = Tuple<std::exception_ptr, QList<ExamDto>>;
using GradesTuple = Tuple<std::exception_ptr, QList<Grade>>;
using TodoTuple = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;

template QCoro::Task<TimetableTuple> GrsSpider::_fetchWithRetry(std::function<QCoro::Task<TimetableTuple>(HttpClient&)>,
                                                                std::shared_ptr<RefreshRun>);
template QCoro::Task<ExamsTuple> GrsSpider::_fetchWithRetry(std::function<QCoro::Task<ExamsTuple>(HttpClient&)>,
                                                            std::shared_ptr<RefreshRun>);
template QCoro::Task<GradesTuple> GrsSpider::_fetchWithRetry(std::function<QCoro::Task<GradesTuple>(HttpClient&)>,
                                                             std::shared_ptr<RefreshRun>);
template QCoro::Task<TodoTuple> GrsSpider::_fetchWithRetry(std::function<QCoro::Task<TodoTuple>(HttpClient&)>,
                                                           std::shared_ptr<RefreshRun>);

// ---- the year plan and the filing of graduate grades ----------------------------------------------

std::optional<int> GrsSpider::firstYearOf(const QString& username)
{
    const auto isAsciiDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (username.size() < 6 || !isAsciiDigit(username[1]) || !isAsciiDigit(username[2]))
        return std::nullopt;
    return 1998 + username.mid(1, 2).toInt();
}

GrsSpider::GradeFiling GrsSpider::graduateGradeFiling(const QString& id)
{
    GradeFiling filing;
    if (id.size() < 12) {
        filing.skipped = QStringLiteral("缺少学期信息");
        return filing;
    }
    bool isNumber = false;
    const int year = id.left(4).toInt(&isNumber);
    if (!isNumber) {
        filing.skipped = QStringLiteral("学年格式无效");
        return filing;
    }
    const auto holdsAny = [&id](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&id](const char* word) { return id.contains(QString::fromUtf8(word)); });
    };
    QString suffix;
    if (holdsAny({"春学", "夏学", "春夏学"}))
        suffix = QStringLiteral("-2");
    else if (holdsAny({"秋学", "冬学", "秋冬学"}))
        suffix = QStringLiteral("-1");
    else {
        filing.skipped = QStringLiteral("缺少学期名称");
        return filing;
    }
    filing.semesterKey = academicYearKey(year) + suffix;
    static const QRegularExpression classNumber(QStringLiteral("班级编号(\\d{7})"));
    const QRegularExpressionMatch match = classNumber.match(id);
    if (!match.hasMatch()) {
        filing.skipped = QStringLiteral("班级编号或学期映射缺失：") + filing.semesterKey;
        return filing;
    }
    filing.classNumber = match.captured(1);
    return filing;
}

// ---- the refresh ------------------------------------------------------------------------------

QCoro::Task<RefreshResult> GrsSpider::getEverything(ProgressCallback onProgress)
{
    auto run = std::make_shared<RefreshRun>();
    const QStringList labels = fetchLabels();

    // Sign in first when the last full success is too old; the refresh goes on whatever it gave.
    if (std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - lastFullSuccess) > kFullSuccessFreshness) {
        QCoro::Task<LoginResult> signIn = login();
        run->loginTexts = co_await keepRefreshContext(std::move(signIn));
        if (!run->loginTexts.isEmpty() && run->loginTexts.first())
            run->signOnFailed = true;
    }

    const std::optional<int> firstYear = firstYearOf(m_username);
    if (!firstYear) {
        RefreshResult result;
        result.item1 = run->loginTexts;
        result.item2 = {QStringLiteral("无法解析学号中的入学年份：") + m_username};
        co_return result;
    }

    // Twenty semesters, newest first, spring-summer before autumn-winter of the same year.
    for (int year = *firstYear + 9; year >= *firstYear; --year) {
        const QString yearKey = academicYearKey(year);
        run->semesterIndex.insert(yearKey + QStringLiteral("-2"), run->semesters.size());
        run->semesters.append(Semester(yearKey + QStringLiteral("春夏")));
        run->semesterIndex.insert(yearKey + QStringLiteral("-1"), run->semesters.size());
        run->semesters.append(Semester(yearKey + QStringLiteral("秋冬")));
    }
    const int lastYear = std::min(academicYearStartFor(Clock::now().date()), *firstYear + 9);
    for (int year = *firstYear; year <= lastYear; ++year)
        run->years.append(year);

    // The progress hook exists before any module can finish.
    if (onProgress)
        run->progress = attachEverythingProgress(labels, run->grades, run->loginTexts, run->majorGrade,
                                                 std::move(onProgress), QList<int>{0, 1, 2, 3, 4, 5}, run->semesters,
                                                 run->specialDates, run->todos);

    // Every year's work starts at once; only the academic system's seasons wait for each other.
    run->timetableList.push_back(timetableChain(run));
    for (int year : std::as_const(run->years)) {
        const QString yearKey = academicYearKey(year);
        for (const QString& half : {QStringLiteral("-1"), QStringLiteral("-2")}) {
            const QString key = yearKey + half;
            run->calendarList.push_back(calendarConfigStep(*m_sites, m_httpClient, key, false, run->calendar,
                                                           run->specialDates, lookupIn(run),
                                                           QStringLiteral("semesterConf(") + key + u')'));
        }
        for (int code : {13, 14, 11, 12})
            run->timetableList.push_back(graduateTimetableStep(
                *m_retry, &run->signOnFailed, *m_sites, year, code, lookupIn(run),
                QStringLiteral("grsNew(") + graduateTimetableSemesterKey(year, code) + QStringLiteral(", ") +
                    QString::number(code) + u')'));
        for (int code : {12, 11})
            run->graduateExamList.push_back(
                graduateExamStep(*m_retry, &run->signOnFailed, *m_sites, year, code, lookupIn(run),
                                 QStringLiteral("grsExam(") + graduateExamSemesterKey(year, code) + u')'));
    }

    std::vector<QCoro::Task<FailureText>> modules;
    modules.push_back(finishModule(run, 0, calendarModule(run)));
    modules.push_back(finishModule(run, 1, timetableModule(run)));
    modules.push_back(finishModule(run, 2, undergraduateExams(run)));
    modules.push_back(finishModule(run, 3, undergraduateGrades(run)));
    modules.push_back(finishModule(run, 4, graduateExams(run)));
    modules.push_back(finishModule(run, 5, graduateGrades(run)));
    modules.push_back(finishModule(run, 6, homework(run)));

    QList<FailureText> texts;
    for (QCoro::Task<FailureText>& module : modules) {
        const FailureText text = co_await keepRefreshContext(std::move(module));
        texts.append(text);
    }
    QList<Semester> kept;
    for (const Semester& semester : std::as_const(run->semesters))
        if (semesterHoldsData(semester))
            kept.append(semester);

    if (std::all_of(texts.cbegin(), texts.cend(), [](const FailureText& t) { return !t; }))
        lastFullSuccess = Clock::now();

    finishTexts(*run, texts);

    for (Semester& semester : kept)
        rekeyCoursesById(semester);

    RefreshResult result;
    result.item1 = run->loginTexts;
    result.item2 = texts;
    result.item3 = kept;
    result.item4 = run->grades;
    result.item5 = run->majorGrade;
    result.item6 = run->specialDates;
    result.item7 = run->todos;
    co_return result;
}

void GrsSpider::finishTexts(const RefreshRun& run, QList<FailureText>& texts) const
{
    const QStringList labels = fetchLabels();
    for (int i = 0; i < texts.size() && i < labels.size(); ++i) {
        const QString& label = labels[i];
        FailureText& text = texts[i];
        QString outcome;
        if (!text) {
            if (i == 0)
                outcome = QString::number(run.calendar.remote) + QStringLiteral(" 个远程成功");
            else if (i == 6)
                outcome = QStringLiteral("实时成功，") + QString::number(run.todos.size()) + QStringLiteral(" 条");
            else
                outcome = QStringLiteral("实时成功");
        } else if (isDegradedRefreshText(text)) {
            text = degradedRefreshText(label + QStringLiteral("：") + shortErrorText(*text), detailedErrorText(*text));
            outcome = shortErrorText(*text);
        } else {
            const QString core = shortErrorText(*text);
            text = label + QStringLiteral("查询出错：") + *text;
            outcome = QStringLiteral("失败：") + (core.isEmpty() ? QStringLiteral("未知错误") : core);
        }
        record(label, QStringLiteral("result"), outcome);
    }
}

QCoro::Task<FailureText> GrsSpider::finishModule(std::shared_ptr<RefreshRun> run, int index,
                                                 QCoro::Task<FailureText> work)
{
    FailureText text;
    try {
        text = co_await keepRefreshContext(std::move(work));
    } catch (...) {
        text = errorTextForm(std::current_exception());
    }
    if (run->progress)
        run->progress(index, text);
    co_return text;
}

// ---- calendar and timetable -----------------------------------------------------------------

QCoro::Task<FailureText> GrsSpider::calendarModule(std::shared_ptr<RefreshRun> run)
{
    QList<FailureText> texts;
    for (QCoro::Task<FailureText>& step : run->calendarList) {
        const FailureText text = co_await keepRefreshContext(std::move(step));
        texts.append(text);
    }
    co_return calendarModuleText(texts, run->calendar);
}

QCoro::Task<FailureText> GrsSpider::timetableModule(std::shared_ptr<RefreshRun> run)
{
    // The chain first, then the graduate school's terms year by year: the first failure stands.
    FailureText first;
    for (QCoro::Task<FailureText>& entry : run->timetableList) {
        const FailureText text = co_await keepRefreshContext(std::move(entry));
        if (!first && text)
            first = text;
    }
    co_return first;
}

QCoro::Task<FailureText> GrsSpider::timetableChain(std::shared_ptr<RefreshRun> run)
{
    FailureText first;
    const QList<int> years = run->years;
    for (int year : years) {
        for (const QString& season : undergraduateSeasons()) {
            QCoro::Task<FailureText> step = handleTimetable(run, academicYearKey(year), season);
            const FailureText text = co_await keepRefreshContext(std::move(step));
            if (!first && text)
                first = text;
        }
    }
    co_return first;
}

QCoro::Task<FailureText> GrsSpider::handleTimetable(std::shared_ptr<RefreshRun> run, QString yearKey, QString season)
{
    if (run->captchaRequired)
        co_return QStringLiteral("已取消");

    std::exception_ptr thrown;
    FailureText text;
    try {
        std::function<QCoro::Task<TimetableTuple>(HttpClient&)> fetch = [this, yearKey, season](HttpClient& client) {
            return m_sites->getTimetable(client, yearKey, season, false);
        };
        QCoro::Task<TimetableTuple> request = _fetchWithRetry(std::move(fetch), run);
        const TimetableTuple answer = co_await keepRefreshContext(std::move(request));
        const QString key = TimetableFetchPolicy::semesterKeyForSeason(season, yearKey);
        QList<Session> sessions = answer.item2;
        std::stable_sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
            if (a.day != b.day)
                return a.day < b.day;
            const int pa = a.time.isEmpty() ? 0 : a.time.first();
            const int pb = b.time.isEmpty() ? 0 : b.time.first();
            return pa < pb;
        });
        if (Semester* semester = run->semesterFor(key))
            for (const Session& session : std::as_const(sessions))
                semester->addSession(makeSession(session), key);
        text = failureText(answer.item1);
        // The academic system wants a captcha solved by hand: asking again is of no use.
        if (text && text->contains(QStringLiteral("验证码")))
            run->captchaRequired = true;
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        text = _describeRefreshFailure(thrown, kTimetableLabel);
    co_return text;
}

// ---- exams, grades and homework -------------------------------------------------------------------

QCoro::Task<FailureText> GrsSpider::undergraduateExams(std::shared_ptr<RefreshRun> run)
{
    std::exception_ptr thrown;
    FailureText text;
    try {
        std::function<QCoro::Task<ExamsTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
            return m_sites->getExamsDto(client);
        };
        QCoro::Task<ExamsTuple> request = _fetchWithRetry(std::move(fetch), run);
        const ExamsTuple answer = co_await keepRefreshContext(std::move(request));
        for (const ExamDto& exam : answer.item2) {
            try {
                // Exams outside the student's graduate years (an undergraduate past) are left out.
                const QString key = exam.semesterId();
                if (Semester* semester = run->semesterFor(key))
                    semester->addExamWithSemester(exam, key);
            } catch (...) {
            }
        }
        text = failureText(answer.item1);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        text = _describeRefreshFailure(thrown, QStringLiteral("pmekExam"));
    co_return text;
}

QCoro::Task<FailureText> GrsSpider::undergraduateGrades(std::shared_ptr<RefreshRun> run)
{
    std::exception_ptr thrown;
    FailureText text;
    try {
        std::function<QCoro::Task<GradesTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
            return m_sites->getTranscript(client);
        };
        QCoro::Task<GradesTuple> request = _fetchWithRetry(std::move(fetch), run);
        const GradesTuple answer = co_await keepRefreshContext(std::move(request));
        for (const Grade& grade : answer.item2) {
            try {
                const QString key = grade.semesterId();
                if (Semester* semester = run->semesterFor(key)) {
                    semester->addGradeWithSemester(grade, key);
                    run->grades.append(grade);
                }
            } catch (...) {
            }
        }
        text = failureText(answer.item1);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        text = _describeRefreshFailure(thrown, QStringLiteral("pmekGrade"));
    co_return text;
}

QCoro::Task<FailureText> GrsSpider::graduateExams(std::shared_ptr<RefreshRun> run)
{
    FailureText first;
    for (QCoro::Task<FailureText>& step : run->graduateExamList) {
        const FailureText text = co_await keepRefreshContext(std::move(step));
        if (!first && text)
            first = text;
    }
    co_return first;
}

QCoro::Task<FailureText> GrsSpider::graduateGrades(std::shared_ptr<RefreshRun> run)
{
    std::exception_ptr thrown;
    FailureText text;
    try {
        std::function<QCoro::Task<GradesTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
            return m_sites->getGrsGrade(client);
        };
        QCoro::Task<GradesTuple> request = _fetchWithRetry(std::move(fetch), run);
        const GradesTuple answer = co_await keepRefreshContext(std::move(request));
        for (const Grade& fetched : answer.item2) {
            const GradeFiling filing = graduateGradeFiling(fetched.id);
            Semester* semester = filing.skipped.isEmpty() ? run->semesterFor(filing.semesterKey) : nullptr;
            if (!semester)
                continue;
            Grade grade = fetched;
            grade.id = filing.classNumber;
            semester->addGradeWithSemester(grade, filing.semesterKey, true);
        }
        text = failureText(answer.item1);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        text = _describeRefreshFailure(thrown, QStringLiteral("grsGrade"));
    co_return text;
}

QCoro::Task<FailureText> GrsSpider::homework(std::shared_ptr<RefreshRun> run)
{
    std::exception_ptr thrown;
    FailureText text;
    try {
        std::function<QCoro::Task<TodoTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
            return m_sites->getTodo(client);
        };
        QCoro::Task<TodoTuple> request = _fetchWithRetry(std::move(fetch), run);
        const TodoTuple answer = co_await keepRefreshContext(std::move(request));
        run->todos = answer.item2;
        text = homeworkText(answer);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        text = _describeRefreshFailure(thrown, QStringLiteral("coursesTodo"));
    co_return text;
}
