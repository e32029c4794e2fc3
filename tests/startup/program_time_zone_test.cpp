// The system's time zone changed while the program runs, in a private mount namespace
// (run_in_private_disk.sh, as root; skipped elsewhere) where /etc is an overlay of its own: the
// zone is changed as timedatectl changes it (the link /etc/localtime replaced), or by a zone
// file mounted over the one the link names (the same id, other data). The process follows it as
// a process started after the change reads local times; and the real program, started in
// Shanghai, takes a task entered after the change to Berlin at the time entered, which it still
// shows after a restart.

#include "common/program_env.h"
#include "common/test_support.h"
#include "program_run.h"
#include "utils/date_time.h"
#include "utils/system_time_zone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

const QString kShanghai = QStringLiteral("/usr/share/zoneinfo/Asia/Shanghai");
const QString kBerlin = QStringLiteral("/usr/share/zoneinfo/Europe/Berlin");

// /etc as an overlay of this namespace, its zone set to Shanghai; undone when it goes.
class PrivateEtc {
public:
    PrivateEtc()
    {
        QDir().mkpath(m_dir.file(QStringLiteral("upper")));
        QDir().mkpath(m_dir.file(QStringLiteral("work")));
        const QByteArray options = "lowerdir=/etc,upperdir=" + QFile::encodeName(m_dir.file(QStringLiteral("upper")))
                                   + ",workdir=" + QFile::encodeName(m_dir.file(QStringLiteral("work")));
        if (::mount("overlay", "/etc", "overlay", 0, options.constData()) != 0) {
            m_why = QStringLiteral("no overlay over /etc here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        setLink(kShanghai, "Asia/Shanghai");
    }
    ~PrivateEtc()
    {
        for (const QByteArray& over : m_over) {
            ::umount(over.constData());
        }
        if (m_mounted) {
            ::umount("/etc");
        }
    }
    QString unavailable() const { return m_why; }

    // As timedatectl set-timezone: a new link put in the old one's place, and /etc/timezone.
    void setLink(const QString& target, const char* id)
    {
        QFile::remove(QStringLiteral("/etc/localtime.new"));
        ASSERT_TRUE(QFile::link(target, QStringLiteral("/etc/localtime.new")));
        ASSERT_EQ(::rename("/etc/localtime.new", "/etc/localtime"), 0) << std::strerror(errno);
        QFile zone(QStringLiteral("/etc/timezone"));
        ASSERT_TRUE(zone.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zone.write(QByteArray(id) + '\n');
    }
    // Another zone's data mounted over the zone file the link names: the id stays.
    void mountOver(const QString& data, const QString& file)
    {
        ASSERT_EQ(::mount(QFile::encodeName(data).constData(), QFile::encodeName(file).constData(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        m_over.append(QFile::encodeName(file));
    }

private:
    ScratchDir m_dir;
    bool m_mounted = false;
    QString m_why;
    QList<QByteArray> m_over;
};

struct ZoneChange {
    const char* name;
    std::function<void(PrivateEtc&)> toBerlin;
};

const ZoneChange kZoneChanges[] = {
    {"the link replaced", [](PrivateEtc& etc) { etc.setLink(kBerlin, "Europe/Berlin"); }},
    {"a zone file mounted over the linked one", [](PrivateEtc& etc) { etc.mountOver(kBerlin, kShanghai); }},
};

int offsetIn(const char* zone, const QDateTime& at)
{
    return QTimeZone(zone).offsetFromUtc(at);
}

}  // namespace

// Everything that reads local times in this process reads them in the new zone once the change
// is followed: the C library, Qt's local time and its system zone, and our own wall-clock fields.
TEST(SystemTimeZoneFollow, TheProcessReadsLocalTimesInTheNewZone)
{
    if (const QString why = privateDiskMissing(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    // Midsummer noon UTC: Shanghai 20:00, Berlin 14:00.
    const QDateTime noon(QDate(2026, 6, 21), QTime(12, 0), Qt::UTC);
    const DateTime instant = DateTime::fromQDateTime(noon);
    for (const ZoneChange& change : kZoneChanges) {
        SCOPED_TRACE(change.name);
        PrivateEtc etc;
        if (!etc.unavailable().isEmpty()) {
            GTEST_SKIP() << etc.unavailable().toStdString();
        }
        SystemTimeZone::follow();
        ASSERT_EQ(instant.toLocal().hour(), 20) << "started in Shanghai";
        const QByteArray key = SystemTimeZone::zoneKey();

        change.toBerlin(etc);
        EXPECT_TRUE(SystemTimeZone::follow());
        EXPECT_FALSE(SystemTimeZone::follow()) << "once";
        EXPECT_NE(SystemTimeZone::zoneKey(), key);
        EXPECT_EQ(instant.toLocal().hour(), 14);
        EXPECT_EQ(instant.toLocal().toIso8601String(), QStringLiteral("2026-06-21T14:00:00.000"));
        EXPECT_EQ(DateTime::local(2026, 6, 21, 14), instant.toLocal());
        EXPECT_EQ(noon.toLocalTime().time().hour(), 14);
        EXPECT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(noon), offsetIn("Europe/Berlin", noon));
        const time_t t = noon.toSecsSinceEpoch();
        struct tm local {};
        localtime_r(&t, &local);
        EXPECT_EQ(local.tm_hour, 14);
    }
    SystemTimeZone::follow();
}

namespace {

QJsonObject taskOf(const QJsonObject& bundle, const QString& uid)
{
    for (const QJsonValue& t : bundle.value(QStringLiteral("tasks")).toArray()) {
        if (t.toObject().value(QStringLiteral("uid")).toString() == uid) {
            return t.toObject();
        }
    }
    return {};
}

}  // namespace

// Started in Shanghai; the zone changed to Berlin under it; a deadline entered for tomorrow
// 09:00 (as the browser page sends it, in local time): stored at 09:00 Berlin, and shown at 09:00
// after the program is started again.
TEST(ProgramTimeZone, ATaskEnteredAfterTheZoneChangedKeepsItsTimeAfterARestart)
{
    if (const QString why = privateDiskMissing(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    for (const ZoneChange& change : kZoneChanges) {
        SCOPED_TRACE(change.name);
        PrivateEtc etc;
        if (!etc.unavailable().isEmpty()) {
            GTEST_SKIP() << etc.unavailable().toStdString();
        }
        ScratchDir dir;
        QProcessEnvironment env = isolatedProgramEnvironment(dir);
        env.remove(QStringLiteral("TZ"));
        const QDate tomorrow = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Europe/Berlin")).date().addDays(1);
        const QString entered = tomorrow.toString(Qt::ISODate) + QStringLiteral("T09:00:00.000");
        {
            ProgramRun program(env, {QStringLiteral("--lan")});
            ASSERT_TRUE(program.waitFor({QStringLiteral("[lan] url="), QStringLiteral("[boot] first frame")}))
                << program.log().toStdString();
            change.toBerlin(etc);
            // Followed while it runs (within a second or two on a machine with time to spare).
            EXPECT_TRUE(program.waitFor({QStringLiteral("[Miravet] 系统时区已改为 ")})) << program.log().toStdString();
            LanPeer peer;
            ASSERT_TRUE(peer.pair(program.log()));
            QJsonObject bundle = peer.bundle();
            QJsonObject task{{QStringLiteral("uid"), QStringLiteral("entered-in-berlin")},
                             {QStringLiteral("summary"), QStringLiteral("明天 09:00 交报告")},
                             {QStringLiteral("type"), QStringLiteral("deadline")},
                             {QStringLiteral("status"), QStringLiteral("running")},
                             {QStringLiteral("startTime"), entered},
                             {QStringLiteral("endTime"), entered},
                             {QStringLiteral("repeatType"), QStringLiteral("norepeat")},
                             {QStringLiteral("repeatEndsTime"), entered},
                             {QStringLiteral("createdAt"), entered},
                             {QStringLiteral("updatedAt"), entered}};
            QJsonArray tasks = bundle.value(QStringLiteral("tasks")).toArray();
            tasks.append(task);
            bundle.insert(QStringLiteral("tasks"), tasks);
            ASSERT_EQ(peer.send(bundle).status, 200);
            EXPECT_EQ(taskOf(peer.bundle(), QStringLiteral("entered-in-berlin")).value(QStringLiteral("endTime")).toString(), entered);
            program.stop();
        }
        {
            ProgramRun again(env, {QStringLiteral("--lan")});
            ASSERT_TRUE(again.waitFor({QStringLiteral("[lan] url="), QStringLiteral("[boot] first frame")}))
                << again.log().toStdString();
            LanPeer peer;
            ASSERT_TRUE(peer.pair(again.log()));
            EXPECT_EQ(taskOf(peer.bundle(), QStringLiteral("entered-in-berlin")).value(QStringLiteral("endTime")).toString(), entered)
                << "after the restart";
            again.stop();
        }
    }
}
