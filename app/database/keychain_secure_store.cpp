/*
 * Keeps texts in the system keychain through QtKeychain jobs awaited as coroutines, and beside
 * them a JSON file with the names of the keys in use. readAll walks that list, so an entry whose
 * name is not on it is not returned. Names join the list after a successful read or write, and
 * leave it after a removal or when readAll finds no entry. The list is loaded on first use, then
 * held in memory, and each change saves it whole; values do not go into the file.
 */
#include "database/keychain_secure_store.h"

#include "utils/json.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// A job lives until its coroutine is done with it; a job that never finishes stays with its
// suspended coroutine.
template <class J>
std::unique_ptr<J> makeJob(const QString& service, const QString& key)
{
    auto job = std::make_unique<J>(service);
    // The unique_ptr owns the job. Left to delete itself after finishing, it would be freed twice,
    // and its error and text are still read after the await.
    job->setAutoDelete(false);
    // Without a usable keychain the job fails, where the fallback would store the text
    // unencrypted.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QString failureText(const QKeychain::Job& job, const char* what, const QString& key)
{
    return QStringLiteral("%1 %2 failed: %3").arg(QString::fromLatin1(what), key, job.errorString());
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service, QString registryPath)
    : m_service(std::move(service)), m_registryPath(std::move(registryPath))
{
    if (m_registryPath.isEmpty()) {
        m_registryPath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                             .filePath(QStringLiteral("secure_store_keys.json"));
    }
}

// A missing entry gives nullopt; any other failure throws SecureStoreError. The key is taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw SecureStoreError(failureText(*job, "read", key).toStdString());
    }
    // Puts a key back on the list if the keychain holds it but the file had lost it.
    remember(key);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        throw SecureStoreError(failureText(*job, "write", key).toStdString());
    }
    remember(key);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    // An entry already absent counts as removed, so its name is still dropped from the list.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw SecureStoreError(failureText(*job, "delete", key).toStdString());
    }
    forget(key);
}

QCoro::Task<SecureStore::Entries> KeychainSecureStore::readAll()
{
    Entries out;
    // A copy, since read and forget can change m_keys while this loop is under way.
    const QStringList keys = knownKeys();
    for (const QString& key : keys) {
        const std::optional<QString> value = co_await read(key);
        if (value) {
            out.append({key, *value});
        } else {
            forget(key);
        }
    }
    co_return out;
}

QStringList KeychainSecureStore::knownKeys()
{
    loadRegistry();
    return m_keys;
}

void KeychainSecureStore::loadRegistry()
{
    if (m_loaded) {
        return;
    }
    // Set before the file is opened, so a missing or malformed file means an empty list and is not
    // tried again.
    m_loaded = true;
    QFile file(m_registryPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const Json decoded = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!decoded.is_array()) {
        return;
    }
    for (const Json& e : decoded) {
        if (e.is_string()) {
            const QString key = toQString(e.get<std::string>());
            if (!key.isEmpty() && !m_keys.contains(key)) {
                m_keys.append(key);
            }
        }
    }
}

void KeychainSecureStore::remember(const QString& key)
{
    // Loading comes first, or the save would replace the names in the file with this one alone.
    loadRegistry();
    if (!m_keys.contains(key)) {
        m_keys.append(key);
        saveRegistry();
    }
}

void KeychainSecureStore::forget(const QString& key)
{
    loadRegistry();
    if (m_keys.removeAll(key) > 0) {
        saveRegistry();
    }
}

void KeychainSecureStore::saveRegistry()
{
    // Losing the registry only costs the start-up rewrite its list; the secrets stay in the
    // keyring, so a failed save is not passed on.
    PrivateFiles::makeFolder(QFileInfo(m_registryPath).absolutePath());
    Json out = Json::array();
    for (const QString& key : m_keys) {
        out.push_back(toStdString(key));
    }
    try {
        WholeFile::write(m_registryPath, QByteArray::fromStdString(out.dump()), PrivateFiles::kFile);
    } catch (const FileWriteError&) {
    }
}
