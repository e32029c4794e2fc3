/*
 * Hands out the installed device's filter, or the built-in desktop one while none is installed;
 * the desktop one reports kAll and refuses every change.
 */
#include "mod/task/interruption_filter.h"

namespace {

DesktopInterruptionFilter g_desktop;
InterruptionFilter* g_device = nullptr;

}  // namespace

InterruptionFilter& InterruptionFilter::instance()
{
    return g_device ? *g_device : g_desktop;
}

void InterruptionFilter::install(InterruptionFilter* device)
{
    g_device = device;
}

QCoro::Task<int> DesktopInterruptionFilter::current()
{
    co_return kAll;
}

QCoro::Task<bool> DesktopInterruptionFilter::set(int)
{
    co_return false;
}
