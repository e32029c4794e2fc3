#include "platform/ui_setup.h"
#include "quick_setups.h"
#include "webdav_settings_test_env.h"

#include <QQmlEngine>
#include <QStandardPaths>

// Runs the WebDAV settings page's Quick tests with the app's QML module, prepared as the program
// prepares its engine (so the settings row's page hook is the real one), and the test
// environment as the singleton WebDavSettingsEnv of the module "WebDavSettingsTest".
class WebDavSettingsQuickSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        UiSetup::applyStyle();
        QStandardPaths::setTestModeEnabled(true);
    }
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        UiSetup::prepare(*engine);
        qmlRegisterSingletonInstance("WebDavSettingsTest", 1, 0, "WebDavSettingsEnv", &m_env);
    }
    void cleanupTestCase() { m_env.tearDown(); }

private:
    WebDavSettingsTestEnv m_env;
};

MIRAVET_QUICK_SETUP(webdav_settings, miravet_webdav_settings_quick, WebDavSettingsQuickSetup)

#include "webdav_settings_quick_setup.moc"
