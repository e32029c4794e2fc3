/*
 * Opens modal popups and answers each through a ModalRequest. The QML methods and the awaitable
 * free functions turn their arguments into the same specs, which openSheet, openPanel and openMenu
 * pass on to openPopup; that creates the QML object, records it in m_open and ties its end to the
 * request. Sheets and menus answer with a row index, which a transform turns into the caller's
 * value. m_open keeps opening order, so its last entry is the topmost. The image preview is a
 * pushed page instead and does not enter m_open.
 */
#include "design/modal_kit.h"

#include "design/error_view.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>

namespace {

const QString kModalLog = QStringLiteral("[modal]");

// Only undefined and null count as absent; 0, false and an empty string are given values. Reading
// a property of an omitted `named` argument yields undefined, so callers need no separate check
// for it.
bool given(const QJSValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

QString textOf(const QJSValue& object, const QString& name)
{
    const QJSValue value = object.property(name);
    return given(value) ? value.toString() : QString();
}

// Anything that does not convert to a valid colour becomes an empty QVariant, the same as a
// missing one.
QVariant colourOf(const QJSValue& object, const QString& name)
{
    const QJSValue value = object.property(name);
    if (!given(value)) {
        return {};
    }
    const QColor colour = value.toVariant().value<QColor>();
    return colour.isValid() ? QVariant(colour) : QVariant();
}

// A value that is not callable gives an empty function, which runGuarded skips, so lists of
// actions can keep a place for rows without one.
std::function<void()> jsAction(const QJSValue& function)
{
    if (!function.isCallable()) {
        return {};
    }
    return [function] {
        const QJSValue outcome = QJSValue(function).call();
        // A JavaScript exception comes back as an error value, not as a C++ exception, so the
        // catch blocks in runGuarded would miss it.
        if (outcome.isError()) {
            devLog(kModalLog, QStringLiteral("action failed: %1").arg(sanitizeDiagnosticText(outcome.toString())));
        }
    };
}

// Stops exceptions here because actions run from signal handlers and transforms, and Qt does not
// support exceptions thrown through its signal delivery. In a menu, a throw would also lose the
// answer that follows the action.
void runGuarded(const std::function<void()>& action)
{
    if (!action) {
        return;
    }
    try {
        action();
    } catch (const std::exception& e) {
        devLog(kModalLog, QStringLiteral("action failed: %1").arg(sanitizeDiagnosticText(QString::fromUtf8(e.what()))));
    } catch (...) {
        devLog(kModalLog, QStringLiteral("action failed"));
    }
}

// Anything but an array counts as empty, so the loops over optional lists simply do not run.
int lengthOf(const QJSValue& array)
{
    return array.isArray() ? array.property(QStringLiteral("length")).toInt() : 0;
}

}  // namespace

ModalKit::ModalKit(QObject* parent) : QObject(parent)
{
    connect(Navigator::instance(), &Navigator::depthChanged, this, &ModalKit::navigatorDepthChanged);
}

ModalKit* ModalKit::instance()
{
    static ModalKit* kit = new ModalKit;
    return kit;
}

ModalKit* ModalKit::create(QQmlEngine*, QJSEngine*)
{
    ModalKit* kit = instance();
    QJSEngine::setObjectOwnership(kit, QJSEngine::CppOwnership);
    return kit;
}

// With an 800 × 600 window, three items and a header there are 4 rows, so maxX is 584 and maxY is
// 600 - 164 - 8 = 428; a click at (700, 500) puts the card at (584, 428).
QPointF ModalKit::anchoredMenuPosition(QPointF click, QSizeF window, int itemCount, bool hasHeader)
{
    const int rows = std::max(0, itemCount) + (hasHeader ? 1 : 0);
    // In a window narrower than 224 the limit would fall below 8, and std::clamp is undefined when
    // its upper bound is less than its lower one.
    const qreal maxX = std::max<qreal>(8, window.width() - 216);
    const qreal maxY = std::max<qreal>(8, window.height() - (rows * 36 + 20) - 8);
    return {std::clamp<qreal>(click.x(), 8, maxX), std::clamp<qreal>(click.y(), 8, maxY)};
}

void ModalKit::rememberRightClick(qreal x, qreal y)
{
    m_rightClick = QPointF(x, y);
}

void ModalKit::clearRightClick()
{
    m_rightClick.reset();
}

bool ModalKit::hasRememberedRightClick() const
{
    return m_rightClick.has_value();
}

// Reading also empties the value, so one click places at most one menu.
std::optional<QPointF> ModalKit::takeRightClick()
{
    return std::exchange(m_rightClick, std::nullopt);
}

QVariantMap ModalKit::panelNote(const QString& text)
{
    return {{QStringLiteral("note"), text}};
}

QVariantMap ModalKit::infoRow(const QString& label, const QString& value, std::optional<bool> state)
{
    QVariantMap row{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    // The key is left out when no state was passed, which keeps "no state" distinct from false.
    if (state) {
        row.insert(QStringLiteral("state"), *state);
    }
    return row;
}

ModalRequest* ModalKit::newRequest(QQuickItem* stack)
{
    auto* request = new ModalRequest(this);
    // The request's life ends through the deleteLater connection below, so the JavaScript garbage
    // collector must not own it.
    QJSEngine::setObjectOwnership(request, QJSEngine::CppOwnership);
    if (stack) {
        request->setEngine(qmlEngine(stack));
    }
    // Callers are done with the request once it has answered (C++ awaiters resume and QML
    // callbacks run inside complete()).
    connect(request, &ModalRequest::completed, request, &QObject::deleteLater);
    return request;
}

// Returns a request on every path, also after a failure. On those paths it is already completed,
// but its deletion is deferred, so the caller can still use the pointer until control returns to
// the event loop.
ModalRequest* ModalKit::openPopup(const QString& qmlFile, const QVariantMap& properties, bool route,
                                  ModalRequest::Transform transform, QPointer<QObject>* created)
{
    QQuickItem* stack = Navigator::instance()->stackView();
    ModalRequest* request = newRequest(stack);
    request->setTransform(std::move(transform));
    QQmlEngine* engine = stack ? qmlEngine(stack) : nullptr;
    QQuickWindow* window = stack ? stack->window() : nullptr;
    if (!engine || !window) {
        request->complete();
        return request;
    }

    QQmlComponent component(engine, QmlModule::url(QStringLiteral("design/") + qmlFile));
    // Creation is split so that the properties, `request` among them, are in place before
    // completeCreate runs the bindings' completion and Component.onCompleted.
    QObject* popup = component.isReady() ? component.beginCreate(engine->rootContext()) : nullptr;
    if (!popup) {
        ErrorView::instance()->viewFailed(QStringLiteral("cannot open %1: %2").arg(qmlFile, component.errorString()));
        request->complete();
        return request;
    }
    QJSEngine::setObjectOwnership(popup, QJSEngine::CppOwnership);
    QVariantMap initial = properties;
    initial.insert(QStringLiteral("request"), QVariant::fromValue(request));
    component.setInitialProperties(popup, initial);
    // This QML property is the visual parent the popup is shown in; the QObject parent set next
    // decides only its lifetime.
    popup->setProperty("parent", QVariant::fromValue(window->contentItem()));
    // Owned by the root stack, so a popup never outlives the view and the engine it lives in.
    static_cast<QObject*>(popup)->setParent(stack);
    component.completeCreate();

    // The depth at opening is what navigatorDepthChanged later compares with, so it must be
    // recorded before any further page is pushed.
    m_open.append(Open{popup, Navigator::instance()->depth(), route});
    emit openCountChanged();
    QPointer<QObject> guard(popup);
    // Can run several times for one popup: on the answer, on completion and on destruction. Later
    // runs find no entry left to remove. While `destroyed` is emitted the QPointers already read
    // null, which is why entries with a null popup are removed too.
    auto forget = [this, guard] {
        m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                    [&](const Open& o) { return !o.popup || o.popup == guard; }),
                     m_open.end());
        emit openCountChanged();
    };
    // A closed popup no longer counts as open, even while its answer is still being worked
    // out (a menu runs the chosen item's action first).
    connect(request, &ModalRequest::answered, this, forget);
    connect(request, &ModalRequest::completed, this, [forget, guard] {
        forget();
        // The guard is null when completion was caused by the popup's own destruction. Otherwise
        // deletion is deferred, as the popup's code may still be on the call stack.
        if (guard) {
            guard->deleteLater();
        }
    });
    // A popup destroyed without answering, for example together with the root stack, still
    // completes its request, so an awaiting coroutine is not left hanging.
    connect(popup, &QObject::destroyed, request, [request, forget] {
        forget();
        request->complete();
    });
    if (created) {
        *created = popup;
    }
    // Opening comes last, so an answer given while the popup opens already finds the entry and the
    // connections in place.
    QMetaObject::invokeMethod(popup, "open");
    return request;
}

void ModalKit::navigatorDepthChanged()
{
    // Sheets stand over the page that was on top when they opened: closing that page (a tab
    // switch closes every page over the home) closes them too, without an answer.
    const int depth = Navigator::instance()->depth();
    // Iterates over a copy, because dismissing a popup can lead to `forget`, which erases from
    // m_open during the loop.
    const QList<Open> open = m_open;
    for (const Open& o : open) {
        // A sheet opened at depth 3 is dismissed when the depth falls to 2, while one opened at
        // depth 2 stays. Pushing pages closes nothing.
        if (o.route && o.popup && o.depth > depth) {
            QMetaObject::invokeMethod(o.popup, "dismiss");
        }
    }
}

// Goes from the newest entry backwards and skips anchored layers. It returns right after the call,
// so the iterator is not used again once dismissing may have changed m_open.
bool ModalKit::closeTop()
{
    for (auto it = m_open.crbegin(); it != m_open.crend(); ++it) {
        if (it->route && it->popup) {
            QMetaObject::invokeMethod(it->popup, "dismiss");
            return true;
        }
    }
    return false;
}

// Unlike closeTop, this also counts anchored layers.
QObject* ModalKit::topModal() const
{
    for (auto it = m_open.crbegin(); it != m_open.crend(); ++it) {
        if (it->popup) {
            return it->popup;
        }
    }
    return nullptr;
}

ModalRequest* ModalKit::openSheet(const SheetRows& rows, const QString& title, const QString& subtitle)
{
    // Copied because the transform runs when the user answers, long after the caller's `rows` may
    // be gone.
    const QVariantList values = rows.values;
    return openPopup(QStringLiteral("BriselSheetPopup.qml"),
                     {{QStringLiteral("title"), title}, {QStringLiteral("subtitle"), subtitle},
                      {QStringLiteral("options"), rows.rows}},
                     true, [values](const QVariant& raw) -> QVariant {
                         bool ok = false;
                         const int index = raw.toInt(&ok);
                         // A dismissal or an index outside the list answers with an invalid
                         // QVariant. With the values 5, 10 and 15, index 1 answers 10 and index 3
                         // answers nothing.
                         if (!raw.isValid() || !ok || index < 0 || index >= values.size()) {
                             return {};
                         }
                         return values.at(index);
                     });
}

ModalRequest* ModalKit::openPanel(const PanelSpec& spec)
{
    QVariantMap properties{{QStringLiteral("title"), spec.title},
                           {QStringLiteral("subtitle"), spec.subtitle},
                           {QStringLiteral("body"), spec.body},
                           {QStringLiteral("secondaryLabels"), spec.secondaryLabels}};
    // Set only when given; otherwise the popup's property keeps the value from its own QML.
    if (spec.primaryLabel) {
        properties.insert(QStringLiteral("primaryLabel"), *spec.primaryLabel);
    }
    ModalRequest* request = openPopup(QStringLiteral("BriselPanelPopup.qml"), properties, true);
    auto onSecondary = spec.onSecondary;
    auto onPrimary = spec.onPrimary;
    // A negative index means the primary button; from 0 up it is the position in secondaryLabels.
    // The handler only runs the action, it does not close the panel itself.
    connect(request, &ModalRequest::triggered, request, [onSecondary, onPrimary](int index) {
        if (index < 0) {
            runGuarded(onPrimary);
        } else if (onSecondary) {
            runGuarded([&] { onSecondary(index); });
        }
    });
    return request;
}

ModalRequest* ModalKit::openMenu(const MenuSpec& spec)
{
    const QVariantList answers = spec.answers;
    const auto actions = spec.actions;
    // Turns the row index into the item's answer and runs its action on the way, so the action has
    // finished before the caller receives the answer. An action that throws is logged and the item
    // is still answered.
    ModalRequest::Transform transform = [answers, actions](const QVariant& raw) -> QVariant {
        bool ok = false;
        const int index = raw.toInt(&ok);
        if (!raw.isValid() || !ok || index < 0 || index >= answers.size()) {
            return {};
        }
        if (index < int(actions.size())) {
            runGuarded(actions[size_t(index)]);
        }
        return answers.at(index);
    };
    QVariantMap properties{{QStringLiteral("rows"), spec.rows},
                           {QStringLiteral("title"), spec.title},
                           {QStringLiteral("message"), spec.message}};

    // Taken before the window is checked, so a click is used up even when the menu ends up as a
    // bottom sheet and cannot place a later one.
    const std::optional<QPointF> click = takeRightClick();
    QQuickItem* stack = Navigator::instance()->stackView();
    if (click && stack && stack->window()) {
        const QQuickWindow* window = stack->window();
        // Title and message together count as a single header row in the position.
        const bool header = !spec.title.isEmpty() || !spec.message.isEmpty();
        const QPointF at = anchoredMenuPosition(*click, QSizeF(window->width(), window->height()),
                                                int(spec.rows.size()), header);
        properties.insert(QStringLiteral("cardX"), at.x());
        properties.insert(QStringLiteral("cardY"), at.y());
        // Passing false for `route` keeps closeTop and navigatorDepthChanged from dismissing the
        // layer.
        return openPopup(QStringLiteral("BriselMenuLayer.qml"), properties, false, std::move(transform));
    }
    return openPopup(QStringLiteral("BriselMenuSheet.qml"), properties, true, std::move(transform));
}

// The request completes when the pushed page is destroyed, whatever way it was closed, or at once
// when the push gives no page. openCount and closeTop take no notice of the preview.
ModalRequest* ModalKit::openImagePreview(const QString& displayName, const QString& filePath)
{
    Navigator* navigator = Navigator::instance();
    ModalRequest* request = newRequest(navigator->stackView());
    QQuickItem* page = navigator->push(appPageRoute(
        QUrl(QmlModule::url(QStringLiteral("design/ImagePreviewPage.qml"))),
        {{QStringLiteral("displayName"), displayName}, {QStringLiteral("filePath"), filePath}}, true));
    if (!page) {
        request->complete();
        return request;
    }
    connect(page, &QObject::destroyed, request, [request] { request->complete(); });
    return request;
}

// --- QML entry points ---

ModalRequest* ModalKit::showBriselSheet(const QJSValue& options, const QString& title, const QJSValue& named)
{
    // An absent or null `current` marks no row. The comparison below is JavaScript's ===, so a
    // current of 5 marks the value 5 but not "5".
    const QJSValue current = named.property(QStringLiteral("current"));
    SheetRows rows;
    for (int i = 0, n = lengthOf(options); i < n; ++i) {
        const QJSValue option = options.property(quint32(i));
        const QJSValue value = option.property(QStringLiteral("value"));
        rows.rows.append(QVariantMap{{QStringLiteral("label"), textOf(option, QStringLiteral("label"))},
                                     {QStringLiteral("detail"), textOf(option, QStringLiteral("detail"))},
                                     {QStringLiteral("color"), colourOf(option, QStringLiteral("color"))},
                                     {QStringLiteral("selected"), given(current) && current.strictlyEquals(value)}});
        // Kept as a QJSValue inside the QVariant, so an object given as a value is not converted
        // to a map on its way back.
        rows.values.append(QVariant::fromValue(value));
    }
    return openSheet(rows, title, textOf(named, QStringLiteral("subtitle")));
}

ModalRequest* ModalKit::showBriselPanel(const QString& title, const QJSValue& body, const QJSValue& named)
{
    PanelSpec spec;
    spec.title = title;
    spec.subtitle = textOf(named, QStringLiteral("subtitle"));
    // A body that does not convert to a list leaves the panel with no rows.
    spec.body = given(body) ? body.toVariant().toList() : QVariantList();
    const QJSValue secondary = named.property(QStringLiteral("secondaryActions"));
    std::vector<std::function<void()>> actions;
    for (int i = 0, n = lengthOf(secondary); i < n; ++i) {
        const QJSValue action = secondary.property(quint32(i));
        // Label and action are added in the same pass, so the index the popup reports fits both
        // lists, even where an action is missing.
        spec.secondaryLabels.append(textOf(action, QStringLiteral("label")));
        actions.push_back(jsAction(action.property(QStringLiteral("action"))));
    }
    spec.onSecondary = [actions](int index) {
        if (index >= 0 && index < int(actions.size())) {
            runGuarded(actions[size_t(index)]);
        }
    };
    const QJSValue primary = named.property(QStringLiteral("primaryLabel"));
    // An empty string still counts as a label here; only undefined or null leaves it out.
    if (given(primary)) {
        spec.primaryLabel = primary.toString();
    }
    spec.onPrimary = jsAction(named.property(QStringLiteral("onPrimary")));
    return openPanel(spec);
}

ModalRequest* ModalKit::showBriselMenu(const QJSValue& items, const QJSValue& named)
{
    MenuSpec spec;
    for (int i = 0, n = lengthOf(items); i < n; ++i) {
        const QJSValue item = items.property(quint32(i));
        // Rows, answers and actions each grow by one per item, which openMenu relies on when it
        // uses one index for all three.
        spec.rows.append(QVariantMap{{QStringLiteral("label"), textOf(item, QStringLiteral("label"))},
                                     {QStringLiteral("icon"), textOf(item, QStringLiteral("icon"))},
                                     {QStringLiteral("destructive"), item.property(QStringLiteral("destructive")).toBool()}});
        spec.answers.append(QVariant::fromValue(item));
        spec.actions.push_back(jsAction(item.property(QStringLiteral("onTap"))));
    }
    spec.title = textOf(named, QStringLiteral("title"));
    spec.message = textOf(named, QStringLiteral("message"));
    return openMenu(spec);
}

ModalRequest* ModalKit::showImagePreview(const QString& displayName, const QString& filePath)
{
    return openImagePreview(displayName, filePath);
}

// --- C++ entry points ---

QCoro::Task<QVariant> showBriselSheet(QList<BriselSheetOption> options, QString title, QVariant current,
                                      QString subtitle)
{
    // The arguments are taken by value because the coroutine frame must keep them alive while it
    // is suspended.
    ModalKit::SheetRows rows;
    for (const BriselSheetOption& option : options) {
        // The same keys as in the QML version, since both feed the same popup. An invalid
        // `current` marks no row, even against an option whose value is invalid.
        rows.rows.append(QVariantMap{
            {QStringLiteral("label"), option.label},
            {QStringLiteral("detail"), option.detail},
            {QStringLiteral("color"), option.labelColor.isValid() ? QVariant(option.labelColor) : QVariant()},
            {QStringLiteral("selected"), current.isValid() && current == option.value}});
        rows.values.append(option.value);
    }
    co_return co_await *ModalKit::instance()->openSheet(rows, title, subtitle);
}

QCoro::Task<> showBriselPanel(QString title, QVariantList body, BriselPanelOptions options)
{
    ModalKit::PanelSpec spec;
    spec.title = title;
    spec.subtitle = options.subtitle;
    spec.body = body;
    for (const BriselPanelAction& action : options.secondaryActions) {
        spec.secondaryLabels.append(action.label);
    }
    const QList<BriselPanelAction> actions = options.secondaryActions;
    spec.onSecondary = [actions](int index) {
        // Calling an empty std::function throws, so a button without an action is skipped here
        // instead of being logged as a failure.
        if (index >= 0 && index < actions.size() && actions.at(index).action) {
            actions.at(index).action();
        }
    };
    spec.primaryLabel = options.primaryLabel;
    spec.onPrimary = options.onPrimary;
    // Only the closing is awaited; the answer is dropped, as the buttons report through their
    // actions.
    co_await *ModalKit::instance()->openPanel(spec);
}

QCoro::Task<QVariant> showBriselMenu(QList<BriselMenuItem> items, QString title, QString message)
{
    ModalKit::MenuSpec spec;
    for (const BriselMenuItem& item : items) {
        spec.rows.append(QVariantMap{{QStringLiteral("label"), item.label},
                                     {QStringLiteral("icon"), item.icon},
                                     {QStringLiteral("destructive"), item.destructive}});
        // The whole item is the answer, so callers can tell a chosen row from a dismissal by
        // whether the QVariant is valid.
        spec.answers.append(QVariant::fromValue(item));
        spec.actions.push_back(item.onTap);
    }
    spec.title = title;
    spec.message = message;
    co_return co_await *ModalKit::instance()->openMenu(spec);
}

QCoro::Task<> showImagePreview(QString displayName, QString filePath)
{
    co_await *ModalKit::instance()->openImagePreview(displayName, filePath);
}
