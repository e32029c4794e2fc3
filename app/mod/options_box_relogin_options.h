#pragma once

#include "mod/auto_relogin_options.h"

class DatabaseHelper;

// The re-login rule's view of the gateway's options box. The rule stores one boolean; a text is
// handed on as a text so that the rule can tell it from a boolean.
class OptionsBoxReloginOptions final : public AutoReloginOptions {
public:
    explicit OptionsBoxReloginOptions(DatabaseHelper& db) : m_db(db) {}

    std::optional<Json> option(const QString& key) const override;
    QCoro::Task<void> setOption(const QString& key, Json value) override;
    QCoro::Task<void> deleteOption(const QString& key) override;

private:
    DatabaseHelper& m_db;
};
