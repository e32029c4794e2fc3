#include "quick_setup.h"
#include "webdav_settings_test_env.h"

#include <QQmlEngine>

// Runs the WebDAV settings page's Quick tests with the app's QML module, prepared as the program
// prepares its engine (so the settings row's page hook is the real one), and the test
// environment as the singleton WebDavSettingsEnv of the module "WebDavSettingsTest".
class WebDavSettingsQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("WebDavSettingsTest", 1, 0, "WebDavSettingsEnv", &m_env);
    }
    void tearDown() override
    {
        m_env.tearDown();
    }

private:
    WebDavSettingsTestEnv m_env;
};

MIRAVET_QUICK_SETUP(webdav_settings, miravet_webdav_settings_quick, WebDavSettingsQuickSetup)
