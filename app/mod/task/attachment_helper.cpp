#include "mod/task/attachment_helper.h"

#include "model/task_attachment_path.h"
#include "services/file_opener.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/private_files.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <QSet>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kAttachmentMissing = QStringLiteral("附件文件已不存在");

class NoAttachmentPicker final : public AttachmentPicker {
public:
    QCoro::Task<PickedFiles> pickFiles() override { co_return PickedFiles{}; }
};

NoAttachmentPicker g_noPicker;
AttachmentPicker* g_picker = nullptr;

// The copies made that their caller does not have yet (a pick hands over its copies once all are
// made), and the round of copies the program's end stops: a copy started in an earlier round is
// stopped and removed. Both are touched from the copying threads too.
std::mutex g_pendingMutex;
QSet<QString> g_pendingCopies;
std::atomic<int> g_copyRound{0};

// What a copy stopped at the program's end throws (nobody sees it).
FileSystemException stoppedCopy(const QString& source)
{
    return FileSystemException(QStringLiteral("程序正在退出，复制已停止"), source);
}

void handOver(const QString& copy)
{
    const std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pendingCopies.remove(copy);
}

// A name already taken within one clock tick moves on to the next microsecond; this many
// attempts is far beyond any real burst of copies.
constexpr int kNameAttempts = 1000;

// The attachment folder would not take the copy: what DiskTrouble makes of the error number.
FileSystemException refused(const QString& folder, int seen)
{
    const int osError = DiskTrouble::explain(folder, seen);
    return FileSystemException(DiskTrouble::attachmentNotCopied(osError), folder, true, osError);
}

// The source could not be read: why, in the program's words.
FileSystemException unreadableSource(const QString& source, int seen)
{
    return FileSystemException(FileTrouble::unreadable(seen), source);
}

// The longest file name the file system of `folder` takes, in bytes.
int nameLimit(const QString& folder)
{
#ifdef Q_OS_UNIX
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (limit > 0) {
        return int(std::min<long>(limit, 4096));
    }
#endif
    return 255;
}

// "<prefix><name>" within `limit` bytes (as the file system stores the name): the name's base is
// cut at a character boundary (never inside a character or a cluster of characters shown as one)
// and its extension kept, unless the extension alone would not fit.
QString fittedName(const QString& prefix, const QString& name, int limit)
{
    if (QFile::encodeName(prefix + name).size() <= limit) {
        return prefix + name;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    QString base = name;
    QString suffix;
    if (dot >= 1 && QFile::encodeName(prefix + name.mid(dot)).size() + 1 <= limit / 2) {
        base = name.left(dot);
        suffix = name.mid(dot);
    }
    const int room = limit - int(QFile::encodeName(prefix + suffix).size());
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, base);
    qsizetype cut = 0;
    for (qsizetype at = clusters.toNextBoundary(); at > 0; at = clusters.toNextBoundary()) {
        if (QFile::encodeName(base.left(at)).size() > room) {
            break;
        }
        cut = at;
    }
    return prefix + base.left(cut) + suffix;
}

// Copies `source` to a new file in `folder` named "<microseconds>_<name>", from `stamp` on. The
// target is created exclusively, so two copies of same-named files within one clock tick never
// share a file. Returns the target path and the copy's size; throws FileSystemException. Reads
// neither the clock nor the known folders, so it runs on any thread. Once `stopped` says so (the
// program ends), the copy stops and its file is removed.
std::pair<QString, std::int64_t> copyIntoFolder(const QString& source, const QString& rawName, const QString& folder,
                                                std::int64_t stamp, const std::function<bool()>& stopped)
{
    const std::optional<QString> name = attachmentBaseName(rawName);
    if (!name) {
        throw FileSystemException(QStringLiteral("附件名称无效"), rawName);
    }
    const QFileInfo sourceInfo(source);
    if (sourceInfo.isDir()) {
        throw unreadableSource(source, EISDIR);
    }
    errno = 0;
    if (!PrivateFiles::makeFolder(folder)) {
        throw refused(folder, errno);
    }
    QFile in(source);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        const int seen = errno;
        throw unreadableSource(source, seen != 0 ? seen : sourceInfo.exists() ? EIO : ENOENT);
    }
    int limit = nameLimit(folder);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++stamp) {
        const QString target =
            folder + QLatin1Char('/') + fittedName(QString::number(stamp) + QLatin1Char('_'), *name, limit);
        if (!resolveTaskAttachmentPath(target, folder)) {
            throw FileSystemException(QStringLiteral("附件名称无效"), rawName);
        }
        QFile out(target);
        errno = 0;
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::kFile)) {
            const int seen = errno;
            if (seen == ENAMETOOLONG && limit > 32) {
                // The file system takes fewer bytes than it says (an encrypting layer): shorter.
                limit = std::min<int>(limit, int(QFile::encodeName(QFileInfo(target).fileName()).size())) - 16;
                --stamp;
                continue;
            }
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
                continue;
            }
            throw refused(folder, seen);
        }
        char buffer[64 * 1024];
        // The error number of a write the disk refused; none while every write went through.
        std::optional<int> refusal;
        bool unreadable = false;
        int readError = 0;
        for (;;) {
            if (stopped()) {
                out.close();
                QFile::remove(target);
                throw stoppedCopy(source);
            }
            errno = 0;
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0) {
                unreadable = true;
                readError = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            errno = 0;
            if (out.write(buffer, n) != n) {
                refusal = errno;
                break;
            }
        }
        if (!refusal && !unreadable) {
            errno = 0;
            if (!out.flush()) {
                refusal = errno;
            }
        }
#ifdef Q_OS_UNIX
        // A disk that allocates late says so when the copy is synced, not at the write.
        if (!refusal && !unreadable && ::fsync(out.handle()) != 0) {
            refusal = errno;
        }
#endif
        out.close();
        if (refusal || unreadable || out.error() != QFileDevice::NoError) {
            QFile::remove(target);
            if (unreadable) {
                throw unreadableSource(source, readError == 0 ? EIO : readError);
            }
            throw refused(folder, refusal.value_or(0));
        }
        return {target, QFileInfo(target).size()};
    }
    throw FileSystemException(QStringLiteral("无法写入附件"), folder);
}

struct CopyOutcome {
    QString target;
    std::int64_t size = 0;
    std::optional<FileSystemException> failure;
};

// copyIntoFolder on a worker thread, awaited: a file of some gigabytes never holds up the
// window. The stamp and the folder are read here, on the caller's thread. The copy made stays
// pending (removed by the program's end) until its caller takes it with handOver.
QCoro::Task<std::pair<QString, std::int64_t>> copyOffThread(QString source, QString rawName)
{
    const QString folder = taskAttachmentFolder();
    const std::int64_t stamp = Clock::now().microsecondsSinceEpoch();
    const int round = g_copyRound.load();
    auto promise = std::make_shared<QPromise<CopyOutcome>>();
    QFuture<CopyOutcome> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, source, rawName, folder, stamp, round] {
        CopyOutcome outcome;
        const std::function<bool()> stopped = [round] { return g_copyRound.load() != round; };
        try {
            std::tie(outcome.target, outcome.size) = copyIntoFolder(source, rawName, folder, stamp, stopped);
            const std::lock_guard<std::mutex> lock(g_pendingMutex);
            if (stopped()) {
                QFile::remove(outcome.target);
                throw stoppedCopy(source);
            }
            g_pendingCopies.insert(outcome.target);
        } catch (const FileSystemException& e) {
            outcome.failure = e;
        } catch (const std::exception& e) {
            outcome.failure = FileSystemException(QString::fromUtf8(e.what()), source);
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    const CopyOutcome outcome = co_await done;
    if (outcome.failure) {
        throw *outcome.failure;
    }
    co_return std::make_pair(outcome.target, outcome.size);
}

}  // namespace

FileSystemException::FileSystemException(QString message, QString path, bool refusedByDisk, int osError)
    : std::runtime_error(message.toStdString()),
      m_message(std::move(message)),
      m_path(std::move(path)),
      m_refusedByDisk(refusedByDisk),
      m_osError(osError)
{
}

AttachmentPicker& AttachmentPicker::instance()
{
    return g_picker ? *g_picker : g_noPicker;
}

void AttachmentPicker::install(AttachmentPicker* picker)
{
    g_picker = picker;
}

std::optional<QString> attachmentBaseName(const QString& name)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) {
        base = base.mid(cut + 1);
    }
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") ||
        base.contains(QChar(0))) {
        return std::nullopt;
    }
    return base;
}

QString fittedAttachmentName(const QString& prefix, const QString& name, const QString& folder)
{
    return fittedName(prefix, name, nameLimit(folder));
}

QCoro::Task<std::optional<TaskAttachment>> copyToAttachments(QString sourcePath, QString name,
                                                             std::optional<FileSystemException>* failure)
{
    std::optional<TaskAttachment> attachment;
    try {
        const std::pair<QString, std::int64_t> copied = co_await copyOffThread(sourcePath, name);
        handOver(copied.first);
        attachment.emplace(*attachmentBaseName(name), copied.first, copied.second);
    } catch (const FileSystemException& e) {
        if (failure) {
            *failure = e;
        }
    } catch (...) {
    }
    co_return attachment;
}

QCoro::Task<AttachmentPick> pickAttachments(QPointer<QObject> context, std::function<void()> copying)
{
    Q_UNUSED(context);
    AttachmentPick out;
    const PickedFiles picked = co_await AttachmentPicker::instance().pickFiles();
    out.notTaken = picked.notTaken;
    if (!picked.files.isEmpty() && copying) {
        copying();
    }
    for (const PickedFile& file : picked.files) {
        try {
            const std::pair<QString, std::int64_t> copied = co_await copyOffThread(file.path, file.name);
            out.attachments.append(TaskAttachment(*attachmentBaseName(file.name), copied.first, copied.second));
        } catch (const FileSystemException& e) {
            out.notTaken.append(FileNotTaken{file.name, e.message()});
        }
    }
    // The caller takes them all at once, as this returns.
    for (const TaskAttachment& copy : out.attachments) {
        handOver(copy.path);
    }
    co_return out;
}

QCoro::Task<void> openAttachment(QPointer<QObject> context, TaskAttachment attachment)
{
    const bool hadContext = !context.isNull();
    const std::optional<QString> resolved = resolveTaskAttachmentPath(attachment.path);
    if (!resolved || !QFileInfo(*resolved).isFile()) {
        throw FileSystemException(kAttachmentMissing);
    }
    if (hadContext && context.isNull()) {
        co_return;
    }
    const bool opened = co_await FileOpener::instance().openFile(*resolved);
    if (!opened) {
        throw FileSystemException(FileOpener::notOpenedText(*resolved), *resolved);
    }
}

QString formatFileSize(std::int64_t bytes)
{
    if (bytes < 1) {
        return {};
    }
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1024 * 1024) {
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    }
    return QString::number(static_cast<double>(bytes) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

void abandonCopiesInFlight()
{
    const std::lock_guard<std::mutex> lock(g_pendingMutex);
    ++g_copyRound;
    for (const QString& copy : std::as_const(g_pendingCopies)) {
        QFile::remove(copy);
    }
    g_pendingCopies.clear();
}
