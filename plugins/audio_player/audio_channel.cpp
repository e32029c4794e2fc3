/*
 * Answers calls on the audio channel with one shared AlertPlayer: handler() turns each call's
 * arguments into a map and starts answer(), which runs the player and turns its outcome into a
 * channel result.
 */
#include "audio_channel.h"

#include <QVariantMap>

namespace {

// Parameters are taken by value so that they stay in the coroutine while play() is awaited.
QCoro::Task<ChannelResult> answer(std::shared_ptr<AlertPlayer> player, QString method, QVariantMap args)
{
    if (method == QLatin1String("play")) {
        const QString path = args.value(QStringLiteral("path")).toString();
        const AlertPlayer::Outcome outcome = co_await player->play(path);
        co_return outcome.started ? ChannelResult::success() : ChannelResult::failure(outcome.code, outcome.error);
    }
    if (method == QLatin1String("stop")) {
        player->stop();
        co_return ChannelResult::success();
    }
    co_return ChannelResult::failure(QStringLiteral("unknown_method"), QStringLiteral("unknown method ") + method);
}

}  // namespace

namespace AudioChannel {

ChannelRegistry::Handler handler(std::shared_ptr<AlertPlayer> player)
{
    return [player](const QString& method, const QVariant& arguments) { return answer(player, method, arguments.toMap()); };
}

}  // namespace AudioChannel
