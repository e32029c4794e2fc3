#pragma once

#include "services/diagnostic_log_line.h"

#include <QString>

#include <exception>
#include <optional>

// One event of the refresh machinery (module "refresh"): the lock files, the lease and the
// coordinator write every line through recordCoordinationEvent, which hands it to the diagnostic
// log. The line carries the refresh context current when it is recorded.
struct CoordinationEvent {
    QString operation;
    QString message;
    VelkaroLogLevel level = VelkaroLogLevel::info;
    std::optional<RefreshOrigin> origin;
    QString relatedRefreshId;
    std::exception_ptr error;
};

// Never throws.
void recordCoordinationEvent(const CoordinationEvent& event) noexcept;
