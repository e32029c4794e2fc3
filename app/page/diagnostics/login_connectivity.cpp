/*
 * Shows the outcome of the newest refresh found in the diagnostic log as a panel, and offers a
 * re-check or the full log. The path is a loop: the panel reads the log and builds its view, its
 * first action closes it and starts recheck, and recheck opens the panel anew. The text last read
 * is kept in one static string shared by the panel and lastConnectivityLogText.
 */
#include "login_connectivity.h"

#include "design/brisel_panel_action.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "model/fuse.h"
#include "page/scholar/scholar_controller.h"
#include "services/login_connectivity_view.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QQuickItem>

namespace {

QString& lastText()
{
    static QString text;
    return text;
}

bool stillShown(const QPointer<QObject>& context)
{
    if (!context) {
        return false;
    }
    // A Qt Quick item can outlive its place on screen, and its window is null then. Objects that
    // are not items have no such test and count as shown while they live.
    if (const auto* item = qobject_cast<const QQuickItem*>(context.data())) {
        return item->window() != nullptr;
    }
    return true;
}

DiagnosticLogAccess* accessOrService(const QPointer<DiagnosticLogAccess>& access)
{
    return access ? access.data() : DiagnosticLogAccess::service();
}

QCoro::Task<void> recheck(QPointer<QObject> context, QPointer<DiagnosticLogAccess> access)
{
    // Without a registered controller there is nothing to refresh, and the panel simply opens
    // again from the log as it is.
    if (ScholarController* controller = Locator::tryFind<ScholarController>()) {
        try {
            co_await controller->fetchData();
        } catch (...) {
            // The log holds what went wrong; the panel shows it next.
        }
    }
    if (stillShown(context)) {
        co_await showLoginConnectivityPanel(context, access);
    }
}

void startRecheck(QPointer<QObject> context, QPointer<DiagnosticLogAccess> access)
{
    runDetached([context, access] { return recheck(context, access); }, QStringLiteral("[diagnostics] recheck"));
}

}  // namespace

void openDiagnosticLogPage(QPointer<DiagnosticLogAccess> access)
{
    QVariantMap properties{{QStringLiteral("appVersion"), Fuse::displayVersion()}};
    // The property is left out when there is no access, so the page keeps its own default.
    if (access) {
        properties.insert(QStringLiteral("access"), QVariant::fromValue<QObject*>(access.data()));
    }
    Navigator::instance()->push(appPageRoute(QmlModule::url(QStringLiteral("page/diagnostics/DiagnosticLogPage.qml")),
                                             properties));
}

QCoro::Task<> showLoginConnectivityPanel(QPointer<QObject> context, QPointer<DiagnosticLogAccess> access)
{
    std::optional<DiagnosticRefreshReport> report;
    try {
        const QString text = co_await accessOrService(access)->recentText();
        // Stored before the report is looked up, so the text is kept even if that step throws.
        lastText() = text;
        report = latestConnectivityReport(text);
    } catch (...) {
        // An unreadable log still opens the panel, without a report.
    }
    // After a failed read the report is empty, while the text is still that of the last read that
    // succeeded.
    const LoginConnectivityView view = buildLoginConnectivityView(report, lastText(), Clock::now());

    QVariantList body;
    for (const LoginConnectivityEntry& entry : view.entries) {
        body << (entry.kind == LoginConnectivityEntry::Kind::note ? ModalKit::panelNote(entry.text)
                                                                   : ModalKit::infoRow(entry.label, entry.value, entry.good));
    }
    BriselPanelOptions options;
    options.subtitle = view.subtitle;
    // The view must supply at least two action labels, in this order: re-check first, full log
    // second.
    options.secondaryActions = {
        BriselPanelAction{view.actions.at(0),
                          [context, access] {
                              // Closed first, so the panel never shows while its own refresh runs.
                              ModalKit::instance()->closeTop();
                              startRecheck(context, access);
                          }},
        BriselPanelAction{view.actions.at(1),
                          [access] {
                              ModalKit::instance()->closeTop();
                              openDiagnosticLogPage(access);
                          }},
    };
    co_await showBriselPanel(view.title, body, options);
}

QString lastConnectivityLogText()
{
    return lastText();
}
