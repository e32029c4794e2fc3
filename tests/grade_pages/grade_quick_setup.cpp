#include "grade_test_env.h"
#include "quick_setups.h"
#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QStandardPaths>

// Runs the grade pages' QML tests with the app's QML module, prepared as the program prepares
// its engine, and the stores and student as the singleton GradeTestEnv of the module "GradeTest".
class GradeQuickSetup : public QObject {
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
        qmlRegisterSingletonInstance("GradeTest", 1, 0, "GradeTestEnv", &m_env);
    }
    void cleanupTestCase() { m_env.tearDown(); }

private:
    GradeTestEnv m_env;
};

MIRAVET_QUICK_SETUP(grade, miravet_grade_quick, GradeQuickSetup)

#include "grade_quick_setup.moc"
