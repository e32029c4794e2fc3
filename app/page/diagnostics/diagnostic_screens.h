#pragma once

#include "diagnostic_log_access.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The diagnostics screens for QML: the connectivity panel opened from a control and the full
// diagnostics page.
//
//   DiagnosticScreens.showConnectivityPanel(accountRow)
//   DiagnosticScreens.openDiagnosticLog()
class DiagnosticScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The log both screens read; null means the program's log service. Screen tests set a
    // scripted one.
    Q_PROPERTY(DiagnosticLogAccess* access READ access WRITE setAccess NOTIFY accessChanged)

public:
    static DiagnosticScreens* instance();
    static DiagnosticScreens* create(class QQmlEngine*, class QJSEngine*);

    DiagnosticLogAccess* access() const { return m_access; }
    void setAccess(DiagnosticLogAccess* access);

    // `context`: the control that opened the panel.
    Q_INVOKABLE void showConnectivityPanel(QObject* context);
    Q_INVOKABLE void openDiagnosticLog();

signals:
    void accessChanged();

private:
    explicit DiagnosticScreens(QObject* parent = nullptr) : QObject(parent) {}
    QPointer<DiagnosticLogAccess> m_access;
};
