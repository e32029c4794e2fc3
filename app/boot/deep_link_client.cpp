/*
 * Wraps the calls to the deep-link plug-in in coroutines and translates its reply to a claim into
 * an InstanceRole. Calls go out on one channel, while links come back on a second one, through the
 * handler that listen installs and cancel removes.
 */
#include "boot/deep_link_client.h"

#include "engine/channel_registry.h"

#include <QVariantMap>

namespace {

// Kept out of the coroutines: g++ 12 cannot carry string-literal temporaries across co_await.
QVariant claimArguments(const QStringList& arguments)
{
    return QVariantMap{{QStringLiteral("arguments"), arguments}};
}

InstanceRole roleOf(const ChannelResult& result)
{
    if (!result.ok) {
        return InstanceRole::primary;
    }
    const QString role = result.value.toMap().value(QStringLiteral("role")).toString();
    if (role == QLatin1String("handedOver")) {
        return InstanceRole::handedOver;
    }
    if (role == QLatin1String("raised")) {
        return InstanceRole::raised;
    }
    if (role == QLatin1String("unclaimed")) {
        return InstanceRole::unclaimed;
    }
    // A reply without a known role counts as primary too, so this start goes on instead of ending.
    return InstanceRole::primary;
}

ChannelRegistry::Handler eventsHandler(std::function<void(const QString&)> onLink)
{
    return [onLink](const QString& method, const QVariant& arguments) -> QCoro::Task<ChannelResult> {
        if (method != QLatin1String("link")) {
            // The lambda captures nothing: its closure is gone once this statement ends, while the
            // coroutine may still have to run.
            return []() -> QCoro::Task<ChannelResult> { co_return ChannelResult::failure(QStringLiteral("error"), QStringLiteral("unknown method")); }();
        }
        onLink(arguments.toString());
        return []() -> QCoro::Task<ChannelResult> { co_return ChannelResult::success(); }();
    };
}

const QString kClaim = QStringLiteral("claim");
const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

}  // namespace

QCoro::Task<InstanceRole> DeepLinkClient::claim(ChannelRegistry& channels, QStringList arguments)
{
    const ChannelResult result = co_await channels.invoke(kChannel, kClaim, claimArguments(arguments));
    co_return roleOf(result);
}

QCoro::Task<void> DeepLinkClient::listen(ChannelRegistry& channels, std::function<void(const QString&)> onLink)
{
    // Installed before the call, as the plug-in may deliver the initial link while listen is still
    // being answered.
    channels.setHandler(kEventsChannel, eventsHandler(std::move(onLink)));
    co_await channels.invoke(kChannel, kListen);
}

QCoro::Task<void> DeepLinkClient::cancel(ChannelRegistry& channels)
{
    // Removed first, so a link sent while cancel is under way no longer reaches the callback.
    channels.removeHandler(kEventsChannel);
    co_await channels.invoke(kChannel, kCancel);
}
