#pragma once

#include <quarn/quarn_error.h>
#include <quarn/type_registry_impl.h>

// Registers the fifteen adapters of the program's stored records with the box store, in the
// order the database layer has always used (durations, student record, task enumerations and
// records, periods, update-check state, course-code rows, focus sessions). Registration lives in
// memory only and must happen before any box holding such records is opened.
quarn::Status registerAppAdapters(quarn::TypeRegistryImpl& registry);
