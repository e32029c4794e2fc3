#pragma once

#include <libical/ical.h>

#include <memory>

// A libical component that frees itself.
struct IcalDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using IcalPtr = std::unique_ptr<icalcomponent, IcalDeleter>;
