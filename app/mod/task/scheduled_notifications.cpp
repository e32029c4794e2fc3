/*
 * Wraps the fixed error text "unavailable" in a failed result.
 */
#include "mod/task/scheduled_notifications.h"

NotifyResult NotifyResult::unavailable()
{
    return failed(QStringLiteral("unavailable"));
}
