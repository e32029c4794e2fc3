#include "page/desktop/desktop_nav.h"

#include "design/navigator.h"

#include <QJSEngine>
#include <QQmlEngine>

DesktopNav* DesktopNav::instance()
{
    static DesktopNav* nav = new DesktopNav;
    return nav;
}

DesktopNav* DesktopNav::create(QQmlEngine*, QJSEngine*)
{
    DesktopNav* nav = instance();
    QJSEngine::setObjectOwnership(nav, QJSEngine::CppOwnership);
    return nav;
}

void DesktopNav::goAndPop(int i, Navigator* navigator)
{
    if (i < 0 || i >= kTabCount) {
        return;
    }
    Navigator* nav = navigator ? navigator : Navigator::instance();
    try {
        if (nav && nav->hasStack()) {
            nav->popUntilFirst();
        }
    } catch (...) {
        // Closing pages is best effort: the tab switch happens regardless.
    }
    instance()->setIndex(i);
}

void DesktopNav::setIndex(int index)
{
    if (index == m_index) {
        return;
    }
    m_index = index;
    emit indexChanged();
}
