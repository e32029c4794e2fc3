#include "database/database_helper.h"

#include "database/bounded_wait.h"
#include "database/sync_secrets.h"
#include "mod/ai/ai_config.h"
#include "mod/sync/webdav_config.h"
#include "model/shared_values.h"
#include "utils/locator.h"

// The sync secrets of the store: the values that may travel between the student's devices, read
// from and written to where the AI and WebDAV settings keep them. They are members of the
// database helper, declared with it, and defined here, beside the settings they touch.

namespace {

// Where a sync secret is kept. The WebDAV account travels under "sync.webdav.*" but is stored
// where the WebDAV settings keep it: the address in the option "webdav_url", the user name in
// "webdav_username" (these two give their option key, others nullptr), the password in the
// secure store under "webdav_password". The map key stays under "sync:" + key.
const char* webDavOptionKey(const QString& key)
{
    if (key == QLatin1String("sync.webdav.url")) {
        return WebDavConfig::kUrlKey;
    }
    if (key == QLatin1String("sync.webdav.username")) {
        return WebDavConfig::kUsernameKey;
    }
    return nullptr;
}

// The text of an option; empty when absent, of another kind or unreadable.
QString optionText(const DatabaseHelper& db, const char* option)
{
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(option));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        return text ? QString::fromStdString(*text) : QString();
    } catch (...) {
        return QString();
    }
}

// Writes an option's text and waits; a failure is ignored.
QCoro::Task<> putOptionQuietly(DatabaseHelper* db, const char* option, QString value)
{
    try {
        const QString name = QString::fromLatin1(option);
        QCoro::Task<> writing = DatabaseHelper::putAndWait(db->optionsBox(), name, quarn::Value(value.toStdString()));
        co_await std::move(writing);
    } catch (...) {
    }
}

QString secureStoreKey(const QString& key)
{
    if (key == QLatin1String("sync.webdav.password")) {
        return QString::fromLatin1(WebDavConfig::kPasswordKey);
    }
    return QStringLiteral("sync:") + key;
}

}  // namespace

QCoro::Task<QString> DatabaseHelper::getSyncSecret(QString k)
{
    if (!SyncSecrets::isSyncSecretKey(k)) {
        co_return QString();
    }
    // The WebDAV account travels under the bundle's names but lives where the WebDAV settings
    // keep it: address and user name in the options box, the password in the secure store.
    if (const char* option = webDavOptionKey(k)) {
        const QString stored = optionText(*this, option);
        co_return stored;
    }
    const QString secureKey = secureStoreKey(k);
    QCoro::Task<std::optional<std::optional<QString>>> reading = secureReadOrNull(secureKey);
    const std::optional<std::optional<QString>> v = co_await std::move(reading);
    QString out;
    if (v && *v) {
        out = **v;
    }
    co_return out;
}

QCoro::Task<> DatabaseHelper::setSyncSecret(QString k, QString value)
{
    if (!SyncSecrets::isSyncSecretKey(k)) {
        co_return;
    }
    if (const char* option = webDavOptionKey(k)) {
        QCoro::Task<> writing = putOptionQuietly(this, option, value);
        co_await std::move(writing);
        co_return;
    }
    std::optional<QString> stored;
    if (!value.isEmpty()) {
        stored = value;
    }
    const QString secureKey = secureStoreKey(k);
    QCoro::Task<bool> writing = secureWriteOrFalse(secureKey, stored);
    const bool written = co_await std::move(writing);
    Q_UNUSED(written);
}

QCoro::Task<SyncSecrets::Map> DatabaseHelper::getSyncSecrets()
{
    SyncSecrets::Map map;
    const QString aiKey = AiConfig::instance().apiKey();
    if (!aiKey.isEmpty()) {
        map.append({QStringLiteral("ai.apiKey"), aiKey});
    }
    for (const QString& k : SyncSecrets::keys()) {
        if (k == QLatin1String("ai.apiKey")) {
            continue;
        }
        const QString v = co_await getSyncSecret(k);
        if (!v.isEmpty()) {
            map.append({k, v});
        }
    }
    co_return SyncSecrets::filter(map);
}

QCoro::Task<> DatabaseHelper::applySyncSecrets(SyncSecrets::Map secrets)
{
    const SyncSecrets::Map filtered = SyncSecrets::filter(secrets);
    std::optional<QString> url;
    std::optional<QString> username;
    std::optional<QString> password;
    for (const auto& [k, v] : filtered) {
        if (k == QLatin1String("sync.webdav.url")) {
            url = v;
        } else if (k == QLatin1String("sync.webdav.username")) {
            username = v;
        } else if (k == QLatin1String("sync.webdav.password")) {
            password = v;
        }
    }
    // The WebDAV account first: its address and user name are options, written with the rest of an
    // import or a sync (whole or not at all) before anything waits for the keyring, which may take
    // its time (a prompt) and whose entries are not taken back with the options.
    if (url || username || password) {
        // The WebDAV settings hold the account in memory too: when they serve this gateway and have
        // read it, the account goes through them; otherwise into their stores for their next load.
        if (Locator::tryFind<DatabaseHelper>(SharedTags::db) == this && WebDavConfig::loaded()) {
            QCoro::Task<> saving = WebDavConfig::save(url.value_or(WebDavConfig::url()),
                                                      username.value_or(WebDavConfig::username()),
                                                      password.value_or(WebDavConfig::password()), QString());
            co_await std::move(saving);
        } else {
            if (url) {
                co_await setSyncSecret(QStringLiteral("sync.webdav.url"), *url);
            }
            if (username) {
                co_await setSyncSecret(QStringLiteral("sync.webdav.username"), *username);
            }
            if (password) {
                co_await setSyncSecret(QStringLiteral("sync.webdav.password"), *password);
            }
        }
    }
    for (const auto& [k, v] : filtered) {
        if (k == QLatin1String("ai.apiKey")) {
            co_await waitAtMost(AiConfig::instance().setApiKey(v), m_limits.secureStore);
        } else if (!k.startsWith(QLatin1String("sync.webdav."))) {
            co_await setSyncSecret(k, v);
        }
    }
}
