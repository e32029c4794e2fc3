#include "mod/ai/ai_config.h"

#include "database/secure_store.h"

AiConfig& AiConfig::instance()
{
    static AiConfig config;
    return config;
}

QCoro::Task<> AiConfig::load()
{
    if (!m_store) {
        throw SecureStoreError("no secure store for the AI settings");
    }
    const std::optional<QString> stored = co_await m_store->read(QString::fromLatin1(kApiKeyKey));
    m_apiKey = stored.value_or(QString()).trimmed();
}

QCoro::Task<> AiConfig::setApiKey(QString key)
{
    m_apiKey = key.trimmed();
    if (!m_store) {
        throw SecureStoreError("no secure store for the AI settings");
    }
    // Keep our own copy: the store may outlive a reset of the settings while the write runs.
    auto store = m_store;
    co_await store->write(QString::fromLatin1(kApiKeyKey), m_apiKey);
}

void AiConfig::reset()
{
    m_store.reset();
    m_apiKey.clear();
}
