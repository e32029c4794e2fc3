#include <QCoreApplication>
#include <QStandardPaths>

#include "utils/date_time.h"

#include <gtest/gtest.h>

#include "common/deferred_deletes.h"
#include "common/helper_main.h"
#include "common/network_threads.h"
#include "common/run_all_tests.h"

// Shared main of the C++ tests of Qt code: one QCoreApplication for the whole run, so that
// timers, QCoro::waitFor and the known folders behave as in the program. Started under the name of
// a helper it holds, the program is that helper (common/helper_main.h).
int main(int argc, char** argv)
{
    const network_threads::EndTheirThreadsFirst networkThreads;
    if (const helper_main::Function helper = helper_main::find(argc > 0 ? argv[0] : nullptr)) {
        return helper(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    pinProcessTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("MiravetTests"));
    QCoreApplication::setApplicationName(QStringLiteral("MiravetTests"));
    QStandardPaths::setTestModeEnabled(true);
    deleteLaterOnesWithTheApplication();
    return runAllTests();
}
