/*
 * Holds the one current tab index and changes it only after the pages over the home were asked to
 * close. The rail goes through switchTo() and leaveAndGo(), which ask about unsaved input first;
 * goAndPop() itself asks nothing, so its callers must have settled that.
 */
#include "page/desktop/desktop_nav.h"

#include "design/navigator.h"
#include "design/unsaved_input.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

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
    // C++ callers share this object, so the QML engine must not delete it.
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

QCoro::Task<bool> DesktopNav::leaveAndGo(int i)
{
    if (i < 0 || i >= kTabCount) {
        co_return false;
    }
    // Comes after the range check, so a tab that does not exist never brings up the question.
    const bool mayLeave = co_await UnsavedInput::mayClose();
    if (!mayLeave) {
        co_return false;
    }
    goAndPop(i);
    co_return true;
}

namespace {

QCoro::Task<void> railSwitch(int i)
{
    QCoro::Task<bool> going = DesktopNav::leaveAndGo(i);
    const bool went = co_await std::move(going);
    Q_UNUSED(went);
}

}  // namespace

void DesktopNav::switchTo(int i)
{
    runDetached([i] { return railSwitch(i); }, kMiravetTag);
}
