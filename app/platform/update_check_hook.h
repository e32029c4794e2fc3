#pragma once

// The update check the desktop frame runs once after its first frame. It does nothing until
// the update check itself is built.
namespace UpdateCheckHook {

void checkUpdateOnStart();
// How many times the check was started in this process.
int startCount();

}  // namespace UpdateCheckHook
