#pragma once

#include <QtGlobal>

// Figures the program reports about itself at start: how long the process has existed and how
// much memory it holds. Both read the kernel's own bookkeeping so that the time before main()
// (loading Qt and our libraries) is counted too.
namespace ProcessStats {

// Milliseconds since the process was started (resolution of the kernel's clock ticks, 10 ms
// here); falls back to the time since this library was loaded where /proc is missing.
qint64 msSinceProcessStart();

// Resident set size in bytes, or -1 when it cannot be read.
qint64 residentMemoryBytes();

// Hands the heap's free pages back to the system (start-up allocates and frees a great deal
// that the allocator would otherwise keep resident for the rest of the run). Does nothing where
// the C library offers no way to.
void releaseFreeMemory();

}  // namespace ProcessStats
