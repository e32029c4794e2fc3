/*
 * Puts process-wide state (notification channels, AI and WebDAV settings, options box, clipboard)
 * into a known condition for settings tests. The setters block until their writes and loads
 * finish, so a row built right after one sees the new values. Toasts travel through a channel
 * registry owned here into a list the tests read back.
 */
#include "settings_mod_test_env.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/ai/ai_config.h"
#include "mod/sync/webdav_config.h"
#include "model/shared_values.h"
#include "platform/desktop_notify.h"
#include "testserver/run_sync.h"
#include "utils/locator.h"

#include <QClipboard>
#include <QGuiApplication>

SettingsModTestEnv::SettingsModTestEnv(QObject* parent) : QObject(parent) {}

SettingsModTestEnv::~SettingsModTestEnv()
{
    // Detaches DesktopNotify from the registry while this object, which owns it, is still alive.
    reset();
}

void SettingsModTestEnv::useNotifications(bool available)
{
    DesktopNotify::resetForTesting();
    m_notices.clear();
    m_channels = std::make_unique<ChannelRegistry>();
    // Without a handler the registry stays empty, which is how a missing plug-in is played.
    if (available) {
        m_channels->setHandler(QStringLiteral("miravet/desktop_notifications"),
                               [this](const QString& method, const QVariant& arguments) {
                                   return answerNotification(method, arguments);
                               });
    }
    DesktopNotify::setChannels(m_channels.get());
}

// The parameters are taken by value so that the coroutine frame holds its own copies.
QCoro::Task<ChannelResult> SettingsModTestEnv::answerNotification(QString method, QVariant arguments)
{
    if (method == QLatin1String("show")) {
        const QVariantMap map = arguments.toMap();
        m_notices.append(QVariantMap{{QStringLiteral("title"), map.value(QStringLiteral("title"))},
                                     {QStringLiteral("body"), map.value(QStringLiteral("body"))}});
    }
    // Methods other than show also succeed, but leave no notice.
    co_return ChannelResult::success();
}

void SettingsModTestEnv::setAi(bool enabled, const QString& apiKey, const QString& model)
{
    // A fresh store each time, so an empty key or model is absent rather than left over from an
    // earlier call.
    auto store = std::make_shared<MemorySecureStore>();
    store->set(QString::fromLatin1(AiConfig::kEnabledKey), enabled ? QStringLiteral("true") : QStringLiteral("false"));
    if (!apiKey.isEmpty()) {
        store->set(QString::fromLatin1(AiConfig::kApiKeyKey), apiKey);
    }
    if (!model.isEmpty()) {
        store->set(QString::fromLatin1(AiConfig::kModelKey), model);
    }
    AiConfig::instance().reset();
    AiConfig::instance().setSecureStore(store);
    // Loading comes last because it has to read from the store just installed.
    runSync(AiConfig::instance().load());
}

void SettingsModTestEnv::setWebDav(const QString& url, const QString& username, const QString& password,
                                   const QString& provider, bool enabled)
{
    WebDavConfig::resetForTests();
    runSync(WebDavConfig::save(url, username, password, provider));
    // Written after the account, so the requested switch value is the last one stored.
    runSync(WebDavConfig::setEnabled(enabled));
    runSync(WebDavConfig::load());
}

void SettingsModTestEnv::putBoxValue(const QString& key, const QVariant& value)
{
    // Needs the database registered, so call this before dropDatabase.
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    quarn::Value stored;
    if (value.typeId() == QMetaType::Bool) {
        stored = quarn::Value(value.toBool());
    } else if (value.typeId() == QMetaType::QString) {
        stored = quarn::Value(value.toString().toStdString());
    } else {
        // Other types are stored as integers; a value that cannot be converted becomes 0.
        stored = quarn::Value(int64_t(value.toLongLong()));
    }
    runSync(DatabaseHelper::putAndWait(db.optionsBox(), key, stored));
}

QString SettingsModTestEnv::clipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

void SettingsModTestEnv::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SettingsModTestEnv::dropDatabase()
{
    // reset does not register it again.
    Locator::remove<DatabaseHelper>(SharedTags::db);
}

void SettingsModTestEnv::reset()
{
    // The pointer is withdrawn before the registry it refers to is destroyed below.
    DesktopNotify::setChannels(nullptr);
    DesktopNotify::resetForTesting();
    m_channels.reset();
    m_notices.clear();
    AiConfig::instance().reset();
    WebDavConfig::resetForTests();
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_settings_mod_test_env.cpp"
