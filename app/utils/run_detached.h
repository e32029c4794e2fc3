#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// Starts an asynchronous operation nobody waits for. An exception escaping such an operation
// would end the process, so every failure is caught here and written to the debug console after
// `what` ("[boot] …"), its text passed through the diagnostic sanitiser first; callers that must
// report in their own words catch inside.
void runDetached(std::function<QCoro::Task<void>()> operation, QString what = {});
