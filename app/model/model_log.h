#pragma once

#include <QString>

#include <exception>

// The academic records' own diagnostic lines: a stored element that cannot be read is skipped
// and leaves a warning in the diagnostic log under the given module and operation. Call it
// inside the catch block that caught the error. Never throws.
void recordModelWarning(const QString& module, const QString& operation, const std::exception& error);
