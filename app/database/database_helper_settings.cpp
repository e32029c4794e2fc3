#include "database/database_helper.h"

#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/store_key.h"
#include "mod/ai/ai_config.h"
#include "mod/sync/webdav_config.h"
#include "services/shared_values.h"
#include "utils/locator.h"

#include <QUuid>

// The settings of the options box, the student record with its credentials in the secure store,
// and the sync secrets.

namespace {

template <class T>
[[noreturn]] void rethrowFailure(const Bounded<T>& r, const QString& what)
{
    if (r.exception) {
        std::rethrow_exception(r.exception);
    }
    throw SecureStoreError((what + QStringLiteral(": no answer in time")).toStdString());
}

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

// ---- settings ----------------------------------------------------------------------------------

std::shared_ptr<const quarn::Value> DatabaseHelper::readOrStoreDefault(const char* k, quarn::Value def)
{
    const QString name = QString::fromLatin1(k);
    if (auto v = read(optionsBox(), name)) {
        return v;
    }
    // Visible at once; the file write completes on its own.
    optionsBox()->put(k, std::move(def));
    return read(optionsBox(), name);
}

bool DatabaseHelper::boolOption(const char* k, bool def)
{
    const auto v = readOrStoreDefault(k, quarn::Value(def));
    const auto* b = v ? v->as<bool>() : nullptr;
    if (!b) {
        throw DatabaseError(std::string(k) + " holds " + (v ? v->typeName() : "nothing") + ", not a bool");
    }
    return *b;
}

int64_t DatabaseHelper::intOption(const char* k, int64_t def)
{
    const auto v = readOrStoreDefault(k, quarn::Value(def));
    const auto* i = v ? v->as<int64_t>() : nullptr;
    if (!i) {
        throw DatabaseError(std::string(k) + " holds " + (v ? v->typeName() : "nothing") + ", not an int");
    }
    return *i;
}

GpaStrategy DatabaseHelper::getGpaStrategy()
{
    const int64_t index = intOption("gpaStrategy", 0);
    const auto s = gpaStrategyFromIndex(index);
    if (!s) {
        throw DatabaseError("gpaStrategy holds the index " + std::to_string(index) + ", outside GpaStrategy");
    }
    return *s;
}

QCoro::Task<> DatabaseHelper::setGpaStrategy(GpaStrategy strategy)
{
    co_await putAndWait(optionsBox(), QStringLiteral("gpaStrategy"), quarn::Value(int64_t(strategy)));
}

bool DatabaseHelper::getPushOnGradeChange()
{
    return boolOption("pushOnGradeChange", true);
}

QCoro::Task<> DatabaseHelper::setPushOnGradeChange(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("pushOnGradeChange"), quarn::Value(on));
}

bool DatabaseHelper::getPushOnDdlReminder()
{
    return boolOption("pushOnDdlReminder", true);
}

BrightnessMode DatabaseHelper::getBrightnessMode()
{
    const int64_t index = intOption("brightnessMode", 0);
    const auto m = brightnessModeFromIndex(index);
    if (!m) {
        throw DatabaseError("brightnessMode holds the index " + std::to_string(index) + ", outside BrightnessMode");
    }
    return *m;
}

QCoro::Task<> DatabaseHelper::setBrightnessMode(BrightnessMode mode)
{
    co_await putAndWait(optionsBox(), QStringLiteral("brightnessMode"), quarn::Value(int64_t(mode)));
}

QList<CourseIdMap> DatabaseHelper::getCourseIdMappingList()
{
    const auto v = readOrStoreDefault("courseIdMappingList", quarn::Value(quarn::ValueList{}));
    auto rows = v ? storedvalues::courseIdMapListFrom(*v) : std::nullopt;
    if (!rows) {
        throw DatabaseError("courseIdMappingList holds " + (v ? v->typeName() : std::string("nothing")) +
                            ", not a list");
    }
    return *rows;
}

QCoro::Task<> DatabaseHelper::setCourseIdMappingList(QList<CourseIdMap> rows)
{
    co_await putAndWait(optionsBox(), QStringLiteral("courseIdMappingList"), storedvalues::courseIdMapList(rows));
}

bool DatabaseHelper::getHideHomeGpa()
{
    return boolOption("hideHomeGpa", false);
}

QCoro::Task<> DatabaseHelper::setHideHomeGpa(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("hideHomeGpa"), quarn::Value(on));
}

bool DatabaseHelper::getAsyncRefresh()
{
    return boolOption("asyncRefresh", false);
}

QCoro::Task<> DatabaseHelper::setAsyncRefresh(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("asyncRefresh"), quarn::Value(on));
}

int DatabaseHelper::getReminderLeadMinutes()
{
    return int(intOption("reminderLeadMinutes", 30));
}

void DatabaseHelper::setReminderLeadMinutes(int minutes)
{
    optionsBox()->put("reminderLeadMinutes", quarn::Value(int64_t(minutes)));
}

int DatabaseHelper::getFocusWorkMinutes()
{
    return int(intOption("focusWorkMinutes", 60));
}

void DatabaseHelper::setFocusWorkMinutes(int minutes)
{
    optionsBox()->put("focusWorkMinutes", quarn::Value(int64_t(minutes)));
}

int DatabaseHelper::getFocusRestMinutes()
{
    return int(intOption("focusRestMinutes", 15));
}

void DatabaseHelper::setFocusRestMinutes(int minutes)
{
    optionsBox()->put("focusRestMinutes", quarn::Value(int64_t(minutes)));
}

bool DatabaseHelper::getFocusRestNotify()
{
    return boolOption("focusRestNotify", true);
}

void DatabaseHelper::setFocusRestNotify(bool on)
{
    optionsBox()->put("focusRestNotify", quarn::Value(on));
}

QString DatabaseHelper::getDeviceId()
{
    const auto v = read(optionsBox(), QStringLiteral("deviceId"));
    if (v) {
        if (const auto* s = v->as<std::string>(); s && !s->empty()) {
            return QString::fromStdString(*s);
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    optionsBox()->put("deviceId", quarn::Value(id.toStdString()));
    return id;
}

std::unique_ptr<Option> DatabaseHelper::getOption()
{
    const GpaStrategy gpaStrategy = getGpaStrategy();
    const bool pushOnGradeChange = getPushOnGradeChange();
    const bool pushOnDdlReminder = getPushOnDdlReminder();
    const BrightnessMode brightnessMode = getBrightnessMode();
    QList<CourseIdMap> rows = getCourseIdMappingList();
    const bool hideHomeGpa = getHideHomeGpa();
    const bool asyncRefresh = getAsyncRefresh();
    return std::make_unique<Option>(gpaStrategy, pushOnGradeChange, pushOnDdlReminder, brightnessMode, std::move(rows),
                                    hideHomeGpa, asyncRefresh);
}

// ---- the student record ------------------------------------------------------------------------

QCoro::Task<Scholar> DatabaseHelper::getScholar()
{
    Scholar scholar;
    if (const auto v = read(scholarBox(), QStringLiteral("user"))) {
        const Scholar* stored = storedAs<Scholar>(*v);
        if (!stored) {
            throw DatabaseError("user holds " + v->typeName() + ", not the student record");
        }
        scholar = *stored;
    }
    // Records of earlier releases kept the credentials in their JSON. They move to the secure
    // store, and the next save compacts the box so that the clear-text copy leaves the file.
    const std::optional<QString> legacyUser = scholar.username;
    const std::optional<QString> legacyPassword = scholar.password;
    if (legacyUser || legacyPassword) {
        m_scholarBoxNeedsCompaction = true;
    }

    auto userRead = secureReadOrNull(QStringLiteral("username"));
    auto passwordRead = secureReadOrNull(QStringLiteral("password"));
    const auto user = co_await std::move(userRead);
    const auto password = co_await std::move(passwordRead);

    if (user && *user) {
        scholar.username = **user;
    } else if (user && legacyUser && !legacyUser->isEmpty()) {
        // The secure store answered that it holds nothing: the legacy value moves there.
        co_await secureWriteOrFalse(QStringLiteral("username"), *legacyUser);
    }
    if (password && *password) {
        scholar.password = **password;
    } else if (password && legacyPassword && !legacyPassword->isEmpty()) {
        co_await secureWriteOrFalse(QStringLiteral("password"), *legacyPassword);
    }

    scholar.db = this;
    co_return scholar;
}

QCoro::Task<> DatabaseHelper::setScholar(Scholar scholar)
{
    scholar.db = nullptr;
    auto boxWrite = waitAtMost(scholarBox()->put("user", storedValue(scholar)), std::nullopt);
    // The save waits for the secure store however long it takes: a locked keyring asks the person
    // first, and a save given up early would forget a sign-in that the prompt was about to allow.
    auto userWrite = secureOp(QStringLiteral("username"), scholar.username, SecureWait::forAnswer);
    auto passwordWrite = secureOp(QStringLiteral("password"), scholar.password, SecureWait::forAnswer);
    const auto box = co_await std::move(boxWrite);
    const auto user = co_await std::move(userWrite);
    const auto password = co_await std::move(passwordWrite);
    if (!box.ok()) {
        throw DatabaseError("saving the student record failed: " + storeKey(box.error));
    }
    if (!user.ok()) {
        rethrowFailure(user, QStringLiteral("saving the user name"));
    }
    if (!password.ok()) {
        rethrowFailure(password, QStringLiteral("saving the password"));
    }
    if (m_scholarBoxNeedsCompaction) {
        auto compacted = co_await waitAtMost(scholarBox()->compact(), std::nullopt);
        if (compacted.ok()) {
            m_scholarBoxNeedsCompaction = false;
        }
    }
}

QCoro::Task<> DatabaseHelper::removeScholar()
{
    auto boxDelete = waitAtMost(scholarBox()->deleteKey("user"), std::nullopt);
    auto userDelete = waitAtMost(secureStorage().remove(QStringLiteral("username")), m_limits.secureStore);
    auto passwordDelete = waitAtMost(secureStorage().remove(QStringLiteral("password")), m_limits.secureStore);
    const auto box = co_await std::move(boxDelete);
    const auto user = co_await std::move(userDelete);
    const auto password = co_await std::move(passwordDelete);
    if (!box.ok()) {
        throw DatabaseError("removing the student record failed: " + storeKey(box.error));
    }
    if (!user.ok()) {
        rethrowFailure(user, QStringLiteral("removing the user name"));
    }
    if (!password.ok()) {
        rethrowFailure(password, QStringLiteral("removing the password"));
    }
}

// ---- sync secrets ------------------------------------------------------------------------------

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
    std::optional<QString> url;
    std::optional<QString> username;
    std::optional<QString> password;
    for (const auto& [k, v] : SyncSecrets::filter(secrets)) {
        if (k == QLatin1String("ai.apiKey")) {
            co_await waitAtMost(AiConfig::instance().setApiKey(v), m_limits.secureStore);
        } else if (k == QLatin1String("sync.webdav.url")) {
            url = v;
        } else if (k == QLatin1String("sync.webdav.username")) {
            username = v;
        } else if (k == QLatin1String("sync.webdav.password")) {
            password = v;
        } else {
            co_await setSyncSecret(k, v);
        }
    }
    if (!url && !username && !password) {
        co_return;
    }
    // The WebDAV settings hold the account in memory too: when they serve this gateway and have
    // read it, the account goes through them; otherwise into their stores for their next load.
    if (Locator::tryFind<DatabaseHelper>(SharedTags::db) == this && WebDavConfig::loaded()) {
        QCoro::Task<> saving = WebDavConfig::save(url.value_or(WebDavConfig::url()),
                                                  username.value_or(WebDavConfig::username()),
                                                  password.value_or(WebDavConfig::password()), QString());
        co_await std::move(saving);
        co_return;
    }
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
