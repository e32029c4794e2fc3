/*
 * Checks that a channel call comes back as a ChannelResult whether the handler answers, throws or
 * was not registered. The tests put coroutine handlers on a fresh registry and block on invoke()
 * through call(), so they can read the result in line.
 */
#include "engine/channel_registry.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

ChannelResult call(const ChannelRegistry& registry, const QString& channel, const QString& method,
                   const QVariant& args = {})
{
    return QCoro::waitFor(registry.invoke(channel, method, args));
}

QCoro::Task<ChannelResult> echo(QString method, QVariant args)
{
    // Both parameters are taken by value so that the coroutine frame owns them, whatever happens
    // to the caller's references.
    co_return ChannelResult::success(QVariantList{method, args});
}

QCoro::Task<ChannelResult> throwing()
{
    throw std::runtime_error("plug-in broke");
    // Unreachable, but it makes the function a coroutine, so the exception travels in the task
    // instead of leaving the call.
    co_return ChannelResult::success();
}

}  // namespace

TEST(ChannelRegistry, UnregisteredNameFailsLikeAMissingPlugin)
{
    ChannelRegistry registry;
    const ChannelResult result = call(registry, QStringLiteral("velkaro/alarm"), QStringLiteral("set"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.isMissingPlugin());
    EXPECT_TRUE(result.message.contains(QStringLiteral("velkaro/alarm")));
    EXPECT_TRUE(result.message.contains(QStringLiteral("set")));
}

TEST(ChannelRegistry, RegisteredHandlerAnswersAndCanBeRemoved)
{
    ChannelRegistry registry;
    registry.setHandler(QStringLiteral("velkaro/device"),
                        [](const QString& m, const QVariant& a) { return echo(m, a); });
    ChannelResult result = call(registry, QStringLiteral("velkaro/device"), QStringLiteral("info"), 42);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.value.toList(), (QVariantList{QStringLiteral("info"), 42}));

    registry.removeHandler(QStringLiteral("velkaro/device"));
    EXPECT_TRUE(call(registry, QStringLiteral("velkaro/device"), QStringLiteral("info")).isMissingPlugin());
}

TEST(ChannelRegistry, AThrowingHandlerBecomesAFailure)
{
    ChannelRegistry registry;
    registry.setHandler(QStringLiteral("x"), [](const QString&, const QVariant&) { return throwing(); });
    const ChannelResult result = call(registry, QStringLiteral("x"), QStringLiteral("m"));
    EXPECT_FALSE(result.ok);
    // The exception does not reach the caller: its what() text becomes the message, under the code
    // "error".
    EXPECT_EQ(result.errorCode, QStringLiteral("error"));
    EXPECT_EQ(result.message, QStringLiteral("plug-in broke"));
}
