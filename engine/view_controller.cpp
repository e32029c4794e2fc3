/*
 * Ties a view to an engine, owns both and starts the application.
 */
#include "engine/view_controller.h"

#include <QQuickView>

std::unique_ptr<ViewController> ViewController::create(int width, int height, std::unique_ptr<Engine> engine)
{
    // The engine was passed by value, so a refused call destroys it too.
    if (!engine || width <= 0 || height <= 0) {
        return nullptr;
    }
    std::unique_ptr<ViewController> controller(new ViewController);
    controller->m_view = std::make_unique<QQuickView>(engine->qmlEngine(), nullptr);
    controller->m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    controller->m_view->resize(width, height);
    controller->m_engine = std::move(engine);
    // Attached before run(), so the entry point finds a view when it sets the root content.
    controller->m_engine->attachView(controller->m_view.get());
    controller->m_engine->run();
    return controller;
}

ViewController::~ViewController()
{
    if (m_engine) {
        m_engine->detachView();
    }
    m_view.reset();
    m_engine.reset();
}
