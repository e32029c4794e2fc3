/*
 * Turns parsed refresh reports into Chinese text: small formatters for titles, labels, durations
 * and times, and one function that assembles them into a five-section export with the raw log at
 * the end. Both time formatters split an instant through utcFields; the local one first shifts it
 * by an offset. The export fixes that offset once, from the export time, and passes it to each
 * local time it writes. Nothing is stored between calls, though the local offset and the platform
 * name come from the system.
 */
#include "services/diagnostic_export.h"

#include "utils/diagnostic_sanitizer.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdlib>

namespace {

// The width is a minimum: 7 at width 2 gives "07", while a longer number keeps all its digits.
QString pad(qint64 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

QString yesNo(bool b)
{
    return b ? QStringLiteral("是") : QStringLiteral("否");
}

// Calendar fields of an instant in UTC, from microseconds (QDateTime keeps milliseconds only).
struct UtcFields {
    QDate date;
    QTime time;
    int microsecond;  // 0 … 999 below the millisecond
};

// Division truncates toward zero, so an instant before 1970 leaves a negative rest; borrowing one
// millisecond brings it into 0 … 999. For -1500 µs, ms = -1 and rest = -500 become ms = -2 and
// rest = 500.
UtcFields utcFields(std::int64_t us)
{
    std::int64_t ms = us / 1000;
    std::int64_t rest = us % 1000;
    if (rest < 0) {
        rest += 1000;
        ms -= 1;
    }
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return {dt.date(), dt.time(), static_cast<int>(rest)};
}

// The tenths of ms / 1000 as a reader of JSON-era numbers writes them with one fixed decimal:
// the nearest tenth of the double value, an exact tie going to the larger.
QString secondsWithOneDecimal(std::int64_t ms)
{
    const double v = static_cast<double>(ms) / 1000.0;
    char buf[512];
    // From 1 up, a double has at most 52 digits after the point, so 80 places print its exact
    // value and snprintf has nothing to round. The buffer has room for the largest double at this
    // precision.
    std::snprintf(buf, sizeof buf, "%.80f", std::fabs(v));
    std::string s(buf);
    const auto point = s.find('.');
    std::string whole = s.substr(0, point);
    const char tenth = s[point + 1];
    const std::string below = s.substr(point + 2);
    // At or past one half (the exact expansion decides; a tie goes up).
    const bool roundUp = !below.empty() && below[0] >= '5';
    // Counting in whole tenths lets a round-up carry into the seconds: 9960 ms gives 9 * 10 + 9 +
    // 1 = 100, written as "10.0".
    std::int64_t tenths = std::stoll(whole) * 10 + (tenth - '0') + (roundUp ? 1 : 0);
    QString out = QString::number(tenths / 10) + u'.' + QString::number(tenths % 10);
    // The sign is left out when the value rounds to zero, so "-0.0" is not written.
    if (v < 0 && tenths != 0)
        out.prepend(u'-');
    return out;
}

}  // namespace

// Disposition is decided first, severity second. A shared refresh has the same title for success
// and coordinated, and a yielded background run ignores severity altogether. The inner switches
// return for each listed severity, so the null string at the end is reached only by a value
// outside the cases.
QString diagnosticReportTitle(const DiagnosticRefreshReport& r)
{
    using S = DiagnosticReportSeverity;
    switch (r.disposition) {
    case DiagnosticRefreshDisposition::shared:
        switch (r.severity) {
        case S::degraded:
            return QStringLiteral("共享任务部分降级");
        case S::failed:
            return QStringLiteral("共享任务失败");
        case S::incomplete:
            return QStringLiteral("共享任务记录不完整");
        case S::success:
        case S::coordinated:
            return QStringLiteral("已共享现有刷新");
        }
        break;
    case DiagnosticRefreshDisposition::backgroundYielded:
        return QStringLiteral("后台已主动让行");
    case DiagnosticRefreshDisposition::executed:
        switch (r.severity) {
        case S::success:
            return QStringLiteral("刷新成功");
        case S::degraded:
            return QStringLiteral("部分降级");
        case S::failed:
            return QStringLiteral("刷新失败");
        case S::incomplete:
            return QStringLiteral("记录不完整");
        case S::coordinated:
            return QStringLiteral("正常协调完成");
        }
        break;
    }
    return QString();
}

// Gives none for an executed refresh, whose module counts say more than a fixed sentence. For a
// shared one the text may hold a line break, with the related id on its second line.
std::optional<QString> diagnosticReportDescription(const DiagnosticRefreshReport& r)
{
    switch (r.disposition) {
    case DiagnosticRefreshDisposition::backgroundYielded:
        return QStringLiteral("检测到 App 正在前台使用，本次后台任务没有发起模块请求。");
    case DiagnosticRefreshDisposition::shared: {
        QString text = QStringLiteral("本次操作没有重复请求服务器，已等待正在执行的刷新任务。");
        if (r.relatedRefreshId)
            text += QStringLiteral("\n关联任务：") + *r.relatedRefreshId;
        return text;
    }
    case DiagnosticRefreshDisposition::executed:
        break;
    }
    return std::nullopt;
}

QString diagnosticOriginLabel(const QString& source)
{
    return source == QLatin1StringView("background") ? QStringLiteral("后台刷新") : QStringLiteral("前台刷新");
}

QString diagnosticModuleStateLabel(DiagnosticModuleState state)
{
    switch (state) {
    case DiagnosticModuleState::liveSuccess:
        return QStringLiteral("实时成功");
    case DiagnosticModuleState::cache:
        return QStringLiteral("使用缓存");
    case DiagnosticModuleState::failed:
        return QStringLiteral("失败");
    case DiagnosticModuleState::notExecuted:
        return QStringLiteral("未执行");
    }
    return QString();
}

QString diagnosticIssueCategoryLabel(DiagnosticIssueCategory category)
{
    switch (category) {
    case DiagnosticIssueCategory::serverOrNetwork:
        return QStringLiteral("服务端或网络问题");
    case DiagnosticIssueCategory::session:
        return QStringLiteral("会话失效");
    case DiagnosticIssueCategory::cache:
        return QStringLiteral("使用缓存");
    case DiagnosticIssueCategory::appParsing:
        return QStringLiteral("App 解析异常");
    case DiagnosticIssueCategory::coordination:
        return QStringLiteral("刷新协调问题");
    case DiagnosticIssueCategory::expectedFallback:
        return QStringLiteral("预期回退");
    case DiagnosticIssueCategory::incompleteLog:
        return QStringLiteral("日志不完整");
    case DiagnosticIssueCategory::refreshExecution:
        return QStringLiteral("刷新执行异常");
    }
    return QString();
}

// The unit changes at exactly 1000: 999 stays "999ms" and 1000 becomes "1.0 秒". Since rounding
// comes after that choice, 59999 reads "60.0 秒". Negative values take the millisecond branch.
QString formatDuration(std::optional<std::int64_t> ms)
{
    if (!ms)
        return QStringLiteral("未知");
    if (*ms < 1000)
        return QString::number(*ms) + QStringLiteral("ms");
    return secondsWithOneDecimal(*ms) + QStringLiteral(" 秒");
}

QString formatModuleDuration(const DiagnosticModuleReport& m)
{
    // Returns before the approximate flag is read: "约" appears only in front of a real number.
    if (!m.durationMs)
        return QStringLiteral("耗时未知");
    return QStringLiteral("耗时") + (m.approximate ? QStringLiteral("约 ") : QString()) + formatDuration(m.durationMs);
}

// Takes the sign from the total minutes, because the hour part alone can lose it: -1800 s is -30
// minutes, whose hour part is 0, yet the text must read "UTC-00:30". Seconds are cut off, so -30 s
// gives "UTC+00:00".
QString formatUtcOffset(std::chrono::seconds offset)
{
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();  // toward zero
    const auto absMinutes = std::llabs(minutes);
    return QStringLiteral("UTC") + (minutes < 0 ? u'-' : u'+') + pad(absMinutes / 60, 2) + u':' + pad(absMinutes % 60, 2);
}

// Asks for the offset at the given instant, not now, so a zone with daylight saving gives
// different answers for summer and winter times.
std::chrono::seconds localUtcOffsetAt(const DateTime& time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch(), Qt::LocalTime);
    return std::chrono::seconds(local.offsetFromUtc());
}

QString formatLocalDiagnosticTime(const DateTime& time, std::optional<std::chrono::seconds> utcOffset)
{
    const std::chrono::seconds offset = utcOffset ? *utcOffset : localUtcOffsetAt(time);
    // Adding the offset and reading the result as UTC yields the local calendar fields, with the
    // date carried along: 18:30 UTC at +08:00 becomes 02:30 on the next day.
    const UtcFields f = utcFields(time.microsecondsSinceEpoch()
                                  + std::chrono::duration_cast<std::chrono::microseconds>(offset).count());
    return pad(f.date.year(), 4) + u'-' + pad(f.date.month(), 2) + u'-' + pad(f.date.day(), 2) + u' '
        + pad(f.time.hour(), 2) + u':' + pad(f.time.minute(), 2) + u':' + pad(f.time.second(), 2) + u' '
        + formatUtcOffset(offset);
}

QString formatUtcDiagnosticTime(const DateTime& time)
{
    const UtcFields f = utcFields(time.microsecondsSinceEpoch());
    const int year = f.date.year();
    QString text;
    // ISO 8601 allows four plain digits only for years 0 to 9999; others get a sign and six
    // digits, as in "+012345". The absolute value is padded so that the sign stays in front of the
    // zeros.
    if (year >= 0 && year <= 9999)
        text = pad(year, 4);
    else
        text = (year < 0 ? u'-' : u'+') + pad(std::abs(year), 6);
    text += u'-' + pad(f.date.month(), 2) + u'-' + pad(f.date.day(), 2) + u'T' + pad(f.time.hour(), 2) + u':'
        + pad(f.time.minute(), 2) + u':' + pad(f.time.second(), 2) + u'.' + pad(f.time.msec(), 3);
    // Follows the milliseconds directly, making six decimals: 5 ms and 7 µs end in ".005007Z". The
    // padding matters, as a bare 7 would read as a different fraction.
    if (f.microsecond != 0)
        text += pad(f.microsecond, 3);
    return text + u'Z';
}

QString diagnosticPlatformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType().toLower();
#endif
}

// Builds the document from top to bottom, one section after the other, walking the reports anew
// for sections 1 to 4. An empty section says so in a sentence of its own, so a reader can tell
// "nothing found" from lost text.
QString formatDiagnosticExport(const DiagnosticReportBundle& bundle, const DateTime& exportTime,
                               const QString& rawText, const QString& appVersion, const QString& buildNumber)
{
    // One offset for the whole document: an event from before a clock change is still shown at the
    // export's offset, so local times can be compared directly and the clock does not jump between
    // lines.
    const std::chrono::seconds offset = localUtcOffsetAt(exportTime);
    auto local = [offset](const DateTime& t) { return formatLocalDiagnosticTime(t, offset); };
    // May be null when there is no report; the header then shows "-" for the id and the source.
    const DiagnosticRefreshReport* latest = bundle.latestReport();

    QString out;
    auto line = [&out](const QString& text = QString()) {
        out += text;
        out += u'\n';
    };

    line(QStringLiteral("Miravet 诊断日志"));
    line(QStringLiteral("本地导出时间：") + local(exportTime));
    line(QStringLiteral("UTC 导出时间：") + formatUtcDiagnosticTime(exportTime));
    line(QStringLiteral("App 版本：") + appVersion + u'+' + buildNumber);
    line(QStringLiteral("平台：") + sanitizeDiagnosticText(diagnosticPlatformName()));
    line(QStringLiteral("refreshId：") + (latest ? latest->refreshId : QStringLiteral("-")));
    line(QStringLiteral("来源：") + (latest ? diagnosticOriginLabel(latest->source) : QStringLiteral("-")));
    line();

    line(QStringLiteral("=== 1. 易读诊断报告 ==="));
    if (bundle.reports.empty())
        line(QStringLiteral("暂无可解析的刷新记录。"));
    for (const auto& r : bundle.reports) {
        line();
        line(local(r.startedAt) + u' ' + diagnosticOriginLabel(r.source) + QStringLiteral(" · ") + diagnosticReportTitle(r));
        line(QStringLiteral("refreshId：") + r.refreshId);
        line(QStringLiteral("总耗时：") + formatDuration(r.durationMs));
        // A shared or yielded refresh gets its description in place of the counts and the yes/no
        // line; the continue skips both.
        if (r.disposition != DiagnosticRefreshDisposition::executed) {
            if (const auto description = diagnosticReportDescription(r))
                line(*description);
            continue;
        }
        line(QStringLiteral("模块：成功 %1 / 降级 %2 / 失败 %3")
                 .arg(r.successCount())
                 .arg(r.degradedCount())
                 .arg(r.failedCount()));
        line(QStringLiteral("重新登录：") + yesNo(r.relogged) + QStringLiteral("；重试：") + yesNo(r.retried)
             + QStringLiteral("；缓存回退：") + yesNo(r.cacheUsed));
    }

    line();
    line(QStringLiteral("=== 2. 模块结果 ==="));
    for (const auto& r : bundle.reports) {
        line();
        line(u'[' + r.refreshId + u']');
        // Keeps the report visible under its id even without modules, with its title as the
        // explanation.
        if (r.modules.empty()) {
            line(diagnosticReportTitle(r) + QStringLiteral("：未发起独立模块请求。"));
            continue;
        }
        for (const auto& m : r.modules) {
            line(m.module + u'：' + diagnosticModuleStateLabel(m.state) + u'；' + formatModuleDuration(m) + u'；'
                 + m.reason);
        }
    }

    line();
    line(QStringLiteral("=== 3. 关键时间线 ==="));
    // Works on a copy, because the bundle is const and its own events must be merged with those of
    // each report.
    std::vector<DiagnosticTimelineEvent> events = bundle.timeline;
    for (const auto& r : bundle.reports)
        events.insert(events.end(), r.timeline.begin(), r.timeline.end());
    // The merged list is not in time order yet. The stable sort keeps events with equal times as
    // inserted: bundle events first, then those of the reports in report order.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    if (events.empty())
        line(QStringLiteral("无关键时间线事件。"));
    for (const auto& e : events) {
        QString text = local(e.time) + u' ' + e.title;
        if (e.detail)
            text += u'：' + *e.detail;
        text += QStringLiteral(" [refreshId=") + e.refreshId.value_or(QStringLiteral("-")) + u']';
        line(text);
    }

    line();
    line(QStringLiteral("=== 4. 发现的问题 ==="));
    // Issues sit inside the reports, so only after the loop is it known whether there were none; a
    // non-empty report list does not settle it.
    bool anyIssue = false;
    for (const auto& r : bundle.reports) {
        for (const auto& issue : r.issues) {
            anyIssue = true;
            const auto& d = issue.details;
            line(diagnosticIssueCategoryLabel(issue.category) + u'：' + issue.title);
            line(issue.description);
            // Uses UTC, unlike the local times above, so the entry can be matched with the raw log
            // of section 5. Absent optional fields become "-", which keeps the same columns on
            // each issue.
            line(QStringLiteral("  refreshId=") + d.refreshId + QStringLiteral("；UTC=") + formatUtcDiagnosticTime(d.time)
                 + QStringLiteral("；HTTP=") + (d.statusCode ? QString::number(*d.statusCode) : QStringLiteral("-"))
                 + QStringLiteral("；接口=") + d.module + QStringLiteral("；URL=") + d.url.value_or(QStringLiteral("-"))
                 + QStringLiteral("；异常=") + d.exceptionType.value_or(QStringLiteral("-"))
                 + QStringLiteral("；摘要=") + d.exception.value_or(QStringLiteral("-"))
                 + QStringLiteral("；堆栈=") + d.stack.value_or(QStringLiteral("-")));
        }
    }
    if (!anyIssue)
        line(QStringLiteral("未发现需要说明的问题。"));

    line();
    line(QStringLiteral("=== 5. 完整原始日志（UTC） ==="));
    line(QStringLiteral("以下时间保持 ISO 8601 UTC；与上方本地时间存在时区偏移是正常的。"));
    // Added as it is, without a further line break, so the document ends exactly as the raw text
    // does.
    out += rawText;
    return out;
}
