#include "utils/system_time_zone.h"

#include <QFile>
#include <QTimeZone>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kLocalTime = "/etc/localtime";
const char* const kTimeZoneFile = "/etc/timezone";

std::atomic<std::uint64_t> g_generation{0};

struct ZoneFollowState {
    std::mutex mutex;
    // TZ was not given at start: the process follows the system's zone.
    bool following = false;
    // What the files that name the system's zone looked like at the last look.
    QByteArray identity;
};

ZoneFollowState& zoneFollowState()
{
    static ZoneFollowState s;
    return s;
}

QByteArray statText(const char* path, bool follow)
{
    struct stat st {};
    if ((follow ? ::stat(path, &st) : ::lstat(path, &st)) != 0) {
        return QByteArrayLiteral("-");
    }
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':'
           + QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// The links from /etc/localtime on, as written, up to the first that is not a link.
QByteArray linkChain()
{
    QByteArray chain;
    QByteArray path = kLocalTime;
    for (int depth = 0; depth < 40; ++depth) {
        char target[4096];
        const ssize_t n = ::readlink(path.constData(), target, sizeof(target) - 1);
        if (n <= 0) {
            break;
        }
        QByteArray next(target, int(n));
        if (!next.startsWith('/')) {
            next = path.left(path.lastIndexOf('/') + 1) + next;
        }
        chain += next + '\n';
        path = next;
    }
    return chain;
}

// Everything whose change may change the system's zone: the links, the zone file they end in
// (also when something is mounted over it) and /etc/timezone.
QByteArray currentIdentity()
{
    return linkChain() + '|' + statText(kLocalTime, false) + '|' + statText(kLocalTime, true) + '|'
           + statText(kTimeZoneFile, true);
}

// Qt keeps the data of up to 100 zones by id and never reads a file again while an id stays in
// that cache: zone data that changed under the same id (a file mounted over it) is read again
// only once a hundred other zones have pushed it out.
void dropQtZoneData(const QByteArray& id)
{
    int loaded = 0;
    for (const QByteArray& other : QTimeZone::availableTimeZoneIds()) {
        if (other == id) {
            continue;
        }
        const QTimeZone zone(other);
        (void)zone.isValid();
        if (++loaded > 120) {
            break;
        }
    }
}

// Sets TZ and has the C library read its zone data: the library reads it again only when the
// text of TZ differs from the last it read, so zone data that changed under the same text is
// read through another text that names the same zone first.
void setZone(const QByteArray& tz, bool readAgain)
{
    if (readAgain) {
        const bool isLocalTime = tz == kLocalTime || tz == QByteArray(":") + kLocalTime;
        qputenv("TZ", isLocalTime ? QByteArrayLiteral("/etc/./localtime") : QByteArray(kLocalTime));
        tzset();
    }
    qputenv("TZ", tz);
    tzset();
}

}  // namespace

namespace SystemTimeZone {

QByteArray systemZoneId()
{
    QByteArray id;
    const QByteArray chain = linkChain();
    for (const QByteArray& link : chain.split('\n')) {
        const int at = link.indexOf("/zoneinfo/");
        if (at >= 0) {
            id = link.mid(at + int(qstrlen("/zoneinfo/")));
            break;
        }
    }
    if (id.isEmpty()) {
        QFile file(QString::fromLatin1(kTimeZoneFile));
        if (file.open(QIODevice::ReadOnly)) {
            id = file.readLine().trimmed();
        }
    }
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id)) {
        return {};
    }
    return id;
}

void pin()
{
    ZoneFollowState& s = zoneFollowState();
    const std::lock_guard lock(s.mutex);
    if (!qEnvironmentVariableIsEmpty("TZ")) {
        s.following = false;
        return;
    }
    s.following = true;
    s.identity = currentIdentity();
    const QByteArray id = systemZoneId();
    if (!id.isEmpty()) {
        setZone(id, false);
    }
}

bool follow()
{
    ZoneFollowState& s = zoneFollowState();
    const std::lock_guard lock(s.mutex);
    if (!s.following) {
        return false;
    }
    const QByteArray identity = currentIdentity();
    if (identity == s.identity) {
        return false;
    }
    s.identity = identity;
    const QByteArray id = systemZoneId();
    const QByteArray was = qgetenv("TZ");
    // Without an id the C library reads /etc/localtime itself, as in a program started now
    // (Qt takes ":/etc/localtime" for a TZ that is not set).
    const QByteArray tz = id.isEmpty() ? QByteArrayLiteral(":/etc/localtime") : id;
    const bool sameText = tz == was;
    setZone(tz, sameText);
    if (!id.isEmpty() && sameText) {
        dropQtZoneData(id);
    }
    g_generation.fetch_add(1);
    return true;
}

std::uint64_t generation()
{
    return g_generation.load(std::memory_order_relaxed);
}

QByteArray zoneKey()
{
    return qgetenv("TZ") + '#' + QByteArray::number(qulonglong(generation()));
}

}  // namespace SystemTimeZone
