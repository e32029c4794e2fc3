#pragma once

#include "desktop_notifier.h"

#include "engine/channel_registry.h"

#include <memory>

// The channel "miravet/desktop_notifications":
//   "initialize" {appName, policy: "requireCreate" | "ignore"}  → success, or failure "setup"
//   "show" {id, title, body, silent}                           → success, or failure "show"
// A failure's message says what went wrong.
namespace NotificationsChannel {

inline const QString kName = QStringLiteral("miravet/desktop_notifications");

ChannelRegistry::Handler handler(std::shared_ptr<DesktopNotifier> notifier);

}  // namespace NotificationsChannel
