#include "engine/channel_registry.h"
#include "engine/plugin_registrar.h"

// The audio player plug-in. This platform has no native side for it yet: every call on its
// channel reports that the feature is not available, so callers take their fallback path.
namespace {

QCoro::Task<ChannelResult> answerUnavailable(QString channel)
{
    co_return ChannelResult::unavailable(channel);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void miravet_audio_player_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    const QString channel = QStringLiteral("miravet/audio_player");
    registrar->channels().setHandler(channel, [channel](const QString&, const QVariant&) { return answerUnavailable(channel); });
}
