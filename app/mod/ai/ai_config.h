#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

class SecureStore;

// The AI helper's settings. So far only its key: held in memory once loaded or set, and kept in
// the secure store under "ai_api_key".
class AiConfig {
public:
    static constexpr const char* kApiKeyKey = "ai_api_key";

    // The process-wide settings.
    static AiConfig& instance();

    // The secure store the settings live in (the database layer hands over its own).
    void setSecureStore(std::shared_ptr<SecureStore> store) { m_store = std::move(store); }
    bool hasSecureStore() const { return m_store != nullptr; }

    // The key held in memory; empty until load or setApiKey.
    const QString& apiKey() const { return m_apiKey; }

    // Reads the key from the secure store into memory; a failed read leaves it as it was and is
    // passed on.
    QCoro::Task<> load();
    // Trims the text, holds it in memory and writes it to the secure store; a failed write is
    // passed on (the memory keeps the new key).
    QCoro::Task<> setApiKey(QString key);

    // Tests only: forget the key and the store.
    void reset();

private:
    std::shared_ptr<SecureStore> m_store;
    QString m_apiKey;
};
