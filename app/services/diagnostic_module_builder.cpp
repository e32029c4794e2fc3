/*
 * Folds the log entries of one module into a single report. add() takes the entries one by one and
 * only gathers evidence: times, status codes, flags, cache hints and votes from "result" messages.
 * build() then weighs that evidence through state() and reason() without changing it, so it can be
 * called again after more entries. Entries should come oldest first, because the first start is
 * kept while later finishes, cache times and results replace earlier ones.
 */
#include "services/diagnostic_module_builder.h"

#include "services/diagnostic_export.h"
#include "utils/diagnostic_sanitizer.h"
#include "utils/json_utils.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kNullCheck = QStringLiteral("Null check operator used on a null value");

bool hasVote(const std::vector<DiagnosticModuleState>& votes, DiagnosticModuleState s)
{
    return std::find(votes.begin(), votes.end(), s) != votes.end();
}

bool hasAsciiDigit(const QString& s)
{
    // Full-width digits do not count, as they would with QChar::isDigit.
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

std::int64_t wholeMilliseconds(const DateTime& from, const DateTime& to)
{
    return (to - from).count() / 1000;  // truncated toward zero
}

const QRegularExpression& cacheTimePattern()
{
    // Compiled once and then shared. From "缓存时间：10:30；来源" group 1 takes "10:30": it stops at a
    // semicolon of either width, a bar, a backslash or a line break. The space class is spelled
    // out so that the ideographic space U+3000 matches too.
    static const QRegularExpression re = [] {
        const QString ws = QStringLiteral(
            "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");
        QRegularExpression r(QStringLiteral("缓存时间") + ws + QStringLiteral("*+[=：:]") + ws
                             + QStringLiteral("*([^;；|\\\\\\r\\n]+)"));
        r.optimize();
        return r;
    }();
    return re;
}

}  // namespace

void DiagnosticModuleBuilder::add(const DiagnosticLogEntry& entry, bool expectedFallback)
{
    const DateTime t = entry.time();
    if (!m_firstAt)
        m_firstAt = t;
    m_lastAt = t;

    const QString operation = entry.operation();
    // The first start and the last finish are kept, so a module that ran twice spans both runs.
    if (operation == QLatin1StringView("start") || operation == QLatin1StringView("moduleStart")) {
        if (!m_startedAt)
            m_startedAt = t;
    } else if (operation == QLatin1StringView("finish") || operation == QLatin1StringView("moduleFinish")) {
        m_finishedAt = t;
        if (const auto d = entry.durationMs())
            m_durationMs = d;
    }

    m_relogged = m_relogged || entry.relogged();
    m_retried = m_retried || entry.retried();
    const auto status = entry.statusCode();
    if (status)
        m_statusCodes.insert(*status);

    const QString exceptionType = entry.exceptionType();
    if (exceptionType.contains(QLatin1StringView("TypeError")) || entry.exception().contains(kNullCheck)
        || entry.stack().contains(kNullCheck)) {
        m_nullFieldError = true;
    }

    const QString message = entry.message();
    const QString search = message + u' ' + entry.exception();
    if (entry.cacheUsed() || operation == QLatin1StringView("readCache")
        || operation == QLatin1StringView("readCacheItem") || search.contains(QStringLiteral("使用缓存"))
        || search.contains(QStringLiteral("缓存数据"))) {
        // Only entries that point to the cache are searched for a cache time.
        m_cacheSeen = true;
        readCacheTime(message);
    }

    if (operation == QLatin1StringView("result")) {
        const QString trimmed = message.trimmed();
        if (!trimmed.isEmpty())
            m_lastResult = trimmed;
        // The order decides mixed texts: "刷新失败，使用缓存" votes for cache, not failed. A result with
        // none of these words casts no vote.
        if (search.contains(QStringLiteral("缓存")))
            m_stateVotes.push_back(DiagnosticModuleState::cache);
        else if (search.contains(QStringLiteral("失败")) || search.contains(QStringLiteral("查询出错")))
            m_stateVotes.push_back(DiagnosticModuleState::failed);
        else if (search.contains(QStringLiteral("成功")))
            m_stateVotes.push_back(DiagnosticModuleState::liveSuccess);
    }

    if (!expectedFallback) {
        // "-" is how the log line writes an absent exception type, so it is no failure. An
        // expected fallback skips this test, yet its status code and other evidence are still
        // gathered above.
        if ((status && *status >= 400) || (!exceptionType.isEmpty() && exceptionType != QLatin1StringView("-")))
            m_failureSeen = true;
    }
    if (status && *status >= 200 && *status <= 299)
        m_liveHttpSeen = true;
}

void DiagnosticModuleBuilder::readCacheTime(const QString& message)
{
    if (!message.contains(QStringLiteral("缓存时间")))
        return;
    const QRegularExpressionMatch m = cacheTimePattern().match(message);
    if (!m.hasMatch())
        return;
    const QString value = m.captured(1).trimmed();
    // Text and parsed time are replaced together. A value that does not parse clears the earlier
    // time, so reason() cannot pair a new text with an old time.
    m_cacheTimeText = sanitizeDiagnosticText(value);
    const auto parsed = parseIso8601(value);
    m_cacheTime = parsed ? std::optional<DateTime>(parsed->toUtc()) : std::nullopt;
}

DiagnosticModuleState DiagnosticModuleBuilder::state() const
{
    using S = DiagnosticModuleState;
    // A module's own result outranks what its requests suggest. Status 500 followed by 200 with no
    // result gives liveSuccess, since m_failureSeen counts only when nothing better was found; a
    // failed vote wins even if a cache was read.
    if (hasVote(m_stateVotes, S::failed))
        return S::failed;
    if (hasVote(m_stateVotes, S::cache) || m_cacheSeen)
        return S::cache;
    if (hasVote(m_stateVotes, S::liveSuccess) || m_liveHttpSeen)
        return S::liveSuccess;
    if (m_failureSeen)
        return S::failed;
    return S::notExecuted;
}

QString DiagnosticModuleBuilder::reason(DiagnosticModuleState state) const
{
    // Only 901 and 922 are named in the text; with both seen, codeText is "901/922".
    QStringList codes;
    for (int code : m_statusCodes)  // a std::set: ascending
        if (code == 901 || code == 922)
            codes << QString::number(code);
    const QString codeText = codes.join(u'/');

    // The parsed time is preferred, then the raw text, then a neutral word that still fits the
    // sentence.
    QString when = QStringLiteral("已有");
    if (m_cacheTime)
        when = formatLocalDiagnosticTime(*m_cacheTime);
    else if (m_cacheTimeText)
        when = sanitizeDiagnosticText(*m_cacheTimeText);

    switch (state) {
    case DiagnosticModuleState::liveSuccess:
        // Status codes are not mentioned here, so a 901 that was overcome by logging in again
        // shows only as the new login.
        if (m_relogged && m_retried)
            return QStringLiteral("重新登录并重试后，已实时获取成功。");
        if (m_relogged)
            return QStringLiteral("重新登录后，已实时获取成功。");
        if (m_retried)
            return QStringLiteral("重试后，已实时获取成功。");
        return QStringLiteral("已从服务端实时获取最新数据。");
    case DiagnosticModuleState::cache:
        if (!codes.isEmpty())
            return QStringLiteral("教务网会话可能已失效或请求被服务端拒绝，实时请求返回 ") + codeText
                + QStringLiteral("，本次保留了 ") + when + QStringLiteral(" 的缓存数据。");
        if (m_nullFieldError)
            return QStringLiteral("App 未正确处理接口中的空字段，本次保留了 ") + when + QStringLiteral(" 的缓存数据。");
        return QStringLiteral("实时请求未成功，本次保留了 ") + when + QStringLiteral(" 的缓存数据。");
    case DiagnosticModuleState::failed:
        if (!codes.isEmpty())
            return QStringLiteral("教务网会话可能已失效或请求被服务端拒绝，且没有可用缓存。");
        if (m_nullFieldError)
            return QStringLiteral("App 未正确处理接口中的空字段。");
        return QStringLiteral("该模块没有取得可用的实时数据或缓存。");
    case DiagnosticModuleState::notExecuted:
        break;
    }
    return QStringLiteral("本次日志中没有该模块的执行记录。");
}

DiagnosticModuleReport DiagnosticModuleBuilder::build() const
{
    DiagnosticModuleReport r;
    r.module = m_module;
    r.state = state();
    // A logged duration wins over start to finish. The span from first to last entry is a last
    // resort and is marked approximate; a single entry has no span and leaves the duration unset.
    if (m_durationMs) {
        r.durationMs = m_durationMs;
    } else if (m_startedAt && m_finishedAt) {
        r.durationMs = wholeMilliseconds(*m_startedAt, *m_finishedAt);
    } else if (m_firstAt && m_lastAt && *m_firstAt != *m_lastAt) {
        r.durationMs = wholeMilliseconds(*m_firstAt, *m_lastAt);
        r.approximate = true;
    }
    r.relogged = m_relogged;
    r.retried = m_retried;
    r.cacheTime = m_cacheTime;
    r.cacheTimeText = m_cacheTimeText;
    r.reason = reason(r.state);
    if (m_lastResult) {
        const QString detail = sanitizeDiagnosticText(*m_lastResult);
        // A result is repeated as detail only if it holds a number: "成功" adds nothing to the
        // reason, "成功 12 门" does.
        if (hasAsciiDigit(detail))
            r.detail = detail;
    }
    return r;
}

DiagnosticModuleReport DiagnosticModuleBuilder::notExecuted(const QString& module)
{
    // For a module without entries. The sentence is the same as the last one in reason(), so the
    // two must be changed together.
    DiagnosticModuleReport r;
    r.module = module;
    r.state = DiagnosticModuleState::notExecuted;
    r.reason = QStringLiteral("本次日志中没有该模块的执行记录。");
    return r;
}
