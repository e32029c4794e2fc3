/*
 * Chooses the calendar configuration text for a semester and reports how it was obtained.
 * getConfig first asks shouldAttemptRemote; if a request is due, it stamps each try with
 * _markAttempt and walks the candidate addresses through _fetchOnce. If none is due, or the walk
 * fails, it turns to fallbackConfig. Both paths share the cached pages reached through db: a
 * successful fetch writes them and later fallbacks read them back. Failures are carried as
 * exception_ptr values, so they can be logged and handed to the caller beside a usable text.
 */
#include "http/kvuServices/time_config_service.h"

#include "database/database_helper.h"
#include "http/diagnostic_recorder.h"
#include "http/http_client.h"
#include "http/kvuServices/bundled_calendar_config.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QStringList>

namespace {

const QString kModule = QStringLiteral("校历");
// Supplies the number in the skip message. The interval itself is judged by
// isCalendarRemoteUpdateDue, so changing this value alone does not change when requests are made.
constexpr int kRetryDays = 7;

QString configKey(const QString& semesterKey)
{
    return QStringLiteral("timeConfig_") + semesterKey;
}

QString timestampKey(const QString& semesterKey)
{
    return QStringLiteral("timeConfig_timestamp_") + semesterKey;
}

const QString kLastValidKey = QStringLiteral("timeConfig_lastValid");

// Stamps both attempts and fetches. shouldAttemptRemote reads attempt stamps back with
// parseIso8601, so the format must stay one that it accepts.
QString nowStamp()
{
    return Clock::nowUtc().toIso8601String();
}

// An exception_ptr cannot be inspected directly, so it is rethrown and caught by type. A null
// pointer, or a type other than ExceptionWithMessage, gives nullopt.
std::optional<QString> stackOf(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ExceptionWithMessage& e) {
        return e.stackTrace();
    } catch (...) {
        return std::nullopt;
    }
}

// Recognises what _fetchOnce throws for a missing configuration, which lets getConfig go on to the
// next address.
bool isUnavailable(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CalendarConfigUnavailableException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// One warning line about a local copy that could not be used.
void recordUnusableCopy(const QString& operation, const std::exception_ptr& error)
{
    DiagnosticLogEvent line;
    line.module = kModule;
    line.operation = operation;
    line.level = VelkaroLogLevel::warning;
    line.cacheUsed = false;
    line.error = DiagnosticError::fromException(error);
    line.stackTrace = stackOf(error);
    DiagnosticRecorder::record(line);
}

} // namespace

QString TimeConfigService::_attemptKey(const QString& semesterKey)
{
    return QStringLiteral("timeConfig_attempt_") + semesterKey;
}

// Judges by the message text, not the exception type. The text is lowercased first, so new entries
// in the list must be lower case to match; "Connection refused" is caught by "connection".
bool TimeConfigService::_isTransportFailure(const std::exception_ptr& error)
{
    if (!error)
        return false;
    const QString text = errorTextForm(error).toLower();
    static const QStringList words{
        QStringLiteral("timeout"),    QStringLiteral("超时"), QStringLiteral("socket"), QStringLiteral("handshake"),
        QStringLiteral("connection"), QStringLiteral("网络"), QStringLiteral("tls"),    QStringLiteral("certificate"),
    };
    for (const QString& word : words)
        if (text.contains(word))
            return true;
    return false;
}

// Without a store every lookup is a miss. A read that throws is not caught here, so each caller
// wraps the call and decides what an unreadable page means.
std::optional<QString> TimeConfigService::cachedPage(const QString& key) const
{
    if (!db)
        return std::nullopt;
    return db->getCachedWebPage(key);
}

bool TimeConfigService::shouldAttemptRemote(const QString& semesterKey) const
{
    bool numeric = false;
    // The part before the first hyphen is taken as the starting year. For a key beginning "2023-",
    // when academicYearStartFor gives 2024, 2023 < 2024 and no request is made. A part that is not
    // a number skips this test and leaves the decision to the stamp.
    const int firstYear = semesterKey.section(QLatin1Char('-'), 0, 0).toInt(&numeric);
    if (numeric && firstYear < academicYearStartFor(Clock::now().date()))
        return false;

    std::optional<DateTime> lastAttempt;
    try {
        if (const auto stamp = cachedPage(_attemptKey(semesterKey)))
            lastAttempt = parseIso8601(*stamp);
    } catch (...) {
        // An unreadable stamp counts as none.
    }
    return isCalendarRemoteUpdateDue(lastAttempt, Clock::now());
}

// The key is taken by value so that the coroutine frame owns it across the co_await. Store errors
// are swallowed, so a failed stamp does not stop the request that getConfig makes next.
QCoro::Task<> TimeConfigService::_markAttempt(QString semesterKey)
{
    if (!db)
        co_return;
    try {
        const QString key = _attemptKey(semesterKey);
        const QString stamp = nowStamp();
        co_await db->setCachedWebPage(key, stamp);
    } catch (...) {
        // Without the stamp the next refresh simply tries again.
    }
}

// Returns the first copy that passes decodeAndValidateCalendarConfig. A copy that exists but fails
// is logged and passed over; a missing one is passed over without a log line.
QCoro::Task<CalendarFallback> TimeConfigService::fallbackConfig(QString semesterKey, QString label) const
{
    std::optional<QString> cached;
    std::exception_ptr cacheFailure;
    try {
        cached = cachedPage(configKey(semesterKey));
        if (cached) {
            // Called for its exception alone: the decoded value is dropped and the stored text is
            // returned as it was.
            decodeAndValidateCalendarConfig(*cached, label + QStringLiteral(" 本地缓存"));
            std::optional<QString> cachedAt;
            // Has its own try so that an unreadable timestamp costs only cachedAt and does not
            // reject a copy that has just passed validation.
            try {
                cachedAt = cachedPage(timestampKey(semesterKey));
            } catch (...) {
            }
            co_return CalendarFallback{*cached, DataSourceStatus::cache, cachedAt, QStringLiteral("本地缓存")};
        }
    } catch (...) {
        // Stored rather than handled here, because co_await is not allowed inside a catch handler
        // and the next source has to be awaited.
        cacheFailure = std::current_exception();
    }
    if (cacheFailure)
        recordUnusableCopy(QStringLiteral("readExactCache"), cacheFailure);

    const std::optional<QString> bundled = co_await BundledCalendarConfig::load(semesterKey);
    if (bundled) {
        std::exception_ptr bundledFailure;
        try {
            decodeAndValidateCalendarConfig(*bundled, label + QStringLiteral(" 随包内置"));
            // Shipped text also reports the cache status; the source string and the empty cachedAt
            // are what tell it from a downloaded copy.
            co_return CalendarFallback{*bundled, DataSourceStatus::cache, std::nullopt, QStringLiteral("随包内置")};
        } catch (...) {
            bundledFailure = std::current_exception();
        }
        recordUnusableCopy(QStringLiteral("readBundled"), bundledFailure);
    }

    // Keeps its default value when there is no last valid page or that page is rejected, and the
    // computed default is then built without a template.
    Json templateConfig;
    std::exception_ptr templateFailure;
    try {
        if (const auto lastValid = cachedPage(kLastValidKey))
            templateConfig = decodeAndValidateCalendarConfig(*lastValid, label + QStringLiteral(" 上一份有效缓存"));
    } catch (...) {
        templateFailure = std::current_exception();
    }
    if (templateFailure)
        recordUnusableCopy(QStringLiteral("readTemplateCache"), templateFailure);

    co_return CalendarFallback{buildSafeDefaultCalendarConfig(semesterKey, templateConfig), DataSourceStatus::fallback,
                               std::nullopt, QStringLiteral("本地推算")};
}

QCoro::Task<CalendarConfigResult> TimeConfigService::_fetchOnce(HttpClient& client, QString label, QString objectKey,
                                                                QString semesterKey, QString address)
{
    const QUrl url(address);
    HttpRequest request = HttpRequest::get(url);
    request.setTimeouts(m_timeout, requestTimeout().message());
    HttpResponse response = co_await client.send(request);
    const QString body = co_await readResponseBody(response, label);
    const int status = response.statusCode();
    const QString contentType = response.header("content-type").value_or(QStringLiteral("<缺失>"));

    // Tested before validateResponse so that a missing object surfaces as
    // CalendarConfigUnavailableException, which getConfig answers by trying the next address. The
    // body test catches the NoSuchKey reply under any status code.
    if (status == 404 || body.contains(QStringLiteral("<Code>NoSuchKey</Code>"))) {
        const QString details = QStringList{
            QStringLiteral("接口：") + label,
            QStringLiteral("请求：") + sanitizedRequestUri(url),
            QStringLiteral("OSS Key：") + objectKey,
            QStringLiteral("HTTP 状态码：") + QString::number(status),
            QStringLiteral("Content-Type：") + contentType,
            QStringLiteral("原始异常类型：NoSuchKey"),
            QStringLiteral("执行过重新登录：否"),
            QStringLiteral("执行过重试：否"),
            QStringLiteral("响应摘要：") + responseSummary(body),
        }.join(QLatin1Char('\n'));
        throw CalendarConfigUnavailableException(QStringLiteral("当前学期校历配置暂未发布"), details);
    }

    // Both checks come before the cache writes, so a response that either one rejects by throwing
    // leaves the stored copies as they were.
    validateResponse(body, label, url, response);
    decodeAndValidateCalendarConfig(body, label + QStringLiteral("；HTTP ") + QString::number(status));

    // Must be read before the writes below; afterwards the comparison would set the new body
    // against itself and report no change every time.
    std::optional<QString> previous;
    try {
        previous = cachedPage(configKey(semesterKey));
    } catch (...) {
        // An unreadable copy is about to be replaced; compare with the shipped one instead.
    }
    if (!previous) {
        const std::optional<QString> bundled = co_await BundledCalendarConfig::load(semesterKey);
        previous = bundled;
    }

    if (db) {
        // The timestamp is written last, so if storing the body throws, the old copy does not
        // acquire a new fetch time.
        const QString stamp = nowStamp();
        co_await db->setCachedWebPage(configKey(semesterKey), body);
        co_await db->setCachedWebPage(kLastValidKey, body);
        co_await db->setCachedWebPage(timestampKey(semesterKey), stamp);
    }

    // The first outcome needs both the cached and the shipped copy to be absent. Whitespace at
    // either end is ignored, so a body that gained only a final newline counts as unchanged.
    QString outcome;
    if (!previous)
        outcome = QStringLiteral("（首次获取）");
    else if (previous->trimmed() != body.trimmed())
        outcome = QStringLiteral("（与上一份不同，已按新的覆盖）");
    else
        outcome = QStringLiteral("（与本地一致，未变化）");

    DiagnosticLogEvent line;
    line.module = kModule;
    line.operation = semesterKey;
    line.requestUri = url;
    line.statusCode = status;
    line.contentType = contentType;
    line.message = dataSourceStatusText(DataSourceStatus::live) + outcome;
    DiagnosticRecorder::record(line);

    co_return CalendarConfigResult{nullptr, body, DataSourceStatus::live};
}

QCoro::Task<CalendarConfigResult> TimeConfigService::getConfig(HttpClient& client, QString semesterKey)
{
    const QString label = QStringLiteral("校历接口（学年学期 ") + semesterKey + QStringLiteral("，请求类型 配置）");
    // Computed outside any try, so an exception from it reaches the caller instead of being turned
    // into a fallback.
    const QString objectKey = calendarObjectKeyForSemester(semesterKey);

    if (!shouldAttemptRemote(semesterKey)) {
        const CalendarFallback fallback = co_await fallbackConfig(semesterKey, label);
        DiagnosticLogEvent line;
        line.module = kModule;
        line.operation = semesterKey;
        line.cacheUsed = true;
        line.message = QStringLiteral("距上次尝试不足 ") + QString::number(kRetryDays) + QStringLiteral(" 天，跳过远程；") +
                       dataSourceStatusText(fallback.status) + QStringLiteral("（来源：") + fallback.source +
                       QStringLiteral("）");
        DiagnosticRecorder::record(line);
        // The error slot is null because no request was made, even if the text is a computed
        // default. Callers have to read the status to learn its origin.
        co_return CalendarConfigResult{nullptr, fallback.text, fallback.status};
    }

    const QStringList addresses = calendarConfigUriCandidates(semesterKey);
    std::exception_ptr lastFailure;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString address = addresses.at(i);
        co_await _markAttempt(semesterKey);
        try {
            CalendarConfigResult fetched = co_await _fetchOnce(client, label, objectKey, semesterKey, address);
            co_return fetched;
        } catch (...) {
            // Each failure replaces the one before. With three addresses that all time out, the
            // caller receives the third error and the first two appear only in the warnings below.
            lastFailure = std::current_exception();
        }
        const bool last = i == addresses.size() - 1;
        // With three addresses, a timeout at i = 0 continues to i = 1, while a rejected
        // configuration at i = 0 breaks out at once. At i = 2 the loop ends whatever the failure
        // was.
        if (last || !(_isTransportFailure(lastFailure) || isUnavailable(lastFailure)))
            break;
        DiagnosticLogEvent line;
        line.module = kModule;
        line.operation = semesterKey;
        line.level = VelkaroLogLevel::warning;
        line.requestUri = QUrl(address);
        line.message = QStringLiteral("这个地址拿不到，换下一个候选：") + errorTextForm(lastFailure);
        DiagnosticRecorder::record(line);
    }

    const CalendarFallback fallback = co_await fallbackConfig(semesterKey, label);
    const std::optional<QString> stack = stackOf(lastFailure);
    DiagnosticLogEvent line;
    line.module = kModule;
    line.operation = semesterKey;
    line.level = VelkaroLogLevel::warning;
    line.cacheUsed = true;
    line.error = DiagnosticError::fromException(lastFailure);
    line.stackTrace = stack;
    line.message = QStringLiteral("实时请求失败，") + dataSourceStatusText(fallback.status) + QStringLiteral("（来源：") +
                   fallback.source + QStringLiteral("）；缓存时间=") + fallback.cachedAt.value_or(QStringLiteral("<无>"));
    DiagnosticRecorder::record(line);
    // The failure and a usable text travel together, so a non-null first element does not mean
    // that the text is empty.
    co_return CalendarConfigResult{exceptionFrom(lastFailure, label, stack), fallback.text, fallback.status};
}
