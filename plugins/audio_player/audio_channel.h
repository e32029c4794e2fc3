#pragma once

#include "alert_player.h"
#include "audio_channel_name.h"

#include "engine/channel_registry.h"

#include <memory>

// The channel "miravet/audio_player":
//   "play" {path}  → success once playback started; else a failure whose code is the
//                    AlertPlayer outcome's ("no_output", "unplayable", "error")
//   "stop"         → success
namespace AudioChannel {

ChannelRegistry::Handler handler(std::shared_ptr<AlertPlayer> player);

}  // namespace AudioChannel
