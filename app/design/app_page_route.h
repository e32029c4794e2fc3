#pragma once

#include <QVariant>
#include <QVariantMap>

// How a page is pushed: every page of the program goes on the root stack this way, shown and
// removed at once (no transition in either direction), opaque, with the pages below kept
// alive and no barrier that a tap could dismiss. `page` is a QML component, a URL of a QML
// file or an item. Pages pushed as full-screen dialogs (the image preview) are marked so: the
// pushed item's property fullscreenDialog is set (a
// dynamic one when the page declares none; Navigator.isFullscreenDialog reads both).
struct AppPageRoute {
    QVariant page;
    QVariantMap properties;
    bool fullscreenDialog = false;
};

inline AppPageRoute appPageRoute(QVariant page, QVariantMap properties = {}, bool fullscreenDialog = false)
{
    return AppPageRoute{std::move(page), std::move(properties), fullscreenDialog};
}
