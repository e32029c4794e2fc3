#include "engine/channel_registry.h"
#include "engine/plugin_registrar.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>

// The URL launcher plug-in: "launch" {url} opens a web address in the desktop's browser. Only
// http and https addresses are opened.
namespace {

QCoro::Task<ChannelResult> answer(QString method, QVariantMap arguments)
{
    if (method != QLatin1String("launch")) {
        co_return ChannelResult::failure(QStringLiteral("unknown_method"), QStringLiteral("unknown method ") + method);
    }
    const QUrl url(arguments.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        co_return ChannelResult::failure(QStringLiteral("bad_url"), QStringLiteral("not a web address"));
    }
    if (!QDesktopServices::openUrl(url)) {
        co_return ChannelResult::failure(QStringLiteral("launch"), QStringLiteral("no browser could open the address"));
    }
    co_return ChannelResult::success();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void miravet_url_launcher_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    registrar->channels().setHandler(QStringLiteral("miravet/url_launcher"), [](const QString& method, const QVariant& arguments) {
        return answer(method, arguments.toMap());
    });
}
