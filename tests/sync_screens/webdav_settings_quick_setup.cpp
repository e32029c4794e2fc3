#include "quick_setup.h"
#include "webdav_settings_test_env.h"

// Runs the WebDAV settings page's Quick tests with the app's QML module, prepared as the program
// prepares its engine (so the settings row's page hook is the real one), and the test
// environment as the singleton WebDavSettingsEnv of the module "WebDavSettingsTest".
class WebDavSettingsQuickSetup final : public OneEnvQuickSetup<WebDavSettingsTestEnv> {
public:
    WebDavSettingsQuickSetup() : OneEnvQuickSetup("WebDavSettingsTest", "WebDavSettingsEnv") {}
};

MIRAVET_QUICK_SETUP(webdav_settings, miravet_webdav_settings_quick, WebDavSettingsQuickSetup)
