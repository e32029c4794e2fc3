/*
 * Operations on the wrapped store are queued as a chain of futures, and each coroutine keeps its
 * Turn until it ends, so the next one starts only then. Under that turn it consults two pieces of
 * shared state: m_held, set by a failure, and m_kept, the values and removals the store did not
 * take. What m_kept says of a key wins over the store in read and readAll, even after askAgain has
 * cleared m_held.
 */
#include "database/keyring_guard.h"

#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"

#include <QCoroFuture>
#include <QPromise>

#include <exception>

// The turn of one operation: the next one waits until this one is gone.
class KeyringGuard::Turn {
public:
    explicit Turn(std::shared_ptr<QPromise<void>> done) : m_done(std::move(done)) {}
    // Finishing here frees the next operation on every way out, a throw or an early co_return
    // included.
    ~Turn() { m_done->finish(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    std::shared_ptr<QPromise<void>> m_done;
};

namespace {

QString heldText(const char* what)
{
    return QStringLiteral("%1: the keyring refused during this sign-in and is not asked again before the next one")
        .arg(QString::fromLatin1(what));
}

// Call only from inside a catch handler: the bare throw needs an exception in flight, and without
// one the program terminates.
QString currentFailureText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return sanitizeDiagnosticText(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

}  // namespace

KeyringGuard::KeyringGuard(std::shared_ptr<SecureStore> keyring) : m_keyring(std::move(keyring)) {}

QCoro::Task<std::shared_ptr<KeyringGuard::Turn>> KeyringGuard::takeTurn()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Nothing suspends between reading the tail and replacing it, so callers queue in order: while
    // A runs, B waits on A's future and C on B's.
    const QFuture<void> before = std::exchange(m_last, done->future());
    auto turn = std::make_shared<Turn>(done);
    if (before.isValid() && !before.isFinished()) {
        co_await before;
    }
    co_return turn;
}

void KeyringGuard::hold(const char* what, const QString& key)
{
    if (!m_held) {
        devLog(kMiravetTag, QStringLiteral("keyring %1 %2 failed: %3; kept for this run")
                                .arg(QString::fromLatin1(what), key, currentFailureText()));
    }
    m_held = true;
}

// A kept removal is an entry without a value and gives false here.
bool KeyringGuard::keptForThisRunOnly(const QString& key) const
{
    const auto it = m_kept.constFind(key);
    return it != m_kept.constEnd() && it->has_value();
}

QCoro::Task<std::optional<QString>> KeyringGuard::read(QString key)
{
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    if (const auto it = m_kept.constFind(key); it != m_kept.constEnd()) {
        co_return *it;
    }
    // Looked at after the turn is taken, since the operation ahead may have failed while this one
    // waited.
    if (m_held) {
        throw SecureStoreError(heldText("read").toStdString());
    }
    try {
        QCoro::Task<std::optional<QString>> reading = m_keyring->read(key);
        const std::optional<QString> value = co_await std::move(reading);
        co_return value;
    } catch (...) {
        hold("read", key);
        throw;
    }
}

QCoro::Task<> KeyringGuard::write(QString key, QString value)
{
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    if (!m_held) {
        bool written = false;
        try {
            QCoro::Task<> writing = m_keyring->write(key, value);
            co_await std::move(writing);
            written = true;
        } catch (...) {
            hold("write", key);
        }
        if (written) {
            // Without this an older kept value would go on hiding the one just stored.
            m_kept.remove(key);
            co_return;
        }
    }
    m_kept.insert(key, value);
}

QCoro::Task<> KeyringGuard::remove(QString key)
{
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    if (m_held) {
        // An empty entry, not an erased one: the keyring may still hold the key, and reads must
        // find it gone.
        m_kept.insert(key, std::nullopt);
        co_return;
    }
    try {
        QCoro::Task<> removing = m_keyring->remove(key);
        co_await std::move(removing);
    } catch (...) {
        hold("remove", key);
        // The keyring may still hold the value; this run reads it as removed.
        m_kept.insert(key, std::nullopt);
        throw;
    }
    m_kept.remove(key);
}

QCoro::Task<SecureStore::Entries> KeyringGuard::readAll()
{
    const std::shared_ptr<Turn> turn = co_await takeTurn();
    if (m_held) {
        throw SecureStoreError(heldText("readAll").toStdString());
    }
    Entries stored;
    try {
        QCoro::Task<Entries> reading = m_keyring->readAll();
        stored = co_await std::move(reading);
    } catch (...) {
        hold("readAll", QStringLiteral("*"));
        throw;
    }
    Entries out;
    for (const auto& [key, value] : stored) {
        // Stored a=1, b=2 with kept a=9 and b removed gives only a=9: both stored entries are
        // skipped here, and the loop below adds the kept value.
        if (!m_kept.contains(key)) {
            out.append({key, value});
        }
    }
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it) {
        if (it->has_value()) {
            out.append({it.key(), **it});
        }
    }
    co_return out;
}
