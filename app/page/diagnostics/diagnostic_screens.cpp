/*
 * Gives QML one process-wide object that opens the connectivity panel or the full log page and
 * hands both the same access. The panel is a coroutine, so it is launched detached and the QML
 * call returns at once.
 */
#include "diagnostic_screens.h"

#include "login_connectivity.h"
#include "utils/run_detached.h"

#include <QQmlEngine>

namespace {

QCoro::Task<void> openPanel(QPointer<QObject> context, QPointer<DiagnosticLogAccess> access)
{
    co_await showLoginConnectivityPanel(context, access);
}

}  // namespace

DiagnosticScreens* DiagnosticScreens::instance()
{
    static DiagnosticScreens* screens = new DiagnosticScreens();
    return screens;
}

DiagnosticScreens* DiagnosticScreens::create(QQmlEngine*, QJSEngine*)
{
    DiagnosticScreens* screens = instance();
    // Every engine gets the same static object, so none may own it: with C++ ownership an engine
    // being destroyed does not delete it.
    QQmlEngine::setObjectOwnership(screens, QQmlEngine::CppOwnership);
    return screens;
}

void DiagnosticScreens::setAccess(DiagnosticLogAccess* access)
{
    if (m_access == access) {
        return;
    }
    m_access = access;
    emit accessChanged();
}

void DiagnosticScreens::showConnectivityPanel(QObject* context)
{
    QPointer<QObject> ctx(context);
    QPointer<DiagnosticLogAccess> access = m_access;
    runDetached([ctx, access] { return openPanel(ctx, access); }, QStringLiteral("[diagnostics] panel"));
}

void DiagnosticScreens::openDiagnosticLog()
{
    openDiagnosticLogPage(m_access);
}
