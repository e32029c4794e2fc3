/*
 * Keeps one process-wide flag, false until a caller sets it.
 */
#include "services/startup_refresh_running.h"

namespace {
bool g_running = false;
}

bool startupRefreshRunning()
{
    return g_running;
}

void setStartupRefreshRunning(bool running)
{
    g_running = running;
}
