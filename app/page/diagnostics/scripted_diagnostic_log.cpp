/*
 * Plays a diagnostic log from values set in its properties. Calls are counted before a configured
 * failure is thrown, so failed ones count too. A held export waits on a gate request until
 * releaseExport completes it.
 */
#include "scripted_diagnostic_log.h"

#include "design/modal_request.h"

#include <stdexcept>

ScriptedDiagnosticLog::ScriptedDiagnosticLog(QObject* parent) : DiagnosticLogAccess(parent) {}

QCoro::Task<QString> ScriptedDiagnosticLog::recentText()
{
    ++m_reads;
    emit changed();
    if (!m_readFailure.isEmpty()) {
        throw std::runtime_error(m_readFailure.toStdString());
    }
    // A copy: QCoro moves from any non-const lvalue handed to co_return.
    co_return QString(m_text);
}

QCoro::Task<void> ScriptedDiagnosticLog::clear()
{
    ++m_clears;
    emit changed();
    if (!m_clearFailure.isEmpty()) {
        throw std::runtime_error(m_clearFailure.toStdString());
    }
    m_text.clear();
    emit changed();
    co_return;
}

QCoro::Task<QString> ScriptedDiagnosticLog::exportAndShare(QString appVersion)
{
    Q_UNUSED(appVersion);
    QPointer<ScriptedDiagnosticLog> self(this);
    ++m_exports;
    emit changed();
    if (m_holdExports) {
        // Exports held at the same time share one gate, so a single release lets them all go on.
        if (!m_gate) {
            m_gate = new ModalRequest(this);
        }
        QPointer<ModalRequest> gate = m_gate;
        co_await *gate;
        // The wait can outlast this object, so its members must not be touched before this check.
        if (!self) {
            throw std::runtime_error("the scripted log went away");
        }
    }
    ++m_finishedExports;
    emit changed();
    if (!m_exportFailure.isEmpty()) {
        throw std::runtime_error(m_exportFailure.toStdString());
    }
    co_return QString(m_exportFileName);
}

void ScriptedDiagnosticLog::recordExportFailure(const QString& errorType, const QString& errorText)
{
    m_failures << errorType + QStringLiteral(": ") + errorText;
    emit changed();
}

void ScriptedDiagnosticLog::releaseExport()
{
    if (ModalRequest* gate = m_gate.data()) {
        // Forgotten before it is completed, so an export started by the resumed code gets a new
        // gate instead of the finished one.
        m_gate.clear();
        gate->complete();
        gate->deleteLater();
    }
}
