#include "engine/engine.h"

#include <QVariant>

// Records what the engine handed over, on the engine itself, so the test can read it back.
extern "C" __attribute__((visibility("default"))) int miravet_app_main(int argc, const char* const* argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QString::fromUtf8(argv[i]);
    }
    Engine* engine = Engine::current();
    if (!engine) {
        return 2;
    }
    engine->setProperty("receivedArgs", args);
    engine->setProperty("pluginsAtStart", engine->pluginNames());
    return args.contains(QStringLiteral("--fail")) ? 3 : 0;
}
