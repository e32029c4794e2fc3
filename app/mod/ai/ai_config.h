#pragma once

#include "utils/date_time.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class SecureStore;

// The AI helper's settings for the whole process: whether it is on, whether drafts may propose
// sub-steps, the user's key, the service's base address, the model chosen by hand, the model the
// automatic choice picked, and the cached list of the service's model ids with its fetch time.
//
// The secure store is the single source of truth; the values here are its copy, read once per
// process by load() and written through one at a time by the setters. Nothing fails toward the
// caller: a store that fails or does not answer in time (every call is bounded) leaves defaults
// or the values held so far, and a refused write leaves the new value in memory. Every change
// raises the revision, which screens relay to rebuild.
class AiConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    // Secure-store keys.
    static constexpr const char* kEnabledKey = "ai_enabled";
    static constexpr const char* kAutoSubtasksKey = "ai_auto_subtasks";
    static constexpr const char* kApiKeyKey = "ai_api_key";
    static constexpr const char* kBaseUrlKey = "ai_base_url";
    static constexpr const char* kModelKey = "ai_model";
    static constexpr const char* kResolvedModelKey = "ai_resolved_model";
    static constexpr const char* kModelListKey = "ai_model_list";
    static constexpr const char* kModelListAtKey = "ai_model_list_at";

    // The service's own API address, used until the user names another.
    static constexpr const char* kOfficialBaseUrl = "https://api.deepseek.com";
    // The model every request uses when none is chosen or resolved.
    static constexpr const char* kDefaultModel = "deepseek-flash";

    // The process-wide settings.
    static AiConfig& instance();

    // The secure store the settings live in (the database layer hands over its own). A new store
    // is a new source: the next load() reads it.
    void setSecureStore(std::shared_ptr<SecureStore> store);
    bool hasSecureStore() const { return m_store != nullptr; }
    // How long one secure-store call may take before it counts as failed.
    void setStoreTimeout(std::chrono::milliseconds timeout) { m_storeTimeout = timeout; }

    bool enabled() const { return m_enabled; }
    bool autoSubtasks() const { return m_autoSubtasks; }
    const QString& apiKey() const { return m_apiKey; }
    // As stored; empty only when an empty address was stored by other means.
    const QString& baseUrl() const { return m_baseUrl; }
    // The address requests go to: baseUrl(), or the official address when that is empty.
    QString effectiveBaseUrl() const;
    const QString& chosenModel() const { return m_chosenModel; }
    const QString& resolvedModel() const { return m_resolvedModel; }
    QStringList availableModels() const { return m_availableModels; }
    std::optional<DateTime> modelListAt() const { return m_modelListAt; }
    bool isLoaded() const { return m_loaded; }
    int revision() const { return m_revision; }

    // The model id every request uses: chosen, else resolved, else "deepseek-flash".
    QString model() const;
    // On, with a key.
    bool isReady() const;
    // The key for display: empty, "••••" up to 10 characters, else its first 6, "…", its last 4.
    QString maskedKey() const;

    // Reads every setting once per process; later calls return at once.
    QCoro::Task<> load();

    QCoro::Task<> setApiKey(QString key);
    QCoro::Task<> clearApiKey();
    QCoro::Task<> setBaseUrl(QString url);
    QCoro::Task<> setModel(QString model);
    QCoro::Task<> setAutoModel();
    QCoro::Task<> setAutoSubtasks(bool on);
    QCoro::Task<> setEnabled(bool on);
    // The automatic choice's pick (written by the model resolver only).
    QCoro::Task<> cacheResolvedModel(QString id);
    // The service's model ids, fetched now (written by the model resolver only).
    QCoro::Task<> cacheModelList(QStringList ids);

    // Tests only: every value back to its start, no store.
    void reset();

signals:
    void revisionChanged(int revision);

private:
    AiConfig() = default;

    // Reads the settings in order; returns at the first read that fails or times out.
    QCoro::Task<> readSettings(std::shared_ptr<SecureStore> store);
    // One bounded read: none when it failed or timed out, else the stored text or none.
    QCoro::Task<std::optional<std::optional<QString>>> readKey(std::shared_ptr<SecureStore> store, QString key);
    // One bounded write; false when it failed or timed out.
    QCoro::Task<bool> writeKey(std::shared_ptr<SecureStore> store, QString key, QString value);
    // Writes and raises the revision, whatever the store did.
    QCoro::Task<> write(QString key, QString value);
    void bumpRevision();

    std::shared_ptr<SecureStore> m_store;
    std::chrono::milliseconds m_storeTimeout{3000};

    bool m_enabled = false;
    bool m_autoSubtasks = true;
    QString m_apiKey;
    QString m_baseUrl = QString::fromLatin1(kOfficialBaseUrl);
    QString m_chosenModel;
    QString m_resolvedModel;
    QStringList m_availableModels;
    std::optional<DateTime> m_modelListAt;
    bool m_loaded = false;
    int m_revision = 0;
};
