/*
 * Reads one directory with POSIX calls and serves it to QML as a flat list model. open() and
 * goUp() settle the path and call list(), which rebuilds the rows inside a model reset and then
 * emits folderChanged, the one signal behind the properties. setExtensions() lists an open folder
 * again the same way. data() and get() only read the rows that list() left. An entry's note
 * decides its use: empty means usable, anything else is the reason it is not.
 */
#include "design/folder_listing.h"

#include "design/design_kit.h"
#include "utils/file_not_taken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool extensionMatches(const QString& name, const QStringList& extensions)
{
    if (extensions.isEmpty()) {
        return true;
    }
    // Only the part after the last dot counts, so "Photo.JPG" is tested as "jpg". A name without a
    // dot, or with its only dot in front, has no extension and never matches a filter.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

// Names in the order a person reads them, whatever the locale: letters without regard to case,
// runs of digits by their value ("页9" before "页10").
int compareNames(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared as numbers only when both names have one here; a digit against a
        // letter is compared as a character below.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit()) {
                ++ei;
            }
            while (ej < b.size() && b[ej].isDigit()) {
                ++ej;
            }
            // Leading zeros aside, a longer run is a larger number.
            QStringView x = QStringView(a).mid(i, ei - i);
            QStringView y = QStringView(b).mid(j, ej - j);
            // One digit is always kept, so "000" becomes "0" and not an empty run. "a007" and "a7"
            // therefore compare equal, and the sort in list() has to separate them.
            while (x.size() > 1 && x.front() == u'0') {
                x = x.mid(1);
            }
            while (y.size() > 1 && y.front() == u'0') {
                y = y.mid(1);
            }
            // Comparing lengths and then digits avoids converting to an integer, so a run of any
            // length cannot overflow.
            if (x.size() != y.size()) {
                return x.size() < y.size() ? -1 : 1;
            }
            if (const int order = x.compare(y); order != 0) {
                return order;
            }
            i = ei;
            j = ej;
            continue;
        }
        const int order = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (order != 0) {
            return order;
        }
        ++i;
        ++j;
    }
    // One name is used up, and the one with less left comes first: "a" against "a1" gives 0 - 1 =
    // -1.
    return int(a.size() - i) - int(b.size() - j);
}

QString folderTrouble(int osError)
{
    switch (osError) {
    case EACCES:
    case EPERM: return QStringLiteral("没有权限打开这个文件夹");
    case ENOENT: return QStringLiteral("这个文件夹已经不在了");
    case ELOOP: return QStringLiteral("这个链接绕回了自己，打不开");
    default: return QStringLiteral("打不开这个文件夹");
    }
}

}  // namespace

FolderListing::FolderListing(QObject* parent) : QAbstractListModel(parent) {}

int FolderListing::rowCount(const QModelIndex& parent) const
{
    // A flat list has no rows beneath a row, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FolderListing::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_entries.size()) {
        return {};
    }
    const Entry& e = m_entries[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return e.name;
    case PathRole: return e.path;
    case IsDirRole: return e.isDir;
    // Folders and unusable entries show no size.
    case SizeTextRole: return e.isDir || !e.note.isEmpty() ? QString() : DesignKit::fileSizeText(double(e.size));
    case UsableRole: return e.note.isEmpty();
    case NoteRole: return e.note;
    default: return {};
    }
}

QHash<int, QByteArray> FolderListing::roleNames() const
{
    // Delegates see these names, while get() uses other keys for the same values, such as "name"
    // for "fileName".
    return {{NameRole, "fileName"},   {PathRole, "filePath"}, {IsDirRole, "fileIsDir"},
            {SizeTextRole, "sizeText"}, {UsableRole, "usable"}, {NoteRole, "note"}};
}

void FolderListing::setExtensions(const QStringList& extensions)
{
    QStringList lower;
    for (const QString& e : extensions) {
        lower.append(e.toLower());
    }
    if (lower == m_extensions) {
        return;
    }
    m_extensions = lower;
    // Before the first open() there is no folder to list; the stored extensions are applied when
    // one is opened.
    if (!m_folder.isEmpty()) {
        list();
    }
}

bool FolderListing::canGoUp() const
{
    return !m_folder.isEmpty() && m_folder != QLatin1String("/");
}

void FolderListing::open(const QString& path)
{
    if (path.isEmpty()) {
        return;
    }
    // The cleaned absolute path has no "..", doubled or trailing slashes, which canGoUp() relies
    // on when it compares with "/" and goUp() when it cuts off the last part.
    m_folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    list();
}

void FolderListing::goUp()
{
    if (canGoUp()) {
        // From /home/a this opens /home, from /home it opens /, and there canGoUp() stops it.
        open(QFileInfo(m_folder).path());
    }
}

QVariantMap FolderListing::get(int row) const
{
    if (row < 0 || size_t(row) >= m_entries.size()) {
        return {};
    }
    const Entry& e = m_entries[size_t(row)];
    return {{QStringLiteral("name"), e.name},
            {QStringLiteral("path"), e.path},
            {QStringLiteral("isDir"), e.isDir},
            {QStringLiteral("usable"), e.note.isEmpty()},
            {QStringLiteral("note"), e.note}};
}

void FolderListing::list()
{
    // Each way out of this method must call endResetModel() before folderChanged is emitted, so
    // that listeners read a finished list.
    beginResetModel();
    m_entries.clear();
    m_trouble.clear();
    const QByteArray folder = QFile::encodeName(m_folder);
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        m_trouble = folderTrouble(errno);
        endResetModel();
        emit folderChanged();
        return;
    }
    // The descriptor belongs to dir and is closed with it. Checking entries relative to it, by
    // their raw names, stays with the folder that was opened even if its path is renamed
    // meanwhile.
    const int fd = ::dirfd(dir);
    bool leftOut = false;
    // readdir returns null both at the end and on failure, and only errno tells them apart.
    errno = 0;
    while (const dirent* found = ::readdir(dir)) {
        const QByteArray raw(found->d_name);
        if (raw.startsWith('.')) {
            // "." and ".." exist in ordinary folders and do not count as left out; any other
            // hidden name does, so the folder is not called empty.
            leftOut = leftOut || (raw != "." && raw != "..");
            continue;
        }
        Entry e;
        e.name = QFile::decodeName(raw);
        // A name that text cannot hold (not valid UTF-8) cannot be opened by name either.
        const bool unnamable = QFile::encodeName(e.name) != raw;
        // The root already ends in a slash, so joining as usual would give "//name".
        e.path = m_folder == QLatin1String("/") ? u'/' + e.name : m_folder + u'/' + e.name;
        struct stat st {};
        // Flag 0 follows links, so a link to a folder is listed among the folders.
        if (::fstatat(fd, raw.constData(), &st, 0) != 0) {
            // Saved at once, because the second look, at the link itself, may overwrite errno.
            const int seen = errno;
            struct stat link {};
            const bool isLink = ::fstatat(fd, raw.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
            // What the entry leads to is unknown here, so it is filtered by its name, as a file
            // would be.
            if (!extensionMatches(e.name, m_extensions)) {
                leftOut = true;
                continue;
            }
            e.note = isLink && seen == ENOENT ? QStringLiteral("这个链接指向的文件已经不在了") : FileTrouble::unreadable(seen);
        } else if (S_ISDIR(st.st_mode)) {
            e.isDir = true;
            // Folders skip the extension filter, since wanted files may lie inside them. Entering
            // one takes both read permission, for its names, and search permission, for its
            // entries.
            if (unnamable) {
                e.note = FileTrouble::unnamable();
            } else if (::faccessat(fd, raw.constData(), R_OK | X_OK, AT_EACCESS) != 0) {
                e.note = folderTrouble(errno);
            }
        } else {
            if (!extensionMatches(e.name, m_extensions)) {
                leftOut = true;
                continue;
            }
            e.size = qint64(st.st_size);
            // The type is tested before the permission because a pipe or device may well be
            // readable and still cannot be picked.
            if (!S_ISREG(st.st_mode)) {
                e.note = FileTrouble::notAFile();
            } else if (unnamable) {
                e.note = FileTrouble::unnamable();
            } else if (::faccessat(fd, raw.constData(), R_OK, AT_EACCESS) != 0) {
                e.note = FileTrouble::unreadable(errno);
            }
        }
        m_entries.push_back(std::move(e));
        // The checks on this entry may have set errno, which would look like a failed readdir
        // after the loop.
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const int readError = errno;
    ::closedir(dir);

    // readdir promises no order, and names such as "A" and "a" compare equal in compareNames(), so
    // the exact comparison gives them a fixed order.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isDir != b.isDir) {
            return a.isDir;
        }
        const int order = compareNames(a.name, b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    // With no row to show, a read error is named first, then entries that were left out; only a
    // folder with neither is called empty.
    if (m_entries.empty()) {
        m_trouble = readError != 0 ? folderTrouble(readError)
                    : leftOut      ? QStringLiteral("这个文件夹里没有能选的文件")
                                   : QStringLiteral("这个文件夹是空的");
    }
    endResetModel();
    emit folderChanged();
}
