#pragma once

#include "worker/update_check.h"

#include <QCoroTask>

#include <chrono>
#include <functional>

// The update check the desktop frame runs once after its first frame: a moment later, the
// once-a-day check on the shared "fuse" record, then the update dialog when a release is to be
// offered.
namespace UpdateCheckHook {

void checkUpdateOnStart();
// How many times the check was started in this process.
int startCount();

// The check itself, as checkUpdateOnStart runs it in the background.
QCoro::Task<void> runOnStart();

// Seams for tests: the wait before the check, the release sources (the deployment's when empty)
// and the dialog (UpdatePrompt::show when unset).
struct Options {
    std::chrono::milliseconds delay{1000};
    QList<UpdateSource> sources;
    std::function<QCoro::Task<void>(UpdateInfo)> prompt;
};
void setOptions(Options options);

}  // namespace UpdateCheckHook
