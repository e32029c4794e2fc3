/*
 * Raises a desktop alert in three steps, each a call to a plug-in channel: set up the toast
 * service, play the voice if it is chosen, show the toast. The result of the set-up lives in state
 * shared by the whole process, so later alerts reuse the first answer, even a failed one. Alerts
 * that arrive in the middle of the set-up are parked until it ends. A voice that fails does not
 * hold back the toast; a failed set-up does, though the voice is still tried. The shared state has
 * no lock, so the calls must come from one thread.
 */
#include "platform/desktop_notify.h"

#include "engine/channel_registry.h"
#include "engine/engine.h"
#include "platform/desktop_alert_sound_store.h"
#include "services/diagnostic_log_service.h"

#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include <coroutine>
#include <exception>
#include <vector>

namespace {

const QString kNotificationsChannel = QStringLiteral("miravet/desktop_notifications");
const QString kAudioChannel = QStringLiteral("miravet/audio_player");
const QString kDefaultAssetFolder = QStringLiteral(":/qt/qml/Miravet");

// tried stays set after the first attempt, while running is true only until that attempt has its
// answer. ready means something only once running is false again.
struct NotifyState {
    bool tried = false;
    bool ready = false;
    bool running = false;
    std::vector<std::coroutine_handle<>> waiters;
    // Not owned: whoever sets it must keep it alive while alerts may run. Null means the engine's
    // registry.
    ChannelRegistry* channels = nullptr;
    QString assetFolder;
};

NotifyState& state()
{
    static NotifyState s;
    return s;
}

ChannelRegistry* channels()
{
    if (state().channels) {
        return state().channels;
    }
    Engine* engine = Engine::current();
    return engine ? &engine->channels() : nullptr;
}

void notifyLog(const QString& message)
{
    DiagnosticLogEvent event;
    event.module = QStringLiteral("桌面通知");
    event.operation = QStringLiteral("ding");
    event.level = VelkaroLogLevel::info;
    event.message = message;
    DiagnosticLogService::instance().record(event);
}

QString failureText(const ChannelResult& result)
{
    return result.message.isEmpty() ? result.errorCode : result.message;
}

// Suspends until the running set-up has finished. The waiters are resumed from the event loop,
// never from inside the set-up's own frame.
struct SetUpFinished {
    // With no set-up running the await goes straight on, so no handle is stored that nobody would
    // wake.
    bool await_ready() const noexcept { return !state().running; }
    void await_suspend(std::coroutine_handle<> h) { state().waiters.push_back(h); }
    void await_resume() const noexcept {}
};

void wakeWaiters()
{
    // The list is swapped out first, so each handle is resumed once and a coroutine that waits for
    // a later set-up goes into a fresh list.
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(state().waiters);
    for (const auto h : waiters) {
        QTimer::singleShot(0, [h] { h.resume(); });
    }
}

// A null registry is answered as a missing plug-in, so runSetUp() treats it like any other
// refusal: it is logged and the second policy is tried.
QCoro::Task<ChannelResult> initialize(ChannelRegistry* registry, QString policy)
{
    if (!registry) {
        co_return ChannelResult::missingPlugin(kNotificationsChannel, QStringLiteral("initialize"));
    }
    const QVariantMap arguments{{QStringLiteral("appName"), QStringLiteral("Miravet")},
                                {QStringLiteral("policy"), policy}};
    const QString method = QStringLiteral("initialize");
    ChannelResult result = co_await registry->invoke(kNotificationsChannel, method, arguments);
    co_return result;
}

QCoro::Task<bool> runSetUp(ChannelRegistry* registry)
{
    const ChannelResult first = co_await initialize(registry, QStringLiteral("requireCreate"));
    if (first.ok) {
        notifyLog(QStringLiteral("初始化成功（已创建开始菜单快捷方式）"));
        co_return true;
    }
    notifyLog(QStringLiteral("初始化失败（requireCreate）：") + failureText(first));
    const ChannelResult second = co_await initialize(registry, QStringLiteral("ignore"));
    if (second.ok) {
        notifyLog(QStringLiteral("初始化成功（ignore 模式，不建快捷方式）"));
        co_return true;
    }
    notifyLog(QStringLiteral("初始化彻底失败：") + failureText(second));
    co_return false;
}

QCoro::Task<ChannelResult> playAsset(ChannelRegistry* registry, QString path)
{
    if (!registry) {
        co_return ChannelResult::missingPlugin(kAudioChannel, QStringLiteral("play"));
    }
    const QVariantMap arguments{{QStringLiteral("path"), path}};
    const QString method = QStringLiteral("play");
    ChannelResult result = co_await registry->invoke(kAudioChannel, method, arguments);
    co_return result;
}

QCoro::Task<ChannelResult> showToast(ChannelRegistry* registry, QString title, QString body)
{
    if (!registry) {
        co_return ChannelResult::missingPlugin(kNotificationsChannel, QStringLiteral("show"));
    }
    const QVariantMap arguments{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("silent"), false},
    };
    const QString method = QStringLiteral("show");
    ChannelResult result = co_await registry->invoke(kNotificationsChannel, method, arguments);
    co_return result;
}

}  // namespace

QStringList DesktopNotify::alertVoiceAssets()
{
    return {QStringLiteral("sounds/mir_hi.mp3"), QStringLiteral("sounds/mir_hi.m4a"), QStringLiteral("sounds/mir_hi.wav"),
            QStringLiteral("sounds/voice.mp3"), QStringLiteral("sounds/voice.wav")};
}

ChannelRegistry* DesktopNotify::channelRegistry()
{
    return channels();
}

void DesktopNotify::setChannels(ChannelRegistry* registry)
{
    state().channels = registry;
}

void DesktopNotify::setAssetFolder(const QString& folder)
{
    state().assetFolder = folder;
}

void DesktopNotify::resetForTesting()
{
    // Only these two flags go back. A set-up under way, its waiters, the channels and the asset
    // folder are left as they are.
    state().tried = false;
    state().ready = false;
}

QCoro::Task<bool> DesktopNotify::ensureReady()
{
    const bool ready = co_await ensureReady(channels());
    co_return ready;
}

QCoro::Task<bool> DesktopNotify::ensureReady(ChannelRegistry* registry)
{
    NotifyState& s = state();
    if (s.tried) {
        // A caller that comes during the set-up waits for its answer; one that comes later gets
        // the stored answer at once, with no second attempt.
        if (s.running) {
            co_await SetUpFinished{};
        }
        co_return s.ready;
    }
    // Both flags are set before the first suspension, so an alert that arrives during runSetUp()
    // finds them and does not start another.
    s.tried = true;
    s.running = true;
    bool ready = false;
    try {
        ready = co_await runSetUp(registry);
    } catch (const std::exception& e) {
        notifyLog(QStringLiteral("初始化彻底失败：") + QString::fromUtf8(e.what()));
    } catch (...) {
        notifyLog(QStringLiteral("初始化彻底失败：未知错误"));
    }
    // The answer is stored before the waiters are woken, because they read it when they resume. An
    // exception also ends up here, with ready still false, so no waiter is left hanging.
    s.ready = ready;
    s.running = false;
    wakeWaiters();
    co_return ready;
}

QCoro::Task<bool> DesktopNotify::_playDing()
{
    const bool played = co_await _playDing(channels());
    co_return played;
}

QCoro::Task<bool> DesktopNotify::_playDing(ChannelRegistry* registry)
{
    if (DesktopAlertSoundStore::current() != DesktopAlertSound::voice) {
        // The toast's own system sound is the alert.
        co_return true;
    }
    try {
        // With no folder set, the first path tried is ":/qt/qml/Miravet/sounds/mir_hi.mp3".
        const QString folder = state().assetFolder.isEmpty() ? kDefaultAssetFolder : state().assetFolder;
        for (const QString& asset : alertVoiceAssets()) {
            const QString path = folder + QLatin1Char('/') + asset;
            if (!QFileInfo::exists(path)) {
                continue;
            }
            const ChannelResult result = co_await playAsset(registry, path);
            if (result.ok) {
                notifyLog(QStringLiteral("播放原声：") + asset);
                co_return true;
            }
            // Only this error code moves on to the next file: when mir_hi.mp3 is refused as
            // unplayable, mir_hi.m4a is tried if it exists.
            if (result.errorCode == QLatin1String("unplayable")) {
                continue;
            }
            // The machine cannot play sound at all (no output device, no audio plug-in): trying
            // the other files would not help.
            notifyLog(QStringLiteral("原声播放失败：") + failureText(result));
            co_return false;
        }
        // Reached when each file was either absent or unplayable.
        notifyLog(QStringLiteral("选了原声但没找到音频文件（assets/sounds/mir_hi.*）"));
        co_return false;
    } catch (const std::exception& e) {
        notifyLog(QStringLiteral("原声播放失败：") + QString::fromUtf8(e.what()));
    } catch (...) {
        notifyLog(QStringLiteral("原声播放失败：未知错误"));
    }
    co_return false;
}

QCoro::Task<bool> DesktopNotify::ding(QString body, QString title)
{
    const bool shown = co_await ding(std::move(body), std::move(title), nullptr);
    co_return shown;
}

QCoro::Task<bool> DesktopNotify::ding(QString body, QString title, ChannelRegistry* registry)
{
    // The default is looked up once here, so the set-up, the voice and the toast of one alert use
    // the same channels even if others are set in the meantime.
    if (!registry) {
        registry = channels();
    }
    try {
        notifyLog(QStringLiteral("触发：") + title);
        const bool ready = co_await ensureReady(registry);
        // The voice starts before the toast.
        const bool played = co_await _playDing(registry);
        // played is also true when the system sound is chosen, so "已响" in the log does not prove
        // that the voice was heard.
        const QString sound = played ? QStringLiteral("已响") : QStringLiteral("失败");
        if (!ready) {
            notifyLog(QStringLiteral("弹窗跳过（通知未初始化成功）；声音=") + sound);
            co_return false;
        }
        const ChannelResult shown = co_await showToast(registry, title, body);
        if (!shown.ok) {
            notifyLog(QStringLiteral("弹窗失败：") + failureText(shown));
            co_return false;
        }
        notifyLog(QStringLiteral("弹窗已发出；声音=") + sound);
        co_return true;
    } catch (...) {
        co_return false;
    }
}
