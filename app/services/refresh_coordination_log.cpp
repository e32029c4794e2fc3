#include "services/refresh_coordination_log.h"

#include <functional>

namespace {
std::function<void(const CoordinationEvent&)>& sink()
{
    static std::function<void(const CoordinationEvent&)> s;
    return s;
}
}  // namespace

QString refreshOriginName(RefreshOrigin origin)
{
    return origin == RefreshOrigin::background ? QStringLiteral("background") : QStringLiteral("foreground");
}

void setCoordinationEventSink(std::function<void(const CoordinationEvent&)> fn)
{
    sink() = std::move(fn);
}

void recordCoordinationEvent(const CoordinationEvent& event)
{
    try {
        if (sink()) {
            sink()(event);
        }
    } catch (...) {
    }
}
