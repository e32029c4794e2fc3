#include "option_test_env.h"
#include "quick_setup.h"
#include "practice_test_env.h"

#include <QQmlEngine>

// Runs the practice-score pages' and the mapping editor's QML tests in the running app (the
// app's QML module prepared as the program prepares it), over the settings tests' environment
// (OptionTestEnv, module "OptionTest") and the fixture students (PracticeTestEnv, module
// "PracticeTest").
class PracticeQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "OptionTestEnv", &m_env);
        qmlRegisterSingletonInstance("PracticeTest", 1, 0, "PracticeTestEnv", &m_practice);
    }
    void tearDown() override
    {
        m_env.tearDown();
    }

private:
    OptionTestEnv m_env;
    PracticeTestEnv m_practice;
};

MIRAVET_QUICK_SETUP(practice, miravet_practice_quick, PracticeQuickSetup)
