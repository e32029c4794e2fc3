#include "url_launcher_channel.h"

#include "engine/plugin_registrar.h"

// The URL launcher plug-in: web addresses to the desktop's browser, local files and folders to
// the desktop's default application (see UrlLauncherChannel for the calls it answers).
extern "C" __attribute__((visibility("default"))) void miravet_url_launcher_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    registrar->channels().setHandler(UrlLauncherChannel::kName, UrlLauncherChannel::handler());
}
