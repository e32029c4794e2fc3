#pragma once

#include "../common/test_time_scale.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <Qt>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// Searches the visual tree: items made by a Repeater have no QObject parent to find them by.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// How long a screen test waits for a state it needs (a page on top, a sheet open, a file
// attached) before it fails: the tests' wait for a state (kStateWait). Scaled by
// MIRAVET_TEST_TIME_SCALE.
inline constexpr std::chrono::milliseconds kScreenStateWait = kStateWait;

// Runs the event loop (deferred deletes included) until `done` answers true or `timeout` (scaled)
// is up; answers `done()`.
bool waitForState(const std::function<bool()>& done, std::chrono::milliseconds timeout = kScreenStateWait);

// Runs what was posted to the event loop before now and what that posted in turn (runPostedWork),
// then, when `window` is on screen, waits for a frame of it drawn after that, so polishing and
// layouts are done: the moment a check that something does not happen may look. False when
// either does not come (scaled kScreenStateWait).
bool runPostedAndAFrame(QQuickWindow* window);

// Waits until `item` is at rest where the student would tap it: shown with a size, on a window,
// every pop-up it lies on fully open (not entering or leaving), the root navigator's stack not
// in a transition, and its place and size unchanged over two frames drawn after that (the layouts
// a sheet makes on its first frames, a move still running). False when it does not come to rest.
bool waitUntilAtRest(QQuickItem* item);

// The centre of `item` in window coordinates once it is at rest (waitUntilAtRest) inside the
// window; none when it does not come to rest there.
std::optional<QPoint> restingCentre(QQuickItem* item);

// Clicks the centre of `item` with `button` once it is at rest inside its window; false (and no
// click) when it does not come to rest there.
bool clickAtRest(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);

// Shows a window of `size` holding the program's root navigator over a white page, for tests
// of what opens over it (sheets, alerts, pages); the engine has been prepared with UiSetup.
// Fills `window` and `root` (reset `root` first when tearing down); returns the failure, or an
// empty text once the window is exposed.
QString showRootNavigator(QQmlEngine& engine, QSize size, std::unique_ptr<QQuickWindow>& window,
                          std::unique_ptr<QQuickItem>& root);

// Shows a window of `size` holding the program's whole root screen (rail and tabs), for tests
// that use the program as the student does; the engine has been prepared with UiSetup. Fills
// `window` and `app` (reset `app` first when tearing down); returns the failure, or an empty text
// once the window is exposed.
QString showRootApp(QQmlEngine& engine, QSize size, std::unique_ptr<QQuickWindow>& window,
                    std::unique_ptr<QQuickItem>& app);
