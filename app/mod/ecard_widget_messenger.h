#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// The messenger to the home-screen campus-card widget, which this desktop does not have:
// update() completes at once. logout() still removes the card token from the secure store,
// since the payment page reads it from there.
class ECardWidgetMessenger {
public:
    ECardWidgetMessenger() = delete;

    static inline const QString kTokenKey = QStringLiteral("synjonesAuth");

    static QCoro::Task<void> update();
    // Deletes "synjonesAuth" from the secure store and waits for it.
    static QCoro::Task<void> logout();

    // How a secure-store entry is deleted. The program installs the secure store's delete once
    // the store is up; until then (and in tests that do not care) nothing is deleted.
    using SecretRemover = std::function<QCoro::Task<void>(const QString& key)>;
    static void setSecretRemover(SecretRemover remover);
    // Installs the remover that deletes through the gateway's secure store (bounded in time,
    // failures swallowed). `db` must outlive every later logout().
    static void useSecureStoreOf(class DatabaseHelper& db);
};

// The hook that pushes a notice when grades change. Mobile platforms only: here it completes
// at once and does nothing.
QCoro::Task<void> gradeChangePushHook();
