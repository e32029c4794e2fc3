#pragma once

#include <QString>

#include <exception>
#include <optional>

// Stand-ins until the diagnostic log service defines these; they are written into log lines by
// their names.
enum class RefreshOrigin { foreground, background };
enum class VelkaroLogLevel { debug, info, warning, error };

QString refreshOriginName(RefreshOrigin origin);

// One event of the refresh machinery (module "refresh"). Every line the lock files, the lease
// and the coordinator write goes through recordCoordinationEvent, so that the way into the
// diagnostic log sits in one place.
struct CoordinationEvent {
    QString operation;
    QString message;
    VelkaroLogLevel level = VelkaroLogLevel::info;
    std::optional<RefreshOrigin> origin;
    QString relatedRefreshId;
    std::exception_ptr error;
};

void recordCoordinationEvent(const CoordinationEvent& event);

#include <functional>
// Temporary: where events go until the diagnostic log service is wired in.
void setCoordinationEventSink(std::function<void(const CoordinationEvent&)> fn);
