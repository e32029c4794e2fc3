#include "platform/update_check_hook.h"

namespace {
int g_starts = 0;
}

namespace UpdateCheckHook {

void checkUpdateOnStart()
{
    ++g_starts;
}

int startCount()
{
    return g_starts;
}

}  // namespace UpdateCheckHook
