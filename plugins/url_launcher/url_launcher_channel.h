#pragma once

#include "engine/channel_registry.h"

#include <chrono>

// The channel "miravet/url_launcher":
//   "launch" {url}   → success, or failure "bad_url" (not http or https) or "launch"
//   "open" {path}    → success, or failure "missing" (no such file or folder) or "no_application"
// "launch" opens a web address in the desktop's browser. "open" hands a local file to the
// desktop's default application for its type (a folder to the file manager): through xdg-open
// when it is on PATH, otherwise through Qt's desktop services.
namespace UrlLauncherChannel {

inline const QString kName = QStringLiteral("miravet/url_launcher");

// How long "open" watches xdg-open. It answers at once when no application takes the type (exit
// codes 3 and 4); one still running after this long waits for the application it started (the
// generic launcher does), which counts as opened.
inline constexpr std::chrono::milliseconds kOpenSettle{3000};

ChannelRegistry::Handler handler();

}  // namespace UrlLauncherChannel
