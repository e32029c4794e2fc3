#include "grade_test_env.h"
#include "quick_setup.h"

#include <QQmlEngine>

// Runs the grade pages' QML tests with the app's QML module, prepared as the program prepares
// its engine, and the stores and student as the singleton GradeTestEnv of the module "GradeTest".
class GradeQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("GradeTest", 1, 0, "GradeTestEnv", &m_env);
    }
    void tearDown() override
    {
        m_env.tearDown();
    }

private:
    GradeTestEnv m_env;
};

MIRAVET_QUICK_SETUP(grade, miravet_grade_quick, GradeQuickSetup)
