/*
 * Creates folders closed to group and others, tests whether a folder looks that way, and strips
 * such access from a whole tree. On Unix all three work on the mode bits in kOthersBits; elsewhere
 * folders are made plainly and the other two just report success. The tree walk reports failures
 * through a thread-local flag, which restrictTree clears before the walk and reads after it.
 */
#include "utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_UNIX
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

// nftw hands its callback no context; the walk runs on one thread at a time per thread.
thread_local bool t_restrictFailed = false;

int restrictEntry(const char* path, const struct stat* st, int type, struct FTW*)
{
    // chmod would follow a link and change its target; for FTW_NS the stat data is undefined.
    if (type == FTW_SL || type == FTW_SLN || type == FTW_NS) {
        return 0;
    }
    // Keeps the owner's bits and the set-id and sticky bits: 02755 becomes 02700.
    if ((st->st_mode & kOthersBits) != 0 && ::chmod(path, st->st_mode & 07700 & ~kOthersBits) != 0) {
        t_restrictFailed = true;
    }
    // A non-zero result would stop nftw, leaving the remaining entries untouched.
    return 0;
}
#endif

}  // namespace

namespace PrivateFiles {

bool makeFolder(const QString& folder)
{
    const QString cleaned = QDir::cleanPath(folder);
    if (cleaned.isEmpty()) {
        return false;
    }
#ifdef Q_OS_UNIX
    QStringList missing;
    QString existing = cleaned;
    while (!QFileInfo::exists(existing)) {
        // Prepending puts the topmost missing folder first, as mkdir needs its parent to exist.
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) {
            break;
        }
        existing = parent;
    }
    for (const QString& level : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST may also have meant a plain file of that name, so the outcome is checked here.
    return QFileInfo(cleaned).isDir();
#else
    return QDir().mkpath(cleaned);
#endif
}

bool looksPrivate(const QString& folder)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || (st.st_mode & kOthersBits) != 0) {
        return false;
    }
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        return false;
    }
    bool tight = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        struct stat child {};
        if (::fstatat(::dirfd(dir), name, &child, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(child.st_mode) &&
            (child.st_mode & kOthersBits) != 0) {
            tight = false;
            break;
        }
    }
    ::closedir(dir);
    return tight;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

bool restrictTree(const QString& folder)
{
#ifdef Q_OS_UNIX
    t_restrictFailed = false;
    if (::nftw(QFile::encodeName(folder).constData(), restrictEntry, 16, FTW_PHYS) != 0) {
        return false;
    }
    return !t_restrictFailed;
#else
    // Elsewhere the folder inherits the user profile's access rules.
    Q_UNUSED(folder);
    return true;
#endif
}

}  // namespace PrivateFiles
