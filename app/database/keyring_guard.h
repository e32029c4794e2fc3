#pragma once

#include "database/secure_store.h"

#include <QFuture>
#include <QHash>

#include <memory>

// The platform's keyring as the program uses it: one question at a time, and after a refusal no
// more questions until the student's next sign-in (or logout).
//
// A keyring that cannot store (no login keyring, a prompt cancelled, no keyring service at all)
// may ask the person again for every write: one sign-in writes the account, the remembered
// account and the sign-on cookie, six times a prompt. So the keyring sees one operation at a time
// (the next waits for the answer to the one before), and once it has failed:
// - writes keep their value in memory for this run and succeed (keptForThisRunOnly names them),
// - removals drop the kept value and succeed,
// - reads answer from the kept values, and fail for any other key,
// without asking the keyring, until askAgain. Values written during a run are read back from
// memory until the keyring takes a newer write of them. The failure that started the hold is
// passed on for a read or a removal (the keyring did not do it); a write's value is kept.
class KeyringGuard final : public SecureStore {
public:
    explicit KeyringGuard(std::shared_ptr<SecureStore> keyring);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<Entries> readAll() override;

    void askAgain() override { m_held = false; }
    bool keptForThisRunOnly(const QString& key) const override;
    // Whether the keyring is left alone until askAgain.
    bool held() const { return m_held; }

private:
    class Turn;
    QCoro::Task<std::shared_ptr<Turn>> takeTurn();
    void hold(const char* what, const QString& key);

    std::shared_ptr<SecureStore> m_keyring;
    // Done when the last operation handed to the keyring has its answer.
    QFuture<void> m_last;
    bool m_held = false;
    // What this run wrote (or removed: none) while the keyring did not take it.
    QHash<QString, std::optional<QString>> m_kept;
};
