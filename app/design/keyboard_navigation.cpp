#include "design/keyboard_navigation.h"

#include "design/leave_door.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/unsaved_input.h"

#include <QEventPoint>
#include <QGuiApplication>
#include <QJSValue>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Flickable's and ListView's enum values, read through properties (the types are private).
constexpr int kHorizontalFlick = 1;
constexpr int kListHorizontal = Qt::Horizontal;
constexpr int kNoSnap = 0;
constexpr int kStrictlyEnforceRange = 2;

// The range contentY may take, from the top of the content to its bottom.
struct Travel {
    qreal top = 0;
    qreal bottom = 0;
};

Travel travelOf(const QQuickItem* f)
{
    const qreal originY = f->property("originY").toReal();
    const qreal top = originY - f->property("topMargin").toReal();
    const qreal bottom = originY + f->property("contentHeight").toReal() + f->property("bottomMargin").toReal() - f->height();
    return {top, std::max(top, bottom)};
}

// A flickable the user scrolls up and down, not a horizontal strip or a wheel picker that
// snaps to its rows.
bool scrollsVertically(const QQuickItem* item)
{
    if (!item || !item->inherits("QQuickFlickable") || !item->isVisible() || !item->isEnabled()) {
        return false;
    }
    if (!item->property("interactive").toBool()) {
        return false;
    }
    if (item->property("flickableDirection").toInt() == kHorizontalFlick) {
        return false;
    }
    if (item->inherits("QQuickListView") && item->property("orientation").toInt() == kListHorizontal) {
        return false;
    }
    if (item->inherits("QQuickItemView")
        && (item->property("snapMode").toInt() != kNoSnap
            || item->property("highlightRangeMode").toInt() == kStrictlyEnforceRange)) {
        return false;
    }
    const Travel t = travelOf(item);
    return t.bottom - t.top >= 1;
}

bool isEditableText(const QQuickItem* item)
{
    if (!item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit")) {
        return false;
    }
    return !item->property("readOnly").toBool() && item->isEnabled() && item->isVisible() && item->width() > 0;
}

void collectScrollers(QQuickItem* item, QList<QQuickItem*>& out)
{
    if (!item->isVisible() || item->opacity() <= 0) {
        return;
    }
    if (scrollsVertically(item)) {
        out.append(item);
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        collectScrollers(child, out);
    }
}

// The largest scrolling view under `root` (a page's list rather than a strip inside it).
QQuickItem* mainScroller(QQuickItem* root)
{
    if (!root) {
        return nullptr;
    }
    QList<QQuickItem*> found;
    collectScrollers(root, found);
    QQuickItem* best = nullptr;
    qreal bestArea = 0;
    for (QQuickItem* f : found) {
        const qreal area = f->width() * f->height();
        if (area > bestArea) {
            best = f;
            bestArea = area;
        }
    }
    return best;
}

// Moves the view at once, told to its watchers as a movement of its own (a pinned header lets
// go of the top, a pull-to-refresh sees where it ended).
void moveTo(QQuickItem* f, qreal y)
{
    QMetaObject::invokeMethod(f, "cancelFlick");
    QMetaObject::invokeMethod(f, "movementStarted");
    f->setProperty("contentY", y);
    QMetaObject::invokeMethod(f, "movementEnded");
}

void scrollTo(QQuickItem* f, qreal y)
{
    const Travel t = travelOf(f);
    moveTo(f, std::clamp(y, t.top, t.bottom));
}

// The open popups of the window (sheets, alerts, dialogs), the top one last. With `shown` also
// those still sliding in or out.
QList<QObject*> openPopups(QQuickWindow* window, bool shown = false)
{
    const char* state = shown ? "visible" : "opened";
    QList<QObject*> popups;
    if (!window) {
        return popups;
    }
    // A popup is a plain object owned by an item of the scene (the one it was declared in or
    // made for), while its own item lives in the window's overlay.
    // A popup may own popups of its own (a sheet's day list, a dialog's inner popup): plain
    // objects under plain objects are looked through too.
    QList<QQuickItem*> pending{window->contentItem()};
    QList<QObject*> plain;
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        plain = item->children();
        while (!plain.isEmpty()) {
            QObject* o = plain.takeLast();
            if (o->isQuickItemType()) {
                continue;
            }
            if (o->inherits("QQuickPopup") && o->property(state).toBool() && !popups.contains(o)) {
                popups.append(o);
            }
            plain.append(o->children());
        }
        pending.append(item->childItems());
    }
    // Stacked as they are drawn: by z, then by the order their items lie in the overlay.
    auto itemOf = [](QObject* popup) -> QQuickItem* {
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        return content ? content->parentItem() : nullptr;
    };
    auto overlayIndex = [&](QObject* popup) {
        QQuickItem* item = itemOf(popup);
        QQuickItem* overlay = item ? item->parentItem() : nullptr;
        return overlay ? int(overlay->childItems().indexOf(item)) : -1;
    };
    std::stable_sort(popups.begin(), popups.end(), [&](QObject* a, QObject* b) {
        const qreal za = a->property("z").toReal();
        const qreal zb = b->property("z").toReal();
        if (za != zb) {
            return za < zb;
        }
        return overlayIndex(a) < overlayIndex(b);
    });
    return popups;
}

constexpr int kCloseOnEscape = 0x10;  // Popup.CloseOnEscape
constexpr int kCloseOnPressOutside = 0x1 | 0x2;  // Popup.CloseOnPressOutside, …OutsideParent

// Closes the popup as its own Escape or backdrop would, through the door (which asks first while
// it holds unsaved input); false when it refuses to close.
bool closeLikeCancel(QObject* popup)
{
    if (!(popup->property("closePolicy").toInt() & kCloseOnEscape)) {
        return false;
    }
    LeaveDoor::instance()->dismiss(popup);
    return true;
}

// --- Tab stops -----------------------------------------------------------------------------

// Whether anything listens to the signal `name` of `object`, a handler written in QML included.
// QObject::isSignalConnected is protected: a pointer to it formed through a class of our own is
// the standard way to ask from outside.
struct SignalListeners : QObject {
    static bool any(const QObject* object, const char* name)
    {
        const QMetaObject* meta = object->metaObject();
        bool (QObject::*connected)(const QMetaMethod&) const = &SignalListeners::isSignalConnected;
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name && (object->*connected)(method)) {
                return true;
            }
        }
        return false;
    }
};

bool takesLeftButton(const QObject* o)
{
    return o->property("acceptedButtons").value<Qt::MouseButtons>() & Qt::LeftButton;
}

// A mouse area the user clicks: one that answers the click, or a kit gesture area that says
// whether it is a control (`takesFocus`, ContextMenuRegion).
bool isClickArea(const QQuickItem* item)
{
    // A mouse area's own `enabled` stands beside the item's (QQuickItem::isEnabled).
    if (!item->inherits("QQuickMouseArea") || !item->property("enabled").toBool() || !takesLeftButton(item)) {
        return false;
    }
    const QVariant declared = item->property("takesFocus");
    if (declared.isValid()) {
        return declared.toBool();
    }
    return SignalListeners::any(item, "clicked");
}

// The enabled tap handler of `item` that something listens to, or null.
QObject* tapHandlerOf(const QQuickItem* item)
{
    for (QObject* o : item->children()) {
        if (o->inherits("QQuickTapHandler") && o->property("enabled").toBool() && takesLeftButton(o)
            && (SignalListeners::any(o, "tapped") || SignalListeners::any(o, "singleTapped"))) {
            return o;
        }
    }
    return nullptr;
}

// A control Tab stops at, apart from where it lies.
bool isTabStop(const QQuickItem* item)
{
    if (!item->isEnabled() || item->width() <= 0 || item->height() <= 0) {
        return false;
    }
    return isEditableText(item) || item->activeFocusOnTab() || isClickArea(item) || tapHandlerOf(item);
}

// The control that takes the Tab focus itself around `item` (a list whose current row holds the
// focus), or `item` when there is none: the keys and the ring belong to it.
QQuickItem* tabControlOf(QQuickItem* item)
{
    for (QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem()) {
        if (i->activeFocusOnTab() && i->isVisible()) {
            return i;
        }
    }
    return item;
}

QRectF sceneRectOf(const QQuickItem* item)
{
    if (item->width() > 0 && item->height() > 0) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    return item->mapRectToScene(const_cast<QQuickItem*>(item)->childrenRect());
}

// A run of controls in reading order, and where they lie: the union of their rectangles, each
// held inside the scrolling view it lies in (a control scrolled out of view lies at its edge).
struct StopRun {
    QList<QQuickItem*> stops;
    QRectF area;
};

// Whether `a` is read before `b` on one line: side by side, the left one; one over the other
// (a pinned header over its list, a row's button over the row), the upper, then the smaller.
bool readsBefore(const StopRun& a, const StopRun& b)
{
    const QRectF overlap = a.area.intersected(b.area);
    if (overlap.width() < 1 || overlap.height() < 1) {
        return a.area.left() < b.area.left();
    }
    if (std::abs(a.area.top() - b.area.top()) >= 1) {
        return a.area.top() < b.area.top();
    }
    return a.area.height() < b.area.height();
}

// Runs of sibling subtrees in reading order: line by line from the top, and along each line as
// readsBefore says. Two runs share a line when they overlap by at least half the height of the
// smaller one. Runs of equal place keep the order they were declared in.
StopRun inReadingOrder(std::vector<StopRun> runs)
{
    std::stable_sort(runs.begin(), runs.end(),
                     [](const StopRun& a, const StopRun& b) { return a.area.top() < b.area.top(); });
    std::vector<std::vector<StopRun>> lines;
    qreal lineTop = 0;
    qreal lineBottom = 0;
    for (StopRun& run : runs) {
        const qreal overlap = std::min(lineBottom, run.area.bottom()) - run.area.top();
        const qreal smaller = std::min(run.area.height(), lineBottom - lineTop);
        if (!lines.empty() && overlap > 0 && overlap >= smaller / 2) {
            lineBottom = std::max(lineBottom, run.area.bottom());
            // Placed by insertion: readsBefore is an order along one line, not over all runs.
            std::vector<StopRun>& line = lines.back();
            auto at = line.end();
            while (at != line.begin() && readsBefore(run, *(at - 1))) {
                --at;
            }
            line.insert(at, std::move(run));
        } else {
            lineTop = run.area.top();
            lineBottom = run.area.bottom();
            lines.push_back({});
            lines.back().push_back(std::move(run));
        }
    }
    StopRun all;
    for (const std::vector<StopRun>& line : lines) {
        for (const StopRun& run : line) {
            all.stops += run.stops;
            all.area = all.area.isNull() ? run.area : all.area.united(run.area);
        }
    }
    return all;
}

struct StopWalk {
    QQuickItem* stack = nullptr;      // the root navigator: only its top page counts
    QQuickItem* page = nullptr;       // a click area covering all of it is a backdrop, not a control
    bool skipOverlay = false;         // no popup is open: the overlay holds none of the controls

    // The controls under `item` in reading order. `clip` is the part of the scene where they can
    // be seen (none inside a scrolling view, whose content can be scrolled into view); `scrolled`
    // is how far the scrolling views around `item` are scrolled. Inside a view, places are read as
    // if it were not scrolled, so the order never depends on where the view stands; the view
    // itself takes its own place among the controls around it.
    StopRun walk(QQuickItem* item, std::optional<QRectF> clip, QPointF scrolled)
    {
        if (!item->isVisible() || item->opacity() <= 0 || (skipOverlay && item->inherits("QQuickOverlay"))) {
            return {};
        }
        if (item == stack) {
            auto* top = qobject_cast<QQuickItem*>(stack->property("currentItem").value<QObject*>());
            return top ? walk(top, clip, scrolled) : StopRun{};
        }
        StopRun own;
        const QRectF rect = sceneRectOf(item);
        if (isTabStop(item) && !isBackdrop(item) && (!clip || clip->intersects(rect))) {
            own.stops.append(item);
            own.area = rect.translated(scrolled);
        }
        if (isEditableText(item) || item->activeFocusOnTab()) {
            // A field's own parts are not controls, nor are those of a control that takes the
            // Tab focus itself: it moves through them with its own keys (a month grid, a list).
            return own;
        }
        const bool view = item->inherits("QQuickFlickable");
        QPointF inside = scrolled;
        if (view) {
            clip.reset();
            inside += QPointF(item->property("contentX").toReal() - item->property("originX").toReal(),
                              item->property("contentY").toReal() - item->property("originY").toReal());
        } else if (item->clip() && clip) {
            clip = clip->intersected(rect);
        }
        std::vector<StopRun> runs;
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children) {
            StopRun run = walk(child, clip, inside);
            if (!run.stops.isEmpty()) {
                runs.push_back(std::move(run));
            }
        }
        if (runs.empty()) {
            return own;
        }
        StopRun content = inReadingOrder(std::move(runs));
        // The control itself comes before what lies inside it.
        own.stops += content.stops;
        if (view) {
            own.area = rect.translated(scrolled);
        } else {
            own.area = own.area.isNull() ? content.area : own.area.united(content.area);
        }
        return own;
    }

    bool isBackdrop(const QQuickItem* item) const
    {
        if (!page || (!isClickArea(item) && !tapHandlerOf(item))) {
            return false;
        }
        const QRectF area = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        return sceneRectOf(item).adjusted(-1, -1, 1, 1).contains(area);
    }
};

// The item of an open popup (the one that holds its content), or null.
QQuickItem* popupItemOf(const QObject* popup)
{
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    return content ? content->parentItem() : nullptr;
}

// The control under the scene point `scene` in `item`'s subtree: the deepest one, the topmost
// first where siblings overlap (as the pointer's press reaches them), or null.
QQuickItem* controlAt(QQuickItem* item, QPointF scene, bool skipOverlay)
{
    if (!item->isVisible() || item->opacity() <= 0 || (skipOverlay && item->inherits("QQuickOverlay"))) {
        return nullptr;
    }
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (QQuickItem* found = controlAt(*it, scene, skipOverlay)) {
            return found;
        }
    }
    if (isTabStop(item) && item->contains(item->mapFromScene(scene))) {
        return item;
    }
    return nullptr;
}

// Scrolls every view around `item` just far enough to show it whole (its top when it is taller
// than the view), clear of a pinned header (the view's top margin).
void scrollIntoView(QQuickItem* item)
{
    constexpr qreal pad = 12;
    for (QQuickItem* f = item->parentItem(); f; f = f->parentItem()) {
        if (!f->inherits("QQuickFlickable")) {
            continue;
        }
        const QRectF r = item->mapRectToItem(f, QRectF(0, 0, item->width(), item->height()));
        if (scrollsVertically(f)) {
            const qreal top = f->property("topMargin").toReal() + pad;
            const qreal bottom = f->height() - f->property("bottomMargin").toReal() - pad;
            const qreal y = f->property("contentY").toReal();
            if (r.top() < top || r.height() > bottom - top) {
                scrollTo(f, y + r.top() - top);
            } else if (r.bottom() > bottom) {
                scrollTo(f, y + r.bottom() - bottom);
            }
        }
        const qreal contentWidth = f->property("contentWidth").toReal();
        if (f->property("flickableDirection").toInt() != 2 /* Flickable.VerticalFlick */ && contentWidth > f->width()) {
            const qreal left = pad;
            const qreal right = f->width() - pad;
            const qreal x = f->property("contentX").toReal();
            const qreal originX = f->property("originX").toReal();
            qreal target = x;
            if (r.left() < left || r.width() > right - left) {
                target = x + r.left() - left;
            } else if (r.right() > right) {
                target = x + r.right() - right;
            }
            target = std::clamp(target, originX, std::max(originX, originX + contentWidth - f->width()));
            if (std::abs(target - x) >= 0.5) {
                f->setProperty("contentX", target);
            }
        }
    }
}

// What a click on the control does: a press and a release in its middle for a mouse area (its
// pressed look, its click and the kit's press feedback all follow), the tap for a tap handler.
void activate(QQuickItem* control)
{
    const QPointF local(control->width() / 2, control->height() / 2);
    const QPointF scene = control->mapToScene(local);
    const QPointF global = control->window() ? control->window()->mapToGlobal(scene) : scene;
    if (isClickArea(control)) {
        QMouseEvent press(QEvent::MouseButtonPress, local, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &release);
    } else if (QObject* tap = tapHandlerOf(control)) {
        const QEventPoint point(0, QEventPoint::Released, scene, global);
        const char* signal = SignalListeners::any(tap, "tapped") ? "tapped" : "singleTapped";
        QMetaObject::invokeMethod(tap, signal, Q_ARG(QEventPoint, point), Q_ARG(Qt::MouseButton, Qt::LeftButton));
    }
}

// The radius of the shape a control draws: its own, or that of the shape it fills.
qreal cornerRadiusOf(const QQuickItem* control)
{
    for (const QQuickItem* shape : {control, static_cast<const QQuickItem*>(control->parentItem())}) {
        if (!shape) {
            continue;
        }
        const QVariant radius = shape->property("radius");
        const bool sameBox = shape == control
                             || sceneRectOf(shape).adjusted(-1, -1, 1, 1).contains(sceneRectOf(control));
        if (radius.isValid() && sameBox) {
            return radius.toReal();
        }
    }
    return 8;
}

// The names of a control and the items around it up to `root`: what finds the same control
// again after a list has rebuilt its rows.
QStringList namePath(const QQuickItem* item, const QQuickItem* root)
{
    QStringList path;
    for (const QQuickItem* i = item; i && i != root; i = i->parentItem()) {
        if (!i->objectName().isEmpty()) {
            path.append(i->objectName());
        }
    }
    return path;
}

bool laysOutChildren(const QQuickItem* item)
{
    return item->inherits("QQuickBasePositioner") || item->inherits("QQuickLayout");
}

}  // namespace

KeyboardNavigation* KeyboardNavigation::instance()
{
    static KeyboardNavigation* keys = new KeyboardNavigation;
    return keys;
}

KeyboardNavigation::KeyboardNavigation(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    connect(ModalKit::instance(), &ModalKit::openCountChanged, this, &KeyboardNavigation::modalsChanged);
}

void KeyboardNavigation::attach(QQuickItem* stack)
{
    if (m_stack) {
        disconnect(m_stack, nullptr, this, nullptr);
    }
    m_stack = stack;
    m_lastPage = nullptr;
    m_lastDepth = 0;
    if (m_stack) {
        // A first page already shown is the page under the next one.
        m_lastPage = qobject_cast<QQuickItem*>(m_stack->property("currentItem").value<QObject*>());
        m_lastDepth = m_stack->property("depth").toInt();
        connect(m_stack, SIGNAL(currentItemChanged()), this, SLOT(pageChanged()));
        if (m_stack->window()) {
            follow(m_stack->window());
        }
    }
}

QQuickItem* KeyboardNavigation::firstTextField(QQuickItem* root)
{
    if (!root || !root->isVisible()) {
        return nullptr;
    }
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (!child->isVisible()) {
            continue;
        }
        if (isEditableText(child)) {
            return child;
        }
        if (QQuickItem* inner = firstTextField(child)) {
            return inner;
        }
    }
    return nullptr;
}

void KeyboardNavigation::focusFirstField(QQuickItem* root)
{
    if (!root || !root->window()) {
        return;
    }
    // A field of the page's own choice keeps the focus; the page itself (the stack gives it the
    // focus as it shows it) hands it on to its first field.
    QQuickItem* focused = root->window()->activeFocusItem();
    if (focused && focused != root && root->isAncestorOf(focused)) {
        return;
    }
    if (QQuickItem* field = firstTextField(root)) {
        field->forceActiveFocus(Qt::OtherFocusReason);
    } else {
        root->forceActiveFocus(Qt::OtherFocusReason);
    }
}

void KeyboardNavigation::pageChanged()
{
    if (!m_stack) {
        return;
    }
    if (m_stack->window()) {
        follow(m_stack->window());
    }
    auto* page = qobject_cast<QQuickItem*>(m_stack->property("currentItem").value<QObject*>());
    if (!page || page == m_lastPage) {
        return;
    }
    // A page opened over another keeps where the focus was on the one below; coming back to a
    // page takes the focus back there (the control that opened what was closed).
    const int depth = m_stack->property("depth").toInt();
    const bool opened = depth > m_lastDepth;
    m_lastDepth = depth;
    // The new page may have taken the focus already: the last place outside it.
    QQuickItem* before = nullptr;
    for (auto it = m_focusHistory.crbegin(); it != m_focusHistory.crend() && !before; ++it) {
        if (*it && *it != page && !page->isAncestorOf(*it)) {
            before = *it;
        }
    }
    before = placeToReturn(before);
    m_focusOnPage.removeIf([](const PageFocus& entry) { return entry.page.isNull(); });
    if (opened && m_lastPage && before && before != page && !page->isAncestorOf(before)) {
        m_focusOnPage.append({m_lastPage, before, namePath(before, m_lastPage)});
    }
    PageFocus back;
    for (qsizetype i = 0; !opened && i < m_focusOnPage.size(); ++i) {
        if (m_focusOnPage[i].page == page) {
            back = m_focusOnPage.takeAt(i);
            break;
        }
    }
    m_lastPage = page;
    // After the page's own start-up (it may focus a field of its choice a moment later).
    QPointer<QQuickItem> guard(page);
    m_pageAwaitingFocus = nullptr;
    QTimer::singleShot(0, this, [this, guard, back, opened] {
        if (!guard || !guard->isVisible()) {
            return;
        }
        // A sheet or alert shown over the page keeps the keys; one that stepped aside for the
        // page (closed without its answer, to come back after) does not.
        const QObject* topModal = ModalKit::instance()->topModal();
        if ((topModal && topModal->property("visible").toBool())
            || (guard->window() && !openPopups(guard->window(), true).isEmpty())) {
            if (opened) {
                m_pageAwaitingFocus = guard;
            }
            return;
        }
        // A page shown again because the pages over it closed leaves the focus on a control
        // beside it (the rail's tab that closed them). A page just opened always takes it, where
        // ever it was: keys meant for the new page never reach a control behind it.
        QQuickItem* now = guard->window() ? guard->window()->activeFocusItem() : nullptr;
        if (!opened && now && now->isVisible() && isTabStop(now) && !guard->isAncestorOf(now)) {
            return;
        }
        QQuickItem* control = back.item;
        if (!control && !back.names.isEmpty()) {
            // Its row was built again meanwhile: the control of the same name.
            for (QQuickItem* stop : tabStops(guard->window())) {
                if (guard->isAncestorOf(stop) && namePath(stop, guard) == back.names) {
                    control = stop;
                    break;
                }
            }
        }
        if (control && control->isVisible() && control->isEnabled()) {
            control->forceActiveFocus(Qt::OtherFocusReason);
            updateRing();
            return;
        }
        focusFirstField(guard);
    });
}

void KeyboardNavigation::modalsChanged()
{
    const int count = ModalKit::instance()->openCount();
    const bool opened = count > m_lastModals;
    m_lastModals = count;
    if (!opened) {
        return;
    }
    QPointer<QObject> popup = ModalKit::instance()->topModal();
    QTimer::singleShot(0, this, [popup] {
        if (!popup) {
            return;
        }
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        QQuickItem* item = content ? content->parentItem() : nullptr;
        if (!item) {
            item = qobject_cast<QQuickItem*>(popup.data());  // a layer that is an item itself
        }
        if (item) {
            if (QQuickItem* field = firstTextField(item)) {
                QQuickItem* focused = item->window() ? item->window()->activeFocusItem() : nullptr;
                if (!focused || !item->isAncestorOf(focused)) {
                    field->forceActiveFocus(Qt::OtherFocusReason);
                }
            }
        }
    });
}

bool KeyboardNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* item = qobject_cast<QQuickItem*>(watched);
        if (item && item->inherits("QQuickFlickable")) {
            return handleWheel(item, static_cast<QWheelEvent*>(event));
        }
        auto* window = qobject_cast<QQuickWindow*>(watched);
        if (window && m_stack && window == m_stack->window()) {
            return wheelOverStackedSheet(window, static_cast<QWheelEvent*>(event));
        }
        return false;
    }
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) && watched->isWindowType()) {
        // The pointer is back: the ring goes until the keyboard moves the focus again.
        m_activated = nullptr;
        setRingWanted(false);
        pointerPressed(qobject_cast<QQuickWindow*>(watched), event);
        return pressOutsideHeldSheet(qobject_cast<QQuickWindow*>(watched), event);
    }
    if (event->type() == QEvent::KeyRelease) {
        const auto* released = static_cast<QKeyEvent*>(event);
        if (!released->isAutoRepeat() && released->key() == m_activationKey) {
            m_activationHeld = false;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || m_delivering || !m_stack) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window || window != m_stack->window()) {
        return false;
    }
    follow(window);
    // The keyboard is back: what it focuses is where things opened from now.
    m_pressed = nullptr;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        moveFocus(window, forward);
        key->accept();
        return true;
    }
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
        if (isEchoOfActivation(window, key)) {
            key->accept();
            return true;
        }
        QQuickItem* focused = window->activeFocusItem();
        if (focused && tabControlOf(focused) == focused && !isEditableText(focused) && !focused->activeFocusOnTab()
            && isTabStop(focused)) {
            if (!key->isAutoRepeat()) {
                m_activated = focused;
                m_activatedAt.start();
                m_activationStamp = key->timestamp();
                m_activationKey = key->key();
                m_activationHeld = true;
                activate(focused);
            }
            key->accept();
            return true;
        }
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
        break;
    default:
        return false;
    }
    // A popup holding the focus itself (no control of its own has it) takes every key without
    // using the scrolling ones: those scroll its rows.
    QQuickItem* focused = window->activeFocusItem();
    // In a sheet, Up and Down on one of its plain controls (not a list, grid or wheel, which
    // move with their own arrows, nor a field) go to the previous or next control, as the
    // arrows move a list; the sheet itself takes every key, so this is decided first.
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && focused && !openPopups(window, true).isEmpty()
        && tabControlOf(focused) == focused && !isEditableText(focused) && !focused->activeFocusOnTab()
        && isTabStop(focused)) {
        stepWithinPopup(window, key->key() == Qt::Key_Down);
        key->accept();
        return true;
    }
    // Escape on a sheet or alert that holds typed input goes through the door before the sheet
    // could close itself: the student is asked first.
    if (key->key() == Qt::Key_Escape) {
        const QList<QObject*> popups = openPopups(window);
        if (!popups.isEmpty() && UnsavedInput::holds(popups.constLast())) {
            closeLikeCancel(popups.constLast());
            key->accept();
            return true;
        }
    }
    if (key->key() != Qt::Key_Escape && focused && focused->inherits("QQuickPopupItem")) {
        key->setAccepted(handleUnusedKey(window, key));
        return true;
    }
    // The screen has the first say (a field moves its cursor, a popup closes on Escape, a page
    // handles its own keys); only a key nobody took comes back here.
    m_delivering = true;
    key->ignore();
    static_cast<QObject*>(window)->event(key);
    m_delivering = false;
    if (!key->isAccepted()) {
        key->setAccepted(handleUnusedKey(window, key));
    }
    return true;
}

bool KeyboardNavigation::isEchoOfActivation(QQuickWindow* window, const QKeyEvent* key) const
{
    QQuickItem* focused = window->activeFocusItem();
    if (!focused || !isEditableText(focused) || key->key() != m_activationKey || !m_activatedAt.isValid()) {
        return false;
    }
    // A second press soon after the first is its echo. Soon is judged by the two key events' own
    // times, which the window system stamps when the keys are pressed: the page the first press
    // opened may keep the thread busy for longer than that, and the second press then waits in
    // the queue. Events that carry no time are judged by when the first was handled.
    const quint64 soon = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const bool stamped = m_activationStamp != 0 && key->timestamp() >= m_activationStamp;
    const bool pressedSoon = stamped ? key->timestamp() - m_activationStamp < soon
                                     : static_cast<quint64>(m_activatedAt.elapsed()) < soon;
    const bool repeated = key->isAutoRepeat() ? m_activationHeld : pressedSoon;
    if (!repeated) {
        return false;
    }
    // Only in a page or sheet that opened over the control: one the key could not have been
    // meant for.
    const QList<QObject*> popups = openPopups(window, true);
    QQuickItem* layer = popups.isEmpty() ? Navigator::instance()->currentItem() : popupItemOf(popups.constLast());
    return layer && layer->isAncestorOf(focused) && (!m_activated || !layer->isAncestorOf(m_activated));
}

bool KeyboardNavigation::stepWithinPopup(QQuickWindow* window, bool down)
{
    const QList<QQuickItem*> stops = tabStops(window);
    QQuickItem* focused = window->activeFocusItem();
    qsizetype at = focused ? stops.indexOf(focused) : -1;
    for (qsizetype i = 0; at < 0 && focused && i < stops.size(); ++i) {
        if (stops[i]->isAncestorOf(focused)) {
            at = i;
        }
    }
    const qsizetype next = at + (down ? 1 : -1);
    if (at < 0 || next < 0 || next >= stops.size()) {
        return false;
    }
    scrollIntoView(stops[next]);
    stops[next]->forceActiveFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    setRingWanted(true);
    updateRing();
    return true;
}

QList<QQuickItem*> KeyboardNavigation::tabStops(QQuickWindow* window) const
{
    if (!window) {
        return {};
    }
    StopWalk walk;
    walk.stack = m_stack;
    const QList<QObject*> popups = openPopups(window, true);
    QQuickItem* root = nullptr;
    if (!popups.isEmpty()) {
        // An open sheet or alert keeps the focus to itself.
        root = popupItemOf(popups.constLast());
        walk.page = root;
    } else {
        root = window->contentItem();
        walk.page = Navigator::instance()->currentItem();
        walk.skipOverlay = true;
    }
    if (!root) {
        return {};
    }
    return walk.walk(root, QRectF(QPointF(0, 0), window->size()), QPointF()).stops;
}

bool KeyboardNavigation::moveFocus(QQuickWindow* window, bool forward)
{
    const QList<QQuickItem*> stops = tabStops(window);
    if (stops.isEmpty()) {
        return false;
    }
    QQuickItem* focused = window->activeFocusItem();
    qsizetype at = focused ? stops.indexOf(focused) : -1;
    QQuickItem* next = nullptr;
    if (at < 0 && focused) {
        // Inside a control (a field's parts): step from that control.
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (stops[i]->isAncestorOf(focused)) {
                at = i;
                break;
            }
        }
    }
    if (at >= 0) {
        next = stops[(at + (forward ? 1 : stops.size() - 1)) % stops.size()];
    } else {
        // The focus lies on a page or sheet as a whole: start with its first (or last) control.
        // On a control that is no control any more (a sheet's answer changed it: the tag row that
        // opened "添加待办标签" holds tags now), with the first (or last) of its row. From anywhere
        // else, with the first (or last) of all.
        QList<QQuickItem*> inside;
        constexpr int kRowLevels = 2;
        QQuickItem* around = focused;
        for (int level = 0; around && inside.isEmpty() && level <= kRowLevels; ++level) {
            for (QQuickItem* stop : stops) {
                if (around->isAncestorOf(stop)) {
                    inside.append(stop);
                }
            }
            // Only a control's own row: a page or sheet as a whole keeps to itself.
            if (level == 0 && around->childItems().size() > 0) {
                break;
            }
            around = around->parentItem();
        }
        const QList<QQuickItem*>& from = inside.isEmpty() ? stops : inside;
        next = forward ? from.constFirst() : from.constLast();
    }
    scrollIntoView(next);
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    setRingWanted(true);
    updateRing();
    return true;
}

void KeyboardNavigation::follow(QQuickWindow* window)
{
    if (m_window == window) {
        return;
    }
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    m_lastFocus = window->activeFocusItem();
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardNavigation::focusChanged);
}

void KeyboardNavigation::focusChanged()
{
    if (!m_window) {
        return;
    }
    QQuickItem* now = m_window->activeFocusItem();
    if (now) {
        // A sheet or alert taking the focus for the first time: remember where it came from.
        for (QObject* popup : openPopups(m_window, true)) {
            QQuickItem* item = popupItemOf(popup);
            if (item && (item == now || item->isAncestorOf(now)) && !m_focusBefore.contains(popup)) {
                m_focusBefore.insert(popup, placeToReturn(m_lastFocus));
                connect(popup, SIGNAL(closed()), this, SLOT(popupClosed()), Qt::UniqueConnection);
                connect(popup, &QObject::destroyed, this, [this, popup] { m_focusBefore.remove(popup); });
            }
        }
        // The window's root holds the focus only in passing (between a sheet closing and the
        // next opening): it is no place to come back to.
        if (now != m_window->contentItem() && now != m_lastFocus) {
            m_lastFocus = now;
            m_focusHistory.append(now);
            if (m_focusHistory.size() > 8) {
                m_focusHistory.removeFirst();
            }
        }
    }
    updateRing();
}

void KeyboardNavigation::popupClosed()
{
    QObject* popup = sender();
    const QPointer<QQuickItem> before = m_focusBefore.take(popup);
    disconnect(popup, nullptr, this, nullptr);
    // A sheet that this one's choice opens (now, or while this one was still closing) goes back
    // where this one would: the control it was opened from is gone with it.
    QQuickItem* closedItem = popupItemOf(popup);
    for (auto it = m_focusBefore.begin(); it != m_focusBefore.end(); ++it) {
        if (it.value() && closedItem && closedItem->isAncestorOf(it.value())) {
            it.value() = before;
        }
    }
    if (m_lastFocus && closedItem && closedItem->isAncestorOf(m_lastFocus)) {
        m_lastFocus = before;
    }
    // A page this one's choice opened ("新建子待办" in a menu) gives the page under it back the
    // control this one was opened from, not the row of this one that was chosen: that goes with
    // it.
    for (QPointer<QQuickItem>& item : m_focusHistory) {
        if (item && closedItem && closedItem->isAncestorOf(item)) {
            item = before;
        }
    }
    for (PageFocus& entry : m_focusOnPage) {
        if (entry.item && entry.page && closedItem && closedItem->isAncestorOf(entry.item)) {
            entry.item = before;
            entry.names = before ? namePath(before, entry.page) : QStringList();
        }
    }
    QPointer<QQuickWindow> window = m_window;
    QTimer::singleShot(0, this, [this, before, window] {
        // The sheet's choice opened a page over the one the sheet was opened from: the keys go
        // to that page (its first field), not to a control behind it.
        if (m_pageAwaitingFocus && window && openPopups(window, true).isEmpty()) {
            const QPointer<QQuickItem> page = m_pageAwaitingFocus;
            m_pageAwaitingFocus = nullptr;
            if (m_stack && page == m_stack->property("currentItem").value<QObject*>() && page->isVisible()) {
                focusFirstField(page);
                updateRing();
                return;
            }
        }
        if (!before || !window || before->window() != window || !before->isVisible() || !before->isEnabled()) {
            return;
        }
        // Not out of a sheet still open over it, nor away from a control or field that took the
        // focus since (the first field of a page the choice opened).
        const QList<QObject*> popups = openPopups(window, true);
        if (!popups.isEmpty()) {
            QQuickItem* top = popupItemOf(popups.constLast());
            if (!top || !top->isAncestorOf(before)) {
                return;
            }
        }
        QQuickItem* now = window->activeFocusItem();
        if (now && now != before && isTabStop(now)) {
            return;
        }
        // Back where the keyboard left it, in sight: what the sheet chose may have moved it (a
        // picked attachment's row above it).
        if (m_ringWanted) {
            scrollIntoView(before);
        }
        before->forceActiveFocus(Qt::PopupFocusReason);
        updateRing();
    });
}

void KeyboardNavigation::pointerPressed(QQuickWindow* window, QEvent* event)
{
    m_pressed = nullptr;
    if (!window || !m_stack || window != m_stack->window()) {
        return;
    }
    const auto* pointer = static_cast<QPointerEvent*>(event);
    if (pointer->points().isEmpty()) {
        return;
    }
    // Only the top layer takes the pointer: the open sheet or alert, or else the window's content.
    const QPointF scene = pointer->points().constFirst().scenePosition();
    const QList<QObject*> popups = openPopups(window, true);
    QQuickItem* root = popups.isEmpty() ? window->contentItem() : popupItemOf(popups.constLast());
    if (root) {
        m_pressed = controlAt(root, scene, popups.isEmpty());
    }
}

bool KeyboardNavigation::pressOutsideHeldSheet(QQuickWindow* window, QEvent* event)
{
    if (!window || !m_stack || window != m_stack->window()) {
        return false;
    }
    const auto* pointer = static_cast<QPointerEvent*>(event);
    const QList<QObject*> popups = openPopups(window);
    if (pointer->points().isEmpty() || popups.isEmpty()) {
        return false;
    }
    // A press outside the top sheet or alert would close it at once, and what was typed in it
    // with it: while it holds typed input the press goes through the door instead, which asks.
    QObject* top = popups.constLast();
    QQuickItem* item = popupItemOf(top);
    const QPointF scene = pointer->points().constFirst().scenePosition();
    if (!item || !top->property("modal").toBool() || !(top->property("closePolicy").toInt() & kCloseOnPressOutside)
        || item->contains(item->mapFromScene(scene)) || !UnsavedInput::holds(top)) {
        return false;
    }
    LeaveDoor::instance()->dismiss(top);
    event->accept();
    return true;
}

QQuickItem* KeyboardNavigation::placeToReturn(QQuickItem* focused) const
{
    // A control the mouse pressed since the last key opened what is opening now (the mouse does
    // not move the focus): the keyboard goes on from there once it closes.
    if (m_pressed && m_pressed->isVisible()) {
        return m_pressed;
    }
    // A control that handed the focus to its page as it opened something (so that no field
    // keeps the keyboard) is still the place to come back to.
    if ((!focused || !isTabStop(focused)) && m_activated && (!focused || focused->isAncestorOf(m_activated))) {
        return m_activated;
    }
    return focused;
}

void KeyboardNavigation::setRingWanted(bool wanted)
{
    if (m_ringWanted == wanted) {
        return;
    }
    m_ringWanted = wanted;
    updateRing();
}

QQuickItem* KeyboardNavigation::focusRing() const
{
    return m_ring && m_ring->isVisible() && m_ring->parentItem() ? m_ring.data() : nullptr;
}

void KeyboardNavigation::updateRing()
{
    QQuickItem* focused = m_window ? tabControlOf(m_window->activeFocusItem()) : nullptr;
    const bool shown = m_ringWanted && focused && isTabStop(focused);
    if (!shown) {
        if (m_ring) {
            m_ring->setVisible(false);
            m_ring->setParentItem(nullptr);
        }
        return;
    }
    QQmlEngine* engine = qmlEngine(focused);
    if (!engine) {
        return;
    }
    if (m_ring && qmlEngine(m_ring) != engine) {
        delete m_ring.data();
    }
    if (!m_ring) {
        QQmlComponent component(engine, QmlModule::url(QStringLiteral("design/KeyFocusRing.qml")));
        m_ring = qobject_cast<QQuickItem*>(component.create());
        if (!m_ring) {
            return;
        }
        // Goes with the window's content, never with a control it lay on.
        m_ring->setParent(m_window->contentItem());
    }
    // Outside the control unless a clipping parent would cut it off; a control that lays out its
    // children gets the ring from its parent, placed by hand.
    QQuickItem* host = focused;
    while (host->parentItem() && laysOutChildren(host)) {
        host = host->parentItem();
    }
    constexpr qreal outset = 4;
    const QRectF control = sceneRectOf(focused);
    bool fits = !focused->clip();
    for (QQuickItem* p = focused->parentItem(); p && fits; p = p->parentItem()) {
        // A sheet or alert's edge bounds it as a clip would.
        const bool bounds = p->clip() || p->inherits("QQuickPopupItem");
        if (bounds && !sceneRectOf(p).contains(control.adjusted(-outset, -outset, outset, outset))) {
            fits = false;
        }
    }
    m_ring->setProperty("outset", fits ? outset : -1.0);
    m_ring->setProperty("controlRadius", cornerRadiusOf(focused));
    m_ring->setParentItem(host);
    m_ring->setProperty("fillsParent", host == focused);
    if (host != focused) {
        const qreal o = fits ? outset : -1.0;
        const QRectF r = focused->mapRectToItem(host, QRectF(0, 0, focused->width(), focused->height()))
                             .adjusted(-o, -o, o, o);
        m_ring->setPosition(r.topLeft());
        m_ring->setSize(r.size());
    }
    m_ring->setVisible(true);
}

bool KeyboardNavigation::handleUnusedKey(QQuickWindow* window, QKeyEvent* key)
{
    const QList<QObject*> popups = openPopups(window);
    QObject* topPopup = popups.isEmpty() ? nullptr : popups.constLast();
    if (key->key() == Qt::Key_Escape) {
        if (topPopup) {
            closeLikeCancel(topPopup);
            return true;  // a popup that refuses to close keeps the page under it too
        }
        QQuickItem* page = Navigator::instance()->currentItem();
        if (!page || Navigator::instance()->depth() <= 1) {
            return false;
        }
        LeaveDoor::instance()->back();
        return true;
    }

    QQuickItem* root = nullptr;
    if (topPopup) {
        auto* content = topPopup->property("contentItem").value<QQuickItem*>();
        root = content ? content->parentItem() : nullptr;
    } else {
        root = Navigator::instance()->currentItem();
    }
    QQuickItem* f = mainScroller(root);
    if (!f) {
        return false;
    }
    const Travel t = travelOf(f);
    const qreal y = f->property("contentY").toReal();
    const qreal page = std::max<qreal>(lineStep, f->height() - f->property("topMargin").toReal() - 2 * lineStep);
    switch (key->key()) {
    case Qt::Key_PageUp: scrollTo(f, y - page); break;
    case Qt::Key_PageDown: scrollTo(f, y + page); break;
    case Qt::Key_Home: scrollTo(f, t.top); break;
    case Qt::Key_End:
        // A list only knows its real end once its last rows exist.
        if (f->inherits("QQuickListView")) {
            QMetaObject::invokeMethod(f, "positionViewAtEnd");
        }
        scrollTo(f, travelOf(f).bottom);
        break;
    case Qt::Key_Up: scrollTo(f, y - 2 * lineStep); break;
    case Qt::Key_Down: scrollTo(f, y + 2 * lineStep); break;
    default: return false;
    }
    return true;
}

bool KeyboardNavigation::wheelOverStackedSheet(QQuickWindow* window, QWheelEvent* wheel)
{
    // The window's overlay takes every wheel event for the sheets it holds while a modal one lies
    // under the top one, and drops those meant for the top one too (the date-time sheet over the
    // "其他日期" panel would never turn). A wheel over the top sheet goes past the overlay straight
    // to the window's own delivery, as it does when that sheet is the only one.
    const QList<QObject*> popups = openPopups(window);
    if (popups.size() < 2 || std::none_of(popups.cbegin(), popups.cend() - 1, [](const QObject* popup) {
            return popup->property("modal").toBool();
        })) {
        return false;
    }
    QQuickItem* top = popupItemOf(popups.constLast());
    if (!top || !top->isVisible() || !top->contains(top->mapFromScene(wheel->position()))) {
        return false;
    }
    static_cast<QObject*>(window)->event(wheel);
    return true;
}

bool KeyboardNavigation::handleWheel(QQuickItem* flickable, QWheelEvent* wheel)
{
    // A touchpad reports pixels and phases: Flickable follows the fingers well enough.
    if (!wheel->pixelDelta().isNull() || wheel->phase() != Qt::NoScrollPhase) {
        return false;
    }
    const int notches = wheel->angleDelta().y();
    if (notches == 0 || !scrollsVertically(flickable)) {
        return false;
    }
    const int lines = QGuiApplication::styleHints()->wheelScrollLines();
    const qreal distance = -qreal(notches) / 120.0 * lines * lineStep;
    const Travel t = travelOf(flickable);
    const qreal y = flickable->property("contentY").toReal();
    const qreal target = std::clamp(y + distance, t.top, t.bottom);
    if (std::abs(target - y) < 0.5) {
        // Already at that end: an outer view may take it.
        wheel->ignore();
        return true;
    }
    moveTo(flickable, target);
    wheel->accept();
    return true;
}
