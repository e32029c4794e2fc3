/*
 * Keeps the host names, the parent domain and the calendar repository path as settings that can be
 * changed while the program runs. Each value lives in a static string inside a file-local function
 * that returns a reference to it; the public getter copies that string and the setter assigns
 * through the reference. A new value is therefore seen by the next getter call, while strings
 * handed out earlier keep the old one. Nothing is saved, so each run starts from the defaults.
 */
#include "http/kvu_hosts.h"

// The academic-calendar hosts. Placeholders under a reserved domain until the deployment
// names its own.
namespace {
// The string is created on the first call, so the setting can be used even while other files are
// initialising their own globals. It must return a reference: with a copy, the setter would change
// a temporary and the setting would stay as it was.
QString& calendarConfig()
{
    static QString host = QStringLiteral("calendar.miravet.example");
    return host;
}
QString& calendarMirror()
{
    static QString host = QStringLiteral("mirror.miravet.example");
    return host;
}
QString& calendarRaw()
{
    static QString host = QStringLiteral("raw.miravet.example");
    return host;
}
// Holds two path segments joined by a slash, with no leading or trailing slash, unlike the bare
// host names around it. Replacements should keep that shape.
QString& calendarRepository()
{
    static QString path = QStringLiteral("miravet/miravet");
    return path;
}
} // namespace

QString KvuHosts::calendarConfigHost()
{
    return calendarConfig();
}

// Stores the string unchecked and without locking, as the other setters do, so set hosts before
// other threads start reading them.
void KvuHosts::setCalendarConfigHost(const QString& host)
{
    calendarConfig() = host;
}

QString KvuHosts::calendarMirrorHost()
{
    return calendarMirror();
}

void KvuHosts::setCalendarMirrorHost(const QString& host)
{
    calendarMirror() = host;
}

QString KvuHosts::calendarRawHost()
{
    return calendarRaw();
}

void KvuHosts::setCalendarRawHost(const QString& host)
{
    calendarRaw() = host;
}

QString KvuHosts::calendarRepositoryPath()
{
    return calendarRepository();
}

void KvuHosts::setCalendarRepositoryPath(const QString& path)
{
    calendarRepository() = path;
}

namespace {
QString& identity()
{
    static QString host = QStringLiteral("authserver.kvu.example");
    return host;
}
} // namespace

QString KvuHosts::identityHost()
{
    return identity();
}

void KvuHosts::setIdentityHost(const QString& host)
{
    identity() = host;
}

// ---- graduate affairs and learning platform ---------------------------------------------------

namespace {
// The Setting suffix matters: inside KvuHosts::graduateAffairsHost an unqualified call to the same
// name would find the member itself and recurse.
QString& graduateAffairsHostSetting()
{
    static QString host = QStringLiteral("yjsxg.kvu.example");
    return host;
}
QString& coursesHostSetting()
{
    static QString host = QStringLiteral("courses.kvu.example");
    return host;
}
// Separate from identity() above; setting one host leaves the other unchanged.
QString& identityProviderHostSetting()
{
    static QString host = QStringLiteral("id.kvu.example");
    return host;
}
} // namespace

QString KvuHosts::graduateAffairsHost()
{
    return graduateAffairsHostSetting();
}

void KvuHosts::setGraduateAffairsHost(const QString& host)
{
    graduateAffairsHostSetting() = host;
}

QString KvuHosts::coursesHost()
{
    return coursesHostSetting();
}

void KvuHosts::setCoursesHost(const QString& host)
{
    coursesHostSetting() = host;
}

QString KvuHosts::identityProviderHost()
{
    return identityProviderHostSetting();
}

void KvuHosts::setIdentityProviderHost(const QString& host)
{
    identityProviderHostSetting() = host;
}

// ---- end of graduate affairs and learning platform --------------------------------------------

// ---- sign-on, campus card and contributors list ----------------------------------------------

namespace {
// The other hosts are stored as full names and are not built from this one. After
// setParentDomain("other.example"), cardHost still returns "ecard.kvu.example".
QString& parentDomainSetting()
{
    static QString domain = QStringLiteral("kvu.example");
    return domain;
}
QString& graduateHostSetting()
{
    static QString host = QStringLiteral("yjs.kvu.example");
    return host;
}
QString& cardHostSetting()
{
    static QString host = QStringLiteral("ecard.kvu.example");
    return host;
}
QString& codeHostApiHostSetting()
{
    static QString host = QStringLiteral("api.github.com");
    return host;
}
} // namespace

QString KvuHosts::parentDomain()
{
    return parentDomainSetting();
}

void KvuHosts::setParentDomain(const QString& domain)
{
    parentDomainSetting() = domain;
}

QString KvuHosts::graduateHost()
{
    return graduateHostSetting();
}

void KvuHosts::setGraduateHost(const QString& host)
{
    graduateHostSetting() = host;
}

QString KvuHosts::cardHost()
{
    return cardHostSetting();
}

void KvuHosts::setCardHost(const QString& host)
{
    cardHostSetting() = host;
}

QString KvuHosts::codeHostApiHost()
{
    return codeHostApiHostSetting();
}

void KvuHosts::setCodeHostApiHost(const QString& host)
{
    codeHostApiHostSetting() = host;
}

// ---- end of sign-on, campus card and contributors list ----------------------------------------

// ---- undergraduate academic system ----------------------------------------------------------

namespace {
// A bare host name without scheme or path, like the other host defaults.
QString& academicHostSetting()
{
    static QString host = QStringLiteral("jwxt.kvu.example");
    return host;
}
} // namespace

QString KvuHosts::academicHost()
{
    return academicHostSetting();
}

void KvuHosts::setAcademicHost(const QString& host)
{
    academicHostSetting() = host;
}

// ---- end of undergraduate academic system ----------------------------------------------------
