#include "data_actions_test_env.h"
#include "quick_setup.h"
#include "login_test_env.h"
#include "option_test_env.h"
#include "settings_mod_test_env.h"

#include <QQmlEngine>

// Runs the settings page's QML tests with the app's QML module, prepared as the program
// prepares its engine, and the test environment as the singleton OptionTestEnv of the module
// "OptionTest".
class OptionQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "OptionTestEnv", &m_env);
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "LoginTestEnv", &m_login);
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "SettingsModTestEnv", &m_mods);
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "DataActionsTestEnv", &m_data);
    }
    void tearDown() override
    {
        m_data.tearDown();
        m_mods.reset();
        m_login.tearDown();
        m_env.tearDown();
    }

private:
    OptionTestEnv m_env;
    LoginTestEnv m_login;
    SettingsModTestEnv m_mods;
    DataActionsTestEnv m_data;
};

MIRAVET_QUICK_SETUP(option, miravet_option_quick, OptionQuickSetup)
