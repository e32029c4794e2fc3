/*
 * Carries calls and reports between a channel and a notifier. A request is dispatched by its
 * method name, its map is read into typed values, and the awaited outcome becomes a success or a
 * failure with the notifier's error text. In the other direction, a callback set on the notifier
 * wraps the server id in a map and invokes the events channel.
 */
#include "notifications_channel.h"

#include <QVariantMap>

namespace {

// The parameters are taken by value so that the coroutine's frame owns them across a suspension,
// when the caller's objects may be gone.
QCoro::Task<ChannelResult> answer(std::shared_ptr<DesktopNotifier> notifier, QString method, QVariantMap args)
{
    if (method == QLatin1String("initialize")) {
        // Only the exact text "ignore" lifts the requirement; a missing or misspelt policy gives
        // requireCreate.
        const auto policy = args.value(QStringLiteral("policy")).toString() == QLatin1String("ignore")
                                ? DesktopNotifier::EntryPolicy::ignore
                                : DesktopNotifier::EntryPolicy::requireCreate;
        QString appName = args.value(QStringLiteral("appName")).toString();
        if (appName.isEmpty()) {
            appName = QStringLiteral("Miravet");
        }
        const DesktopNotifier::Outcome outcome = co_await notifier->setUp(appName, policy);
        co_return outcome.ok ? ChannelResult::success() : ChannelResult::failure(QStringLiteral("setup"), outcome.error);
    }
    if (method == QLatin1String("show")) {
        DesktopNotifier::Toast toast;
        // A missing key reads as empty text, 0 or false, so a call with just a title gives
        // replaces 0 and activatable false.
        toast.title = args.value(QStringLiteral("title")).toString();
        toast.body = args.value(QStringLiteral("body")).toString();
        toast.silent = args.value(QStringLiteral("silent")).toBool();
        toast.replaces = args.value(QStringLiteral("replaces")).toUInt();
        toast.activatable = args.value(QStringLiteral("activatable")).toBool();
        const DesktopNotifier::Outcome outcome = co_await notifier->present(std::move(toast));
        co_return outcome.ok ? ChannelResult::success(QVariantMap{{QStringLiteral("serverId"), outcome.serverId}})
                             : ChannelResult::failure(QStringLiteral("show"), outcome.error);
    }
    if (method == QLatin1String("close")) {
        const uint serverId = args.value(QStringLiteral("serverId")).toUInt();
        const DesktopNotifier::Outcome outcome = co_await notifier->close(serverId);
        co_return outcome.ok ? ChannelResult::success() : ChannelResult::failure(QStringLiteral("close"), outcome.error);
    }
    co_return ChannelResult::failure(QStringLiteral("unknown_method"), QStringLiteral("unknown method ") + method);
}

// Not waited for; the app's answer does not matter, and invoke never throws.
QCoro::Task<void> deliverNotificationEvent(ChannelRegistry* events, QString event, QVariantMap arguments)
{
    const ChannelResult answered = co_await events->invoke(NotificationsChannel::kEventsName, event, arguments);
    Q_UNUSED(answered);
}

}  // namespace

namespace NotificationsChannel {

ChannelRegistry::Handler handler(std::shared_ptr<DesktopNotifier> notifier, ChannelRegistry* events)
{
    if (events) {
        // The registry is captured as a plain pointer and must outlive every report the notifier
        // can make.
        notifier->setEvents([events](const QString& event, uint serverId) {
            const QVariantMap arguments{{QStringLiteral("serverId"), serverId}};
            // The returned task is dropped: a QCoro task starts at once and runs on without its
            // Task object.
            deliverNotificationEvent(events, event, arguments);
        });
    }
    // The captured shared pointer keeps the notifier alive as long as the handler.
    return [notifier](const QString& method, const QVariant& arguments) {
        return answer(notifier, method, arguments.toMap());
    };
}

}  // namespace NotificationsChannel
