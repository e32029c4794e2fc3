#include "course_sections_env.h"
#include "quick_setup.h"
#include "course_test_env.h"
#include "option_test_env.h"

#include <QQmlEngine>

// Runs the course pages' QML tests with the app's QML module, prepared as the program prepares
// its engine, the student record as the singleton CourseTestEnv of the module "CourseTest", and
// for the in-app cases the settings tests' stores as OptionTestEnv of the module "OptionTest".
class CourseQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("CourseTest", 1, 0, "CourseTestEnv", &m_env);
        qmlRegisterSingletonInstance("CourseTest", 1, 0, "CourseSectionsEnv", &m_sections);
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "OptionTestEnv", &m_option);
    }
    void tearDown() override
    {
        m_env.tearDown();
        m_sections.tearDown();
        m_option.tearDown();
    }

private:
    CourseTestEnv m_env;
    CourseSectionsEnv m_sections;
    OptionTestEnv m_option;
};

MIRAVET_QUICK_SETUP(course, miravet_course_quick, CourseQuickSetup)
