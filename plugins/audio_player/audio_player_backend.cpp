#include "audio_channel.h"

// The loaded half of the audio player plug-in: the channel's handler around one player, made
// when the plug-in loads this library for the first sound.
extern "C" __attribute__((visibility("default"))) void miravet_audio_player_make_handler(ChannelRegistry::Handler* out)
{
    if (out) {
        *out = AudioChannel::handler(std::make_shared<AlertPlayer>());
    }
}
