/*
 * Keeps one handler per channel name and turns a call into an awaited ChannelResult. A lookup miss
 * or an exception from the handler comes back as a failed result, so callers have one path for
 * errors.
 */
#include "engine/channel_registry.h"

#include <exception>

ChannelResult ChannelResult::success(QVariant value)
{
    return ChannelResult{true, std::move(value), {}, {}};
}

ChannelResult ChannelResult::failure(QString code, QString message)
{
    return ChannelResult{false, {}, std::move(code), std::move(message)};
}

ChannelResult ChannelResult::missingPlugin(const QString& channel, const QString& method)
{
    // %1 takes the method and %2 the channel; the two-argument arg() fills both in one pass, so a
    // "%2" inside a method name is left alone.
    return failure(QStringLiteral("missing_plugin"),
                   QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel));
}

ChannelResult ChannelResult::unavailable(const QString& channel)
{
    return failure(QStringLiteral("unavailable"), QStringLiteral("%1 is not available on this platform").arg(channel));
}

void ChannelRegistry::setHandler(const QString& channel, Handler handler)
{
    // An empty std::function would throw when called and surface as "error"; removing the entry
    // makes the channel answer "missing_plugin" instead.
    if (handler) {
        m_handlers.insert(channel, std::move(handler));
    } else {
        m_handlers.remove(channel);
    }
}

void ChannelRegistry::removeHandler(const QString& channel)
{
    m_handlers.remove(channel);
}

bool ChannelRegistry::hasHandler(const QString& channel) const
{
    return m_handlers.contains(channel);
}

QStringList ChannelRegistry::channelNames() const
{
    QStringList names = m_handlers.keys();
    // QHash gives its keys in no fixed order.
    names.sort();
    return names;
}

QCoro::Task<ChannelResult> ChannelRegistry::invoke(const QString& channel, const QString& method,
                                                   const QVariant& arguments) const
{
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd()) {
        co_return ChannelResult::missingPlugin(channel, method);
    }
    // Copy the handler: it may remove itself from the registry while it runs.
    const Handler handler = it.value();
    try {
        // Awaiting inside the try also catches what the handler throws after it has been
        // suspended. The handler gets the caller's method and arguments by reference, so both must
        // outlive the task.
        co_return co_await handler(method, arguments);
    } catch (const std::exception& e) {
        co_return ChannelResult::failure(QStringLiteral("error"), QString::fromUtf8(e.what()));
    } catch (...) {
        co_return ChannelResult::failure(QStringLiteral("error"), QStringLiteral("unknown failure"));
    }
}
