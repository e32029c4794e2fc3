#pragma once

class Engine;

// The program's own start-up figures on the debug console: the time from process start to the
// window's first frame ("[boot] first frame …", the start-up frame drawn while the large boxes
// are read), to the first frame that shows the root app with the stored content ("[boot] app
// frame …"), and, a few seconds after that, the resident memory of the idle window ("[boot] idle
// memory …").
namespace BootReport {

// Reports the first frame; once per process, however often it is called.
void watch(Engine& engine);
// Reports the next frame drawn and, a few seconds later, the idle memory: called right after the
// root app was put into the view.
void watchAppFrame(Engine& engine);

}  // namespace BootReport
