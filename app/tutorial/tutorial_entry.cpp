/*
 * Drives the tutorial pages as coroutines: each page is pushed on the root navigator, and its task
 * completes when the page item is destroyed. The invitation settles its own mark in TutorialStore
 * first, asks through an alert, and goes on into openTutorialCenter. The TutorialScreens helpers
 * answer whether a view is still in use and take pages off the same stack. One static slot holds
 * the asset base they share, and buildTutorialStep flattens a step variant into the map that QML
 * draws.
 */
#include "tutorial/tutorial_entry.h"

#include "design/kit_alert.h"
#include "design/modal_request.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "tutorial/tutorial_registry.h"
#include "tutorial/tutorial_store.h"

#include <QQuickItem>

namespace {

// A function-local static is built on first use, so it depends on no start-up order. Returning it
// by reference lets setAssetBase write the value that assetUrl reads.
QUrl& assetBaseSlot()
{
    static QUrl base;
    return base;
}

// Whether the root stack holds the item at some depth.
bool onRootStack(QQuickItem* item)
{
    QQuickItem* stack = Navigator::instance()->stackView();
    if (!stack || !item) {
        return false;
    }
    // Searches from the top down. The stack is a QML type, so "get" is called by name; `found`
    // starts null and `item` is not null here, so a call that fails never counts as a match.
    for (int i = Navigator::instance()->depth() - 1; i >= 0; --i) {
        QQuickItem* found = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, i));
        if (found == item) {
            return true;
        }
    }
    return false;
}

// Pushes a page of the tutorial folder and completes when it is gone; at once when it could
// not be shown.
QCoro::Task<> pushAndWait(QString qmlFile, QVariantMap properties)
{
    Navigator* navigator = Navigator::instance();
    QQuickItem* page =
        navigator->push(appPageRoute(QUrl(QmlModule::url(QStringLiteral("tutorial/") + qmlFile)), properties));
    if (!page) {
        co_return;
    }
    // On the heap: the page's end resumes this frame from inside complete().
    auto* closed = new ModalRequest();
    // deleteLater leaves the object alive until complete() has returned, because the resumed frame
    // runs inside that call.
    QObject::connect(closed, &ModalRequest::completed, closed, &QObject::deleteLater);
    // With `closed` as the context object, the connection ends with it and the lambda cannot run
    // on a deleted request.
    QObject::connect(page, &QObject::destroyed, closed, [closed] { closed->complete(); });
    co_await *closed;
}

QStringList listOf(const QStringList& texts)
{
    return texts;
}

}  // namespace

namespace TutorialScreens {

bool isMounted(QObject* context)
{
    // A QPointer whose object was deleted arrives here as null, so callers can pass one straight
    // in after a co_await.
    if (!context) {
        return false;
    }
    // A view counts while it is in a window: a page taken off the root navigator leaves it at
    // once, even when the item itself is deleted a moment later.
    auto* item = qobject_cast<QQuickItem*>(context);
    // An object that is not an item has no window to ask about; being alive is enough for it.
    return !item || item->window() != nullptr;
}

void closePage(QQuickItem* page)
{
    if (!page || !onRootStack(page)) {
        return;
    }
    Navigator* navigator = Navigator::instance();
    // Pops from the top until the page is gone. With root, page and a second page over it, depth
    // goes 3, 2, 1 and the loop ends. The root itself is never popped, and a refused pop breaks
    // out, as the condition would otherwise stay true for good.
    while (navigator->depth() > 1 && onRootStack(page)) {
        if (!navigator->pop()) {
            break;
        }
    }
}

QUrl assetUrl(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    const QUrl& base = assetBaseSlot();
    if (base.isValid() && !base.isEmpty()) {
        QString root = base.toString();
        if (!root.endsWith(QLatin1Char('/'))) {
            root += QLatin1Char('/');
        }
        return QUrl(root).resolved(QUrl(path));
    }
    return QmlModule::url(path);
}

void setAssetBase(const QUrl& base)
{
    assetBaseSlot() = base;
}

QUrl assetBase()
{
    return assetBaseSlot();
}

}  // namespace TutorialScreens

QCoro::Task<> openTutorialCenter(QPointer<QObject> context)
{
    Q_UNUSED(context);
    // Awaited before the push, so the store has been told by the time the page appears, and
    // promptTutorialIntroOnce finds the centre opened.
    co_await TutorialStore::instance().markCenterOpened();
    const QString file = QStringLiteral("TutorialCenterPage.qml");
    QCoro::Task<> shown = pushAndWait(file, {});
    co_await std::move(shown);
}

QCoro::Task<> openTutorial(QPointer<QObject> context, QString id)
{
    Q_UNUSED(context);
    // Checked before anything is pushed, so an unknown id never shows an empty page.
    if (!TutorialRegistry::byId(id)) {
        co_return;
    }
    const QString file = QStringLiteral("TutorialPage.qml");
    QVariantMap properties;
    properties.insert(QStringLiteral("tutorialId"), id);
    QCoro::Task<> shown = pushAndWait(file, properties);
    co_await std::move(shown);
}

QCoro::Task<> promptTutorialIntroOnce(QPointer<QObject> context)
{
    TutorialStore& store = TutorialStore::instance();
    const bool prompted = store.hasPromptedIntro();
    const bool opened = store.hasOpenedCenter();
    const bool seen = store.hasSeenAny();
    // Any one of the three settles the invitation. Marking it here too means that it stays settled
    // by its own mark, whatever later happens to the other two.
    if (prompted || opened || seen) {
        co_await store.markIntroPrompted();
        co_return;
    }
    // Has to come before the mark below: leaving here keeps the invitation open for a later start.
    if (!TutorialScreens::isMounted(context)) {
        co_return;
    }
    // Marked before the alert is shown, so a program closed while the question is up does not ask
    // again.
    co_await store.markIntroPrompted();
    const QString title = QStringLiteral("先花两分钟看下教程？");
    const QString message = QStringLiteral(
        "Miravet 里有几处设置与手势，配好之后会顺手很多：图文教程在「设置 → 使用教程」，也可以随时从那里重看。");
    const QStringList actions{QStringLiteral("去看看"), QStringLiteral("以后再说")};
    // Escape (or a press beside it) answers as "以后再说" does, as it answers other alerts.
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    // Index 0 is "去看看". An empty optional also compares unequal to 0, so an alert that ends
    // without an answer leaves here as well. The context is checked again because it may have gone
    // while the alert was open.
    if (answer != 0 || !TutorialScreens::isMounted(context)) {
        co_return;
    }
    co_await openTutorialCenter(context);
}

QVariantMap buildTutorialStep(const TutorialStep& step)
{
    // The lambda is compiled once per step type, and `if constexpr` keeps only the branch whose
    // fields that type has. The last branch stands for TutorialActionStep by elimination: a new
    // step type needs a branch of its own before it.
    return std::visit(
        [](const auto& s) -> QVariantMap {
            using S = std::decay_t<decltype(s)>;
            QVariantMap out;
            out.insert(QStringLiteral("title"), s.title);
            if constexpr (std::is_same_v<S, TutorialTextStep>) {
                out.insert(QStringLiteral("kind"), QStringLiteral("text"));
                out.insert(QStringLiteral("paragraphs"), listOf(s.paragraphs));
            } else if constexpr (std::is_same_v<S, TutorialTipsStep>) {
                out.insert(QStringLiteral("kind"), QStringLiteral("tips"));
                out.insert(QStringLiteral("tips"), listOf(s.tips));
            } else if constexpr (std::is_same_v<S, TutorialImageStep>) {
                out.insert(QStringLiteral("kind"), QStringLiteral("image"));
                out.insert(QStringLiteral("paragraphs"), listOf(s.paragraphs));
                out.insert(QStringLiteral("images"), listOf(s.images));
                // A missing caption and an empty one are treated alike: the key is left out, so
                // the view has one case to test.
                if (s.caption && !s.caption->isEmpty()) {
                    out.insert(QStringLiteral("caption"), *s.caption);
                }
            } else if constexpr (std::is_same_v<S, TutorialCompareStep>) {
                out.insert(QStringLiteral("kind"), QStringLiteral("compare"));
                out.insert(QStringLiteral("leftTitle"), s.leftTitle);
                out.insert(QStringLiteral("leftItems"), listOf(s.leftItems));
                out.insert(QStringLiteral("rightTitle"), s.rightTitle);
                out.insert(QStringLiteral("rightItems"), listOf(s.rightItems));
            } else {
                out.insert(QStringLiteral("kind"), QStringLiteral("action"));
                out.insert(QStringLiteral("body"), s.body);
                out.insert(QStringLiteral("buttonLabel"), s.buttonLabel);
                // Passed as a plain number, which TutorialPageController::handleTarget turns back
                // into the enum.
                out.insert(QStringLiteral("target"), int(s.target));
            }
            return out;
        },
        step);
}
