/*
 * Turns diagnostic log text and a refresh report into the texts of the connectivity panel.
 * latestConnectivityReport() parses the log and picks the newest report; the caller passes that
 * report, or none, to buildLoginConnectivityView(), which fills title, subtitle and entries
 * through the small text helpers. Nothing is kept between calls, and the current time comes in as
 * an argument, so equal input gives an equal view. The order of the push_back calls is the order
 * of the entries in the view.
 */
#include "services/login_connectivity_view.h"

#include "services/diagnostic_report_parser.h"

#include <chrono>

LoginConnectivityEntry LoginConnectivityEntry::note(QString text)
{
    LoginConnectivityEntry e;
    e.kind = Kind::note;
    e.text = std::move(text);
    return e;
}

LoginConnectivityEntry LoginConnectivityEntry::row(QString label, QString value, bool good)
{
    LoginConnectivityEntry e;
    e.kind = Kind::row;
    e.label = std::move(label);
    e.value = std::move(value);
    e.good = good;
    return e;
}

std::optional<DiagnosticRefreshReport> latestConnectivityReport(const QString& logText)
{
    // A log of nothing but whitespace ends here, without running the parser.
    if (logText.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const DiagnosticReportBundle bundle = DiagnosticReportParser::parse(logText);
    if (const DiagnosticRefreshReport* latest = bundle.latestReport()) {
        // Copied into the result, so the caller does not depend on the lifetime of the local
        // bundle.
        return *latest;
    }
    return std::nullopt;
}

QString connectivityTimeText(const DateTime& at, const DateTime& now)
{
    using namespace std::chrono;
    const DateTime local = at.toLocal();
    const QString hhmm = local.time().toString(QStringLiteral("HH:mm"));
    // The age is a difference of two instants; only the clock text uses local time, so a time zone
    // cannot shift the minutes or hours.
    const auto elapsed = now - at;
    // Whole units, cut towards zero: 59 s is still "just now", and a time in the future too.
    const auto minutes = duration_cast<std::chrono::minutes>(elapsed).count();
    // A negative age also lands here, which is how a start time ahead of now reads as just now.
    if (minutes < 1) {
        return QStringLiteral("刚刚");
    }
    if (minutes < 60) {
        return QStringLiteral("%1 分钟前（%2）").arg(minutes).arg(hhmm);
    }
    // Cut towards zero as well: 119 minutes gives 1 hour, and 23 h 59 min still gives 23. From 24
    // hours on, the month and day replace the age.
    const auto hours = duration_cast<std::chrono::hours>(elapsed).count();
    if (hours < 24) {
        return QStringLiteral("%1 小时前（%2）").arg(hours).arg(hhmm);
    }
    return QStringLiteral("%1-%2 %3").arg(local.month()).arg(local.day()).arg(hhmm);
}

QString connectivityOriginLabel(const QString& source)
{
    if (source == QLatin1String("background")) {
        return QStringLiteral("后台刷新");
    }
    if (source == QLatin1String("probe")) {
        return QStringLiteral("探测");
    }
    // The fallback for every other source, an empty or unknown one included.
    return QStringLiteral("前台刷新");
}

QString connectivityStateText(const DiagnosticModuleReport& module)
{
    switch (module.state) {
    case DiagnosticModuleState::liveSuccess: {
        QString text = QStringLiteral("实时成功");
        // The duration is optional; a missing one or one below 1 ms leaves the text without
        // brackets.
        if (module.durationMs && *module.durationMs >= 1) {
            const std::int64_t ms = *module.durationMs;
            // 999 stays in milliseconds, 1000 becomes "1.0 秒", and 1234 is divided to 1.234 and
            // shown as "1.2 秒".
            const QString amount = ms < 1000 ? QStringLiteral("%1 毫秒").arg(ms)
                                             : QStringLiteral("%1 秒").arg(QString::number(double(ms) / 1000.0, 'f', 1));
            text += QStringLiteral("（") + amount + QStringLiteral("）");
        }
        return text;
    }
    case DiagnosticModuleState::cache:
        return QStringLiteral("走缓存");
    case DiagnosticModuleState::failed:
        return QStringLiteral("没连上");
    case DiagnosticModuleState::notExecuted:
        return QStringLiteral("未参与");
    }
    // Reached only by a value outside the enumerators; it gives such a value the same text as
    // notExecuted.
    return QStringLiteral("未参与");
}

int rateLimitedIssueCount(const DiagnosticRefreshReport& report)
{
    int count = 0;
    for (const DiagnosticIssue& issue : report.issues) {
        // The conditions are joined by "or", so a finding that matches in both title and
        // description still counts once.
        if (issue.title.contains(QLatin1String("921")) || issue.description.contains(QLatin1String("921")) ||
            issue.description.contains(QStringLiteral("限流"))) {
            ++count;
        }
    }
    return count;
}

namespace {

// Keeps the report's module order, so the joined names in the hints follow the order of the rows.
QStringList modulesIn(const DiagnosticRefreshReport& report, DiagnosticModuleState state)
{
    QStringList names;
    for (const DiagnosticModuleReport& m : report.modules) {
        if (m.state == state) {
            names << m.module;
        }
    }
    return names;
}

}  // namespace

LoginConnectivityView buildLoginConnectivityView(const std::optional<DiagnosticRefreshReport>& report,
                                                 const QString& lastLogText, const DateTime& now)
{
    LoginConnectivityView view;
    view.title = QStringLiteral("登录与接口连通性");
    view.actions = {QStringLiteral("重新检查"), QStringLiteral("完整日志")};
    // Without a report the subtitle asks for a first check, and the body holds only the hints that
    // do not depend on one.
    if (!report) {
        view.subtitle = QStringLiteral("还没有刷新记录， 点下面的重新检查跑一次");
    } else {
        view.subtitle = QStringLiteral("最近一次刷新：") + connectivityTimeText(report->startedAt, now) +
                        QStringLiteral("（") + connectivityOriginLabel(report->source) + QStringLiteral("）");
    }

    auto& out = view.entries;
    if (report) {
        out.push_back(LoginConnectivityEntry::note(QStringLiteral("成功 %1 · 走缓存 %2 · 失败 %3")
                                                       .arg(report->successCount())
                                                       .arg(report->degradedCount())
                                                       .arg(report->failedCount())));
        for (const DiagnosticModuleReport& m : report->modules) {
            // Only a live success gets the good mark; a cached module and one that took no part
            // are marked like a failed one, and the value text tells them apart.
            out.push_back(LoginConnectivityEntry::row(m.module, connectivityStateText(m),
                                                      m.state == DiagnosticModuleState::liveSuccess));
        }
        // This counts findings, not modules, so the number can differ from the failure count in
        // the first note.
        if (const int limited = rateLimitedIssueCount(*report); limited > 0) {
            out.push_back(LoginConnectivityEntry::note(
                QStringLiteral("这次有 %1 个请求被**教务限流**（HTTP 921），学校那边让你慢一点，不是 App "
                               "坏了。过几分钟、或者换个网络再试一次就好；这段时间里课表/成绩会显示上次存下来的数据。")
                    .arg(limited)));
        }
    }
    // Kept outside the report checks, so the calendar hint can appear even when there is no
    // report.
    if (lastLogText.contains(QStringLiteral("随包内置"))) {
        out.push_back(LoginConnectivityEntry::note(
            QStringLiteral("校历用的是**随包内置**的那一份（离线可用，首次安装就有）。它一周才会去试一次联网更新："
                           "连上了就比对差异、按新的来；连不上也不影响使用。")));
    }
    if (report) {
        if (const QStringList failed = modulesIn(*report, DiagnosticModuleState::failed); !failed.isEmpty()) {
            out.push_back(LoginConnectivityEntry::note(
                QStringLiteral("没连上的：") + failed.join(QStringLiteral("、")) +
                QStringLiteral("， 多半是学校服务器暂时连不上（教务经常返回 HTTP 921 限流），过一会儿再试。")));
        }
        // Independent of the failed list above: a refresh with both failed and cached modules gets
        // both notes.
        if (const QStringList cached = modulesIn(*report, DiagnosticModuleState::cache); !cached.isEmpty()) {
            out.push_back(LoginConnectivityEntry::note(QStringLiteral("走缓存的：") + cached.join(QStringLiteral("、")) +
                                                       QStringLiteral("， 这次没连上，但本地有上次的数据，所以还能看。")));
        }
    }
    out.push_back(LoginConnectivityEntry::note(
        QStringLiteral("口径：实时成功= 这次真的连上了学校服务器；走缓存= 没连上但用的是上次存下来的数据；未参与= "
                       "这次没查它（例如没登录）。")));
    out.push_back(LoginConnectivityEntry::note(QStringLiteral("想看每一条请求的网址和返回码，去设置 → 测试日志。")));
    return view;
}
