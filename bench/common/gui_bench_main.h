#pragma once

#include "boot/ui_setup.h"
#include "utils/locator.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

// Runs the benchmarks of a program that draws: an offscreen GUI application (unless a platform
// is chosen) on the software scene graph with the program's controls style; the registered
// services are dropped before the application goes.
inline int runGuiBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_QUICK_BACKEND", "software");
    UiSetup::applyStyle();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Locator::reset();
    return 0;
}
