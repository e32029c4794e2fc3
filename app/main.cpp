#include "engine/engine.h"
#include "platform/boot_report.h"
#include "platform/ui_setup.h"

#include <QString>
#include <QStringList>

namespace {

// The start-up of the application library: prepares the QML engine and puts the root app into
// the engine's view. The engine's host shows the window once that content is ready to draw.
int appMain(const QStringList& args)
{
    Q_UNUSED(args);
    Engine* engine = Engine::current();
    if (!engine || !engine->qmlEngine()) {
        return 1;
    }
    UiSetup::prepare(*engine->qmlEngine());
    BootReport::watch(*engine);
    if (!engine->setRootContent(UiSetup::rootUrl())) {
        return 1;
    }
    return 0;
}

}  // namespace

// The application library's entry point. The engine calls it once, from the event loop, with
// the program's arguments (without the program name) as UTF-8. Only this symbol is exported.
extern "C" __attribute__((visibility("default"))) int miravet_app_main(int argc, const char* const* argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args.append(QString::fromUtf8(argv[i] ? argv[i] : ""));
    }
    return appMain(args);
}
