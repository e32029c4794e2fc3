#pragma once

#include "utils/holder.h"

enum class FocusRunState { idle, running, paused };

// Whether a focus run is going on, for the rest of the program (the home hooks hold shared files
// back while one runs). One value for the process, idle at start; the focus page and the focus tab
// set it. Observers connect to state()'s changed(), which fires only when the value changes.
class FocusRuntime {
public:
    FocusRuntime() = delete;

    static Holder<FocusRunState>& state();
    static void set(FocusRunState state);
    static bool isRunning();
    static bool isPaused();
};
