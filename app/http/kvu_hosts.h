#pragma once

#include <QString>

// Host names of the university's web systems. They belong to the deployment, not to the code
// that talks to them, so they live in one place and tests may point them elsewhere.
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
};
