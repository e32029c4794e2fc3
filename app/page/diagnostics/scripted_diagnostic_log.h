#pragma once

#include "diagnostic_log_access.h"

#include <QPointer>
#include <QStringList>

class ModalRequest;

// A diagnostic log whose answers are set by hand, for screen tests and screen renders: the
// text it holds, whether reading, clearing or exporting fails, and whether an export waits
// until releaseExport() is called. Counts what was asked of it.
class ScriptedDiagnosticLog : public DiagnosticLogAccess {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER m_text NOTIFY changed)
    // When not empty, the next reads fail with this text.
    Q_PROPERTY(QString readFailure MEMBER m_readFailure NOTIFY changed)
    Q_PROPERTY(QString clearFailure MEMBER m_clearFailure NOTIFY changed)
    Q_PROPERTY(QString exportFailure MEMBER m_exportFailure NOTIFY changed)
    // The file name a successful export returns.
    Q_PROPERTY(QString exportFileName MEMBER m_exportFileName NOTIFY changed)
    // Whether exports wait for releaseExport().
    Q_PROPERTY(bool holdExports MEMBER m_holdExports NOTIFY changed)
    Q_PROPERTY(int readCount READ readCount NOTIFY changed)
    Q_PROPERTY(int clearCount READ clearCount NOTIFY changed)
    Q_PROPERTY(int exportCount READ exportCount NOTIFY changed)
    Q_PROPERTY(int finishedExportCount READ finishedExportCount NOTIFY changed)
    // "type: text" of every recorded export failure.
    Q_PROPERTY(QStringList recordedFailures READ recordedFailures NOTIFY changed)

public:
    explicit ScriptedDiagnosticLog(QObject* parent = nullptr);

    QCoro::Task<QString> recentText() override;
    QCoro::Task<void> clear() override;
    QCoro::Task<QString> exportAndShare(QString appVersion) override;
    void recordExportFailure(const QString& errorType, const QString& errorText) override;

    // Lets the exports that wait go on.
    Q_INVOKABLE void releaseExport();

    int readCount() const { return m_reads; }
    int clearCount() const { return m_clears; }
    int exportCount() const { return m_exports; }
    int finishedExportCount() const { return m_finishedExports; }
    QStringList recordedFailures() const { return m_failures; }

signals:
    void changed();

private:
    QString m_text;
    QString m_readFailure;
    QString m_clearFailure;
    QString m_exportFailure;
    QString m_exportFileName = QStringLiteral("miravet-diagnostic.txt");
    bool m_holdExports = false;
    int m_reads = 0;
    int m_clears = 0;
    int m_exports = 0;
    int m_finishedExports = 0;
    QStringList m_failures;
    QPointer<ModalRequest> m_gate;
};
