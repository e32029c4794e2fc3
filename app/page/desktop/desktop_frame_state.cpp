/*
 * Carries the desktop frame through its life: start() starts the home hooks and reads the kept
 * input, the first swapped frame of the window triggers afterFirstFrame(), and dispose() stops the
 * hooks. Dropped files take their own path, turned into shared items and handed to the same hooks.
 * The hooks are made on first use, so a drop does not depend on start() having run.
 */
#include "page/desktop/desktop_frame_state.h"

#include "page/desktop/desktop_nav.h"
#include "platform/update_check_hook.h"
#include "utils/path_util.h"

#include <algorithm>
#include <cmath>

DesktopFrameState::DesktopFrameState(QObject* parent) : QObject(parent) {}

DesktopFrameState::~DesktopFrameState()
{
    dispose();
}

double DesktopFrameState::contentMaxWidth(double windowWidth)
{
    // A window 1000 wide gives (1000 − 208) × 0.72 = 570.24; one 1600 wide gives 1002.24 and is
    // held at 920; one narrower than the rail gives 0.
    const double formula = (windowWidth - kRailWidth) * 0.72;
    if (!std::isfinite(formula)) {
        return kContentMaxWidth;
    }
    return std::max(0.0, std::min(kContentMaxWidth, formula));
}

QList<SharedItem> DesktopFrameState::sharedItemsFromUrls(const QList<QUrl>& urls)
{
    QList<SharedItem> items;
    for (const QUrl& url : urls) {
        // A URL that is no local file keeps its whole text as the path.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        if (path.isEmpty()) {
            continue;
        }
        items.append(SharedItem{{}, path, PathUtil::fileName(path), {}});
    }
    return items;
}

HomeModHooks& DesktopFrameState::modHooks()
{
    if (!m_modHooks) {
        m_modHooks = std::make_unique<HomeModHooks>([] { DesktopNav::goAndPop(1); },
                                                    [](int i) { DesktopNav::goAndPop(i); });
    }
    return *m_modHooks;
}

void DesktopFrameState::start()
{
    modHooks().start();
    // Read at once, so that an end before the first frame keeps it again.
    if (!m_keptOffer) {
        m_keptOffer = KeptInputOffer::read();
    }
}

void DesktopFrameState::dispose()
{
    // Tests the member and not modHooks(), which would build the hooks just to dispose of them.
    if (m_modHooks) {
        m_modHooks->dispose();
    }
}

void DesktopFrameState::afterFirstFrame()
{
    if (m_afterFirstFrameDone) {
        return;
    }
    m_afterFirstFrameDone = true;
    if (m_keptOffer) {
        m_keptOffer->offer();
    }
    modHooks().afterFirstFrame();
    UpdateCheckHook::checkUpdateOnStart();
}

void DesktopFrameState::setWindow(QQuickWindow* window)
{
    if (window == m_window) {
        return;
    }
    disconnect(m_frameConnection);
    m_window = window;
    if (m_window) {
        // expandedTo only raises each side, so a larger minimum the window already has stays.
        m_window->setMinimumSize(m_window->minimumSize().expandedTo(QSize(kLeastWindowWidth, kLeastWindowHeight)));
    }
    if (m_window && !m_afterFirstFrameDone) {
        // frameSwapped comes from the render thread: queue it onto ours.
        m_frameConnection = connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
            // One frame is enough; a swap that was queued before this is absorbed by
            // m_afterFirstFrameDone.
            disconnect(m_frameConnection);
            afterFirstFrame();
        }, Qt::QueuedConnection);
    }
    emit windowChanged();
}

void DesktopFrameState::dragEntered()
{
    setDragging(true);
}

void DesktopFrameState::dragExited()
{
    setDragging(false);
}

void DesktopFrameState::dropped(const QList<QUrl>& urls)
{
    setDragging(false);
    const QList<SharedItem> items = sharedItemsFromUrls(urls);
    if (!items.isEmpty()) {
        modHooks().handleShared(items);
    }
}

void DesktopFrameState::setDragging(bool dragging)
{
    if (dragging == m_dragging) {
        return;
    }
    m_dragging = dragging;
    emit draggingChanged();
}
