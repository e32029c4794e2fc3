#pragma once

// What the end-to-end tests of the two spiders share: the test's names of the university's
// hosts, the pauses that pass at once, the graduate school's recorded replies and the fixture
// of a student facing the scripted university.
#include "scholar_test_support.h"

#include "calendar_config_replies.h"
#include "fake_cas.h"
#include "fake_courses.h"
#include "fake_eta.h"
#include "fake_grs.h"
#include "fake_jwxt.h"
#include "fake_sztz.h"
#include "test_server.h"

#include "common/test_support.h"

#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "model/scholar.h"
#include "utils/clock.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace spider_server {

inline const QString kCas = QStringLiteral("cas.kvu.test");
inline const QString kJw = QStringLiteral("jw.kvu.test");
inline const QString kCourses = QStringLiteral("courses.kvu.test");
inline const QString kId = QStringLiteral("id.kvu.test");
inline const QString kExtra = QStringLiteral("sso.courses.kvu.test");
inline const QString kForeign = QStringLiteral("evil.test");
inline const QString kDekt = QStringLiteral("dekt.kvu.test");
inline const QString kGrs = QStringLiteral("grs.kvu.test");
inline const QString kEta = QStringLiteral("yjsxg.kvu.test");
inline const QString kCalendar = QStringLiteral("calendar.kvu.test");
inline const QString kMirror = QStringLiteral("mirror.kvu.test");
inline const QString kRaw = QStringLiteral("raw.kvu.test");
inline const QString kParent = QStringLiteral("kvu.test");

inline QByteArray grsFixture(const QString& name)
{
    QFile file(fixturePath(QStringLiteral("grs/") + name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

// Points every university host at the test's names for the test's lifetime.
class Hosts {
public:
    Hosts()
    {
        KvuHosts::setIdentityHost(kCas);
        KvuHosts::setParentDomain(kParent);
        KvuHosts::setAcademicHost(kJw);
        KvuHosts::setCoursesHost(kCourses);
        KvuHosts::setIdentityProviderHost(kId);
        KvuHosts::setPracticeHost(kDekt);
        KvuHosts::setGraduateHost(kGrs);
        KvuHosts::setGraduateAffairsHost(kEta);
        KvuHosts::setCalendarConfigHost(kCalendar);
        KvuHosts::setCalendarMirrorHost(kMirror);
        KvuHosts::setCalendarRawHost(kRaw);
    }
    ~Hosts()
    {
        KvuHosts::setIdentityHost(m_identity);
        KvuHosts::setParentDomain(m_parent);
        KvuHosts::setAcademicHost(m_academic);
        KvuHosts::setCoursesHost(m_courses);
        KvuHosts::setIdentityProviderHost(m_idp);
        KvuHosts::setPracticeHost(m_practice);
        KvuHosts::setGraduateHost(m_graduate);
        KvuHosts::setGraduateAffairsHost(m_affairs);
        KvuHosts::setCalendarConfigHost(m_calendar);
        KvuHosts::setCalendarMirrorHost(m_mirror);
        KvuHosts::setCalendarRawHost(m_raw);
    }

private:
    QString m_identity = KvuHosts::identityHost();
    QString m_parent = KvuHosts::parentDomain();
    QString m_academic = KvuHosts::academicHost();
    QString m_courses = KvuHosts::coursesHost();
    QString m_idp = KvuHosts::identityProviderHost();
    QString m_practice = KvuHosts::practiceHost();
    QString m_graduate = KvuHosts::graduateHost();
    QString m_affairs = KvuHosts::graduateAffairsHost();
    QString m_calendar = KvuHosts::calendarConfigHost();
    QString m_mirror = KvuHosts::calendarMirrorHost();
    QString m_raw = KvuHosts::calendarRawHost();
};

// The pauses between requests (the academic system's 300 ms spacing, the spider's retry waits)
// pass at once; the network time-outs (5 s and more) are stretched sixfold, so that a loaded
// machine cannot make a slow handshake or a late answer look like a failure. A test of a
// time-out keeps the length it checks in `keptAsIs`.
class QuickPauses final : public TimerSource {
public:
    QuickPauses() { TimerSource::install(this); }
    ~QuickPauses() override { TimerSource::install(nullptr); }
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        requested.append(delay);
        return m_qt.singleShot(shortened(delay), std::move(fn));
    }
    std::unique_ptr<TimerHandle> repeating(std::chrono::milliseconds interval, std::function<void()> fn) override
    {
        return m_qt.repeating(interval, std::move(fn));
    }

    // Every single wait asked for, at its full length.
    QList<std::chrono::milliseconds> requested;
    // Time-outs that run at their own length.
    QList<std::chrono::milliseconds> keptAsIs;

private:
    std::chrono::milliseconds shortened(std::chrono::milliseconds d) const
    {
        if (d < std::chrono::milliseconds(5000))
            return std::chrono::milliseconds(1);
        return keptAsIs.contains(d) ? d : d * 6;
    }
    QtTimerSource m_qt;
};


// A student record signing in to every university site, replayed by the scripted server, on a
// manual clock. The derived fixture scripts the replies, then calls start().
class SpiderServerTest : public ::testing::Test {
protected:
    SpiderServerTest(QString student, QString password, const DateTime& now)
        : m_student(std::move(student)), m_log(m_dir.file(QStringLiteral("log"))),
          m_locks(m_dir.file(QStringLiteral("locks"))), m_db(m_dir.file(QStringLiteral("boxes")))
    {
        clock.set(now);
        Clock::install(&clock);
        cas.addAccount(m_student, password);
        scholar.db = &m_db.helper();
        scholar.username = m_student;
        scholar.password = password;
    }
    ~SpiderServerTest() override
    {
        await(KvuAm::clearCachedSsoCookie(m_student));
        Clock::install(nullptr);
    }

    // Publishes the calendars of `published` on the calendar host, starts the server, and
    // stores the calendars of `stored` as earlier refreshes did.
    void start(const QStringList& published, const QStringList& stored)
    {
        for (const QString& key : published)
            CalendarConfigReplies::onConfigHost(
                server, key, ScriptedReply::json(buildSafeDefaultCalendarConfig(key).toUtf8()));
        started = server.start();
        server.mapHostsIntoClients();
        for (const QString& key : stored)
            await(m_db.helper().setCachedWebPage(QStringLiteral("timeConfig_") + key,
                                                 buildSafeDefaultCalendarConfig(key)));
    }

    QString m_student;
    ScratchDir m_dir;
    TestLog m_log;
    TestLocks m_locks;
    TestDatabase m_db;
    ManualClock clock;
    QuickPauses timers;
    Hosts hosts;
    TestServer server{{kCas, kJw, kCourses, kId, kExtra, kForeign, kDekt, kGrs, kEta, kCalendar, kMirror, kRaw}};
    FakeCas cas{server, kCas};
    FakeJwxt jw{server, kJw, kCas, cas};
    FakeCourses courses{server, FakeCourses::Hosts{kCourses, kCas, kId, kExtra, kForeign, kParent}};
    FakeSztz sztz{server, cas, kDekt};
    FakeGrs grs{server, kGrs, cas, kCas};
    FakeEta eta{server, kEta, kCas};
    bool started = false;
    Scholar scholar;
};

}  // namespace spider_server
