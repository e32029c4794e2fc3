#include "quick_setup.h"

#include "../common/deferred_deletes.h"
#include "../common/test_time_scale.h"
#include "posted_work.h"
#include "root_navigator_window.h"
#include "boot/ui_setup.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>

#include <map>
#include <string>

QuickEnvSetup::QuickEnvSetup(bool testMode) : m_testMode(testMode)
{
}

void QuickEnvSetup::applicationAvailable()
{
    UiSetup::applyStyle();
    deleteLaterOnesWithTheApplication();
    if (m_testMode) {
        QStandardPaths::setTestModeEnabled(true);
    }
}

void QuickEnvSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    UiSetup::prepare(*engine);
    qmlRegisterSingletonInstance("QuickTestClock", 1, 0, "AnimationClock", &m_animations);
    qmlRegisterSingletonInstance("QuickTestClock", 1, 0, "StateWaits", &m_waits);
    qmlRegisterType(QUrl(QStringLiteral("qrc:/quick_test_case/StateTestCase.qml")), "QuickTestClock", 1, 0,
                    "StateTestCase");
    registerEnvironment(*engine);
}

void QuickEnvSetup::cleanupTestCase()
{
    m_animations.real();
    tearDown();
}

int StateWaits::limit() const
{
    return int(kScreenStateWait.count()) * testTimeScale();
}

bool StateWaits::runPosted()
{
    return runPostedWork(limit());
}

void AnimationClock::step()
{
    real();
    m_driver = std::make_unique<SteppedAnimationDriver>();
    m_driver->install();
}

void AnimationClock::advance(int ms)
{
    if (!m_driver) {
        return;
    }
    // Animations started since the last step join the clock first: Qt starts them from a queued
    // call, which queues the start of the animation timers in turn (calls queued while the queue
    // is served wait for the next pass).
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
    }
    m_driver->step(ms);
}

void AnimationClock::real()
{
    if (m_driver) {
        m_driver->uninstall();
        m_driver.reset();
    }
}

void QuickEnvSetup::registerEnvironment(QQmlEngine&)
{
}

void QuickEnvSetup::tearDown()
{
}

namespace {

std::map<std::string, QuickSetupEntry>& quickSetups()
{
    static std::map<std::string, QuickSetupEntry> setups;
    return setups;
}

} // namespace

bool registerQuickSetup(const char* key, const char* program, std::function<std::unique_ptr<QObject>()> make)
{
    return quickSetups().emplace(key, QuickSetupEntry{program, std::move(make)}).second;
}

const QuickSetupEntry* findQuickSetup(const char* key)
{
    const auto found = quickSetups().find(key);
    return found == quickSetups().end() ? nullptr : &found->second;
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_quick_setup.cpp"
