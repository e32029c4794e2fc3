/*
 * Walks a static table that pairs a name with a C registration function and hands the function the
 * registrar the engine gives for that name. Table order is call order.
 */
#include "plugin_registration.h"

#include "engine/engine.h"

extern "C" {
// C linkage leaves parameter types out of the symbol, so the linker will not notice a signature
// that differs from the plug-in's definition. A new plug-in needs a declaration here and a row in
// the table.
void miravet_deep_links_register(PluginRegistrar*);
void miravet_audio_player_register(PluginRegistrar*);
void miravet_file_drop_register(PluginRegistrar*);
void miravet_secure_storage_register(PluginRegistrar*);
void miravet_desktop_notifications_register(PluginRegistrar*);
void miravet_share_register(PluginRegistrar*);
void miravet_url_launcher_register(PluginRegistrar*);
}

void registerNativePlugins(Engine& engine)
{
    struct Entry {
        const char* name;
        PluginRegisterFunction registerFn;
    };
    static const Entry kPlugins[] = {
        {"deep_links", miravet_deep_links_register},
        {"audio_player", miravet_audio_player_register},
        {"file_drop", miravet_file_drop_register},
        {"secure_storage", miravet_secure_storage_register},
        {"desktop_notifications", miravet_desktop_notifications_register},
        {"share", miravet_share_register},
        {"url_launcher", miravet_url_launcher_register},
    };
    for (const Entry& plugin : kPlugins) {
        plugin.registerFn(engine.registrarForPlugin(QString::fromLatin1(plugin.name)));
    }
}
