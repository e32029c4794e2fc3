/*
 * Keeps one run state for the whole process in a function-local static, created on first use and
 * shared by setter and queries.
 */
#include "mod/focus/focus_runtime.h"

Holder<FocusRunState>& FocusRuntime::state()
{
    static Holder<FocusRunState> value(FocusRunState::idle);
    return value;
}

void FocusRuntime::set(FocusRunState state)
{
    FocusRuntime::state().set(state);
}

bool FocusRuntime::isRunning()
{
    return state().value() == FocusRunState::running;
}

bool FocusRuntime::isPaused()
{
    return state().value() == FocusRunState::paused;
}
