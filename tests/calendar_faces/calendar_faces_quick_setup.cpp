#include "calendar_faces_env.h"
#include "quick_setups.h"
#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QStandardPaths>

// Runs the Qt Quick Tests of the calendar tab's schedule and upcoming faces with the app's QML
// module, prepared as the program prepares its engine, and their world as the singleton
// CalendarFacesEnv of the module "CalendarFacesTest".
class CalendarFacesQuickSetup : public QObject {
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
        qmlRegisterSingletonInstance("CalendarFacesTest", 1, 0, "CalendarFacesEnv", &m_env);
    }
    void cleanupTestCase() { m_env.tearDown(); }

private:
    CalendarFacesEnv m_env;
};

MIRAVET_QUICK_SETUP(calendar_faces, miravet_calendar_faces_quick, CalendarFacesQuickSetup)

#include "calendar_faces_quick_setup.moc"
