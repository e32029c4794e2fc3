/*
 * Makes the user's root folder, then a named folder below it, and throws std::runtime_error when
 * either step fails. On Unix the root is made and checked first, because mkdir makes one level at
 * a time.
 */
#include "utils/user_temp_folder.h"

#include "utils/path_util.h"

#include <QDir>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void refuse(const QString& path, const char* why)
{
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(why)).toStdString());
}

#ifdef Q_OS_UNIX
void ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no failure yet: the checks below decide.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        refuse(path, std::strerror(errno));
    struct stat st {};
    // lstat describes the entry itself; stat would follow a link and hide it.
    if (::lstat(native.constData(), &st) != 0)
        refuse(path, std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        refuse(path, "is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        refuse(path, "is not a folder");
    if (st.st_uid != ::getuid())
        refuse(path, "belongs to another user");
    // chmod follows links, so it runs after the link and owner checks. A folder with mode 0755 is
    // changed here.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        refuse(path, std::strerror(errno));
}
#endif

}  // namespace

QString userTempRoot()
{
#ifdef Q_OS_UNIX
    const QString root = PathUtil::join(QDir::tempPath(), QStringLiteral("miravet-%1").arg(::getuid()));
    ensurePrivateFolder(root);
    return root;
#else
    const QString root = QDir::tempPath();
    if (!QDir().mkpath(root))
        refuse(root, "cannot be made");
    return root;
#endif
}

QString userTempFolder(const QString& name)
{
    const QString folder = PathUtil::join(userTempRoot(), name);
#ifdef Q_OS_UNIX
    ensurePrivateFolder(folder);
#else
    if (!QDir().mkpath(folder))
        refuse(folder, "cannot be made");
#endif
    return folder;
}
