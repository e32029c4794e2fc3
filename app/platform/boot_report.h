#pragma once

class Engine;

// The program's own start-up figures on the debug console: the time from process start to the
// first frame that shows the root app ("[boot] first frame …"), and, a few seconds later, the
// resident memory of the idle window ("[boot] idle memory …").
namespace BootReport {

void watch(Engine& engine);

}  // namespace BootReport
