#pragma once

// The box store: named, persistent key-value boxes, each kept in one append-only file of
// CRC-guarded frames (see FORMAT.md beside this library).
//
// How the asynchronous operations work here
// ------------------------------------------
// The store is single-threaded and has no event loop of its own. Every operation that completes
// later returns a `Future<T>` (a value or a `QuarnError`, with continuations attached by `then`)
// and does its file work in tasks posted to a `Scheduler` that the owner supplies:
//
//   * `InlineScheduler` runs each task before the call that posted it returns, so every future
//     is already complete when `put`, `openBox` or `clear` returns. The program runs on it (the
//     process-wide `Quarn()`), as do tools and benchmarks: the database layer wraps the futures in
//     awaitables that resume their waiter from the UI thread's event loop, never from inside the
//     store's own operation. An opening therefore never outlasts the database layer's time limit
//     in the program; that limit guards a store run on a scheduler that can hold an opening back.
//   * `ManualScheduler` lets tests hold tasks back and interleave pending operations.
//
// Whatever the scheduler, the ordering guarantees are these: a change is visible in the box's
// index the moment the call returns; the file operations of one box (appends, compactions,
// clears, closing, deleting) run one at a time in call order, each after everything called
// before it; a failed write is taken back out of the index, oldest pending batch first; and a
// future completes only after its file operation has finished. Tasks must run in the order they
// are posted.
//
// Failures never escape as exceptions: they arrive as `QuarnError` values.

#include "quarn/box_impl.h"
#include "quarn/built_in_adapters.h"
#include "quarn/file_system.h"
#include "quarn/future.h"
#include "quarn/quarn_error.h"
#include "quarn/quarn_impl.h"
#include "quarn/type_adapter.h"
#include "quarn/value.h"

namespace quarn {

// The process-wide store. Created on first use with an `InlineScheduler`; the program may install
// its own scheduler with `setScheduler` before opening the first box.
QuarnImpl& Quarn();

}  // namespace quarn
