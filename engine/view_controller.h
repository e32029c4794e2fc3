#pragma once

#include "engine/engine.h"

#include <memory>

class QQuickView;

// Owns the engine and the view it draws into. Creating it starts the engine: the application's
// entry point runs from the event loop right after, so the host registers its plug-ins first.
// Destroying it destroys the view, then the engine.
class ViewController {
public:
    // Takes the engine over. Returns nullptr when there is no engine or the view cannot be made.
    static std::unique_ptr<ViewController> create(int width, int height, std::unique_ptr<Engine> engine);
    ~ViewController();

    Engine* engine() const { return m_engine.get(); }
    QQuickView* view() const { return m_view.get(); }

private:
    ViewController() = default;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<QQuickView> m_view;
};
