#include "platform/ui_setup.h"
#include "quick_setups.h"

#include <QQmlEngine>

// Runs the QML test files of one folder (CTest passes -input <folder>) with the app's QML
// module, prepared the same way the program prepares its engine.
class QuickTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { UiSetup::applyStyle(); }
    void qmlEngineAvailable(QQmlEngine* engine) { UiSetup::prepare(*engine); }
};

MIRAVET_QUICK_SETUP(plain, miravet_quick, QuickTestSetup)

#include "quick_plain_setup.moc"
