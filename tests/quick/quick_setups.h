#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The Qt Quick Test program holds the QML tests of every screen folder; each folder brings a
// setup object (applicationAvailable, qmlEngineAvailable, cleanupTestCase slots) and CTest picks
// one with `--setup <key>`. `program` is the name Qt Quick Test reports the run under.
struct QuickSetup {
    const char* program;
    std::function<std::unique_ptr<QObject>()> make;
};

bool registerQuickSetup(const char* key, const char* program, std::function<std::unique_ptr<QObject>()> make);
const QuickSetup* findQuickSetup(const char* key);

#define MIRAVET_QUICK_SETUP(key, program, SetupClass)                                                   \
    [[maybe_unused]] static const bool miravetQuickSetup_##key =                                         \
        registerQuickSetup(#key, #program, [] { return std::unique_ptr<QObject>(new SetupClass); });
