#include "platform/deep_link_router.h"

#include "design/navigator.h"
#include "design/qml_module.h"
#include "platform/todo_widget_action_center.h"
#include "utils/velkaro_link.h"

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {
// Written by pushNamed() and read by openECardPayPage(), which recognises an open payment page by
// it.
const char* const kRouteNameProperty = "routeName";

void openECardPayPage(Navigator& nav)
{
    // A payment page already on top is replaced, never stacked.
    while (QQuickItem* top = nav.currentItem()) {
        // pop() is tried only on a payment page, and a refused pop ends the loop, which would
        // otherwise never finish.
        if (!top->property(kRouteNameProperty).toString().endsWith(QLatin1String("ecardpaypage")) || !nav.pop()) {
            break;
        }
    }
    DeepLinkRouter::pushNamed(nav, DeepLinkRouter::kECardPayRoute);
}

// A link handed to the program at its start arrives before the root navigator exists: the page
// opens once the navigator has its stack, from the event loop (not inside the stack's own set-up).
void openECardPayPageWhenReady(Navigator& nav)
{
    if (nav.hasStack()) {
        openECardPayPage(nav);
        return;
    }
    // The handler has to disconnect itself, but its connection exists only after connect()
    // returns; the shared holder is filled in then.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<Navigator> guarded(&nav);
    *connection = QObject::connect(&nav, &Navigator::stackViewChanged, &nav, [connection, guarded] {
        if (!guarded || !guarded->hasStack()) {
            return;
        }
        // Disconnected at the first usable stack, so later stack changes don't open the page
        // again.
        QObject::disconnect(*connection);
        QTimer::singleShot(0, guarded.data(), [guarded] {
            if (guarded && guarded->hasStack()) {
                openECardPayPage(*guarded);
            }
        });
    });
}
}  // namespace

DeepLinkRouter::Outcome DeepLinkRouter::classify(const QString& link)
{
    if (link == QLatin1String("velkaro://ecardpaypage")) {
        return Outcome::ecardPayPage;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("velkaro") || url.host() != QLatin1String("todo")) {
        return Outcome::ignored;
    }
    if (url.path() == QLatin1String("/create")) {
        return Outcome::todoCreate;
    }
    if (url.path() == QLatin1String("/task") && !QUrlQuery(url).queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded).isEmpty()) {
        return Outcome::todoOpenTask;
    }
    return Outcome::todoOpenList;
}

DeepLinkRouter::Outcome DeepLinkRouter::handle(const QString& link, Navigator* navigator)
{
    const Outcome outcome = VelkaroLink::isAcceptable(link) ? classify(link) : Outcome::ignored;
    switch (outcome) {
    case Outcome::ecardPayPage: {
        openECardPayPageWhenReady(navigator ? *navigator : *Navigator::instance());
        break;
    }
    case Outcome::todoCreate:
        TodoWidgetActionCenter::instance().dispatch(TodoWidgetAction::create);
        break;
    case Outcome::todoOpenList:
        TodoWidgetActionCenter::instance().dispatch(TodoWidgetAction::openList);
        break;
    case Outcome::todoOpenTask: {
        const QUrlQuery query(QUrl(link, QUrl::StrictMode));
        // classify() has already ensured that the uid isn't empty; the step is empty when the link
        // has none.
        TodoWidgetActionCenter::instance().dispatchOpenTask(
            {query.queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded),
             query.queryItemValue(QStringLiteral("step"), QUrl::FullyDecoded)});
        break;
    }
    case Outcome::ignored:
        break;
    }
    return outcome;
}

// An unknown name gives an empty URL, which pushNamed() reports as false without pushing anything.
QUrl DeepLinkRouter::routePage(const QString& name)
{
    if (name == kECardPayRoute) {
        return QmlModule::url(QStringLiteral("page/ecard/ECardPayScreen.qml"));
    }
    return {};
}

bool DeepLinkRouter::pushNamed(Navigator& navigator, const QString& name)
{
    const QUrl page = routePage(name);
    if (page.isEmpty()) {
        return false;
    }
    QQuickItem* item = navigator.push(QVariant(page));
    if (!item) {
        return false;
    }
    item->setProperty(kRouteNameProperty, name);
    return true;
}
