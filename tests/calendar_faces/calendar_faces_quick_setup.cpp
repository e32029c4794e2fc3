#include "calendar_faces_env.h"
#include "quick_setup.h"

#include <QQmlEngine>

// Runs the Qt Quick Tests of the calendar tab's schedule and upcoming faces with the app's QML
// module, prepared as the program prepares its engine, and their world as the singleton
// CalendarFacesEnv of the module "CalendarFacesTest".
class CalendarFacesQuickSetup final : public QuickEnvSetup {
protected:
    void registerEnvironment(QQmlEngine&) override
    {
        qmlRegisterSingletonInstance("CalendarFacesTest", 1, 0, "CalendarFacesEnv", &m_env);
    }
    void tearDown() override
    {
        m_env.tearDown();
    }

private:
    CalendarFacesEnv m_env;
};

MIRAVET_QUICK_SETUP(calendar_faces, miravet_calendar_faces_quick, CalendarFacesQuickSetup)
