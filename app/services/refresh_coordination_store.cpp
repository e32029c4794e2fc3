/*
 * Coordinates running instances through two kinds of small files: a lock per account and one
 * foreground lease. A caller takes a lock with tryAcquire(), pausing with wait() between attempts,
 * keeps it alive with renewIfOwned() and ends with releaseIfOwned(), passing the same refresh id
 * throughout. Ownership is read from the JSON content of a file, a lock's age from its
 * modification time and the lease's age first from its own timestamp. File-system failures become
 * RefreshLockFileError in the helpers, and each method decides whether to swallow it or pass it
 * on.
 */
#include "services/refresh_coordination_store.h"

#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/path_util.h"
#include "utils/user_temp_folder.h"
#include "utils/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kLockFolderName = QStringLiteral("velkaro_refresh_locks");
const QString kLeaseFileName = QStringLiteral("foreground.lease");

// Joins its parts to a text such as "cannot read <path>: <reason>". Being noreturn, it lets
// helpers with a result call it on a branch that returns nothing.
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
{
    throw RefreshLockFileError(toStdString(what + QStringLiteral(" ") + path + QStringLiteral(": ") + reason));
}

#ifdef Q_OS_UNIX
QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}
#endif

// Equality uses the full nanoseconds, while time() cuts to microseconds: stamps of 1500 and 1900
// ns give the same time but still compare as different, so a quick renewal is noticed.
struct FileStamp {
    std::int64_t nanoseconds = 0;
    DateTime time() const { return DateTime::fromMicrosecondsSinceEpoch(nanoseconds / 1000, true); }
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read"), path, file.errorString());
    }
    QByteArray data = file.readAll();
    // QFile::readAll() has no failure result of its own; without this check a broken read would
    // pass for a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        fail(QStringLiteral("cannot read"), path, file.errorString());
    }
    return data;
}

FileStamp modificationTime(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        fail(QStringLiteral("cannot inspect"), path, errnoText(errno));
    }
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
#else
    const QFileInfo info(path);
    const QDateTime t = info.lastModified().toUTC();
    if (!info.exists() || !t.isValid()) {
        fail(QStringLiteral("cannot inspect"), path, QStringLiteral("no modification time"));
    }
    // Qt gives milliseconds here, so two changes within one millisecond carry the same stamp.
    return {t.toMSecsSinceEpoch() * 1000000};
#endif
}

void setModificationTime(const QString& path, const DateTime& when)
{
#ifdef Q_OS_UNIX
    const std::int64_t us = when.microsecondsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the second entry, the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    // Rounds down for times before 1970 too, because tv_nsec must not be negative: -1 µs gives -1
    // s here and 999999000 ns below, where plain division would give 0 s and -1000 ns.
    times[1].tv_sec = static_cast<time_t>(us >= 0 ? us / 1000000 : (us - 999999) / 1000000);
    times[1].tv_nsec = static_cast<long>((us - static_cast<std::int64_t>(times[1].tv_sec) * 1000000) * 1000);
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) {
        fail(QStringLiteral("cannot touch"), path, errnoText(errno));
    }
#else
    QFile file(path);
    // Qt sets file times only on an open file, and ReadWrite opens it without cutting its content.
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(when.toQDateTime(), QFileDevice::FileModificationTime)) {
        fail(QStringLiteral("cannot touch"), path, file.errorString());
    }
#endif
}

void removeFile(const QString& path)
{
    QFile file(path);
    // A file that is already gone counts as deleted; only one that is still there is a failure.
    if (!file.remove() && exists(path)) {
        fail(QStringLiteral("cannot delete"), path, file.errorString());
    }
}

// Replaces the whole file at once, so that a reader never sees half a lease.
void coordinationWriteWhole(const QString& path, const QByteArray& data)
{
    try {
        WholeFile::write(path, data);
    } catch (const FileWriteError& e) {
        fail(QStringLiteral("cannot write"), path, QString::fromUtf8(e.what()));
    }
}

// The comparison keeps a file that another process has rewritten since the caller read it.
void deleteIfUnchanged(const QString& path, const QByteArray& expected)
{
    if (exists(path) && readAll(path) == expected) {
        removeFile(path);
    }
}

Json decode(const QByteArray& text)
{
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // is_object() checks of the callers cover it.
    return Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

// A missing key or a value that is not a string answers false, so a damaged file belongs to
// nobody.
bool namesString(const Json& object, const char* key, const QString& expected)
{
    if (!object.is_object()) {
        return false;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && toQString(it->get<std::string>()) == expected;
}

enum class CreateResult { created, alreadyExists };

// Exclusive creation with the content written and forced to disk. Only "the file already
// exists" is an answer; every other failure throws. When the content cannot be written, the
// half-made file is deleted before the failure passes on.
CreateResult createExclusive(const QString& path, const QByteArray& content)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // O_CREAT with O_EXCL makes the existence test and the creation one atomic step, so only one
    // of several competing processes succeeds. Mode 0600 keeps other users out.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int err = errno;
        if (err != EEXIST) {
            fail(QStringLiteral("cannot create"), path, errnoText(err));
        }
        // Only a regular file can be a lock; anything else of that name would never go stale.
        struct stat st {};
        // lstat looks at a symbolic link itself, not its target. If the file has vanished since
        // the open, lstat fails and the answer is still alreadyExists, so the caller simply tries
        // again.
        if (::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            fail(QStringLiteral("cannot create"), path, QStringLiteral("occupied by something that is not a lock file"));
        }
        return CreateResult::alreadyExists;
    }
    QString error;
    qsizetype done = 0;
    while (done < content.size()) {
        // write may take fewer bytes than offered: if 60 of 100 are taken, the next round starts
        // at byte 60 with 40 left. An interrupted call is repeated.
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errnoText(errno);
            break;
        }
        done += n;
    }
    if (error.isEmpty() && ::fsync(fd) != 0) {
        error = errnoText(errno);
    }
    // The descriptor is closed on every path, but a close failure is reported only when no earlier
    // error is held.
    if (::close(fd) != 0 && error.isEmpty()) {
        error = errnoText(errno);
    }
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QFileInfo info(path);
        // exists() follows links and is false for a dangling one, so the link itself is asked
        // about separately.
        if (!info.exists() && !info.isSymLink()) {
            fail(QStringLiteral("cannot create"), path, file.errorString());
        }
        if (!info.isFile() || info.isSymLink()) {
            fail(QStringLiteral("cannot create"), path, QStringLiteral("occupied by something that is not a lock file"));
        }
        return CreateResult::alreadyExists;
    }
    QString error;
    if (file.write(content) != content.size() || !file.flush()) {
        error = file.errorString();
    }
    file.close();
#endif
    if (!error.isEmpty()) {
        // A leftover file would look like a held lock and block the account until it went stale.
        QFile::remove(path);
        fail(QStringLiteral("cannot write"), path, error);
    }
    return CreateResult::created;
}

}  // namespace

// A process id can be used again by a later process; the creation time tells the two owners apart.
RefreshCoordinationStore::RefreshCoordinationStore()
    : m_ownerId(QStringLiteral("%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(Clock::now().microsecondsSinceEpoch()))
{
}

RefreshCoordinationStore::RefreshCoordinationStore(QString lockFolder)
    : RefreshCoordinationStore()
{
    // An empty folder name selects the per-user folder, as in the default constructor.
    m_lockFolder = std::move(lockFolder);
}

QString RefreshCoordinationStore::defaultLockFolder()
{
    try {
        return userTempFolder(kLockFolderName);
    } catch (const std::exception& e) {
        // Converted so that callers meet a refused folder as the same type as every other lock
        // file failure.
        throw RefreshLockFileError(e.what());
    }
}

QString RefreshCoordinationStore::folder() const
{
    // The per-user folder is made and checked at every use: the system may empty the temporary
    // folder while the program runs.
    return m_lockFolder.isEmpty() ? defaultLockFolder() : m_lockFolder;
}

QString RefreshCoordinationStore::lockFile(const QString& accountKey) const
{
    // A key shorter than 16 characters is used whole; keys that agree in their first 16 share one
    // lock.
    return PathUtil::join(folder(), QStringLiteral("scholar-") + accountKey.left(16) + QStringLiteral(".lock"));
}

QString RefreshCoordinationStore::foregroundLeaseFile() const
{
    return PathUtil::join(folder(), kLeaseFileName);
}

void RefreshCoordinationStore::makeFolder()
{
    const QString path = folder();
    if (!QDir().mkpath(path)) {
        fail(QStringLiteral("cannot make"), path, QStringLiteral("folder not created"));
    }
}

std::optional<QString> RefreshCoordinationStore::tryAcquire(const QString& accountKey, RefreshOrigin origin,
                                                            const QString& refreshId)
{
    makeFolder();
    const QString file = lockFile(accountKey);
    Json content = Json::object();
    content["refreshId"] = toStdString(refreshId);
    content["origin"] = toStdString(diagnosticOriginName(origin));
    content["processId"] = QCoreApplication::applicationPid();
    content["createdAt"] = toStdString(Clock::nowUtc().toIso8601String());
    const std::string text = content.dump();

    // The creation itself decides who holds the lock; there is no earlier existence check that
    // another process could slip past.
    if (createExclusive(file, QByteArray::fromStdString(text)) == CreateResult::alreadyExists) {
        // The holder may have released the lock since the failed creation. Even when a stale lock
        // is removed here, this attempt returns none and the caller has to try again.
        if (exists(file)) {
            removeIfStale(file);
        }
        return std::nullopt;
    }
    try {
        // Stamped from Clock, the source that removeIfStale() measures against, instead of relying
        // on the file system's own time.
        setModificationTime(file, Clock::now());
    } catch (const RefreshLockFileError&) {
        try {
            // A failed clean-up is swallowed so that the rethrow below passes on the original
            // failure to set the time.
            removeFile(file);
        } catch (const RefreshLockFileError&) {
        }
        throw;
    }
    return file;
}

void RefreshCoordinationStore::removeIfStale(const QString& file)
{
    try {
        const QByteArray before = readAll(file);
        const FileStamp stampBefore = modificationTime(file);
        // A lock aged exactly 30 s is kept, one a microsecond older is not. With a heartbeat of 5
        // s, a holder can miss several beats before losing its lock.
        if (Clock::now() - stampBefore.time() <= staleAfter) {
            return;
        }
        // Read again: a holder that renewed or a process that replaced the lock in the meantime
        // keeps it.
        const QByteArray after = readAll(file);
        const FileStamp stampAfter = modificationTime(file);
        // Both checks are needed: a renewal moves only the time and leaves the content alone,
        // while a new holder writes another refresh id.
        if (after != before || !(stampAfter == stampBefore)) {
            return;
        }
        removeFile(file);
        CoordinationEvent event;
        event.operation = QStringLiteral("staleLockRemoved");
        event.message = QStringLiteral("已清理超过心跳期限的遗留刷新锁");
        recordCoordinationEvent(event);
    } catch (const RefreshLockFileError&) {
    }
}

void RefreshCoordinationStore::renewIfOwned(const QString& file, const QString& refreshId)
{
    try {
        if (!exists(file)) {
            return;
        }
        // The id is checked before each touch, so a holder whose lock was removed as stale and
        // taken by another refresh does not keep the new lock alive.
        if (namesString(decode(readAll(file)), "refreshId", refreshId)) {
            setModificationTime(file, Clock::now());
        }
    } catch (const RefreshLockFileError&) {
    }
}

void RefreshCoordinationStore::releaseIfOwned(const QString& file, const QString& refreshId)
{
    try {
        if (!exists(file)) {
            return;
        }
        const QByteArray text = readAll(file);
        // The bytes that proved ownership are also the ones compared before deleting, so a lock
        // replaced in between stays.
        if (namesString(decode(text), "refreshId", refreshId)) {
            deleteIfUnchanged(file, text);
        }
    } catch (const RefreshLockFileError&) {
    }
}

bool RefreshCoordinationStore::hasActiveForeground()
{
    const QString file = foregroundLeaseFile();
    if (!exists(file)) {
        return false;
    }
    QByteArray text;
    try {
        text = readAll(file);
    } catch (const RefreshLockFileError&) {
        return false;
    }
    std::optional<DateTime> updatedAt;
    const Json lease = decode(text);
    if (lease.is_object()) {
        const auto it = lease.find("updatedAt");
        if (it != lease.end()) {
            // A value that is not a string is turned into its JSON text and parsed as well; if
            // that gives no time, updatedAt stays empty.
            updatedAt = parseIso8601(it->is_string() ? toQString(it->get<std::string>()) : toQString(it->dump()));
        }
    }
    // A damaged lease, or one without a readable time, is judged by the file's modification time
    // instead.
    const DateTime when = updatedAt ? *updatedAt : modificationTime(file).time();
    // With updatedAt at 12:00:00 the lease is active up to and including 12:00:30.
    if (Clock::nowUtc() - when <= leaseLifetime) {
        return true;
    }
    try {
        deleteIfUnchanged(file, text);
    } catch (const RefreshLockFileError&) {
        // Gone or replaced in the meantime: either way not this reader's to remove.
    }
    return false;
}

void RefreshCoordinationStore::setForegroundActive(bool active)
{
    makeFolder();
    const QString file = foregroundLeaseFile();
    if (active) {
        Json lease = Json::object();
        lease["ownerId"] = toStdString(m_ownerId);
        lease["processId"] = QCoreApplication::applicationPid();
        lease["updatedAt"] = toStdString(Clock::nowUtc().toIso8601String());
        // Replaces whatever lease is there, so the last window to become active is its owner.
        coordinationWriteWhole(file, QByteArray::fromStdString(lease.dump()));
        return;
    }
    try {
        if (!exists(file)) {
            return;
        }
        const QByteArray text = readAll(file);
        // If window A set the lease and window B then replaced it, A going inactive finds B's
        // owner id and leaves the file alone.
        if (namesString(decode(text), "ownerId", m_ownerId)) {
            deleteIfUnchanged(file, text);
        }
    } catch (const RefreshLockFileError&) {
    }
}

QCoro::Task<void> RefreshCoordinationStore::wait()
{
    // waitStep is 100 ms, so a caller that waits after every failed attempt tries at most about
    // ten times a second.
    co_await keepRefreshContext(delay(waitStep));
}
