#include "freedesktop_notifier.h"
#include "notifications_channel.h"

#include "engine/plugin_registrar.h"

// The desktop notifications plug-in: toasts through the freedesktop notification service on the
// session bus (see NotificationsChannel for the calls it answers).
extern "C" __attribute__((visibility("default"))) void miravet_desktop_notifications_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    auto notifier = std::make_shared<FreedesktopNotifier>();
    registrar->channels().setHandler(NotificationsChannel::kName,
                                     NotificationsChannel::handler(notifier, &registrar->channels()));
}
