#pragma once

#include "services/diagnostic_report.h"
#include "utils/date_time.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the login connectivity panel shows, in plain words: whether the newest refresh reached
// the university's servers, module by module, with hints for throttling, the built-in academic
// calendar, failed and cached modules. Pure functions of (report, log text, now), so the
// panel's whole content can be checked without a screen; the panel only draws it.

// One entry of the panel's body: a paragraph, or a row with a label, a value and a mark
// (good: check mark; not good: warning).
struct LoginConnectivityEntry {
    enum class Kind { note, row };
    Kind kind = Kind::note;
    QString text{};   // note
    QString label{};  // row
    QString value{};  // row
    bool good = false;

    static LoginConnectivityEntry note(QString text);
    static LoginConnectivityEntry row(QString label, QString value, bool good);

    friend bool operator==(const LoginConnectivityEntry&, const LoginConnectivityEntry&) = default;
};

struct LoginConnectivityView {
    QString title;
    QString subtitle;
    std::vector<LoginConnectivityEntry> entries;
    // The pill actions, in order: re-check, then the full log.
    QStringList actions;
};

// The newest refresh of a log text; none for a blank text or one without refreshes.
std::optional<DiagnosticRefreshReport> latestConnectivityReport(const QString& logText);

// "刚刚", "5 分钟前（14:03）", "3 小时前（09:07）", "6-3 09:07": the instant at local time,
// measured back from now.
QString connectivityTimeText(const DateTime& at, const DateTime& now);
// "后台刷新", "探测", else "前台刷新".
QString connectivityOriginLabel(const QString& source);
// "实时成功（850 毫秒）", "实时成功（1.2 秒）", "实时成功", "走缓存", "没连上", "未参与".
QString connectivityStateText(const DiagnosticModuleReport& module);
// Findings that speak of the academic system's throttling (HTTP 921).
int rateLimitedIssueCount(const DiagnosticRefreshReport& report);

// The whole panel. `lastLogText` is the text the panel last read successfully (it may be older
// than the report when the latest read failed); only the built-in calendar hint reads it.
LoginConnectivityView buildLoginConnectivityView(const std::optional<DiagnosticRefreshReport>& report,
                                                 const QString& lastLogText, const DateTime& now);
