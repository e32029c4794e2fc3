#include "calendar_faces_env.h"
#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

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

QUICK_TEST_MAIN_WITH_SETUP(miravet_calendar_faces_quick, CalendarFacesQuickSetup)

#include "calendar_faces_quick_main.moc"
