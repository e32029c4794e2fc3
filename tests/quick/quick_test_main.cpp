#include "platform/ui_setup.h"

#include <QQmlEngine>
#include <QtQuickTest>

// Runs the QML test files of one folder (CTest passes -input <folder>) with the app's QML
// module, prepared the same way the program prepares its engine.
class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { UiSetup::applyStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) { UiSetup::prepare(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(miravet_quick, QuickTestSetup)

#include "quick_test_main.moc"
