#pragma once

#include "utils/json.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// The part of the options box that the re-login rule reads and writes. The program hands in
// the database helper's options box; tests use an in-memory one.
class AutoReloginOptions {
public:
    virtual ~AutoReloginOptions() = default;
    // The stored value, or none when the key is absent.
    virtual std::optional<Json> option(const QString& key) const = 0;
    // Completes when the box has taken the value.
    virtual QCoro::Task<void> setOption(const QString& key, Json value) = 0;
    virtual QCoro::Task<void> deleteOption(const QString& key) = 0;
};
