#include "schedule_test_env.h"
#include "quick_setup.h"
#include "option_test_env.h"

#include <QQmlEngine>

// Runs the QML tests of the timetable and the exam list with the app's QML module, prepared as the program prepares
// its engine, the student records as the singleton ScheduleTestEnv of the module "ScheduleTest", and
// for the in-app cases the settings tests' stores as OptionTestEnv of the module "OptionTest".
class ScheduleQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("ScheduleTest", 1, 0, "ScheduleTestEnv", &m_env);
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "OptionTestEnv", &m_option);
    }
    void tearDown() override
    {
        m_env.tearDown();
        m_option.tearDown();
    }

private:
    ScheduleTestEnv m_env;
    OptionTestEnv m_option;
};

MIRAVET_QUICK_SETUP(schedule, miravet_schedule_quick, ScheduleQuickSetup)
