#pragma once

#include "diagnostic_log_access.h"
#include "services/diagnostic_report.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ModalRequest;

// The state and actions of the diagnostics page (DiagnosticLogPage.qml), which owns it: the
// log text last read and its parse, the display mode, the loading and exporting flags, and
// which report cards, issue details and stacks are open.
//
// The log text is parsed once per read and turned into plain maps (`reports`, `timeline`)
// that the page's cards draw; opening and closing cards never parses again. The log is read on
// start and after a clear only.
//
// Every step that finishes after a wait checks that the controller (and so its page) still
// exists before it touches state or asks for a dialog. Dialogs are asked of the page through
// alertRequested; the page answers the request with the index of the chosen action, or null.
class DiagnosticLogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appVersion MEMBER m_appVersion NOTIFY appVersionChanged)
    // The log to read; null means the program's log service.
    Q_PROPERTY(DiagnosticLogAccess* access READ access WRITE setAccess NOTIFY accessChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The reason the last read failed; empty when it did not.
    Q_PROPERTY(QString readError READ readError NOTIFY stateChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY stateChanged)
    Q_PROPERTY(QString logText READ logText NOTIFY logChanged)
    Q_PROPERTY(QVariantList reports READ reports NOTIFY logChanged)
    Q_PROPERTY(QVariantList timeline READ timeline NOTIFY logChanged)
    Q_PROPERTY(int unparsedLineCount READ unparsedLineCount NOTIFY logChanged)
    Q_PROPERTY(QStringList openReports READ openReports NOTIFY openChanged)
    Q_PROPERTY(QStringList openIssues READ openIssues NOTIFY openChanged)
    Q_PROPERTY(QStringList openStacks READ openStacks NOTIFY openChanged)

public:
    explicit DiagnosticLogController(QObject* parent = nullptr);
    ~DiagnosticLogController() override;

    DiagnosticLogAccess* access() const { return m_access; }
    void setAccess(DiagnosticLogAccess* access);
    int mode() const { return m_mode; }
    void setMode(int mode);
    bool loading() const { return m_loading; }
    QString readError() const { return m_readError; }
    bool exporting() const { return m_exporting; }
    QString logText() const { return m_logText; }
    QVariantList reports() const { return m_reports; }
    QVariantList timeline() const { return m_timeline; }
    int unparsedLineCount() const { return m_bundle.unparsedLineCount; }
    QStringList openReports() const { return m_openReports; }
    QStringList openIssues() const { return m_openIssues; }
    QStringList openStacks() const { return m_openStacks; }

    // Starts the first read without waiting for it.
    Q_INVOKABLE void start();
    // Reads the log again after a failed read.
    Q_INVOKABLE void retryRead();
    Q_INVOKABLE void toggleReport(const QString& refreshId);
    Q_INVOKABLE void toggleIssue(const QString& issueId);
    Q_INVOKABLE void toggleStack(const QString& issueId);
    // Puts the whole raw log on the clipboard and says so.
    Q_INVOKABLE void copyLog();
    // Exports and shares the log; does nothing while an export runs. The exporting flag stays
    // set until the message that tells the outcome has been closed.
    Q_INVOKABLE void exportLog();
    // Asks first; clears and reads again only on yes.
    Q_INVOKABLE void clearLog();

    // The cards' data of one report (exposed for tests of the readable view).
    static QVariantMap reportMap(const DiagnosticRefreshReport& report);

signals:
    void appVersionChanged();
    void accessChanged();
    void modeChanged();
    void stateChanged();
    void logChanged();
    void openChanged();
    // A modal alert: `actions` holds {label, style} with style "default", "cancel" or
    // "destructive". Complete `request` with the chosen index, or with nothing when closed
    // otherwise.
    void alertRequested(ModalRequest* request, const QString& title, const QString& content, const QVariantList& actions);

private:
    DiagnosticLogAccess* effectiveAccess() const;
    void applyText(const QString& text);
    ModalRequest* ask(const QString& title, const QString& content, const QVariantList& actions);
    ModalRequest* message(const QString& title, const QString& content);

    static QCoro::Task<void> runRead(QPointer<DiagnosticLogController> self);
    static QCoro::Task<void> runExport(QPointer<DiagnosticLogController> self);
    static QCoro::Task<void> runClear(QPointer<DiagnosticLogController> self);
    static QCoro::Task<void> runMessage(QPointer<DiagnosticLogController> self, QString title, QString content);

    QString m_appVersion;
    QPointer<DiagnosticLogAccess> m_access;
    int m_mode = 0;
    bool m_loading = true;
    bool m_started = false;
    QString m_readError;
    bool m_exporting = false;
    QString m_logText;
    DiagnosticReportBundle m_bundle;
    QVariantList m_reports;
    QVariantList m_timeline;
    QStringList m_openReports;
    QStringList m_openIssues;
    QStringList m_openStacks;
};
