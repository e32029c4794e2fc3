#include "audio_channel_name.h"

#include "engine/channel_registry.h"
#include "engine/plugin_registrar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <dlfcn.h>

#include <memory>
#include <utility>

// The audio player plug-in: short sounds through Qt Multimedia (see AudioChannel for the calls
// it answers). Qt Multimedia and the sound libraries under it are loaded with the first "play",
// not with the program: most sessions play no sound, and loaded they stay resident. A "stop"
// before any sound has nothing to stop.
namespace {

using MakeHandler = void (*)(ChannelRegistry::Handler*);

// The backend library sits beside this one; an empty handler when it cannot be loaded.
ChannelRegistry::Handler loadBackend(QString& error)
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&loadBackend), &self) == 0 || !self.dli_fname) {
        error = QStringLiteral("找不到音频组件");
        return {};
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absoluteDir()
                             .filePath(QStringLiteral(MIRAVET_AUDIO_PLAYER_BACKEND));
    // Kept loaded for the life of the process, as a linked library would be.
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = QStringLiteral("无法加载音频组件：") + QString::fromLocal8Bit(dlerror());
        return {};
    }
    const auto make = reinterpret_cast<MakeHandler>(dlsym(library, "miravet_audio_player_make_handler"));
    if (!make) {
        error = QStringLiteral("音频组件不完整");
        return {};
    }
    ChannelRegistry::Handler handler;
    make(&handler);
    return handler;
}

QCoro::Task<ChannelResult> answer(std::shared_ptr<ChannelRegistry::Handler> backend, QString method, QVariant arguments)
{
    if (!*backend) {
        if (method == QLatin1String("stop")) {
            co_return ChannelResult::success();
        }
        if (method == QLatin1String("play")) {
            QString error;
            *backend = loadBackend(error);
            if (!*backend) {
                co_return ChannelResult::failure(QStringLiteral("error"), error);
            }
        }
    }
    if (!*backend) {
        co_return ChannelResult::failure(QStringLiteral("unknown_method"), QStringLiteral("unknown method ") + method);
    }
    const ChannelRegistry::Handler handler = *backend;
    QCoro::Task<ChannelResult> call = handler(method, arguments);
    const ChannelResult result = co_await std::move(call);
    co_return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void miravet_audio_player_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    auto backend = std::make_shared<ChannelRegistry::Handler>();
    registrar->channels().setHandler(AudioChannel::kName, [backend](const QString& method, const QVariant& arguments) {
        return answer(backend, method, arguments);
    });
}
