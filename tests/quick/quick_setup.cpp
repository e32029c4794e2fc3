#include "quick_setup.h"

#include "../common/deferred_deletes.h"
#include "boot/ui_setup.h"

#include <QQmlEngine>
#include <QStandardPaths>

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
    registerEnvironment(*engine);
}

void QuickEnvSetup::cleanupTestCase()
{
    tearDown();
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
