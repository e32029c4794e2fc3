/*
 * Turns the log text into a report bundle. parse splits the text into lines, sorts the parsed
 * entries by time and groups them by refresh id; buildReport then derives disposition, modules,
 * issues, severity and timeline for a group. Module outcomes come from one DiagnosticModuleBuilder
 * for each module, fed in time order, and the issues are raised after that because some depend on
 * those outcomes. A last pass, resolveSharedOutcomes, needs the full set of reports, since a
 * shared refresh takes over the outcome of another one. Entries without a refresh id only reach
 * the bundle's own timeline.
 */
#include "services/diagnostic_report_parser.h"

#include "services/diagnostic_export.h"
#include "services/diagnostic_module_builder.h"
#include "utils/diagnostic_sanitizer.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

const QString kReportDash = QStringLiteral("-");
const QString kRefresh = QStringLiteral("refresh");
const QString kReportNullCheck = QStringLiteral("Null check operator used on a null value");

bool isRefreshOp(const DiagnosticLogEntry& e, QLatin1StringView operation)
{
    // The module must be the refresh itself, so a start or finish logged by a single module does
    // not open or close the refresh.
    return e.module() == kRefresh && e.operation() == operation;
}

bool filled(const QString& v)
{
    // A lone dash counts as no value, just like an empty text.
    return !v.isEmpty() && v != kReportDash;
}

std::optional<QString> presentOrNone(const QString& v)
{
    return filled(v) ? std::optional<QString>(v) : std::nullopt;
}

// The module for key texts: the classified one, else the module as logged.
QString classifiedOrOwn(const DiagnosticLogEntry& e)
{
    // An entry whose texts name no known module still needs a key, so its own module name stands
    // in.
    return DiagnosticReportParser::canonicalModule(e.module(), e.message()).value_or(e.module());
}

DiagnosticTechnicalDetails details(const QString& refreshId, const DiagnosticLogEntry& e)
{
    DiagnosticTechnicalDetails d;
    d.refreshId = sanitizeDiagnosticText(refreshId);
    d.time = e.time();
    d.statusCode = e.statusCode();
    d.module = sanitizeDiagnosticText(e.module());
    // From here on a dash or empty field becomes an empty optional, so readers of the record need
    // not know about the dash.
    d.url = presentOrNone(e.url());
    d.exceptionType = presentOrNone(e.exceptionType());
    d.exception = presentOrNone(e.exception());
    d.stack = presentOrNone(e.stack());
    return d;
}

// Tells whether a line begins like an entry's time stamp. Only the shape is tested, not the
// ranges: a month of 99 passes, while a blank in place of the T does not.
bool startsWithIsoDateAndT(const QString& line)
{
    // Index 10, where the T must stand, is the highest one read below, so eleven characters are
    // the least that can be indexed.
    if (line.size() < 11)
        return false;
    static constexpr int digitAt[] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i : digitAt)
        if (line[i].unicode() < u'0' || line[i].unicode() > u'9')
            return false;
    return line[4] == u'-' && line[7] == u'-' && line[10] == u'T';
}

// Collects the issues of one refresh in the order they are raised and keeps one for each key. The
// first entry with a key supplies the details; later ones are dropped, so a request failing ten
// times in the same way shows up once.
class IssueList {
public:
    explicit IssueList(const QString& refreshId) : m_refreshId(refreshId) {}

    void raise(const QString& key, DiagnosticIssueCategory category, DiagnosticIssueSeverity severity,
               const QString& title, const QString& description, const DiagnosticLogEntry& entry)
    {
        if (!m_keys.insert(key).second)
            return;
        m_issues.push_back({m_refreshId + u'-' + key, category, severity, title, description, details(m_refreshId, entry)});
    }

    // Moves the list out but leaves the keys behind, so call it once, as the last step.
    std::vector<DiagnosticIssue> take() { return std::move(m_issues); }

private:
    QString m_refreshId;
    std::set<QString> m_keys;
    std::vector<DiagnosticIssue> m_issues;
};

// Issues come out in three steps: the failure of the refresh itself, then those of the single
// entries in time order, then one for each module served from the cache. One entry can raise
// several, for example an HTTP issue and a network issue. The entries must not be empty when a
// module has the cache state.
std::vector<DiagnosticIssue> buildIssues(const QString& refreshId, const std::vector<DiagnosticLogEntry>& entries,
                                         const std::vector<DiagnosticModuleReport>& modules,
                                         DiagnosticRefreshDisposition disposition, const DiagnosticLogEntry* failure)
{
    using C = DiagnosticIssueCategory;
    using Sev = DiagnosticIssueSeverity;
    IssueList issues(refreshId);

    // Null when no finish entry reports a failure. Both branches use the same key because they
    // describe one event, and only the wording depends on whether this refresh shared another's
    // work.
    if (failure) {
        if (disposition == DiagnosticRefreshDisposition::shared)
            issues.raise(QStringLiteral("refresh-execution"), C::refreshExecution, Sev::error, QStringLiteral("共享任务失败"),
                         QStringLiteral("正在共享的刷新任务异常结束，本次调用也收到了相同异常。"), *failure);
        else
            issues.raise(QStringLiteral("refresh-execution"), C::refreshExecution, Sev::error, QStringLiteral("刷新执行异常"),
                         QStringLiteral("刷新在完成全部模块前异常结束，请查看技术详情。"), *failure);
    }

    for (const auto& e : entries) {
        if (DiagnosticReportParser::isExpectedCalendarFallback(e, entries)) {
            issues.raise(QStringLiteral("expected-calendar-fallback"), C::expectedFallback, Sev::info,
                         QStringLiteral("未来学年校历使用预期回退"),
                         QStringLiteral("未来学年配置尚未发布，App 已使用默认配置；这不会被视为严重故障。"), e);
            // Skips the remaining checks. Otherwise the same 404 would also satisfy the test for
            // 400 and above and be raised a second time as a server warning.
            continue;
        }
        // The phrases searched for below may stand in the message, the exception or the stack, so
        // all three are searched as one text.
        const QString search = e.message() + u' ' + e.exception() + u' ' + e.stack();
        const auto status = e.statusCode();
        // Both codes are also above 400, so this test must come before the general one or they
        // would be reported as plain HTTP errors.
        if (status && (*status == 901 || *status == 922)) {
            const QString code = QString::number(*status);
            // Keyed by the classified module, so entries that log the same module under different
            // names share one issue for each code.
            issues.raise(QStringLiteral("session-") + code + u'-' + classifiedOrOwn(e), C::session, Sev::warning,
                         QStringLiteral("教务网会话可能失效"),
                         QStringLiteral("教务网会话可能失效或请求被服务端拒绝，本次请求返回 ") + code + u'。', e);
        } else if (status && *status >= 400) {
            const QString code = QString::number(*status);
            // The code is part of the key: two 500 answers for one logged module give one issue,
            // while a 500 and a 502 give two.
            issues.raise(QStringLiteral("http-") + code + u'-' + e.module(), C::serverOrNetwork, Sev::warning,
                         QStringLiteral("服务端请求未成功"),
                         QStringLiteral("服务端返回 HTTP ") + code + QStringLiteral("，请稍后重试或查看技术详情。"), e);
        }
        const QString exceptionType = e.exceptionType();
        // A separate chain from the status checks, so an entry with a bad status can raise an
        // issue here as well. The type error is tested first and rules out the network issue for
        // that entry.
        if (exceptionType.contains(QLatin1StringView("TypeError")) || search.contains(kReportNullCheck)) {
            issues.raise(QStringLiteral("type-error-") + classifiedOrOwn(e), C::appParsing, Sev::error,
                         QStringLiteral("App 未正确处理空字段"),
                         QStringLiteral("App 未正确处理接口中的空字段；如果有缓存，旧数据仍会保留。"), e);
        } else if (exceptionType.contains(QLatin1StringView("Socket")) || exceptionType.contains(QLatin1StringView("Timeout"))
                   || search.toLower().contains(QLatin1StringView("connection closed"))) {
            issues.raise(QStringLiteral("network-") + e.module(), C::serverOrNetwork, Sev::warning,
                         QStringLiteral("网络请求未完成"),
                         QStringLiteral("网络连接中断或请求超时，App 可能已重试或使用缓存。"), e);
        }
        // Both phrases are required. The error severity matters beyond display: buildReport rates
        // a refresh with a coordination error as failed, even when its modules succeeded.
        if (search.contains(QStringLiteral("同一账号已有刷新任务")) && search.contains(QStringLiteral("已跳过"))) {
            issues.raise(QStringLiteral("legacy-busy-result"), C::coordination, Sev::error, QStringLiteral("刷新协调异常"),
                         QStringLiteral("检测到旧版“已有刷新任务并跳过”结果；正常情况下调用者应共享或等待现有任务。"), e);
        }
    }

    for (const auto& m : modules) {
        if (m.state != DiagnosticModuleState::cache)
            continue;
        // The first entry is only a starting value. The loop has no break on purpose of order:
        // each match replaces the one before, so the details show the module's latest entry.
        const DiagnosticLogEntry* behind = &entries.front();
        for (const auto& e : entries)
            if (DiagnosticReportParser::canonicalModule(e.module(), e.message()) == m.module)
                behind = &e;
        issues.raise(QStringLiteral("cache-") + m.module, C::cache, Sev::warning, m.module + QStringLiteral("使用缓存"),
                     m.reason, *behind);
    }
    return issues.take();
}

}  // namespace

const QStringList& DiagnosticReportParser::moduleNames()
{
    // Sets the order of modules in a report. The spellings must equal those canonicalModule
    // returns, because buildReport looks up its builders by these names, and a module spelled
    // differently would show as not executed.
    static const QStringList names = {QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"),
                                      QStringLiteral("成绩"), QStringLiteral("主修"), QStringLiteral("作业"),
                                      QStringLiteral("实践/素质拓展")};
    return names;
}

std::optional<QString> DiagnosticReportParser::canonicalModule(const QString& module, const QString& message)
{
    // The words hold no blank, so looking in the module and the message apart is the same as
    // looking in "module message".
    auto has = [&](QStringView word) { return module.contains(word) || message.contains(word); };
    static const QString major = QStringLiteral("主修"), timetable = QStringLiteral("课表"), exams = QStringLiteral("考试"),
                         grades = QStringLiteral("成绩"), homework = QStringLiteral("作业"),
                         practice = QStringLiteral("实践/素质拓展"), calendar = QStringLiteral("校历");
    // The order of these tests decides when a text holds several words. A text with both 主修 and 成绩
    // counts as 主修, which it would not if grades were tested first.
    if (has(major))
        return major;
    if (has(timetable))
        return timetable;
    if (has(exams))
        return exams;
    if (has(grades))
        return grades;
    if (has(homework) || has(u"DDL"))
        return homework;
    if (has(u"实践") || has(u"素质拓展"))
        return practice;
    // Tested last, so a calendar word next to another module's word gives the other module.
    if (has(calendar))
        return calendar;
    // No known word was found. buildReport leaves such an entry out of the module outcomes, though
    // it still counts for issues and the timeline.
    return std::nullopt;
}

bool DiagnosticReportParser::isTopLevelFailureEntry(const DiagnosticLogEntry& e)
{
    if (!isRefreshOp(e, QLatin1StringView("finish")))
        return false;
    // One of these signs on the finish entry is enough. Errors on other entries do not make the
    // refresh itself fail; they count through the modules and issues.
    return e.level() == QLatin1StringView("error") || e.message().contains(QStringLiteral("完整刷新异常结束"))
        || filled(e.exceptionType()) || filled(e.exception());
}

// Judges whether a calendar 404 is the normal result of asking for a year that is not published
// yet. Either the entry's own text hints at it, or a calendar probe was logged close to it in
// time, which is why the whole group is needed.
bool DiagnosticReportParser::isExpectedCalendarFallback(const DiagnosticLogEntry& e,
                                                        const std::vector<DiagnosticLogEntry>& entries)
{
    // An entry without a status code also leaves here, since an empty optional differs from 404.
    if (e.statusCode() != 404)
        return false;
    if (canonicalModule(e.module(), e.message()) != QStringLiteral("校历"))
        return false;
    // The operation is included, so an entry that is itself a futureProbe matches at once and
    // never reaches the search through its neighbours.
    const QString text = e.module() + u' ' + e.operation() + u' ' + e.message();
    for (const char* hint : {"未来", "futureProbe", "默认", "回退"})
        if (text.contains(QString::fromUtf8(hint)))
            return true;
    for (const auto& other : entries) {
        if (other.operation() != QLatin1StringView("futureProbe"))
            continue;
        if (canonicalModule(other.module(), other.message()) != QStringLiteral("校历"))
            continue;
        // Times differ in microseconds, so the window is five seconds to either side, limits
        // excluded: a probe 4.9 seconds before or after counts, one exactly 5 seconds away does
        // not. The probe may be logged on either side of the 404.
        const auto gap = (other.time() - e.time()).count();
        if (gap > -5'000'000 && gap < 5'000'000)
            return true;
    }
    return false;
}

// Works in two passes: the first finds the last finish entry and whether any finish failed, the
// second turns entries into events. An empty refreshId marks events that belong to no refresh.
std::vector<DiagnosticTimelineEvent> DiagnosticReportParser::buildTimeline(const std::vector<DiagnosticLogEntry>& entries,
                                                                           const std::optional<QString>& refreshId)
{
    std::vector<DiagnosticTimelineEvent> events;
    std::set<QString> keys;
    auto raise = [&](const DiagnosticLogEntry& e, const QString& kind, const QString& title,
                     std::optional<QString> detail = std::nullopt) {
        // One event for each combination of kind, module and operation, placed at its first
        // occurrence. Repeated lock waits of one module therefore appear once.
        if (!keys.insert(kind + u'-' + e.module() + u'-' + e.operation()).second)
            return;
        events.push_back({refreshId, e.time(), title, std::move(detail)});
    };

    const DiagnosticLogEntry* lastFinish = nullptr;
    bool abnormal = false;
    for (const auto& e : entries) {
        if (isRefreshOp(e, QLatin1StringView("finish"))) {
            lastFinish = &e;
            // Gathered over all finish entries, so a failure in an earlier one still marks the
            // single finish event as abnormal.
            abnormal = abnormal || isTopLevelFailureEntry(e);
        }
    }

    for (const auto& e : entries) {
        const QString op = e.operation();
        if (isRefreshOp(e, QLatin1StringView("start"))) {
            raise(e, QStringLiteral("start"),
                  e.source() == QLatin1StringView("background") ? QStringLiteral("后台任务开始") : QStringLiteral("前台刷新开始"));
        } else if (isRefreshOp(e, QLatin1StringView("finish"))) {
            // Earlier finish entries are passed over here, because the key check in raise would
            // otherwise keep the first one, with its time and duration, and drop the last.
            if (&e != lastFinish)
                continue;
            std::optional<QString> detail;
            // Only a logged duration is shown; without one the event has no detail.
            if (const auto d = e.durationMs())
                detail = QStringLiteral("总耗时 ") + formatDuration(d);
            raise(e, QStringLiteral("finish"), abnormal ? QStringLiteral("刷新异常结束") : QStringLiteral("刷新结束"), detail);
        } else if (op == QLatin1StringView("foregroundActive")) {
            raise(e, op, QStringLiteral("App 进入前台"));
        } else if (op == QLatin1StringView("lockWait")) {
            raise(e, op, QStringLiteral("跨 isolate 等待账号文件锁"));
        } else if (op == QLatin1StringView("shareFlight")) {
            std::optional<QString> detail;
            if (const auto related = e.relatedRefreshId())
                detail = QStringLiteral("关联任务 ") + *related;
            raise(e, op, QStringLiteral("共享同账号同操作的刷新 Future"), detail);
        } else if (op == QLatin1StringView("queueOperation")) {
            raise(e, op, QStringLiteral("同账号不同操作正在排队"));
        } else if (op == QLatin1StringView("backgroundYield")) {
            raise(e, op,
                  e.message().contains(QStringLiteral("登录完成后")) ? QStringLiteral("后台登录后检测到前台并让行")
                                                                     : QStringLiteral("后台因前台使用主动让行"));
        } else if (op == QLatin1StringView("staleLockRemoved")) {
            raise(e, op, QStringLiteral("发现并清理遗留刷新锁"));
        } else if (op == QLatin1StringView("lockAcquired")) {
            raise(e, op, QStringLiteral("已获取同账号刷新锁"));
        } else if (op == QLatin1StringView("lockReleased")) {
            raise(e, op, QStringLiteral("已释放同账号刷新锁"));
        } else if (op == QLatin1StringView("readCache") || op == QLatin1StringView("readCacheItem")) {
            const auto module = canonicalModule(e.module(), e.message());
            raise(e, QStringLiteral("cache-") + module.value_or(QStringLiteral("<其他>")),
                  module.value_or(e.module()) + QStringLiteral("使用缓存"));
        }
        // Outside the chain above, so an entry can add a relogin or retry event next to its own
        // event, or without having one.
        if (e.relogged())
            raise(e, QStringLiteral("relogin"), QStringLiteral("重新登录后继续请求"));
        if (e.retried())
            raise(e, QStringLiteral("retry"), QStringLiteral("失败请求已重试"));
    }
    // Stable, so events with equal times keep the order of their entries.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return events;
}

// Needs at least one entry, sorted by time, because the first and last elements are read as the
// earliest and latest. The pointers gathered below lead into entries, which must stay unchanged
// while the report is built.
DiagnosticRefreshReport DiagnosticReportParser::buildReport(const QString& refreshId,
                                                            const std::vector<DiagnosticLogEntry>& entries)
{
    std::vector<const DiagnosticLogEntry*> starts;
    std::vector<const DiagnosticLogEntry*> finishes;
    for (const auto& e : entries) {
        if (isRefreshOp(e, QLatin1StringView("start")))
            starts.push_back(&e);
        else if (isRefreshOp(e, QLatin1StringView("finish")))
            finishes.push_back(&e);
    }

    DiagnosticRefreshReport r;
    r.refreshId = refreshId;
    // When the log holds no start entry, the group's earliest entry stands in for it, here and for
    // the source.
    r.startedAt = starts.empty() ? entries.front().time() : starts.front()->time();
    if (!finishes.empty())
        r.finishedAt = finishes.back()->time();
    // Searches from the last finish backwards: if the last one has no duration and the one before
    // logged 1200, the result is 1200.
    for (auto it = finishes.rbegin(); it != finishes.rend() && !r.durationMs; ++it)
        r.durationMs = (*it)->durationMs();
    // The fallback turns microseconds into milliseconds: 2.5 seconds are 2,500,000, divided by
    // 1000 gives 2500. It needs startedAt, which is set above.
    if (!r.durationMs && r.finishedAt)
        r.durationMs = (*r.finishedAt - r.startedAt).count() / 1000;
    r.source = starts.empty() ? entries.front().source() : starts.front()->source();

    bool shared = false;
    bool yielded = false;
    for (const auto& e : entries) {
        const QString op = e.operation();
        if (op == QLatin1StringView("shareFlight")) {
            shared = true;
            // With several such entries the last id wins; an entry without an id does not erase
            // one found earlier.
            if (const auto related = e.relatedRefreshId())
                r.relatedRefreshId = related;
        } else if (op == QLatin1StringView("backgroundYield")) {
            yielded = true;
        }
    }
    // Sharing outranks yielding when the group logged both.
    r.disposition = shared ? DiagnosticRefreshDisposition::shared
        : yielded          ? DiagnosticRefreshDisposition::backgroundYielded
                           : DiagnosticRefreshDisposition::executed;

    const DiagnosticLogEntry* failure = nullptr;
    // The first failing finish entry supplies the technical details of the issue.
    for (const auto* f : finishes) {
        if (isTopLevelFailureEntry(*f)) {
            failure = f;
            break;
        }
    }

    // A shared or yielded refresh gets no module list at all, rather than one full of modules
    // marked as not executed. The module checks further down then find nothing for it.
    if (r.disposition == DiagnosticRefreshDisposition::executed) {
        std::map<QString, DiagnosticModuleBuilder> builders;
        for (const auto& e : entries) {
            const auto module = canonicalModule(e.module(), e.message());
            if (!module)
                continue;
            // Creates the builder at the module's first entry and finds the same one afterwards,
            // so its entries arrive in time order, as the builder expects.
            auto it = builders.try_emplace(*module, *module).first;
            it->second.add(e, isExpectedCalendarFallback(e, entries));
        }
        // Walks the fixed name list instead of the map, which gives the report its order and a
        // record even for modules that logged nothing.
        for (const QString& name : moduleNames()) {
            const auto it = builders.find(name);
            r.modules.push_back(it != builders.end() ? it->second.build() : DiagnosticModuleBuilder::notExecuted(name));
        }
    }

    // Must come after the modules are built, since the cache issues are derived from them.
    r.issues = buildIssues(refreshId, entries, r.modules, r.disposition, failure);
    // Needs a start entry: a group with neither start nor finish is not called incomplete, because
    // nothing shows that a refresh began in it.
    if (!starts.empty() && finishes.empty()) {
        r.issues.push_back({refreshId + QStringLiteral("-incomplete"), DiagnosticIssueCategory::incompleteLog,
                            DiagnosticIssueSeverity::warning, QStringLiteral("没有记录到刷新结束事件"),
                            r.source == QLatin1StringView("background")
                                ? QStringLiteral("该后台任务没有记录到结束事件，可能被系统终止，或日志尚未在 isolate 退出前写入完成。")
                                : QStringLiteral("该刷新没有记录到结束事件，可能尚未完成、被终止，或日志写入不完整。"),
                            details(refreshId, *starts.front())});
    }

    auto anyModule = [&r](DiagnosticModuleState s) {
        return std::any_of(r.modules.begin(), r.modules.end(), [s](const auto& m) { return m.state == s; });
    };
    const bool coordinationError = std::any_of(r.issues.begin(), r.issues.end(), [](const auto& i) {
        return i.category == DiagnosticIssueCategory::coordination && i.severity == DiagnosticIssueSeverity::error;
    });
    // The first match wins, so the order is the ranking. A refresh that never logged its finish is
    // incomplete even if one of its modules failed; with a finish entry the same module makes it
    // failed. Coordinated is left for shared and yielded refreshes without a problem.
    if (failure)
        r.severity = DiagnosticReportSeverity::failed;
    else if (!starts.empty() && finishes.empty())
        r.severity = DiagnosticReportSeverity::incomplete;
    else if (anyModule(DiagnosticModuleState::failed) || coordinationError)
        r.severity = DiagnosticReportSeverity::failed;
    else if (anyModule(DiagnosticModuleState::cache))
        r.severity = DiagnosticReportSeverity::degraded;
    else if (r.disposition == DiagnosticRefreshDisposition::executed)
        r.severity = DiagnosticReportSeverity::success;
    else
        r.severity = DiagnosticReportSeverity::coordinated;

    r.timeline = buildTimeline(entries, refreshId);
    for (const auto& e : entries) {
        r.relogged = r.relogged || e.relogged();
        r.retried = r.retried || e.retried();
        r.cacheUsed = r.cacheUsed || e.cacheUsed();
    }
    // The builder may settle on the cache for a module although no entry carried the flag, so the
    // outcome is taken into account too.
    r.cacheUsed = r.cacheUsed || anyModule(DiagnosticModuleState::cache);
    return r;
}

// Passes the outcome of the refresh that did the work on to those that shared it. Severities are
// read from the input reports, not from the results being gathered, so the order of the list does
// not affect the outcome.
std::vector<DiagnosticRefreshReport> DiagnosticReportParser::resolveSharedOutcomes(const std::vector<DiagnosticRefreshReport>& reports)
{
    // Holds pointers into the input list, which stays unchanged while the results go into a
    // separate one.
    std::map<QString, const DiagnosticRefreshReport*> byId;
    for (const auto& r : reports)
        byId.try_emplace(r.refreshId, &r);

    std::vector<DiagnosticRefreshReport> out;
    out.reserve(reports.size());
    for (const auto& r : reports) {
        // A shared refresh that already failed has its own failure issue, so it is kept as it is
        // and gets no second one.
        if (r.disposition != DiagnosticRefreshDisposition::shared || !r.relatedRefreshId
            || r.severity == DiagnosticReportSeverity::failed) {
            out.push_back(r);
            continue;
        }
        const auto it = byId.find(*r.relatedRefreshId);
        // The related refresh has no report in this log, so there is no outcome to pass on.
        if (it == byId.end()) {
            out.push_back(r);
            continue;
        }
        switch (it->second->severity) {
        case DiagnosticReportSeverity::degraded:
            out.push_back(r.copyWith(DiagnosticReportSeverity::degraded));
            break;
        case DiagnosticReportSeverity::incomplete:
            out.push_back(r.copyWith(DiagnosticReportSeverity::incomplete));
            break;
        case DiagnosticReportSeverity::failed: {
            std::vector<DiagnosticIssue> issues = r.issues;
            // There is no log entry behind this issue, so the details are filled by hand. The time
            // is the finish if one was logged, else the start.
            DiagnosticTechnicalDetails d;
            d.refreshId = r.refreshId;
            d.time = r.finishedAt.value_or(r.startedAt);
            d.module = kRefresh;
            issues.push_back({r.refreshId + QStringLiteral("-shared-owner-failed"), DiagnosticIssueCategory::refreshExecution,
                              DiagnosticIssueSeverity::error, QStringLiteral("共享任务失败"),
                              QStringLiteral("关联的刷新任务执行失败，本次调用没有重复请求服务器，并收到了相同失败结果。"), d});
            out.push_back(r.copyWith(DiagnosticReportSeverity::failed, std::move(issues)));
            break;
        }
        // Success is not copied: the sharing refresh ran no modules itself and keeps the severity
        // it was built with.
        case DiagnosticReportSeverity::success:
        case DiagnosticReportSeverity::coordinated:
            out.push_back(r);
            break;
        }
    }
    return out;
}

DiagnosticReportBundle DiagnosticReportParser::parse(const QString& text)
{
    try {
        if (text.trimmed().isEmpty())
            return DiagnosticReportBundle::empty();

        DiagnosticReportBundle bundle;
        std::vector<DiagnosticLogEntry> entries;
        qsizetype start = 0;
        // Equality is allowed so that the end of the text is handled like a line end. For a text
        // of one character and a newline, the second round starts at 2, finds an empty line and
        // skips it, and the next start of 3 ends the loop.
        while (start <= text.size()) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            qsizetype lineEnd = end;
            // Removes the carriage return of a Windows line end. It is only taken off in front of
            // a newline, so a last line without one keeps it.
            if (lineEnd > start && end < text.size() && text[lineEnd - 1] == u'\r')
                --lineEnd;
            const QString line = text.mid(start, lineEnd - start);
            start = end + 1;
            if (line.trimmed().isEmpty())
                continue;
            // Only a line with the entry marker or a leading time stamp counts as unparsed when
            // parsing fails; other text is passed over.
            if (auto entry = DiagnosticLogEntry::tryParse(line))
                entries.push_back(std::move(*entry));
            else if (line.contains(QLatin1StringView(" | refreshId=")) || startsWithIsoDateAndT(line))
                ++bundle.unparsedLineCount;
        }
        // buildReport and the module builders depend on this order. It is stable, so entries with
        // the same time stay as they were logged.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.time() < b.time(); });

        std::vector<DiagnosticLogEntry> global;
        std::vector<QString> order;
        std::map<QString, std::vector<DiagnosticLogEntry>> groups;
        for (auto& e : entries) {
            // Read before the entry is moved into its group, after which it must not be used.
            const QString id = e.refreshId();
            if (id.isEmpty() || id == kReportDash) {
                global.push_back(std::move(e));
                continue;
            }
            auto [it, inserted] = groups.try_emplace(id);
            // The map sorts by id, so the order of first appearance is kept separately. It decides
            // between reports that start at the same time, since the sort below is stable.
            if (inserted)
                order.push_back(id);
            it->second.push_back(std::move(e));
        }

        std::vector<DiagnosticRefreshReport> reports;
        reports.reserve(order.size());
        for (const QString& id : order)
            reports.push_back(buildReport(id, groups[id]));
        // Waits until all reports exist, because a shared refresh may relate to one that was
        // logged later.
        reports = resolveSharedOutcomes(reports);
        // Newest start first; latestReport relies on it.
        std::stable_sort(reports.begin(), reports.end(),
                         [](const auto& a, const auto& b) { return a.startedAt > b.startedAt; });
        bundle.reports = std::move(reports);
        bundle.timeline = buildTimeline(global, std::nullopt);
        return bundle;
    } catch (...) {
        // Only an allocation failure can get here; an empty report beats a crash of the page.
        return DiagnosticReportBundle::empty();
    }
}
