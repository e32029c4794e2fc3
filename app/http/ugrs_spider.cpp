/*
 * Runs a full data refresh for one undergraduate account and turns the outcome into one text per
 * module. getEverything signs in if that is due, derives the enrolment year from the user name,
 * then starts seven modules that overlap and write into one shared RefreshRun. Modules report by
 * return value: an empty text is success, anything else a failure or a degraded result, and
 * finishTexts later adds labels and logs. Timetable requests form a single sequential chain, with
 * a second site as fallback for empty answers. Major courses are marked after the modules have
 * been awaited, since two modules supply the data.
 */
#include "http/ugrs_spider.h"

#include "http/course_rekey.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "http/retry_helper.h"
#include "http/sign_on_gate.h"
#include "http/single_flight.h"
#include "http/spider_refresh.h"
#include "http/spider_retry.h"
#include "http/spider_steps.h"
#include "http/timetable_fetch_policy.h"
#include "http/ugrs_sites.h"
#include "model/semester.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/run_detached.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// The match is case-sensitive, so a caller wanting to ignore case lower-cases the text first, as
// _isRateLimited does.
bool containsAny(const QString& text, std::initializer_list<const char*> phrases)
{
    for (const char* phrase : phrases)
        if (text.contains(QString::fromUtf8(phrase)))
            return true;
    return false;
}

// A session that can show up in the week grid: a confirmed slot of a known half-term, and
// not a custom repeat too short to be a weekly class.
bool isDisplayable(const Session& s)
{
    // A custom repeat needs at least three listed weeks: one with weeks 3 and 5 is rejected, one
    // with weeks 3, 5 and 7 passes if the other conditions hold.
    return s.confirmed && (s.firstHalf || s.secondHalf) && !(s.customRepeat && s.customRepeatWeeks.size() < 3);
}

// A sign-on that takes no cookie from the cache: the practice platform asks for one because the
// cookie it had no longer opens a session.
QCoro::Task<HttpCookie> freshSignOn(UgrsSites* sites, std::shared_ptr<HttpClient> client, QString user, QString secret)
{
    // The clearing has to finish before getSsoCookie is called, or the sign-on could answer with
    // the very cookie that stopped working. The shared client sits in the coroutine frame, which
    // keeps it alive while getSsoCookie works on a reference to it.
    QCoro::Task<> clear = sites->clearCachedSsoCookie(user);
    co_await keepRefreshContext(std::move(clear));
    QCoro::Task<HttpCookie> signOn = sites->getSsoCookie(*client, user, secret);
    const HttpCookie cookie = co_await keepRefreshContext(std::move(signOn));
    co_return cookie;
}

}  // namespace

// ---- the working state of one refresh -------------------------------------------------------

struct UgrsSpider::YearPlan {
    // One academic year's plan and probe result, shared between the run's list and the timetable
    // chain. The last two fields are filled in for future years and decide which probe message
    // timetableChain logs.
    int year = 0;
    bool future = false;
    bool past = false;
    QString yearKey;
    int futureSessions = 0;
    bool probeFailed = false;
};

// The state the seven modules share. They hold it through a shared_ptr, so it lives until the last
// of them lets go.
struct UgrsSpider::RefreshRun : SpiderRefresh {
    // Filled by majorModule and matched against grade ids once the modules have ended.
    QSet<QString> majorCourseIds;
    QList<std::shared_ptr<YearPlan>> years;
    // These four totals leave out future years. fallbackSessions is a subset of storedSessions,
    // not an addition to it.
    int storedSessions = 0;
    int confirmedSessions = 0;
    int displayableSessions = 0;
    int fallbackSessions = 0;
};

// ---- construction, login and logout ---------------------------------------------------------

const QStringList& UgrsSpider::extraRetryPhrases()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList phrases{
        QStringLiteral("无法解析"),    QStringLiteral("iplanetdirectorypro无效"), QStringLiteral("wisportalid无效"),
        QStringLiteral("登录态已失效"), QStringLiteral("会话已过期"),             QStringLiteral("token 已过期"),
    };
    return phrases;
}

// Serves both as the starting value and as the state after logout, so neither shows practice data
// of an earlier login.
PracticeScoreSnapshot UgrsSpider::emptyPracticeSnapshot()
{
    return PracticeScoreSnapshot({}, PracticeDataSource::unavailable, std::nullopt, false, true, std::nullopt,
                                 std::nullopt, std::nullopt);
}

// The username is copied rather than moved, because another argument of the same call reads it and
// the evaluation order of arguments is not fixed.
UgrsSpider::UgrsSpider(QString username, QString password)
    : UgrsSpider(username, std::move(password), std::make_unique<KvuUgrsSites>(username))
{
}

// Takes ownership of the given sites, which lets scripted ones stand in for the real clients.
UgrsSpider::UgrsSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites)
    : KvuSpider(std::move(username), std::move(password), std::move(sites),
                RetryWords{extraRetryPhrases(), {QStringLiteral("wisportalid无效")}, false},
                QStringLiteral("本科生登录"), QStringLiteral("本科生刷新")),
      m_practiceSnapshot(emptyPracticeSnapshot()),
      m_sztzReauthRun(std::make_unique<SingleFlight<std::optional<HttpCookie>>>())
{
}

UgrsSpider::~UgrsSpider() = default;

// The order is a contract: position i names the module that getEverything passes to finishModule
// with index i, and finishTexts pairs texts with labels the same way. A module that is moved or
// added must change in both places.
QStringList UgrsSpider::fetchLabels() const
{
    return {QStringLiteral("校历"), timetableFetchLabel(), QStringLiteral("考试"), QStringLiteral("成绩"),
            QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("实践")};
}

// QCoro tasks start running when they are created, so the five logins overlap instead of waiting
// for one another.
std::vector<QCoro::Task<FailureText>> UgrsSpider::subSiteLogins(HttpClient& client, const HttpCookie& cookie)
{
    UgrsSites& site = sites();
    std::vector<QCoro::Task<FailureText>> logins;
    logins.push_back(captureSiteLogin(site.loginCourses(client, cookie), QStringLiteral("学在岚大")));
    logins.push_back(captureSiteLogin(site.loginPmek(client, cookie), QStringLiteral("教务网")));
    logins.push_back(captureSiteLogin(site.loginSztz(client, cookie), QStringLiteral("素质拓展平台"), true));
    // The callback raises the flag that getEverything reads when it decides whether to queue
    // graduate timetable and exam requests.
    logins.push_back(captureSiteLogin(site.loginGrsNew(client, cookie), QStringLiteral("研究生院网"), true,
                                      [this] { graduateSiteLoggedIn = true; }));
    logins.push_back(captureSiteLogin(site.loginEta(client, cookie), QStringLiteral("智慧研工"), true));
    return logins;
}

// Resets what belongs to the ended login. The new SingleFlight keeps a later practice re-login
// from joining a run begun before the logout.
void UgrsSpider::loggedOut()
{
    graduateSiteLoggedIn = false;
    m_practiceSnapshot = emptyPracticeSnapshot();
    m_sztzReauthRun = std::make_unique<SingleFlight<std::optional<HttpCookie>>>();
}

// Handed to the practice client as its way to get a new cookie. Requests go through the spider's
// one SingleFlight, so overlapping ones can share a sign-on, and the factory holds the run so that
// its gate stays alive.
QCoro::Task<std::optional<HttpCookie>> UgrsSpider::_reauthenticateSztz(std::shared_ptr<RefreshRun> run)
{
    SingleFlight<std::optional<HttpCookie>>::Factory work = [this, run] { return reauthenticateSteps(run); };
    QCoro::Task<std::optional<HttpCookie>> flight = m_sztzReauthRun->run(std::move(work));
    const std::optional<HttpCookie> cookie = co_await keepRefreshContext(std::move(flight));
    co_return cookie;
}

QCoro::Task<std::optional<HttpCookie>> UgrsSpider::reauthenticateSteps(std::shared_ptr<RefreshRun> run)
{
    // Through the refresh's gate: joins a sign-on a module's re-login has running, and sends
    // nothing once the refresh's sign-on has failed (the practice client then keeps its own
    // failure). A failure of the sign-on run here is passed on.
    const std::shared_ptr<SignOnGate> gate = run ? run->signOnGate : std::make_shared<SignOnGate>();
    // Client, name and password are taken here and captured by value, so the sign-on uses these
    // even if the gate starts it later. The site is a plain pointer and must outlive the work.
    UgrsSites* site = &sites();
    const QString user = username();
    const QString secret = password();
    const std::shared_ptr<HttpClient> client = currentClient();
    SignOnGate::SignOn work = [site, client, user, secret] { return freshSignOn(site, client, user, secret); };
    QCoro::Task<std::optional<HttpCookie>> signOn = gate->signOn(std::move(work));
    const std::optional<HttpCookie> cookie = co_await keepRefreshContext(std::move(signOn));
    co_return cookie;
}

// ---- retries ----------------------------------------------------------------------------------

QString UgrsSpider::_describeRefreshFailure(const std::exception_ptr& failure, const std::optional<QString>& source)
{
    return describeRefreshFailure(failure, source);
}

// Judges by the failure's text. Lower-casing lets "Too Many Requests" match the lower-case phrase.
// handleTimetable uses the answer to end a future-year probe without reporting a failure.
bool UgrsSpider::_isRateLimited(const std::exception_ptr& failure)
{
    return containsAny(errorTextForm(failure).toLower(), {"921", "429", "too many requests", "请求过于频繁"});
}

using TimetableTuple = Tuple<std::exception_ptr, QList<Session>>;
using ExamsTuple = Tuple<std::exception_ptr, QList<ExamDto>>;
using GradesTuple = Tuple<std::exception_ptr, QList<Grade>>;
using MajorTuple = Tuple<std::exception_ptr, Tuple<QList<double>, QString>>;
using TodoTuple = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;

// ---- the refresh ------------------------------------------------------------------------------

QCoro::Task<RefreshResult> UgrsSpider::getEverything(ProgressCallback onProgress)
{
    auto run = std::make_shared<RefreshRun>();
    const QStringList labels = fetchLabels();

    // 1. Sign in first when the last full success is too old.
    co_await keepRefreshContext(signInIfDue(run));

    // 2. The enrolment year from the student number's 2nd and 3rd characters.
    const QString& name = username();
    // Compares against '0' to '9' because QChar::isDigit would also accept digits of other
    // scripts.
    const auto isAsciiDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // The length test comes first, so a name shorter than three characters is never indexed.
    const bool parsed = name.size() >= 3 && isAsciiDigit(name[1]) && isAsciiDigit(name[2]);
    // Without a year there is nothing to plan, so the refresh ends here with the login texts and a
    // single error text; no module has been started yet.
    if (!parsed) {
        RefreshResult result;
        result.item1 = run->loginTexts;
        result.item2 = {QStringLiteral("无法解析学号中的入学年份：") + name};
        co_return result;
    }
    // A name whose second and third characters are "23" gives 2000 + 23 = 2023.
    const int base = 2000 + name.mid(1, 2).toInt();

    // 3.–4. The year plan and the semesters, newest year first, spring-summer before autumn-winter.
    const DateTime now = Clock::now();
    const TimetableAcademicYearPlan plan = timetableAcademicYearPlan(base + 7, now);
    // Adds nine years, from one before enrolment to seven after it. For base 2023 that is 2030
    // down to 2022.
    for (int n = 7; n >= -1; --n)
        run->addYearSemesters(base + n);

    // 5.
    sites().setRawTimetableRows(0);
    // The fallback remembers empty answers too, so without this an empty list from the previous
    // refresh would keep the site from being asked again.
    etaTimetables.clear();

    // The progress hook exists before any module can finish.
    if (onProgress)
        run->progress = attachEverythingProgress(labels, run->grades, run->loginTexts, run->majorGrade,
                                                 std::move(onProgress), QList<int>{0, 1, 2, 3}, run->semesters,
                                                 run->specialDates, run->todos);

    // 6. Per academic year: the calendar configurations and the timetable plan.
    const int todaysYear = academicYearStartFor(now.date());
    // Ascending order matters, because timetableChain sends its requests in the order of this
    // list.
    for (int year = base; year <= plan.lastYear; ++year) {
        auto plannedYear = std::make_shared<YearPlan>();
        plannedYear->year = year;
        // Future is measured against the plan's current year, past against today's academic year.
        // If both are 2025, then 2024 is past, 2025 is neither and 2026 is future.
        plannedYear->future = year > plan.currentYear;
        plannedYear->past = year < todaysYear;
        plannedYear->yearKey = academicYearKey(year);
        run->years.append(plannedYear);
        if (plannedYear->future)
            recordSpiderEvent(timetableFetchLabel(), QStringLiteral("futureProbe"),
                              QStringLiteral("正在探测未来学年课表：") + plannedYear->yearKey);
    }

    // 7. The seven modules, all started before any is awaited. Timetable first among the
    // per-year work so its requests go out in year order.
    std::vector<QCoro::Task<FailureText>> modules;
    {
        // Two calendar steps per year, one for each half's semester key, future years included.
        for (const auto& year : run->years) {
            for (const QString& half : {QStringLiteral("-1"), QStringLiteral("-2")})
                run->calendarList.push_back(calendarConfigStep(sites(), currentClient(), year->yearKey + half,
                                                               year->future, run->calendar, run->specialDates,
                                                               lookupIn(run), std::nullopt));
        }
        // One task covers the undergraduate timetable of every planned year, so those requests
        // follow one another while other modules run alongside.
        run->timetableList.push_back(timetableChain(run));
        // For each year that is not future this adds four timetable and two exam steps. They share
        // the list with the chain, so their failures, exams included, surface in the timetable
        // module's text.
        if (graduateSiteLoggedIn) {
            for (const auto& year : run->years) {
                if (year->future)
                    continue;
                for (int code : {13, 14, 11, 12})
                    run->timetableList.push_back(graduateTimetableStep(retry(), run->signOnGate, sites(),
                                                                       year->year, code, lookupIn(run), std::nullopt));
                for (int code : {12, 11})
                    run->timetableList.push_back(graduateExamStep(retry(), run->signOnGate, sites(), year->year,
                                                                  code, lookupIn(run), std::nullopt));
            }
        }
    }
    // The second argument is the module's position in fetchLabels. The timetable list is complete
    // by now, as firstTextOf receives a pointer to it and nothing may be appended afterwards.
    modules.push_back(finishModule(run, 0, calendarModule(run)));
    modules.push_back(finishModule(run, 1, firstTextOf(run, &run->timetableList)));
    modules.push_back(finishModule(run, 2, academicExamsModule(run)));
    modules.push_back(finishModule(run, 3, gradesModule(run)));
    modules.push_back(finishModule(run, 4, majorModule(run)));
    modules.push_back(finishModule(run, 5, homeworkModule(run)));
    modules.push_back(finishModule(run, 6, practiceModule(run)));

    // 9. Wait, then tidy up.
    QCoro::Task<QList<FailureText>> all = textsOf(std::move(modules));
    const QList<FailureText> texts = co_await keepRefreshContext(std::move(all));
    // Grades and major course ids come from two modules that overlap, so matching them before both
    // have ended could miss some. With no ids collected, no grade is marked here.
    for (Grade& grade : run->grades)
        if (run->majorCourseIds.contains(grade.id))
            grade.major = true;

    // 10.–12. Empty semesters go, a full success is noted, texts are finished, courses re-keyed.
    co_return concludeRefresh(*run, texts);
}

// Rewrites the texts in place and logs one result event per module. A successful module's text
// stays empty and its message goes to the log alone; a plain failure "超时" of the module "主修"
// becomes "主修查询出错：超时".
void UgrsSpider::finishTexts(const SpiderRefresh& state, QList<FailureText>& texts) const
{
    // The cast is unchecked, so the state passed in must be the RefreshRun that getEverything
    // created.
    const auto& run = static_cast<const RefreshRun&>(state);
    const QStringList labels = fetchLabels();
    for (int i = 0; i < texts.size() && i < labels.size(); ++i) {
        const QString& label = labels[i];
        FailureText& text = texts[i];
        QString message;
        if (!text) {
            if (label == QStringLiteral("校历")) {
                message = QString::number(run.calendar.remote) + QStringLiteral(" 个远程成功");
            } else if (label == QStringLiteral("作业")) {
                message = QStringLiteral("实时成功，") + QString::number(run.todos.size()) + QStringLiteral(" 条");
            } else if (label == timetableFetchLabel()) {
                message = QStringLiteral("实时成功；接口返回 ") + QString::number(sites().rawTimetableRows()) +
                          QStringLiteral(" 行，解析入库 ") + QString::number(run.storedSessions) +
                          QStringLiteral(" 条（已确定 ") + QString::number(run.confirmedSessions) +
                          QStringLiteral(" 条），能显示 ") + QString::number(run.displayableSessions) +
                          QStringLiteral(" 条");
                // These sessions are already part of the stored count: 40 stored with 6 from the
                // fallback reads as 40, of which 6.
                if (run.fallbackSessions >= 1)
                    message += QStringLiteral("；其中 ") + QString::number(run.fallbackSessions) +
                               QStringLiteral(" 条来自智慧研工（教务为空时的兜底）");
            } else {
                message = QStringLiteral("实时成功");
            }
        } else if (isDegradedRefreshText(text)) {
            // Details only when the module's text carried some of its own.
            std::optional<QString> details;
            if (text->contains(kErrorDetailMarker))
                details = detailedErrorText(*text);
            text = degradedRefreshText(label + QStringLiteral("：") + shortErrorText(*text), details);
            // Reads the text after the line above has replaced it, so the message is built from
            // the labelled form.
            message = shortErrorText(*text);
        } else {
            text = label + QStringLiteral("查询出错：") + *text;
            message = QStringLiteral("失败：") + shortErrorText(*text);
        }
        recordSpiderEvent(label, QStringLiteral("result"), message);
    }
}

// ---- timetable --------------------------------------------------------------------------------

QCoro::Task<FailureText> UgrsSpider::timetableChain(std::shared_ptr<RefreshRun> run)
{
    // One request after another, in year order and season order; the first failure stands.
    static const QStringList seasons{QStringLiteral("1|秋"), QStringLiteral("1|冬"), QStringLiteral("2|春"),
                                     QStringLiteral("2|夏")};
    // A failure does not end the loop; later seasons and years are still asked, and just the first
    // text is kept for the report.
    FailureText first;
    const QList<std::shared_ptr<YearPlan>> years = run->years;
    for (const std::shared_ptr<YearPlan>& year : years) {
        // A future year is probed with its first season alone. Two ordinary years and one future
        // year therefore make 4 + 4 + 1 = 9 steps.
        const QStringList asked = year->future ? QStringList{seasons.first()} : seasons;
        for (const QString& season : asked) {
            QCoro::Task<FailureText> step = handleTimetable(run, year, season);
            const FailureText text = co_await keepRefreshContext(std::move(step));
            if (!first && text)
                first = text;
        }
        // Found sessions take precedence over a failed probe in the wording, while the log level
        // depends on probeFailed alone.
        if (year->future) {
            QString message;
            if (year->futureSessions >= 1)
                message = QStringLiteral("未来学年课表有数据：") + year->yearKey + QStringLiteral("，条目数：") +
                          QString::number(year->futureSessions);
            else if (year->probeFailed)
                message = QStringLiteral("未来学年课表探测失败：") + year->yearKey +
                          QStringLiteral("，已按现有错误链路上报");
            else
                message = QStringLiteral("未来学年课表尚未开放：") + year->yearKey;
            recordSpiderEvent(timetableFetchLabel(), QStringLiteral("futureProbe"), message,
                   year->probeFailed ? VelkaroLogLevel::warning : VelkaroLogLevel::info);
        }
    }
    co_return first;
}

// Fetches one season of one year, stores its sessions in the matching semester and returns the
// failure text, if any. Future years count as probes, so their expected misses return no text.
QCoro::Task<FailureText> UgrsSpider::handleTimetable(std::shared_ptr<RefreshRun> run, std::shared_ptr<YearPlan> year,
                                                     QString season)
{
    // Once a captcha has been demanded, the remaining seasons send nothing. The chain keeps its
    // first text, so this one does not displace an earlier failure.
    if (run->captchaRequired) {
        if (year->future)
            year->probeFailed = true;
        co_return QStringLiteral("已取消");
    }

    // Failures arrive in two ways: thrown, which ends the storing, or in the answer's item1, where
    // sessions delivered alongside are still stored.
    std::exception_ptr thrown;
    FailureText text;
    try {
        const QString yearKey = year->yearKey;
        // For past years the site client is told to prefer its cached page.
        const bool preferCache = year->past;
        // The retry helper supplies the client and may call this more than once, so the captures
        // are copies that stay valid between attempts.
        std::function<QCoro::Task<Tuple<std::exception_ptr, QList<Session>>>(HttpClient&)> fetch =
            [this, yearKey, season, preferCache](HttpClient& client) {
                return sites().getTimetable(client, yearKey, season, preferCache);
            };
        QCoro::Task<Tuple<std::exception_ptr, QList<Session>>> request = _fetchWithRetry(std::move(fetch), run);
        const auto answer = co_await keepRefreshContext(std::move(request));
        const std::exception_ptr failure = answer.item1;
        const QString semesterKey = TimetableFetchPolicy::semesterKeyForSeason(season, yearKey);

        // An empty probe with an expected miss leaves the semesters and probeFailed untouched, so
        // the chain logs the year as not open yet.
        if (year->future && answer.item2.isEmpty() && isExpectedTimetableProbeMiss(failure))
            co_return std::nullopt;

        QList<Session> chosen = answer.item2;
        bool fallbackUsed = false;
        // The fallback is tried for an empty list whether or not the request failed. Its sessions
        // are stored, yet a failure from the first site is still returned below.
        if (chosen.isEmpty() && !year->future) {
            QCoro::Task<QList<Session>> lookup = _timetableFromEta(semesterKey);
            const QList<Session> fromEta = co_await keepRefreshContext(std::move(lookup));
            if (!fromEta.isEmpty()) {
                chosen = fromEta;
                fallbackUsed = true;
            }
        }

        sortSessionsByDayAndPeriod(chosen);
        int confirmed = 0;
        int halfMarked = 0;
        int displayable = 0;
        // Looked up after the last co_await of this method, so no other module can change the
        // semesters while the pointer is in use. If it is null, the sessions are counted but not
        // stored.
        Semester* semester = run->semesterFor(semesterKey);
        for (const Session& session : std::as_const(chosen)) {
            if (session.confirmed)
                ++confirmed;
            if (session.firstHalf || session.secondHalf)
                ++halfMarked;
            if (isDisplayable(session))
                ++displayable;
            if (semester)
                semester->addSession(makeSession(session), semesterKey);
        }
        const int count = static_cast<int>(chosen.size());
        // Probe results stay out of the totals that finishTexts reports; they go to the year's own
        // counter below.
        if (!year->future) {
            run->storedSessions += count;
            run->confirmedSessions += confirmed;
            run->displayableSessions += displayable;
            if (fallbackUsed)
                run->fallbackSessions += count;
        }
        recordSpiderEvent(timetableFetchLabel(), QStringLiteral("apply"),
               QStringLiteral("学期 ") + semesterKey + QStringLiteral("（查询 ") + season + QStringLiteral("）：入库 ") +
                   QString::number(count) + QStringLiteral(" 条；其中已确定 ") + QString::number(confirmed) +
                   QStringLiteral(" 条；标了半学期 ") + QString::number(halfMarked) + QStringLiteral(" 条；能进课表 ") +
                   QString::number(displayable) + QStringLiteral(" 条"));
        if (year->future)
            year->futureSessions += count;

        const FailureText failureTextForm = failureTextOf(failure);
        // Sets the flag that makes the following seasons return at the top of this method.
        if (failureTextForm && failureTextForm->contains(QStringLiteral("验证码")))
            run->captchaRequired = true;
        // Reached by a future year when sessions came along with the miss, or when the failure is
        // of another kind. An expected miss is dropped while the stored sessions remain.
        if (year->future) {
            if (isExpectedTimetableProbeMiss(failure))
                co_return std::nullopt;
            if (failure)
                year->probeFailed = true;
        }
        text = failureTextForm;
    } catch (...) {
        thrown = std::current_exception();
    }
    // For a future year, a thrown miss or rate limit ends quietly and leaves probeFailed unset.
    // Other exceptions become the module's failure text.
    if (thrown) {
        if (year->future && (isExpectedTimetableProbeMiss(thrown) || _isRateLimited(thrown)))
            co_return std::nullopt;
        if (year->future)
            year->probeFailed = true;
        text = _describeRefreshFailure(thrown, timetableFetchLabel());
    }
    co_return text;
}

// Looks up one semester at the fallback site, at most once per refresh after an answer is
// remembered. Problems here yield an empty list, never a failure text, because the caller already
// holds the first site's own result.
QCoro::Task<QList<Session>> UgrsSpider::_timetableFromEta(QString semesterKey)
{
    if (const auto it = etaTimetables.constFind(semesterKey); it != etaTimetables.constEnd()) {
        // Copied out of the hash, so the result does not depend on later inserts.
        const QList<Session> remembered = *it;
        co_return remembered;
    }
    QList<Session> sessions;
    if (sites().etaLoggedIn()) {
        try {
            // Held locally because the request works on a reference and must not outlive its
            // client.
            const std::shared_ptr<HttpClient> client = currentClient();
            QCoro::Task<Tuple<std::exception_ptr, QList<Session>>> fetch =
                sites().getEtaTimetable(*client, semesterKey);
            const auto answer = co_await keepRefreshContext(std::move(fetch));
            if (!answer.item1)
                sessions = answer.item2;
        } catch (...) {
            sessions.clear();
        }
    }
    // Empty results are remembered as well, including those caused by a missing login or an error,
    // so the same semester is not asked again in this refresh.
    etaTimetables.insert(semesterKey, sessions);
    co_return sessions;
}

// ---- exams, grades, major grades, homework ----------------------------------------------------

QCoro::Task<FailureText> UgrsSpider::gradesModule(std::shared_ptr<RefreshRun> run)
{
    // The averages need the grades in place, so the transcript is awaited first. They are
    // recalculated even when it returns a failure text.
    QCoro::Task<FailureText> transcript = academicGradesModule(run);
    const FailureText text = co_await keepRefreshContext(std::move(transcript));
    for (Semester& semester : run->semesters)
        semester.calculateGPA();
    co_return text;
}

// Fetches the major averages together with a JSON reply whose course ids let getEverything mark
// major courses.
QCoro::Task<FailureText> UgrsSpider::majorModule(std::shared_ptr<RefreshRun> run)
{
    std::function<QCoro::Task<MajorTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
        return sites().getMajorGrade(client);
    };
    QCoro::Task<MajorTuple> request = _fetchWithRetry(std::move(fetch), run);
    const MajorTuple answer = co_await keepRefreshContext(std::move(request));
    // Stored regardless of item1, so a failed request also sets this value, to whatever the answer
    // carries.
    run->majorGrade = answer.item2.item1;
    const Json reply = decodeJsonMap(answer.item2.item2, QStringLiteral("教务网主修成绩响应"));
    // A reply without an "items" array adds no ids and is not reported as a failure.
    if (const auto items = reply.find("items"); items != reply.end() && items->is_array()) {
        for (const Json& item : *items) {
            if (!item.is_object())
                continue;
            // A missing "xkkh" falls back to a JSON null, and an entry that yields no text is
            // skipped.
            if (const auto id = asString(item.value("xkkh", Json())))
                run->majorCourseIds.insert(*id);
        }
    }
    co_return failureTextOf(answer.item1);
}

// ---- practice credits -------------------------------------------------------------------------

QCoro::Task<FailureText> UgrsSpider::practiceModule(std::shared_ptr<RefreshRun> run)
{
    // Keeps the client alive across the await, since the site call takes it by reference.
    const std::shared_ptr<HttpClient> client = currentClient();
    UgrsSites::Reauthenticate reauthenticate = [this, run] { return _reauthenticateSztz(run); };
    QCoro::Task<PracticeScoreSnapshot> fetch = sites().getPracticeScoreData(*client, std::move(reauthenticate));
    const PracticeScoreSnapshot snapshot = co_await keepRefreshContext(std::move(fetch));

    // With neither details nor a summary the method returns before _usePracticeSnapshot, so the
    // earlier snapshot stays in use. The summary's error is preferred over the general one.
    if (!snapshot.detailsAvailable() && !snapshot.summary()) {
        if (snapshot.summaryErrorMessage())
            co_return *snapshot.summaryErrorMessage();
        if (snapshot.errorMessage())
            co_return *snapshot.errorMessage();
        co_return QStringLiteral("实践数据当前不可用");
    }
    _usePracticeSnapshot(snapshot);

    // Each note records a part that came from a substitute or is absent. No notes means full
    // success.
    QStringList notes;
    if (snapshot.source() == PracticeDataSource::sztzCache)
        notes << QStringLiteral("项目实时请求失败，已使用 getSqjl 项目缓存");
    else if (snapshot.source() == PracticeDataSource::unavailable)
        notes << QStringLiteral("getSqjl 项目明细本次不可用，已保留原有明细");
    // A snapshot without a summary normally counts as lacking one, but a source of pmekLive or
    // pmekCache maps to legacyPersisted, which adds no note.
    PracticeSummarySource summarySource = PracticeSummarySource::unavailable;
    if (snapshot.summary())
        summarySource = snapshot.summary()->source;
    else if (snapshot.source() == PracticeDataSource::pmekLive || snapshot.source() == PracticeDataSource::pmekCache)
        summarySource = PracticeSummarySource::legacyPersisted;
    switch (summarySource) {
    case PracticeSummarySource::cachedMyInfo:
        notes << QStringLiteral("getMyInfo 实时请求失败，已使用账号缓存");
        break;
    case PracticeSummarySource::calculatedFromSqjl:
        notes << QStringLiteral("getMyInfo 及其缓存不可用，已按 getSqjl 项目合计");
        break;
    case PracticeSummarySource::unavailable:
        notes << QStringLiteral("外层记点汇总本次不可用，已保留原有汇总");
        break;
    case PracticeSummarySource::networkMyInfo:
    case PracticeSummarySource::legacyPersisted:
        break;
    }
    if (notes.isEmpty())
        co_return std::nullopt;
    QStringList details;
    if (snapshot.errorMessage())
        details << *snapshot.errorMessage();
    if (snapshot.summaryErrorMessage())
        details << *snapshot.summaryErrorMessage();
    // With sztzCache and cachedMyInfo the text starts with "实践：" and joins two notes with "；".
    // Details are passed along when the snapshot carries at least one error message.
    co_return degradedRefreshText(QStringLiteral("实践：") + notes.join(QStringLiteral("；")),
                                  details.isEmpty() ? std::nullopt : std::optional<QString>(details.join(u'；')));
}
