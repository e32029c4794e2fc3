#pragma once

#include <QString>

// Host names of the university's web systems. They belong to the deployment, not to the code
// that talks to them, so they live in one place and tests may point them elsewhere.
//
// The university's hosts default to names under the reserved domain "kvu.example", which never
// resolves: until a deployment names the real hosts, no student number, password or token is
// sent to a host that nobody chose.
class KvuHosts {
public:
    // The academic-calendar configurations: an object store that serves "<semester key>.json",
    // a code-hosting mirror and a code-hosting raw-file host, both of which serve the
    // repository's "assets/calendar/" folder under `calendarRepositoryPath()` ("owner/name").
    static QString calendarConfigHost();
    static void setCalendarConfigHost(const QString& host);
    static QString calendarMirrorHost();
    static void setCalendarMirrorHost(const QString& host);
    static QString calendarRawHost();
    static void setCalendarRawHost(const QString& host);
    static QString calendarRepositoryPath();
    static void setCalendarRepositoryPath(const QString& path);

    // The university's identity (single sign-on) service.
    static QString identityHost();
    static void setIdentityHost(const QString& host);

    // ---- graduate affairs and learning platform ----
    // The graduate affairs system ("智慧研工").
    static QString graduateAffairsHost();
    static void setGraduateAffairsHost(const QString& host);
    // The learning platform ("学在岚大").
    static QString coursesHost();
    static void setCoursesHost(const QString& host);
    // The university's identity provider, where some sign-on chains show their login page: a
    // chain that stops there has stopped at the sign-on.
    static QString identityProviderHost();
    static void setIdentityProviderHost(const QString& host);
    // ---- end of graduate affairs and learning platform ----

    // ---- sign-on, campus card and contributors list ----
    // The domain every university site shares; a sign-on cookie that names no domain gets it.
    static QString parentDomain();
    static void setParentDomain(const QString& domain);
    // The graduate school's site (its root is the sign-on service address of its API).
    static QString graduateHost();
    static void setGraduateHost(const QString& host);
    // The campus-card service.
    static QString cardHost();
    static void setCardHost(const QString& host);
    // The code-hosting service's public REST interface (the contributors list).
    static QString codeHostApiHost();
    static void setCodeHostApiHost(const QString& host);
    // ---- end of sign-on, campus card and contributors list ----

    // ---- undergraduate academic system ----
    // The undergraduate academic-affairs system ("教务网"); its pages live under "/jwglxt/".
    static QString academicHost();
    static void setAcademicHost(const QString& host);
    // ---- end of undergraduate academic system ----
};
