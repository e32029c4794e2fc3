#include "single_instance.h"

#include "utils/velkaro_link.h"

#include "engine/channel_registry.h"
#include "engine/engine.h"
#include "engine/plugin_registrar.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// The deep links plug-in: the single-instance check of the program and the stream of
// "velkaro://" links. On this desktop a link reaches the program as a command-line argument
// (the desktop entry registers the scheme: tools/velkaro.desktop); a start while the program
// already runs hands its link to the running instance and ends.
//
// Channel "miravet/deep_links":
//   "claim" {arguments: [text]}  → {role: "primary" | "handedOver" | "raised" | "unclaimed"}
//   "listen"                      the app is ready: pending and later links are sent to it
//   "cancel"                      stop sending (links wait for the next listen)
// Links are sent by calling "link" (argument: the link text) on "miravet/deep_links/events".
namespace {

const QString kChannel = QStringLiteral("miravet/deep_links");
const QString kEventsChannel = QStringLiteral("miravet/deep_links/events");

class DeepLinks {
public:
    explicit DeepLinks(PluginRegistrar& registrar) : m_registrar(registrar) {}

    QCoro::Task<ChannelResult> answer(const QString& method, const QVariant& arguments)
    {
        if (method == QLatin1String("claim")) {
            co_return ChannelResult::success(claim(arguments.toMap().value(QStringLiteral("arguments")).toStringList()));
        }
        if (method == QLatin1String("listen")) {
            m_listening = true;
            co_await flush();
            co_return ChannelResult::success();
        }
        if (method == QLatin1String("cancel")) {
            m_listening = false;
            co_return ChannelResult::success();
        }
        co_return ChannelResult::missingPlugin(kChannel, method);
    }

private:
    QVariantMap claim(const QStringList& arguments)
    {
        if (m_instance) {
            return {{QStringLiteral("role"), QStringLiteral("primary")}};
        }
        QString link;
        for (const QString& argument : arguments) {
            if (VelkaroLink::isAcceptable(argument)) {
                link = argument;
                break;
            }
        }
        m_instance = std::make_unique<SingleInstance>([this](const QString& received) { receive(received); },
                                                      [this] { raiseWindow(); });
        switch (m_instance->claim(link)) {
        case SingleInstance::Role::handedOver:
            return {{QStringLiteral("role"), QStringLiteral("handedOver")}};
        case SingleInstance::Role::raised:
            return {{QStringLiteral("role"), QStringLiteral("raised")}};
        case SingleInstance::Role::unclaimed:
            return {{QStringLiteral("role"), QStringLiteral("unclaimed")}};
        case SingleInstance::Role::primary:
            break;
        }
        if (!link.isEmpty()) {
            m_pending.append(link);
        }
        return {{QStringLiteral("role"), QStringLiteral("primary")}};
    }

    void receive(const QString& link)
    {
        m_pending.append(link);
        raiseWindow();
        flush();
    }

    QCoro::Task<void> flush()
    {
        if (m_flushing) {
            co_return;
        }
        m_flushing = true;
        while (m_listening && !m_pending.isEmpty()) {
            const QString link = m_pending.takeFirst();
            co_await m_registrar.channels().invoke(kEventsChannel, QStringLiteral("link"), link);
        }
        m_flushing = false;
    }

    void raiseWindow() { m_registrar.engine().bringWindowForward(); }

    PluginRegistrar& m_registrar;
    std::unique_ptr<SingleInstance> m_instance;
    QStringList m_pending;
    bool m_listening = false;
    bool m_flushing = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void miravet_deep_links_register(PluginRegistrar* registrar)
{
    if (!registrar) {
        return;
    }
    // Lives as long as the process: the registrar and the channels it answers on do too.
    static std::unique_ptr<DeepLinks> plugin;
    plugin = std::make_unique<DeepLinks>(*registrar);
    registrar->channels().setHandler(kChannel, [](const QString& method, const QVariant& arguments) {
        return plugin->answer(method, arguments);
    });
}
