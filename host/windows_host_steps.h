#pragma once

class QWindow;

// Steps the host takes only on Windows: attaching to the parent's console, starting COM,
// declaring DPI awareness and following the user's light/dark setting in the title bar. On
// other systems each is a no-op, so the start sequence reads the same everywhere.
namespace WindowsHostSteps {

// Before anything else: console attach, COM start-up, DPI awareness.
void beforeStart();
// Right after the window is created (still hidden): the dark title bar.
void afterWindowCreated(QWindow* window);
// After the message loop has ended: COM shut-down.
void afterLoop();

}  // namespace WindowsHostSteps
