#pragma once

#include <QString>

// The state of one module while an academic refresh runs; compared by identity, never stored.
enum class FetchModuleState { pending, success, failed };

// The per-module progress of an academic refresh, shown by the academic screens.
struct ModuleFetchStatus {
    QString label;
    FetchModuleState state = FetchModuleState::pending;

    friend bool operator==(const ModuleFetchStatus&, const ModuleFetchStatus&) = default;
};
