#include "schedule_test_env.h"
#include "quick_setups.h"
#include "option_test_env.h"
#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QStandardPaths>

// Runs the QML tests of the timetable and the exam list with the app's QML module, prepared as the program prepares
// its engine, the student records as the singleton ScheduleTestEnv of the module "ScheduleTest", and
// for the in-app cases the settings tests' stores as OptionTestEnv of the module "OptionTest".
class ScheduleQuickSetup : public QObject {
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
        qmlRegisterSingletonInstance("ScheduleTest", 1, 0, "ScheduleTestEnv", &m_env);
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "OptionTestEnv", &m_option);
    }
    void cleanupTestCase()
    {
        m_env.tearDown();
        m_option.tearDown();
    }

private:
    ScheduleTestEnv m_env;
    OptionTestEnv m_option;
};

MIRAVET_QUICK_SETUP(schedule, miravet_schedule_quick, ScheduleQuickSetup)

#include "schedule_quick_setup.moc"
