#include "mod/backup/held_files.h"

#include "mod/backup/data_bundle.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_files.h"
#include "model/task_attachment_path.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>

namespace AttachmentLineage {

namespace {

QString lineageBaseName(const QString& path)
{
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

// "<hash>_<name>": eight lower-case hex digits, "_" and a name part.
bool hasRemoteForm(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}_.+$"));
    return form.match(name).hasMatch();
}

// The part of a remote name after its hash: the sanitised file name it was sent from.
QString restOfRemote(const QString& remoteName)
{
    const qsizetype underscore = remoteName.indexOf(QLatin1Char('_'));
    return underscore < 0 ? QString() : remoteName.mid(underscore + 1);
}

// The longest name sanitising leaves whole, less the unit a pair may take off a cut.
constexpr qsizetype kLineageCutLength = 59;

// A name of a copy, sanitised; a name that long may be a cut, and so is every name it holds.
QString lineageNoted(const QString& name, Names& n)
{
    const QString sanitized = WebDavFiles::sanitize(name);
    n.cut = n.cut || name.size() >= kLineageCutLength || sanitized.size() >= kLineageCutLength;
    return sanitized;
}

}  // namespace

Names of(const QString& path)
{
    Names n;
    n.remote = WebDavFiles::remoteNameOf(path);
    QString name = lineageBaseName(path);
    n.sanitized = lineageNoted(name, n);
    static const QRegularExpression copied(QStringLiteral("^[0-9]+_(.+)$"));
    for (QRegularExpressionMatch m = copied.match(name); m.hasMatch(); m = copied.match(name)) {
        name = m.captured(1);
        n.strips << lineageNoted(name, n);
        if (hasRemoteForm(name)) {
            // Fetched from the folder: behind the hash, the name it was sent from.
            n.claims << name;
            name = restOfRemote(name);
            n.strips << lineageNoted(name, n);
        }
    }
    return n;
}

namespace {

// The stem and extension of a sanitised name, split as sanitising keeps an extension on a cut.
std::pair<QStringView, QStringView> lineageStemAndExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot <= 8) {
        return {QStringView(name).left(dot), QStringView(name).mid(dot)};
    }
    return {QStringView(name), QStringView()};
}

// Whether two sanitised names are one name: alike, or one a cut of the other where its names may
// be cut (its stem begins the other's, long enough to hold a copy's stamp, their extensions alike).
bool lineageOneName(const QString& x, bool xCut, const QString& y, bool yCut)
{
    if (x == y) {
        return true;
    }
    if (x.size() == y.size() || !(x.size() < y.size() ? xCut : yCut)) {
        return false;
    }
    const auto [shortStem, shortExtension] = lineageStemAndExtension(x.size() < y.size() ? x : y);
    const auto [longStem, longExtension] = lineageStemAndExtension(x.size() < y.size() ? y : x);
    constexpr qsizetype kShortestCut = 16;
    return shortStem.size() >= kShortestCut && shortExtension == longExtension && longStem.startsWith(shortStem);
}

bool lineageHolds(const QStringList& list, bool listCut, const QString& name, bool nameCut)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const QString& in) { return lineageOneName(in, listCut, name, nameCut); });
}

// A name as attaching a file makes it: the microsecond it was made, "_" and the file's name.
bool isStampedName(const QString& name)
{
    static const QRegularExpression stamped(QStringLiteral("^[0-9]{13,}_.+$"));
    return stamped.match(name).hasMatch();
}

}  // namespace

bool sameFile(const Names& a, const Names& b, const QString& originOfB)
{
    // Fetched from the WebDAV folder, where the other was sent under its remote name (or where
    // both were fetched from).
    if (lineageHolds(b.claims, b.cut, a.remote, a.cut) || lineageHolds(a.claims, a.cut, b.remote, b.cut) ||
        (!originOfB.isEmpty() && (originOfB == a.remote || lineageHolds(a.claims, a.cut, originOfB, b.cut)))) {
        return true;
    }
    // Fetched from a paired computer, from the other (or from a copy named after it).
    if (lineageHolds(b.strips, b.cut, a.sanitized, a.cut) || lineageHolds(a.strips, a.cut, b.sanitized, b.cut)) {
        return true;
    }
    // Both copies of one file attached elsewhere, which its name, stamped to the microsecond,
    // tells from every other file of that name.
    return std::any_of(a.strips.cbegin(), a.strips.cend(),
                       [&b](const QString& name) { return isStampedName(name) && b.strips.contains(name); });
}

bool isCopyOfRemote(const QString& remoteName, const Names& local, const QString& originOfLocal)
{
    if (remoteName == local.remote || remoteName == originOfLocal || local.claims.contains(remoteName)) {
        return true;
    }
    const QString rest = restOfRemote(remoteName);
    if (rest.isEmpty()) {
        return false;
    }
    // Sent from a copy: the name it was sent from holds the local one's (or the remote name that
    // copy was fetched under is the local one's); either may be a cut of the other.
    const Names sent = of(rest);
    if (lineageOneName(rest, sent.cut, local.sanitized, local.cut) || lineageHolds(local.strips, local.cut, rest, sent.cut)) {
        return true;
    }
    return lineageHolds(sent.strips, sent.cut, local.sanitized, local.cut) || lineageHolds(sent.claims, sent.cut, local.remote, local.cut) ||
           lineageHolds(local.claims, local.cut, remoteName, sent.cut);
}

}  // namespace AttachmentLineage

HeldFiles::HeldFiles(const QList<AttachmentRecord>& here, const QMap<QString, QString>& origin)
{
    QSet<QString> seen;
    for (const AttachmentRecord& r : here) {
        if (r.path.isEmpty() || seen.contains(r.path)) {
            continue;
        }
        seen.insert(r.path);
        m_bySize[r.size].append(Held{r.path, origin.value(r.path), std::nullopt});
    }
}

bool HeldFiles::isHeld(const QString& path) const
{
    if (path.isEmpty()) {
        return false;
    }
    const auto known = m_held.constFind(path);
    if (known != m_held.cend()) {
        return *known;
    }
    const std::optional<QString> file = m_paths.resolve(path);
    const bool held = file && QFileInfo(*file).isFile();
    m_held.insert(path, held);
    return held;
}

const QList<HeldFiles::Held>* HeldFiles::heldOfSize(std::int64_t size) const
{
    const auto sized = m_bySize.find(size);
    if (sized == m_bySize.end()) {
        return nullptr;
    }
    if (!m_sifted.contains(size)) {
        m_sifted.insert(size);
        sized->removeIf([this](const Held& held) { return !isHeld(held.path); });
    }
    return sized->isEmpty() ? nullptr : &*sized;
}

std::optional<QString> HeldFiles::pathHere(const QString& path, std::int64_t size) const
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QList<Held>* sized = heldOfSize(size);
    if (!sized || isHeld(path)) {
        return std::nullopt;
    }
    const AttachmentLineage::Names names = AttachmentLineage::of(path);
    for (const Held& held : *sized) {
        if (held.path == path) {
            continue;
        }
        if (!held.names) {
            held.names = AttachmentLineage::of(held.path);
        }
        if (AttachmentLineage::sameFile(names, *held.names, held.origin)) {
            return held.path;
        }
    }
    return std::nullopt;
}

int HeldFiles::keepLocalPaths(DataBundle& bundle) const
{
    return m_bySize.isEmpty() ? 0 : keepLocalPaths(bundle, AttachmentRecords::of(bundle));
}

int HeldFiles::keepLocalPaths(DataBundle& bundle, const QList<AttachmentRecord>& incoming) const
{
    if (m_bySize.isEmpty()) {
        return 0;
    }
    QHash<QString, QString> newPathOf;
    QSet<QString> judged;
    for (const AttachmentRecord& r : incoming) {
        if (judged.contains(r.path)) {
            continue;
        }
        judged.insert(r.path);
        if (const std::optional<QString> here = pathHere(r.path, r.size)) {
            newPathOf.insert(r.path, *here);
        }
    }
    return newPathOf.isEmpty() ? 0 : AttachmentRecords::repoint(bundle, newPathOf);
}

HeldFiles HeldFiles::of(const std::vector<Task>& tasks, DatabaseHelper& db)
{
    return HeldFiles(AttachmentRecords::recordsOf(tasks, db), WebDavFiles::decodeMap(WebDavConfig::fileOriginRaw()));
}

int HeldFiles::keepLocalPaths(DataBundle& bundle, const std::vector<Task>& tasks, DatabaseHelper& db)
{
    const QList<AttachmentRecord> incoming = AttachmentRecords::of(bundle);
    const bool anyFile = std::any_of(incoming.cbegin(), incoming.cend(), [](const AttachmentRecord& r) { return !r.path.isEmpty(); });
    return anyFile ? of(tasks, db).keepLocalPaths(bundle, incoming) : 0;
}
