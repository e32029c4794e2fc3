#include "design/keyboard_navigation.h"

#include "design/modal_kit.h"
#include "design/navigator.h"

#include <QGuiApplication>
#include <QKeyEvent>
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

// The open popups of the window (sheets, alerts, dialogs), the top one last.
QList<QObject*> openPopups(QQuickWindow* window)
{
    QList<QObject*> popups;
    if (!window) {
        return popups;
    }
    // A popup is a plain object owned by an item of the scene (the one it was declared in or
    // made for), while its own item lives in the window's overlay.
    QList<QQuickItem*> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        for (QObject* o : item->children()) {
            if (o->inherits("QQuickPopup") && o->property("opened").toBool() && !popups.contains(o)) {
                popups.append(o);
            }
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

// Closes the popup as its own Escape or backdrop would; false when it refuses to close.
bool closeLikeCancel(QObject* popup)
{
    if (!(popup->property("closePolicy").toInt() & kCloseOnEscape)) {
        return false;
    }
    const QMetaObject* meta = popup->metaObject();
    if (meta->indexOfMethod("dismiss()") >= 0) {
        QMetaObject::invokeMethod(popup, "dismiss");
    } else if (popup->inherits("QQuickDialog")) {
        QMetaObject::invokeMethod(popup, "reject");
    } else {
        QMetaObject::invokeMethod(popup, "close");
    }
    return true;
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
    if (m_stack) {
        connect(m_stack, SIGNAL(currentItemChanged()), this, SLOT(pageChanged()));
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
    auto* page = qobject_cast<QQuickItem*>(m_stack->property("currentItem").value<QObject*>());
    if (!page || page == m_lastPage) {
        return;
    }
    m_lastPage = page;
    // After the page's own start-up (it may focus a field of its choice a moment later).
    QPointer<QQuickItem> guard(page);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->isVisible() && ModalKit::instance()->openCount() == 0) {
            focusFirstField(guard);
        }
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
        return false;
    }
    if (event->type() != QEvent::KeyPress || m_delivering || !m_stack) {
        return false;
    }
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window || window != m_stack->window()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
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
        if (page->metaObject()->indexOfMethod("goBack()") >= 0) {
            QMetaObject::invokeMethod(page, "goBack");
        } else {
            Navigator::instance()->pop();
        }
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
