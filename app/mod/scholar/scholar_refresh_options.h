#pragma once

#include "services/diagnostic_log_line.h"

#include <functional>

class Scholar;

// How Scholar::refresh is asked to run.
struct ScholarRefreshOptions {
    RefreshOrigin origin = RefreshOrigin::foreground;
    // Called after a partial result has been applied (only while "asyncRefresh" is on).
    std::function<void()> onPartialUpdate;
    // The refresh must not start a sign-in of its own: when, at its turn in the refresh
    // coordinator, the student is signed out or marked as needing to sign in, it returns
    // without doing anything. The start-up refresh sets it: it queues behind the background
    // re-login, and a failed re-login clears the signed-in flag; signing in again with the same
    // failing credentials would make two failed sign-ons at every start and risk locking the
    // account. A student who is signed in is refreshed as usual (setting up the data provider
    // of a restored session included).
    bool neverSignIn = false;
};

// The check the refresh makes inside its coordinated turn: true when it must return without
// action.
bool refreshStaysIdle(const ScholarRefreshOptions& options, const Scholar& scholar);
