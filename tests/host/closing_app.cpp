#include "boot/ui_setup.h"
#include "engine/engine.h"
#include "platform/boot_report.h"
#include "utils/run_detached.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace {

// Looks through the visual tree (Repeater delegates are not QObject children).
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The audio plug-in loads its player with the first sound: a stop before that answers at once,
// and a sound from a missing file reaches the loaded player, which refuses it. Then the window
// is closed.
QCoro::Task<void> checkAudioThenClose(Engine* engine, QQuickWindow* window)
{
    const QString channel = QStringLiteral("miravet/audio_player");
    const QString stop = QStringLiteral("stop");
    QCoro::Task<ChannelResult> stopCall = engine->channels().invoke(channel, stop);
    const ChannelResult stopped = co_await std::move(stopCall);
    const QString play = QStringLiteral("play");
    const QVariantMap args{{QStringLiteral("path"), QStringLiteral("/nonexistent/miravet-sound.wav")}};
    QCoro::Task<ChannelResult> playCall = engine->channels().invoke(channel, play, args);
    const ChannelResult played = co_await std::move(playCall);
    std::printf("audio stop %d play %s\n", int(stopped.ok), played.ok ? "ok" : played.errorCode.toUtf8().constData());
    std::fflush(stdout);
    QTimer::singleShot(100, window, [window] { window->close(); });
}

}  // namespace

// The real root app, plus a report of what is on screen and a close of the window once the
// first frame is out, the way a user closes it.
extern "C" __attribute__((visibility("default"))) int miravet_app_main(int argc, const char* const* argv)
{
    Engine* engine = Engine::current();
    if (!engine) {
        return 1;
    }
    QStringList args;
    for (int i = 0; i < argc; ++i) {
        args << QStringLiteral("<%1>").arg(QString::fromUtf8(argv[i]));
    }
    std::printf("args %s\n", args.join(QLatin1Char(' ')).toUtf8().constData());

    UiSetup::prepare(*engine->qmlEngine());
    BootReport::watch(*engine);
    QObject::connect(engine, &Engine::firstFrame, engine, [engine] {
        QQuickItem* root = engine->rootItem();
        QQuickWindow* window = engine->window();
        int entries = 0;
        for (int i = 0; i < 6; ++i) {
            entries += findItem(root, QStringLiteral("railEntry%1").arg(i)) != nullptr;
        }
        auto* hint = findItem(root, QStringLiteral("dropHint"));
        std::printf("visible %d title %s size %dx%d rail entries %d hint %s\n", window->isVisible(),
                    window->title().toUtf8().constData(), window->width(), window->height(), entries,
                    hint ? hint->property("text").toString().toUtf8().constData() : "-");
        std::fflush(stdout);
        runDetached([engine, window] { return checkAudioThenClose(engine, window); }, QStringLiteral("[closing_app]"));
    });
    return engine->setRootContent(UiSetup::rootUrl()) ? 0 : 1;
}
