#include "option_test_env.h"
#include "quick_setups.h"
#include "practice_test_env.h"
#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QStandardPaths>

// Runs the practice-score pages' and the mapping editor's QML tests in the running app (the
// app's QML module prepared as the program prepares it), over the settings tests' environment
// (OptionTestEnv, module "OptionTest") and the fixture students (PracticeTestEnv, module
// "PracticeTest").
class PracticeQuickSetup : public QObject {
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
        qmlRegisterSingletonInstance("OptionTest", 1, 0, "OptionTestEnv", &m_env);
        qmlRegisterSingletonInstance("PracticeTest", 1, 0, "PracticeTestEnv", &m_practice);
    }
    void cleanupTestCase() { m_env.tearDown(); }

private:
    OptionTestEnv m_env;
    PracticeTestEnv m_practice;
};

MIRAVET_QUICK_SETUP(practice, miravet_practice_quick, PracticeQuickSetup)

#include "practice_quick_setup.moc"
