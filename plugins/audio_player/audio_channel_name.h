#pragma once

#include <QString>

namespace AudioChannel {

// The channel's name, apart from its handler so that the plug-in can name it without Qt
// Multimedia.
inline const QString kName = QStringLiteral("miravet/audio_player");

}  // namespace AudioChannel
