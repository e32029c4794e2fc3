#include <QGuiApplication>

#include <gtest/gtest.h>

#include "../common/run_all_tests.h"

// The engine owns a Qt Quick view, so its tests need a QGuiApplication (offscreen).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return runAllTests();
}
