#include "boot/ui_setup.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "../common/deferred_deletes.h"
#include "../common/helper_main.h"
#include "../common/network_threads.h"
#include "../common/run_all_tests.h"

// Main of the C++ screen tests: a QGuiApplication on the offscreen platform (set by CTest),
// the Basic style, and the known folders in test mode. Started under the name of a helper it
// holds, the program is that helper (common/helper_main.h).
int main(int argc, char** argv)
{
    const network_threads::EndTheirThreadsFirst networkThreads;
    if (const helper_main::Function helper = helper_main::find(argc > 0 ? argv[0] : nullptr)) {
        return helper(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Also when CTest lists the tests (no environment is set then).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    UiSetup::applyStyle();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("MiravetTests"));
    QCoreApplication::setApplicationName(QStringLiteral("MiravetTests"));
    QStandardPaths::setTestModeEnabled(true);
    deleteLaterOnesWithTheApplication();
    return runAllTests();
}
