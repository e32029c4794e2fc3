/*
 * Keeps one account signed on and carries the steps that its refreshes share. A login, direct or
 * asked for by a retry, goes through `loginThrough` into `_doLogin`, which builds a fresh HTTP
 * client and puts it in `m_httpClient` once the sign-on has succeeded. Each module step hands a
 * query to `_fetchWithRetry`, files the data in the shared `SpiderRefresh` and returns just a
 * failure text, null for success. `signInIfDue` belongs before the modules, since it can refuse
 * the gate their retries use; `concludeRefresh` belongs after them, since it reads what they
 * filed.
 */
#include "http/kvu_spider.h"

#include "http/course_rekey.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/sign_on_gate.h"
#include "http/single_flight.h"
#include "http/spider_refresh.h"
#include "http/spider_retry.h"
#include "http/spider_steps.h"
#include "http/ugrs_sites.h"
#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/run_detached.h"

#include <algorithm>

// The retry hooks read `loginCount` and `m_httpClient` through `this` at each call, so a retry
// after a login sees the new client and not the one of its first attempt. They must not run during
// construction: `m_retry` is declared before `m_httpClient` and so is built first. The hooks also
// tie the object to its address, which the deleted copy operations protect.
KvuSpider::KvuSpider(QString username, QString password, std::unique_ptr<UgrsSites> sites, RetryWords words,
                     QString loginModule, QString refreshModule)
    : lastFullSuccess(DateTime::local(1)),
      m_username(std::move(username)),
      m_password(std::move(password)),
      m_sites(std::move(sites)),
      m_retry(std::make_unique<SpiderRetry>(SpiderRetry::Hooks{
          [this] { return loginCount; }, [this] { return m_httpClient; },
          [this](std::shared_ptr<SignOnGate> gate) { return loginThrough(std::move(gate)); },
          std::move(words.resultPhrases), std::move(words.sessionPhrases), words.raiseWhenReloginFails})),
      m_httpClient(newSpiderHttpClient()),
      m_loginRun(std::make_unique<SingleFlight<LoginResult>>()),
      m_loginModule(std::move(loginModule)),
      m_refreshModule(std::move(refreshModule))
{
}

// Defined here because the header just forward-declares `UgrsSites`, `SpiderRetry` and
// `SingleFlight`, and a `unique_ptr` needs the complete type to delete its object.
KvuSpider::~KvuSpider() = default;

void KvuSpider::setDb(DatabaseHelper* db)
{
    m_db = db;
    m_sites->setDb(db);
}

// ---- login and logout -------------------------------------------------------------------------

QCoro::Task<LoginResult> KvuSpider::login()
{
    return loginThrough({});
}

QCoro::Task<LoginResult> KvuSpider::loginThrough(std::shared_ptr<SignOnGate> gate)
{
    // A caller that joins a running login gets the outcome of that login, which signs on through
    // the gate of whoever started it; the gate passed by the joining caller is then not used.
    SingleFlight<LoginResult>::Factory work = [this, gate] { return _doLogin(true, gate); };
    QCoro::Task<LoginResult> flight = m_loginRun->run(std::move(work));
    const LoginResult result = co_await keepRefreshContext(std::move(flight));
    co_return result;
}

QCoro::Task<LoginResult> KvuSpider::_doLogin(bool retryOnSsoRejection, std::shared_ptr<SignOnGate> gate)
{
    loginStarting();
    if (!gate)
        gate = std::make_shared<SignOnGate>();
    // Local until the login is through, so queries started meanwhile still get the old client from
    // `m_httpClient`.
    const std::shared_ptr<HttpClient> client = newSpiderHttpClient();

    // The first entry is the sign-on's own: none until it fails.
    LoginResult result(1);
    std::optional<HttpCookie> cookie;
    // Collects both ways to fail, an exception and a refusal by the gate, so that they leave
    // through the same block below.
    std::exception_ptr ssoFailure;
    try {
        UgrsSites* sites = m_sites.get();
        // Copies, because `logout` empties the members and may run while the sign-on is waiting.
        const QString user = m_username;
        const QString secret = m_password;
        SignOnGate::SignOn work = [sites, client, user, secret] { return sites->getSsoCookie(*client, user, secret); };
        QCoro::Task<std::optional<HttpCookie>> signOn = gate->signOn(std::move(work));
        cookie = co_await keepRefreshContext(std::move(signOn));
        // Refused at the gate: the refresh's sign-on failed already; nothing was sent.
        if (!cookie)
            ssoFailure = gate->refusal();
    } catch (...) {
        ssoFailure = std::current_exception();
    }
    if (ssoFailure) {
        result.first() = errorTextForm(exceptionFrom(ssoFailure, QStringLiteral("无法登录统一身份认证")));
        // The old client, and with it the sites' sessions, stays in place.
        client->close();
        co_return result;
    }

    // The site logins are started together and awaited one after the other, so the texts keep list
    // order whichever ends first. With two sites the result has three entries: 0 for the sign-on,
    // 1 and 2 for the sites.
    std::vector<QCoro::Task<FailureText>> logins = subSiteLogins(*client, *cookie);
    for (QCoro::Task<FailureText>& siteLogin : logins) {
        const FailureText text = co_await keepRefreshContext(std::move(siteLogin));
        result.append(text);
    }

    // The second round gets `false` here, so there are two rounds at most, and its result replaces
    // the first one whole. It calls `_doLogin` directly: `loginThrough` would join the flight this
    // login is running in and wait for itself.
    if (retryOnSsoRejection && subSitesRefusedSignOn(result)) {
        recordSpiderEvent(m_loginModule, QStringLiteral("retryFreshSso"),
                          QStringLiteral("子站拒绝了本轮 SSO，使用全新密码会话重试一次"), VelkaroLogLevel::warning,
                          true);
        client->close();
        QCoro::Task<LoginResult> again = _doLogin(false, gate);
        const LoginResult retried = co_await keepRefreshContext(std::move(again));
        co_return retried;
    }

    // A login with a failed site, such as {null, null, "text"}, still installs its client and
    // counts below, but leaves `lastFullSuccess` alone, so it does not put off the next due
    // sign-in.
    if (std::all_of(result.cbegin(), result.cend(), [](const FailureText& t) { return !t; }))
        lastFullSuccess = Clock::now();
    // The old client is only let go: fetches still running on it keep it until they end.
    m_httpClient = client;
    // Read by the retry through its hook. A failed sign-on and a round given up for a fresh
    // sign-on return earlier and are not counted.
    ++loginCount;
    co_return result;
}

void KvuSpider::logout()
{
    UgrsSites* sites = m_sites.get();
    const QString username = m_username;
    // Runs detached because `logout` is no coroutine and cannot await it. The user name is
    // captured as a copy, since the member is emptied right below.
    runDetached([sites, username] { return sites->clearCachedSsoCookie(username); },
                QStringLiteral("[Miravet] 清除统一身份认证缓存失败"));
    m_username = QString();
    m_password = QString();
    // A new flight, so that the next login starts its own work and does not join one begun before
    // the logout.
    m_loginRun = std::make_unique<SingleFlight<LoginResult>>();
    try {
        if (m_httpClient)
            m_httpClient->close();
    } catch (...) {
        // A failure to close is recorded and goes no further, so the sites are still logged out
        // and `loggedOut` still runs.
        DiagnosticLogEvent event;
        event.module = m_refreshModule;
        event.operation = QStringLiteral("closeHttpClient");
        event.level = VelkaroLogLevel::warning;
        event.error = DiagnosticError::fromCurrentException();
        DiagnosticRecorder::record(event);
    }
    m_sites->logoutSites();
    loggedOut();
}

// ---- retries ----------------------------------------------------------------------------------

template <class R>
QCoro::Task<R> KvuSpider::_fetchWithRetry(std::function<QCoro::Task<R>(HttpClient&)> fetch,
                                          std::shared_ptr<SpiderRefresh> run)
{
    // Inside a refresh, a renewed login passes the refresh's gate; with no `run` the gate is null
    // and `_doLogin` makes one.
    QCoro::Task<R> attempts = m_retry->fetch(std::move(fetch), run ? run->signOnGate : nullptr);
    R result = co_await keepRefreshContext(std::move(attempts));
    co_return result;
}

using TimetableTuple = Tuple<std::exception_ptr, QList<Session>>;
using ExamsTuple = Tuple<std::exception_ptr, QList<ExamDto>>;
using GradesTuple = Tuple<std::exception_ptr, QList<Grade>>;
using MajorTuple = Tuple<std::exception_ptr, Tuple<QList<double>, QString>>;
using TodoTuple = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;

// The template's body is in this source file, so each result type that other sources use needs an
// explicit instantiation here; without it they fail to link.
template QCoro::Task<TimetableTuple> KvuSpider::_fetchWithRetry(std::function<QCoro::Task<TimetableTuple>(HttpClient&)>,
                                                                std::shared_ptr<SpiderRefresh>);
template QCoro::Task<ExamsTuple> KvuSpider::_fetchWithRetry(std::function<QCoro::Task<ExamsTuple>(HttpClient&)>,
                                                            std::shared_ptr<SpiderRefresh>);
template QCoro::Task<GradesTuple> KvuSpider::_fetchWithRetry(std::function<QCoro::Task<GradesTuple>(HttpClient&)>,
                                                             std::shared_ptr<SpiderRefresh>);
template QCoro::Task<MajorTuple> KvuSpider::_fetchWithRetry(std::function<QCoro::Task<MajorTuple>(HttpClient&)>,
                                                            std::shared_ptr<SpiderRefresh>);
template QCoro::Task<TodoTuple> KvuSpider::_fetchWithRetry(std::function<QCoro::Task<TodoTuple>(HttpClient&)>,
                                                           std::shared_ptr<SpiderRefresh>);

// ---- the frame of a refresh -----------------------------------------------------------------

QCoro::Task<> KvuSpider::signInIfDue(std::shared_ptr<SpiderRefresh> run)
{
    // The cast drops the seconds: 15 min 59 s counts as 15 and skips the sign-in, while 16 min 0 s
    // signs in. A clock set back gives a negative age, which counts as fresh too.
    if (std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - lastFullSuccess) <= kFullSuccessFreshness)
        co_return;
    QCoro::Task<LoginResult> signIn = loginThrough(run->signOnGate);
    run->loginTexts = co_await keepRefreshContext(std::move(signIn));
    // Entry 0 is the sign-on's own, so a failed sub-site does not refuse the gate. The refusal is
    // handed over explicitly, which also covers a login joined in flight that ran on a different
    // gate.
    if (!run->loginTexts.isEmpty() && run->loginTexts.first())
        run->signOnGate->refuse(SignOnGate::refusalFromLoginText(*run->loginTexts.first()));
}

QCoro::Task<FailureText> KvuSpider::finishModule(std::shared_ptr<SpiderRefresh> run, int index,
                                                 QCoro::Task<FailureText> work)
{
    // An exception becomes the module's text, so one failing module does not end the refresh.
    // Progress is reported after success and failure alike, with a null text for success.
    FailureText text;
    try {
        text = co_await keepRefreshContext(std::move(work));
    } catch (...) {
        text = describeRefreshFailure(std::current_exception());
    }
    if (run->progress)
        run->progress(index, text);
    co_return text;
}

QCoro::Task<FailureText> KvuSpider::firstTextOf(std::shared_ptr<SpiderRefresh> run,
                                                std::vector<QCoro::Task<FailureText>>* steps)
{
    // `run` keeps the list alive while its steps are awaited.
    const std::shared_ptr<SpiderRefresh> holder = std::move(run);
    // Goes on awaiting after the first text, so later steps are finished too: texts {null, "A",
    // "B"} give "A". A step that throws ends the loop with its exception.
    FailureText first;
    for (QCoro::Task<FailureText>& step : *steps) {
        const FailureText text = co_await keepRefreshContext(std::move(step));
        if (!first && text)
            first = text;
    }
    co_return first;
}

QCoro::Task<QList<FailureText>> KvuSpider::textsOf(std::vector<QCoro::Task<FailureText>> steps)
{
    // Null texts are appended as well, so entry i belongs to step i.
    QList<FailureText> texts;
    for (QCoro::Task<FailureText>& step : steps) {
        const FailureText text = co_await keepRefreshContext(std::move(step));
        texts.append(text);
    }
    co_return texts;
}

QCoro::Task<FailureText> KvuSpider::calendarModule(std::shared_ptr<SpiderRefresh> run)
{
    // Moves the tasks out of `run`, so this can be done once per refresh. `run->calendar` is read
    // after the last step has ended.
    QCoro::Task<QList<FailureText>> all = textsOf(std::move(run->calendarList));
    const QList<FailureText> texts = co_await keepRefreshContext(std::move(all));
    co_return calendarModuleText(texts, run->calendar);
}

QCoro::Task<FailureText> KvuSpider::academicExamsModule(std::shared_ptr<SpiderRefresh> run)
{
    // The client comes in as an argument and is not captured, so an attempt after a renewed login
    // uses the new one.
    std::function<QCoro::Task<ExamsTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
        return m_sites->getExamsDto(client);
    };
    QCoro::Task<ExamsTuple> request = _fetchWithRetry(std::move(fetch), run);
    const ExamsTuple answer = co_await keepRefreshContext(std::move(request));
    // Exams outside the refreshed years (an undergraduate past, for a graduate) are left out.
    run->fileExams(answer.item2);
    co_return failureTextOf(answer.item1);
}

QCoro::Task<FailureText> KvuSpider::academicGradesModule(std::shared_ptr<SpiderRefresh> run)
{
    std::function<QCoro::Task<GradesTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
        return m_sites->getTranscript(client);
    };
    QCoro::Task<GradesTuple> request = _fetchWithRetry(std::move(fetch), run);
    const GradesTuple answer = co_await keepRefreshContext(std::move(request));
    // Filed before the failure text is returned, so grades that arrive together with a failure are
    // kept.
    run->fileGrades(answer.item2);
    co_return failureTextOf(answer.item1);
}

QCoro::Task<FailureText> KvuSpider::homeworkModule(std::shared_ptr<SpiderRefresh> run)
{
    std::function<QCoro::Task<TodoTuple>(HttpClient&)> fetch = [this](HttpClient& client) {
        return m_sites->getTodo(client);
    };
    QCoro::Task<TodoTuple> request = _fetchWithRetry(std::move(fetch), run);
    const TodoTuple answer = co_await keepRefreshContext(std::move(request));
    // Replaces the whole list, even when the answer carries a failure.
    run->todos = answer.item2;
    co_return homeworkText(answer);
}

RefreshResult KvuSpider::concludeRefresh(SpiderRefresh& run, QList<FailureText> texts)
{
    QList<Semester> kept = run.semestersWithData();
    // Tested before `finishTexts`, which gets the list by reference and may change its entries.
    // Only module texts count here: a failed entry in `run.loginTexts` does not prevent a full
    // success.
    if (std::all_of(texts.cbegin(), texts.cend(), [](const FailureText& t) { return !t; }))
        lastFullSuccess = Clock::now();
    finishTexts(run, texts);
    for (Semester& semester : kept)
        rekeyCoursesById(semester);

    RefreshResult result;
    result.item1 = run.loginTexts;
    result.item2 = texts;
    result.item3 = kept;
    result.item4 = run.grades;
    result.item5 = run.majorGrade;
    result.item6 = run.specialDates;
    result.item7 = run.todos;
    return result;
}
