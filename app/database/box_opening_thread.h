#pragma once

#include <quarn/future.h>

#include <functional>

// Where the box store reads and repairs a box's file as it opens it: on a thread of the global
// pool, with the box handed to the store back on the thread that owns the store (the UI thread),
// through its event loop. Opening a large box, or repairing a damaged one, then never holds the
// window still, and the opener's time limits run while it reads. The reading touches only the box
// being opened (its files and its index), so it needs no lock; everything else of the store stays
// on the UI thread.
class BoxOpeningThread : public quarn::Offloader {
public:
    // The one the program's store uses (QuarnX::initForApp installs it).
    static BoxOpeningThread& instance();

    void run(std::function<void()> work, std::function<void()> done) override;
};
