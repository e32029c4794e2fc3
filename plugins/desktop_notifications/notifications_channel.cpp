#include "notifications_channel.h"

#include <QVariantMap>

namespace {

QCoro::Task<ChannelResult> answer(std::shared_ptr<DesktopNotifier> notifier, QString method, QVariantMap args)
{
    if (method == QLatin1String("initialize")) {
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
        const QString id = args.value(QStringLiteral("id")).toString();
        const QString title = args.value(QStringLiteral("title")).toString();
        const QString body = args.value(QStringLiteral("body")).toString();
        const bool silent = args.value(QStringLiteral("silent")).toBool();
        const DesktopNotifier::Outcome outcome = co_await notifier->show(id, title, body, silent);
        co_return outcome.ok ? ChannelResult::success() : ChannelResult::failure(QStringLiteral("show"), outcome.error);
    }
    co_return ChannelResult::failure(QStringLiteral("unknown_method"), QStringLiteral("unknown method ") + method);
}

}  // namespace

namespace NotificationsChannel {

ChannelRegistry::Handler handler(std::shared_ptr<DesktopNotifier> notifier)
{
    return [notifier](const QString& method, const QVariant& arguments) {
        return answer(notifier, method, arguments.toMap());
    };
}

}  // namespace NotificationsChannel
