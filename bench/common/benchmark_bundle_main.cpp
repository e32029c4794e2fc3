// The main() of the Dev tree's one program of every benchmark: it sets up what each
// benchmark's own main() does in its Release program (an offscreen GUI application on the
// software scene graph with the program's controls style, the process time zone pinned).
#include "platform/ui_setup.h"
#include "utils/date_time.h"
#include "utils/locator.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_QUICK_BACKEND", "software");
    pinProcessTimeZone();
    UiSetup::applyStyle();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Locator::reset();
    return 0;
}
