#pragma once

#include "diagnostic_log_access.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

// The login connectivity panel: reads the newest refresh report from the diagnostic log and
// shows, in plain words, whether it reached the university's servers (content built by
// buildLoginConnectivityView). Its pills: "重新检查" closes it, runs a foreground refresh
// through the registered ScholarController (when there is one) and, when `context` still
// exists, opens the panel again; "完整日志" closes it and opens the diagnostics page.
//
// `context` is the control that opened the panel (the account row, the login button); the
// panel only opens again after a re-check while it is alive and in a window. Completes when
// the panel has been closed; the re-check goes on by itself after that. `access` null reads
// the program's log service.
QCoro::Task<> showLoginConnectivityPanel(QPointer<QObject> context, QPointer<DiagnosticLogAccess> access = nullptr);

// Pushes the diagnostics page on the root navigator with the application's version text.
void openDiagnosticLogPage(QPointer<DiagnosticLogAccess> access = nullptr);

// The log text the panel read last (empty until a read succeeded); kept for the process.
QString lastConnectivityLogText();
