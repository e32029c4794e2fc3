#pragma once

// What the end-to-end tests of the two spiders share: the test's names of the university's
// hosts, the pauses that pass at once, and the graduate school's recorded replies.
#include "test_server.h"

#include "common/test_support.h"

#include "http/kvu_hosts.h"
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
// pass at once; the network time-outs (5 s and more) keep their length, so a loaded machine
// cannot make a slow handshake look like a failure.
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

private:
    static std::chrono::milliseconds shortened(std::chrono::milliseconds d)
    {
        return d < std::chrono::milliseconds(5000) ? std::chrono::milliseconds(1) : d;
    }
    QtTimerSource m_qt;
};


}  // namespace spider_server
