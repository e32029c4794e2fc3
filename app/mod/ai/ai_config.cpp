/*
 * Keeps the AI helper's settings in memory and mirrors them in the secure store. load() fills the
 * memory copy through readSettings(), key by key; the setters change memory first and then pass
 * the same value to write(), which stores it and signals a new revision. Every store call goes
 * through readKey() or writeKey(), where a timeout becomes an ordinary failure result.
 * setSecureStore() has to come before load(): without a store the load ends at its first read and
 * still counts as done.
 */
#include "mod/ai/ai_config.h"

// Every awaited call is made in a statement of its own and awaited by name: g++ 12 may destroy a
// by-value argument of the co_await's own full expression twice.

#include "database/bounded_wait.h"
#include "database/secure_store.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <QHash>

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Model ids the service has withdrawn, and what a stored choice of one becomes.
QString replacementOfRetired(const QString& id)
{
    // The lookup is made once and an unlisted id comes back unchanged, so a replacement must not
    // itself be a key of this table.
    static const QHash<QString, QString> retired{
        {QStringLiteral("deepseek-chat"), QStringLiteral("deepseek-flash")},
        {QStringLiteral("deepseek-coder"), QStringLiteral("deepseek-flash")},
        {QStringLiteral("deepseek-v3"), QStringLiteral("deepseek-flash")},
        {QStringLiteral("deepseek-v4-flash"), QStringLiteral("deepseek-flash")},
        {QStringLiteral("deepseek-v4-flash-vision-exp"), QStringLiteral("deepseek-flash")},
        {QStringLiteral("deepseek-reasoner"), QStringLiteral("deepseek-v4-pro")},
    };
    return retired.value(id, id);
}

} // namespace

AiConfig& AiConfig::instance()
{
    static AiConfig config;
    return config;
}

void AiConfig::setSecureStore(std::shared_ptr<SecureStore> store)
{
    m_store = std::move(store);
    m_loaded = false;
}

QString AiConfig::effectiveBaseUrl() const
{
    // m_baseUrl can be empty after load(): readSettings() falls back to the official address only
    // when the entry is missing, not when it is empty.
    return m_baseUrl.isEmpty() ? QString::fromLatin1(kOfficialBaseUrl) : m_baseUrl;
}

QString AiConfig::model() const
{
    if (!m_chosenModel.isEmpty()) {
        return m_chosenModel;
    }
    if (!m_resolvedModel.isEmpty()) {
        return m_resolvedModel;
    }
    return QString::fromLatin1(kDefaultModel);
}

bool AiConfig::isReady() const
{
    return m_enabled && !m_apiKey.isEmpty();
}

QString AiConfig::maskedKey() const
{
    if (m_apiKey.isEmpty()) {
        return {};
    }
    // The 6 leading and 4 trailing characters below would cover a key this short completely. A key
    // of 20 characters keeps 10 hidden.
    if (m_apiKey.size() <= 10) {
        return QStringLiteral("••••");
    }
    return m_apiKey.left(6) + QStringLiteral("…") + m_apiKey.right(4);
}

QCoro::Task<> AiConfig::load()
{
    if (m_loaded) {
        co_return;
    }
    // The store pointer is passed by value, so this reading keeps its store alive even if
    // setSecureStore() replaces m_store between two reads.
    QCoro::Task<> reading = readSettings(m_store);
    co_await std::move(reading);
    // Set even when the reading stopped early: settings not reached keep their values, and a later
    // load() tries again only after setSecureStore() or reset() has cleared the flag.
    m_loaded = true;
    bumpRevision();
}

QCoro::Task<std::optional<std::optional<QString>>> AiConfig::readKey(std::shared_ptr<SecureStore> store, QString name)
{
    if (!store) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> reading = store->read(name);
    QCoro::Task<Bounded<std::optional<QString>>> bounded = waitAtMost(std::move(reading), m_storeTimeout);
    Bounded<std::optional<QString>> result = co_await std::move(bounded);
    if (!result.ok()) {
        co_return std::nullopt;
    }
    // This may itself be none: the store answered but holds no such entry, and readSettings() goes
    // on to the next setting instead of stopping.
    co_return *result.value;
}

QCoro::Task<bool> AiConfig::writeKey(std::shared_ptr<SecureStore> store, QString name, QString value)
{
    if (!store) {
        co_return false;
    }
    QCoro::Task<> writing = store->write(name, value);
    QCoro::Task<Bounded<NoValue>> bounded = waitAtMost(std::move(writing), m_storeTimeout);
    const Bounded<NoValue> result = co_await std::move(bounded);
    co_return result.ok();
}

QCoro::Task<> AiConfig::readSettings(std::shared_ptr<SecureStore> store)
{
    // Each value is set as soon as it is read, so a failure further on keeps what came before.
    QCoro::Task<std::optional<std::optional<QString>>> reading = readKey(store, key(kEnabledKey));
    std::optional<std::optional<QString>> value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    // A missing entry equals no text, so the helper stays off until it is switched on, while the
    // opposite test on m_autoSubtasks below leaves sub-steps on.
    m_enabled = *value == QStringLiteral("true");

    reading = readKey(store, key(kAutoSubtasksKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    m_autoSubtasks = *value != QStringLiteral("false");

    reading = readKey(store, key(kApiKeyKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    m_apiKey = value->value_or(QString());

    reading = readKey(store, key(kBaseUrlKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    m_baseUrl = value->value_or(QString::fromLatin1(kOfficialBaseUrl));

    reading = readKey(store, key(kModelKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    m_chosenModel = value->value_or(QString());

    reading = readKey(store, key(kResolvedModelKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    m_resolvedModel = value->value_or(QString());

    reading = readKey(store, key(kModelListKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    // A missing or empty entry, or JSON that is not an array, leaves m_availableModels as it is.
    if (*value && !(*value)->isEmpty()) {
        Json list;
        try {
            list = Json::parse(toStdString(**value));
        } catch (const std::exception&) {
            // An unreadable list ends the reading like a failed read.
            co_return;
        }
        if (list.is_array()) {
            QStringList ids;
            for (const Json& element : list) {
                if (element.is_string()) {
                    ids.append(toQString(element.get_ref<const std::string&>()));
                }
            }
            m_availableModels = ids;
        }
    }

    reading = readKey(store, key(kModelListAtKey));
    value = co_await std::move(reading);
    if (!value) {
        co_return;
    }
    m_modelListAt = *value ? parseIso8601(**value) : std::nullopt;

    // Comes last because it needs both the choice and the model list. A stored deepseek-chat
    // becomes deepseek-flash; if a non-empty list lacks that id, the choice is cleared and model()
    // falls back to the resolved or default one.
    if (!m_chosenModel.isEmpty()) {
        m_chosenModel = replacementOfRetired(m_chosenModel);
        if (!m_availableModels.isEmpty() && !m_availableModels.contains(m_chosenModel)) {
            // The service no longer offers it: back to the automatic choice.
            m_chosenModel.clear();
        }
        // Uses writeKey() rather than write(), so the correction raises no revision of its own;
        // load() raises one after the whole reading.
        QCoro::Task<bool> writing = writeKey(store, key(kModelKey), m_chosenModel);
        co_await std::move(writing);
    }
}

QCoro::Task<> AiConfig::write(QString name, QString value)
{
    QCoro::Task<bool> writing = writeKey(m_store, name, value);
    co_await std::move(writing);
    // Comes after the store has answered or timed out, so listeners hear of a change later than
    // memory holds it.
    bumpRevision();
}

void AiConfig::bumpRevision()
{
    ++m_revision;
    emit revisionChanged(m_revision);
}

QCoro::Task<> AiConfig::setApiKey(QString apiKey)
{
    // A key of blanks only becomes empty here, which makes isReady() false.
    m_apiKey = apiKey.trimmed();
    QCoro::Task<> writing = write(key(kApiKeyKey), m_apiKey);
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::clearApiKey()
{
    m_apiKey.clear();
    // The entry is overwritten with empty text, not removed; readSettings() treats both alike.
    QCoro::Task<> writing = write(key(kApiKeyKey), QString());
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::setBaseUrl(QString url)
{
    const QString trimmed = url.trimmed();
    m_baseUrl = trimmed.isEmpty() ? QString::fromLatin1(kOfficialBaseUrl) : trimmed;
    QCoro::Task<> writing = write(key(kBaseUrlKey), m_baseUrl);
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::setModel(QString model)
{
    m_chosenModel = model.trimmed();
    QCoro::Task<> writing = write(key(kModelKey), m_chosenModel);
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::setAutoModel()
{
    // An empty choice is what stands for automatic: model() then takes the resolved id.
    m_chosenModel.clear();
    QCoro::Task<> writing = write(key(kModelKey), QString());
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::setAutoSubtasks(bool on)
{
    m_autoSubtasks = on;
    QCoro::Task<> writing = write(key(kAutoSubtasksKey), on ? QStringLiteral("true") : QStringLiteral("false"));
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::setEnabled(bool on)
{
    m_enabled = on;
    QCoro::Task<> writing = write(key(kEnabledKey), on ? QStringLiteral("true") : QStringLiteral("false"));
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::cacheResolvedModel(QString id)
{
    m_resolvedModel = id;
    QCoro::Task<> writing = write(key(kResolvedModelKey), id);
    co_await std::move(writing);
}

QCoro::Task<> AiConfig::cacheModelList(QStringList ids)
{
    m_availableModels = ids;
    // One clock reading serves both memory and store. The list is written before its time, and
    // each of the two writes raises the revision.
    const DateTime now = Clock::now();
    m_modelListAt = now;
    Json list = Json::array();
    for (const QString& id : ids) {
        list.push_back(toStdString(id));
    }
    QCoro::Task<> writing = write(key(kModelListKey), toQString(list.dump()));
    co_await std::move(writing);
    writing = write(key(kModelListAtKey), now.toIso8601String());
    co_await std::move(writing);
}

void AiConfig::reset()
{
    // These values repeat the member initialisers in the header, so a default changed there has to
    // change here too.
    m_store.reset();
    m_storeTimeout = std::chrono::milliseconds(3000);
    m_enabled = false;
    m_autoSubtasks = true;
    m_apiKey.clear();
    m_baseUrl = QString::fromLatin1(kOfficialBaseUrl);
    m_chosenModel.clear();
    m_resolvedModel.clear();
    m_availableModels.clear();
    m_modelListAt.reset();
    m_loaded = false;
    m_revision = 0;
    emit revisionChanged(m_revision);
}
