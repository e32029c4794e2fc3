#include "audio_channel.h"

#include "engine/plugin_registrar.h"

// The audio player plug-in: short sounds through Qt Multimedia (see AudioChannel for the calls
// it answers).
extern "C" __attribute__((visibility("default"))) void miravet_audio_player_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    registrar->channels().setHandler(AudioChannel::kName, AudioChannel::handler(std::make_shared<AlertPlayer>()));
}
