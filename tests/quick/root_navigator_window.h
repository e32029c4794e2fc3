#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// Searches the visual tree: items made by a Repeater have no QObject parent to find them by.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// The centre of `item` in window coordinates once it is shown and has stood still inside the
// window for a few frames (a sheet may still be sliding in, slowly on a busy machine); none when
// it does not come to rest within five seconds.
std::optional<QPoint> restingCentre(QQuickItem* item);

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
