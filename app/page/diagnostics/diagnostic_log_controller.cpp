/*
 * Reads the diagnostic log through an access object, parses it and flattens the result into
 * string-keyed maps that QML can draw; it also copies, exports and clears the log. A read runs
 * from runRead to applyText, which replaces the text, the parsed bundle and both map lists
 * together. The run functions are static coroutines that hold a QPointer to the controller instead
 * of this, so they can tell after a wait that it has gone. Questions and messages go out through
 * ask, which returns a request for the coroutine to await. Loading is true from construction, so
 * start has to be called for it to end.
 */
#include "diagnostic_log_controller.h"

#include "design/modal_request.h"
#include "services/diagnostic_export.h"
#include "services/diagnostic_log_line.h"
#include "services/diagnostic_report_parser.h"
#include "utils/run_detached.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaMethod>

namespace {

// The switch has no default, so a compiler that warns about unhandled enum values can point here
// when a severity is added. A value outside the cases becomes "incomplete".
QString severityKey(DiagnosticReportSeverity s)
{
    switch (s) {
    case DiagnosticReportSeverity::success:
        return QStringLiteral("success");
    case DiagnosticReportSeverity::degraded:
        return QStringLiteral("degraded");
    case DiagnosticReportSeverity::failed:
        return QStringLiteral("failed");
    case DiagnosticReportSeverity::incomplete:
        return QStringLiteral("incomplete");
    case DiagnosticReportSeverity::coordinated:
        return QStringLiteral("coordinated");
    }
    return QStringLiteral("incomplete");
}

QString stateKey(DiagnosticModuleState s)
{
    switch (s) {
    case DiagnosticModuleState::liveSuccess:
        return QStringLiteral("liveSuccess");
    case DiagnosticModuleState::cache:
        return QStringLiteral("cache");
    case DiagnosticModuleState::failed:
        return QStringLiteral("failed");
    case DiagnosticModuleState::notExecuted:
        return QStringLiteral("notExecuted");
    }
    // Reached when the value matches no case; the module is then shown as not executed rather than
    // as a success.
    return QStringLiteral("notExecuted");
}

// Null and empty both become "-", so a detail line still shows something after its label.
QString orDash(const std::optional<QString>& value)
{
    return value && !value->isEmpty() ? *value : QStringLiteral("-");
}

QString orDash(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("-") : value;
}

// The sub line is the local time alone, or the time and the detail joined by " · " when there is a
// non-empty detail.
QVariantMap timelineMap(const DiagnosticTimelineEvent& e)
{
    QString sub = formatLocalDiagnosticTime(e.time);
    if (e.detail && !e.detail->isEmpty()) {
        sub += QStringLiteral(" · ") + *e.detail;
    }
    return {{QStringLiteral("title"), e.title}, {QStringLiteral("sub"), sub}};
}

QVariantMap moduleMap(const DiagnosticModuleReport& m)
{
    // The duration comes first, then new login, retry and cache time in that order, as far as they
    // apply. A module that was just retried gives two facts: its duration and "已重试".
    QStringList facts{formatModuleDuration(m)};
    if (m.relogged) {
        facts << QStringLiteral("已重新登录");
    }
    if (m.retried) {
        facts << QStringLiteral("已重试");
    }
    // A cache time held as a time value wins and is formatted as local time. The text form is the
    // fallback and is shown as it stands.
    if (m.cacheTime) {
        facts << QStringLiteral("缓存更新于 ") + formatLocalDiagnosticTime(*m.cacheTime);
    } else if (m.cacheTimeText && !m.cacheTimeText->isEmpty()) {
        facts << QStringLiteral("缓存更新于 ") + *m.cacheTimeText;
    }
    return {{QStringLiteral("name"), m.module},
            {QStringLiteral("state"), stateKey(m.state)},
            {QStringLiteral("stateLabel"), diagnosticModuleStateLabel(m.state)},
            {QStringLiteral("reason"), m.reason},
            {QStringLiteral("detail"), m.detail.value_or(QString())},
            {QStringLiteral("facts"), facts}};
}

// The log keeps a stack on one line with its breaks written as "\n"; shown, it reads better
// one frame per line.
QString readableStack(QString stack)
{
    return stack.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// Builds the detail lines in display order, with "-" for missing values. The stack stays out of
// them under its own key, because it is opened and closed separately from the details.
QVariantMap issueMap(const DiagnosticIssue& i)
{
    const DiagnosticTechnicalDetails& d = i.details;
    const auto line = [](const QString& label, const QString& value) { return label + QStringLiteral("：") + value; };
    const QStringList details{
        line(QStringLiteral("refreshId"), orDash(d.refreshId)),
        line(QStringLiteral("UTC 时间"), formatUtcDiagnosticTime(d.time)),
        line(QStringLiteral("HTTP 状态码"), d.statusCode ? QString::number(*d.statusCode) : QStringLiteral("-")),
        line(QStringLiteral("请求接口"), orDash(d.module)),
        line(QStringLiteral("已脱敏 URL"), orDash(d.url)),
        line(QStringLiteral("异常类型"), orDash(d.exceptionType)),
        line(QStringLiteral("异常摘要"), orDash(d.exception)),
    };
    // A missing or empty stack becomes an empty string, and tinted is true for severity error
    // alone.
    return {{QStringLiteral("id"), i.id},
            {QStringLiteral("tinted"), i.severity == DiagnosticIssueSeverity::error},
            {QStringLiteral("category"), diagnosticIssueCategoryLabel(i.category)},
            {QStringLiteral("title"), i.title},
            {QStringLiteral("description"), i.description},
            {QStringLiteral("details"), details},
            {QStringLiteral("stack"), d.stack && !d.stack->isEmpty() ? readableStack(*d.stack) : QString()}};
}

void toggle(QStringList& set, const QString& id)
{
    // removeAll returns how many entries it removed, and 0 means the id was not there, so it is
    // added. With [a, b], toggling a gives [b]; toggling it again gives [b, a].
    if (!set.removeAll(id)) {
        set << id;
    }
}

}  // namespace

// The keys used here and in the helpers above are a contract with the QML that reads them: a key
// renamed on one side alone reads as undefined there.
QVariantMap DiagnosticLogController::reportMap(const DiagnosticRefreshReport& r)
{
    const bool executed = r.disposition == DiagnosticRefreshDisposition::executed;
    const QString title = diagnosticReportTitle(r);
    const QString origin = diagnosticOriginLabel(r.source);
    const QString started = formatLocalDiagnosticTime(r.startedAt);

    QStringList metrics{QStringLiteral("总耗时 ") + formatDuration(r.durationMs)};
    QVariantList flags;
    // A refresh that was not executed has no outcome to count, so it keeps the total duration as
    // its one metric and its flags stay empty.
    if (executed) {
        metrics << QStringLiteral("成功 %1").arg(r.successCount()) << QStringLiteral("降级 %1").arg(r.degradedCount())
                << QStringLiteral("失败 %1").arg(r.failedCount());
        // The label carries the answer in words beside the boolean: flag("重试", true) gives the
        // label "重试 是" with on set to true.
        const auto flag = [](const QString& label, bool on) {
            return QVariantMap{{QStringLiteral("label"), label + (on ? QStringLiteral(" 是") : QStringLiteral(" 否"))},
                               {QStringLiteral("on"), on}};
        };
        flags << flag(QStringLiteral("重新登录"), r.relogged) << flag(QStringLiteral("重试"), r.retried)
              << flag(QStringLiteral("缓存回退"), r.cacheUsed);
    }
    QVariantList modules;
    for (const auto& m : r.modules) {
        modules << moduleMap(m);
    }
    QVariantList timeline;
    for (const auto& e : r.timeline) {
        timeline << timelineMap(e);
    }
    QVariantList issues;
    for (const auto& i : r.issues) {
        issues << issueMap(i);
    }
    return {{QStringLiteral("refreshId"), r.refreshId},
            {QStringLiteral("severity"), severityKey(r.severity)},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), origin + QStringLiteral(" · ") + started},
            {QStringLiteral("description"), diagnosticReportDescription(r).value_or(QString())},
            {QStringLiteral("metrics"), metrics},
            {QStringLiteral("executed"), executed},
            {QStringLiteral("flags"), flags},
            {QStringLiteral("accessibleName"), origin + QStringLiteral("，") + title + QStringLiteral("，") + started},
            {QStringLiteral("modules"), modules},
            {QStringLiteral("timeline"), timeline},
            {QStringLiteral("issues"), issues}};
}

DiagnosticLogController::DiagnosticLogController(QObject* parent) : QObject(parent) {}

DiagnosticLogController::~DiagnosticLogController() = default;

// Changing the access does not read the log again. The new one is picked up by the next read,
// export or clear, since they ask effectiveAccess when they begin.
void DiagnosticLogController::setAccess(DiagnosticLogAccess* access)
{
    if (m_access == access) {
        return;
    }
    m_access = access;
    emit accessChanged();
}

void DiagnosticLogController::setMode(int mode)
{
    // Modes are 0 and 1. Other values are ignored without a signal, so m_mode stays in that range.
    if (mode == m_mode || mode < 0 || mode > 1) {
        return;
    }
    m_mode = mode;
    emit modeChanged();
}

DiagnosticLogAccess* DiagnosticLogController::effectiveAccess() const
{
    // m_access is a QPointer, so it turns null when the given access is destroyed, and the
    // program's service takes over from then on.
    return m_access ? m_access.data() : DiagnosticLogAccess::service();
}

void DiagnosticLogController::start()
{
    if (m_started) {
        return;
    }
    // Set before the read begins, so that calling start again does not launch a second one. It is
    // not reset after a failure; retryRead is the way on from there.
    m_started = true;
    runDetached([self = QPointer(this)] { return runRead(self); }, QStringLiteral("[diagnostics] read"));
}

void DiagnosticLogController::retryRead()
{
    // A retry needs a recorded failure. Clearing the error below, before the read is launched,
    // also makes a second call return here while that read is still running.
    if (m_readError.isEmpty()) {
        return;
    }
    m_readError.clear();
    m_loading = true;
    emit stateChanged();
    runDetached([self = QPointer(this)] { return runRead(self); }, QStringLiteral("[diagnostics] read"));
}

// Shared by start, retryRead and runClear. It handles a failing read itself by storing the reason,
// so a caller that awaits it gets no exception from the access.
QCoro::Task<void> DiagnosticLogController::runRead(QPointer<DiagnosticLogController> self)
{
    if (!self) {
        co_return;
    }
    QPointer<DiagnosticLogAccess> access = self->effectiveAccess();
    QString text;
    QString failure;
    bool failed = false;
    try {
        text = co_await access->recentText();
    } catch (...) {
        failed = true;
        // The text is taken inside the handler, where the exception is still current. The
        // controller is touched only after the check below, as it may have gone during the wait.
        failure = DiagnosticError::fromCurrentException().text;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        // Spinning for ever would hide the reason; the page shows it instead.
        self->m_loading = false;
        // The error must not be empty here: an empty m_readError stands for no failure, and
        // retryRead would then refuse to run.
        self->m_readError = failure.isEmpty() ? QStringLiteral("未知错误") : failure;
        emit self->stateChanged();
        co_return;
    }
    self->applyText(text);
}

void DiagnosticLogController::applyText(const QString& text)
{
    m_logText = text;
    m_bundle = DiagnosticReportParser::parse(text);
    m_reports.clear();
    for (const auto& r : m_bundle.reports) {
        m_reports << reportMap(r);
    }
    m_timeline.clear();
    for (const auto& e : m_bundle.timeline) {
        m_timeline << timelineMap(e);
    }
    m_loading = false;
    m_readError.clear();
    bool opened = false;
    // Opens the latest report when no card is open, as on the first read. If ids are already in
    // the list, a later read leaves the list as it is.
    if (m_openReports.isEmpty()) {
        if (const DiagnosticRefreshReport* latest = m_bundle.latestReport()) {
            m_openReports << latest->refreshId;
            opened = true;
        }
    }
    // Signals come after all fields are set, so a handler sees text, reports, timeline and flags
    // of the same read. openChanged is left out when the list did not change.
    emit logChanged();
    emit stateChanged();
    if (opened) {
        emit openChanged();
    }
}

void DiagnosticLogController::toggleReport(const QString& refreshId)
{
    toggle(m_openReports, refreshId);
    emit openChanged();
}

void DiagnosticLogController::toggleIssue(const QString& issueId)
{
    toggle(m_openIssues, issueId);
    emit openChanged();
}

void DiagnosticLogController::toggleStack(const QString& issueId)
{
    // Open stacks and open details are separate lists keyed by the same issue id, so closing the
    // details does not forget that the stack was open.
    toggle(m_openStacks, issueId);
    emit openChanged();
}

ModalRequest* DiagnosticLogController::ask(const QString& title, const QString& content, const QVariantList& actions)
{
    auto* request = new ModalRequest(this);
    // Connected before the request is handed out, so an answer given at once still disposes of it.
    // deleteLater puts the deletion off to the event loop, which leaves the returned pointer
    // usable for the caller's co_await.
    connect(request, &ModalRequest::completed, request, &QObject::deleteLater);
    if (isSignalConnected(QMetaMethod::fromSignal(&DiagnosticLogController::alertRequested))) {
        emit alertRequested(request, title, content, actions);
    } else {
        // No page to show it on: nobody can answer.
        request->complete();
    }
    return request;
}

ModalRequest* DiagnosticLogController::message(const QString& title, const QString& content)
{
    return ask(title, content,
               {QVariantMap{{QStringLiteral("label"), QStringLiteral("确定")}, {QStringLiteral("style"), QStringLiteral("default")}}});
}

// The texts are taken by value because the coroutine's frame must own them: references to the
// caller's strings could dangle once it is suspended.
QCoro::Task<void> DiagnosticLogController::runMessage(QPointer<DiagnosticLogController> self, QString title, QString content)
{
    if (!self) {
        co_return;
    }
    co_await *self->message(title, content);
}

void DiagnosticLogController::copyLog()
{
    // Copies the text of the last successful read without reading again. Without a clipboard it
    // returns early, so the message does not claim a copy that was not made.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(m_logText);
    } else {
        return;
    }
    runDetached([self = QPointer(this)] {
        return runMessage(self, QStringLiteral("已复制"), QStringLiteral("完整原始日志已复制到剪贴板。"));
    }, QStringLiteral("[diagnostics] copy"));
}

void DiagnosticLogController::exportLog()
{
    if (m_exporting) {
        return;
    }
    // Set before the task is launched, so another call meets the guard above even if the export
    // has not got far.
    m_exporting = true;
    emit stateChanged();
    runDetached([self = QPointer(this)] { return runExport(self); }, QStringLiteral("[diagnostics] export"));
}

QCoro::Task<void> DiagnosticLogController::runExport(QPointer<DiagnosticLogController> self)
{
    if (!self) {
        co_return;
    }
    QPointer<DiagnosticLogAccess> access = self->effectiveAccess();
    // Copied before the wait, since the controller may be gone by the time the export goes on.
    const QString version = self->m_appVersion;
    QString title;
    QString content;
    try {
        const QString fileName = co_await access->exportAndShare(version);
        title = QStringLiteral("导出成功");
        content = QStringLiteral("已生成 ") + fileName;
    } catch (...) {
        const DiagnosticError error = DiagnosticError::fromCurrentException();
        // The failure is recorded whether or not the controller still exists; just the access has
        // to be alive. The message comes after the handler because C++ does not allow co_await
        // inside a catch block.
        if (access) {
            access->recordExportFailure(error.type, error.text);
        }
        title = QStringLiteral("导出失败");
        content = QStringLiteral("无法导出日志：") + error.text;
    }
    if (self) {
        co_await *self->message(title, content);
    }
    // Only now: a second export may start once the outcome has been read.
    if (self) {
        self->m_exporting = false;
        emit self->stateChanged();
    }
}

void DiagnosticLogController::clearLog()
{
    runDetached([self = QPointer(this)] { return runClear(self); }, QStringLiteral("[diagnostics] clear"));
}

QCoro::Task<void> DiagnosticLogController::runClear(QPointer<DiagnosticLogController> self)
{
    if (!self) {
        co_return;
    }
    const QString title = QStringLiteral("确定清空测试日志？");
    const QString content = QStringLiteral("清空后，当前保存的诊断记录将无法在 App 内恢复。");
    const QVariantList actions{
        QVariantMap{{QStringLiteral("label"), QStringLiteral("取消")}, {QStringLiteral("style"), QStringLiteral("cancel")}},
        QVariantMap{{QStringLiteral("label"), QStringLiteral("清空")}, {QStringLiteral("style"), QStringLiteral("destructive")}}};
    ModalRequest* question = self->ask(title, content, actions);
    const QVariant answer = co_await *question;
    // The answer is an index into actions: 0 is "取消" and 1 is "清空". A dialog closed without a
    // choice gives an invalid QVariant. Nothing but 1 goes on to the clear.
    if (!self || !answer.isValid() || answer.toInt() != 1) {
        co_return;
    }
    QPointer<DiagnosticLogAccess> access = self->effectiveAccess();
    try {
        co_await access->clear();
    } catch (...) {
        // A failing clear ends here without a message; what was cleared stays cleared.
        co_return;
    }
    // Awaited rather than launched, so the page has the result of the new read before the message
    // appears.
    co_await runRead(self);
    if (!self) {
        co_return;
    }
    const QString doneTitle = QStringLiteral("已清空");
    const QString doneContent = QStringLiteral("测试日志已清空。");
    ModalRequest* done = self->message(doneTitle, doneContent);
    co_await *done;
}
