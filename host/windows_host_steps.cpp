#include "windows_host_steps.h"

namespace WindowsHostSteps {

void beforeStart()
{
}

void afterWindowCreated(QWindow*)
{
}

void afterLoop()
{
}

}  // namespace WindowsHostSteps
