#include <QCoreApplication>
#include <QStandardPaths>

#include "utils/date_time.h"

#include <gtest/gtest.h>

#include "common/run_all_tests.h"

// Shared main of the C++ tests of Qt code: one QCoreApplication for the whole run, so that
// timers, QCoro::waitFor and the known folders behave as in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    pinProcessTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("MiravetTests"));
    QCoreApplication::setApplicationName(QStringLiteral("MiravetTests"));
    QStandardPaths::setTestModeEnabled(true);
    return runAllTests();
}
