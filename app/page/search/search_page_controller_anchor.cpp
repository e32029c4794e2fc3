/*
 * Builds the page's controller once QML has completed the element, sharing ownership between this
 * object and the locator.
 */
#include "search_page_controller_anchor.h"

#include "search_page_controller.h"
#include "utils/locator.h"

#include <QJSEngine>

SearchPageControllerAnchor::SearchPageControllerAnchor(QObject* parent) : QObject(parent) {}

SearchPageControllerAnchor::~SearchPageControllerAnchor() = default;

void SearchPageControllerAnchor::componentComplete()
{
    m_controller = std::make_shared<SearchPageController>();
    // Shared pointers own the parentless controller, so the QML engine must not delete it too.
    QJSEngine::setObjectOwnership(m_controller.get(), QJSEngine::CppOwnership);
    Locator::put(m_controller);
    m_controller->onInit();
    emit controllerChanged();
}
