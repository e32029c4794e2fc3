/*
 * Carries out single steps of a refresh: await a request, file its records into the right
 * semester, and reduce the outcome to an optional failure text. The calendar and graduate steps
 * are inner coroutines wrapped by describedAs, so an exception ends as text as well. Graduate
 * queries pass through SpiderRetry, while calendar requests go to the sites directly. The calendar
 * steps of one refresh add to a shared CalendarTally, which calendarModuleText should read only
 * after they have finished.
 */
#include "http/spider_steps.h"

#include "http/http_client.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/sign_on_gate.h"
#include "http/spider_retry.h"
#include "http/ugrs_sites.h"
#include "model/semester.h"
#include "services/refresh_diagnostic_context.h"
#include "services/diagnostic_log_line.h"
#include "http/diagnostic_recorder.h"

#include <algorithm>

namespace {

FailureText failureText(const std::exception_ptr& failure)
{
    return failureTextOf(failure);
}

// One graduate-school query whose records go to one semester.
template <class Record>
QCoro::Task<FailureText> graduateTermQuery(
    const SpiderRetry& retry, std::shared_ptr<SignOnGate> gate,
    std::function<QCoro::Task<Tuple<std::exception_ptr, QList<Record>>>(HttpClient&)> query, QString semesterKey,
    std::function<void(Semester&, const Record&)> file, SemesterLookup semesterFor)
{
    QCoro::Task<Tuple<std::exception_ptr, QList<Record>>> request = retry.fetch(std::move(query), std::move(gate));
    const auto answer = co_await keepRefreshContext(std::move(request));
    // The semester is looked up after the await, so no pointer is held across a suspension.
    // Records are filed even when the answer also carries a failure; without a semester they are
    // dropped, but the failure text is still returned.
    if (Semester* semester = semesterFor(semesterKey))
        for (const Record& record : answer.item2)
            file(*semester, record);
    co_return failureText(answer.item1);
}

QCoro::Task<FailureText> calendarConfigQuery(UgrsSites& sites, std::shared_ptr<HttpClient> client, QString termKey,
                                             bool future, CalendarTally& tally, QMap<QDate, QString>& specialDates,
                                             SemesterLookup semesterFor)
{
    // The calendar host is no site of the student's: its refusals never lead to a login.
    QCoro::Task<Tuple3<std::exception_ptr, QString, DataSourceStatus>> fetch = sites.getCalendarConfig(*client, termKey);
    const auto answer = co_await keepRefreshContext(std::move(fetch));
    const DataSourceStatus status = answer.item3;
    const bool chosenCopy = status == DataSourceStatus::cache && !answer.item1;
    // A chosen copy adds to no counter. Three current terms served live, as a chosen copy and by
    // the default give remote 1, cached 0, defaults 1.
    if (!future) {
        if (status == DataSourceStatus::live)
            ++tally.remote;
        else if (status == DataSourceStatus::cache && !chosenCopy)
            ++tally.cached;
        else if (status == DataSourceStatus::fallback)
            ++tally.defaults;
    }
    if (Semester* semester = semesterFor(termKey))
        applyCalendarConfig(answer.item2, *semester, specialDates,
                            QStringLiteral("校历（学年学期 ") + termKey + QStringLiteral("）"));
    if ((status != DataSourceStatus::cache || chosenCopy) && status != DataSourceStatus::fallback)
        co_return failureText(answer.item1);
    if (future) {
        recordSpiderEvent(QStringLiteral("校历"), QStringLiteral("futureProbe"),
                          QStringLiteral("未来学年校历未发布，已使用现有回退：") + termKey, VelkaroLogLevel::warning);
        co_return std::nullopt;
    }
    std::optional<QString> details;
    // The default can arrive without a failure, and then the degraded text has no details.
    if (answer.item1)
        details = detailedErrorText(answer.item1);
    co_return degradedRefreshText(QStringLiteral("校历（") + termKey + QStringLiteral("）：") +
                                      dataSourceStatusText(status),
                                  details);
}

}  // namespace

const QByteArray& spiderUserAgent()
{
    static const QByteArray agent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/110.0.0.0 Safari/537.36 Edg/110.0.1587.63";
    return agent;
}

std::shared_ptr<HttpClient> newSpiderHttpClient()
{
    std::shared_ptr<HttpClient> client(new HttpClient(), [](HttpClient* c) { c->deleteLater(); });
    client->setConnectTimeout(std::chrono::milliseconds(5000));
    client->setUserAgent(spiderUserAgent());
    return client;
}

const QString& timetableFetchLabel()
{
    static const QString label = QStringLiteral("课表");
    return label;
}

QString academicYearKey(int year)
{
    return QString::number(year) + u'-' + QString::number(year + 1);
}

QString describeRefreshFailure(const std::exception_ptr& failure, const std::optional<QString>& what)
{
    const QString text = errorTextForm(failure);
    return what ? *what + u' ' + text : text;
}

QCoro::Task<FailureText> captureSiteLogin(QCoro::Task<> login, QString site, bool ignoreError,
                                          std::function<void()> onSuccess)
{
    std::exception_ptr failure;
    try {
        co_await keepRefreshContext(std::move(login));
    } catch (...) {
        // The exception is only stored here and handled after the block, where success and failure
        // part.
        failure = std::current_exception();
    }
    if (!failure) {
        // Runs outside the try block, so an exception from onSuccess leaves through the task and
        // is not reported as a failed login.
        if (onSuccess)
            onSuccess();
        co_return std::nullopt;
    }
    // With ignoreError the caller gets the same empty text for success and failure; only onSuccess
    // tells them apart.
    if (ignoreError)
        co_return std::nullopt;
    co_return errorTextForm(exceptionFrom(failure, QStringLiteral("无法登录") + site));
}

bool subSitesRefusedSignOn(const LoginResult& result)
{
    // Written in lower case because each entry is lower-cased before the search: "未获得 CAS ticket"
    // is found as "未获得 cas ticket".
    static const QStringList phrases{QStringLiteral("未获得 cas ticket"), QStringLiteral("登录态失效"),
                                     QStringLiteral("统一身份认证凭据无效")};
    return std::any_of(result.cbegin(), result.cend(), [](const FailureText& text) {
        // An empty entry stands for a login without a failure and cannot match. One matching entry
        // is enough, and an empty result gives false.
        if (!text)
            return false;
        const QString lower = text->toLower();
        return std::any_of(phrases.cbegin(), phrases.cend(),
                           [&lower](const QString& phrase) { return lower.contains(phrase); });
    });
}

// Both parameters are taken by value because the coroutine may still need them after the caller's
// own variables are gone.
QCoro::Task<FailureText> describedAs(QCoro::Task<FailureText> step, std::optional<QString> what)
{
    std::exception_ptr failure;
    FailureText text;
    try {
        text = co_await keepRefreshContext(std::move(step));
    } catch (...) {
        failure = std::current_exception();
    }
    // `what` is put only before the text of an exception. A text the step returned itself passes
    // through unchanged.
    if (failure)
        text = describeRefreshFailure(failure, what);
    co_return text;
}

QCoro::Task<FailureText> calendarConfigStep(UgrsSites& sites, std::shared_ptr<HttpClient> client, QString termKey,
                                            bool future, CalendarTally& tally, QMap<QDate, QString>& specialDates,
                                            SemesterLookup semesterFor, std::optional<QString> what)
{
    // This function only builds the tasks, and the inner coroutine keeps the references. `sites`,
    // `tally` and `specialDates` must therefore outlive the returned task, not just this call.
    return describedAs(calendarConfigQuery(sites, std::move(client), std::move(termKey), future, tally, specialDates,
                                           std::move(semesterFor)),
                       std::move(what));
}

FailureText calendarModuleText(const QList<FailureText>& texts, const CalendarTally& tally)
{
    // A plain failure outranks degradation, and the first in list order wins. Degraded texts of
    // single terms are passed over because the summary below covers them.
    for (const FailureText& text : texts)
        if (text && !isDegradedRefreshText(text))
            return text;
    // A tally of remote 2, cached 1, defaults 0 gives "校历：2 个远程成功，1 个缓存降级，0 个默认配置". If all were
    // live or chosen copies, there is no text.
    if (tally.cached > 0 || tally.defaults > 0)
        return degradedRefreshText(QStringLiteral("校历：") + QString::number(tally.remote) +
                                   QStringLiteral(" 个远程成功，") + QString::number(tally.cached) +
                                   QStringLiteral(" 个缓存降级，") + QString::number(tally.defaults) +
                                   QStringLiteral(" 个默认配置"));
    return std::nullopt;
}

QString graduateTimetableSemesterKey(int year, int termCode)
{
    // Year 2024 with code 13 gives "2024-2025-1", with code 12 "2024-2025-2". Exams use code 12
    // differently, so the two key functions cannot stand in for each other.
    return academicYearKey(year) + (termCode >= 13 ? QStringLiteral("-1") : QStringLiteral("-2"));
}

QString graduateExamSemesterKey(int year, int termCode)
{
    // Only 12 leads to "-1": year 2024 with code 12 gives "2024-2025-1", and any other code gives
    // "2024-2025-2".
    return academicYearKey(year) + (termCode == 12 ? QStringLiteral("-1") : QStringLiteral("-2"));
}

QCoro::Task<FailureText> graduateTimetableStep(const SpiderRetry& retry, std::shared_ptr<SignOnGate> gate, UgrsSites& sites,
                                               int year, int termCode, SemesterLookup semesterFor,
                                               std::optional<QString> what)
{
    const QString key = graduateTimetableSemesterKey(year, termCode);
    // SpiderRetry may call the query a second time with another client, so the lambda takes the
    // client as an argument and captures nothing tied to one attempt.
    std::function<QCoro::Task<Tuple<std::exception_ptr, QList<Session>>>(HttpClient&)> query =
        [&sites, year, termCode](HttpClient& client) { return sites.getGrsTimetable(client, year, termCode); };
    std::function<void(Semester&, const Session&)> file = [key](Semester& semester, const Session& session) {
        semester.addSession(makeSession(session), key, true);
    };
    // The inner coroutine holds `retry` by reference and the query holds `sites` the same way, so
    // both must live until the returned task has finished. The key is copied into the task and
    // into `file`.
    return describedAs(
        graduateTermQuery<Session>(retry, std::move(gate), std::move(query), key, std::move(file), std::move(semesterFor)),
        std::move(what));
}

QCoro::Task<FailureText> graduateExamStep(const SpiderRetry& retry, std::shared_ptr<SignOnGate> gate, UgrsSites& sites, int year,
                                          int termCode, SemesterLookup semesterFor, std::optional<QString> what)
{
    const QString key = graduateExamSemesterKey(year, termCode);
    std::function<QCoro::Task<Tuple<std::exception_ptr, QList<ExamDto>>>(HttpClient&)> query =
        [&sites, year, termCode](HttpClient& client) { return sites.getGrsExamsDto(client, year, termCode); };
    // The key captured here is the one the semester is looked up by, so the exam is registered
    // under the semester it is added to.
    std::function<void(Semester&, const ExamDto&)> file = [key](Semester& semester, const ExamDto& exam) {
        semester.addExamWithSemester(exam, key);
    };
    return describedAs(
        graduateTermQuery<ExamDto>(retry, std::move(gate), std::move(query), key, std::move(file), std::move(semesterFor)),
        std::move(what));
}

FailureText homeworkText(const Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>& answer)
{
    // The source is checked before the failure, so a failed request answered from the stored copy
    // is degraded, with the failure as its details. Unlike the calendar, a stored copy counts as
    // degraded even when no failure came with it.
    if (answer.item3 == DataSourceStatus::cache) {
        std::optional<QString> details;
        if (answer.item1)
            details = detailedErrorText(answer.item1);
        return degradedRefreshText(QStringLiteral("作业：使用缓存，") + QString::number(answer.item2.size()) +
                                       QStringLiteral(" 条"),
                                   details);
    }
    return failureText(answer.item1);
}

FailureText failureTextOf(const std::exception_ptr& failure)
{
    if (!failure)
        return std::nullopt;
    return errorTextForm(failure);
}

void recordSpiderEvent(const QString& module, const QString& operation, const QString& message,
                       VelkaroLogLevel level, bool retried)
{
    DiagnosticLogEvent event;
    event.module = module;
    event.operation = operation;
    event.level = level;
    event.retried = retried;
    event.message = message;
    DiagnosticRecorder::record(event);
}

void sortSessionsByDayAndPeriod(QList<Session>& sessions)
{
    // The stable sort keeps sessions with equal day and first period in their incoming order.
    std::stable_sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
        if (a.day != b.day)
            return a.day < b.day;
        // first() needs a non-empty list, so a session without periods counts as 0. Day 2 [3,4],
        // day 1 [6], day 2 [] becomes day 1 [6], day 2 [], day 2 [3,4].
        const int pa = a.time.isEmpty() ? 0 : a.time.first();
        const int pb = b.time.isEmpty() ? 0 : b.time.first();
        return pa < pb;
    });
}
