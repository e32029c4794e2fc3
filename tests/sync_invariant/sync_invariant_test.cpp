// The one rule every merge keeps, whichever way a bundle comes in: a change made on one device is
// never undone unless a later change of the same item was made on another device, "later" in the
// order the changes were made on that item (a change made on a version comes after it), never by
// what the devices' clocks or zones say; a bundle that says nothing of an item leaves it alone.
//
// Two or three devices, each a process of its own (tests/sync_invariant/sync_device.cpp) in its
// own zone (Asia/Shanghai, Europe/Berlin, UTC) with a wall clock set minutes to hours off, moved
// ahead and set right again as the steps go, make seeded random changes of every kind of item: a
// task added, edited, completed, given focus time and deleted; a focus run added or deleted; a
// setting; a tag added to and removed from the library; a tag's colour; a course-id mapping row
// added, changed and removed. Besides (drawn from a second stream, so the first draws as it
// always did): a daily activity added, which each device's upkeep rolls on its own, and past
// copies of its occurrences deleted; the learning platform's homework (the test's university
// server lists it) mirrored by a device's refresh, and homework tasks deleted; course
// attachments added, renamed, removed and added again, and course comments added and removed.
// Between them, bundles travel by one way in: backup files exported and imported, the
// LAN client's pushes and pulls to another device's server, or runs through a real WebDAV server
// (lighttpd, Apache, rclone, each also behind relays that strip every entity tag). Some of them
// are held in flight (a request waits at a relay, an import is asked for just before an edit)
// while a device changes something. And from a third stream, as a student's days mix them: the
// devices of a run also take a second way (the LAN, or WebDAV on lighttpd for a LAN run), keep
// backups (with their files) that are imported later, the oldest once more before the devices
// settle, attach files to their tasks and steps and rename and remove them, and close the
// program and start it again.
//
// Every change answers the value its item had before and after it; each version is made unique
// by the step that made it (a course attachment's or comment's by the stamp of its change). So
// the test knows, per item, which versions were made on which: the versions nothing was made on
// are the item's latest. Once every device has taken in every other's data, and each has then
// refreshed its homework and run its upkeep (as the tick would), each must hold, for each item,
// one of its latest versions (the same on all), and every focus run at the same instants; and
// all the same attachment records of tasks, steps and courses, each naming a file that opens.
//
// And from a fourth stream, repeats the student made (a daily and a weekly deadline, a daily
// activity, their first occurrences days back): ticked on any device, on time or late (each tick
// goes on to the first occurrence not yet over, so devices that ticked apart without a sync each
// go on from their own), ticks taken back, and the open occurrence, a ticked one or a past copy
// deleted. After settling, every repeat has at most one occurrence (and one past copy) a day on
// every device, the same on all, and nothing deleted came back unless it was changed after.
//
// And the run is a week: every few steps a day goes by on every device's clock (the time since
// the machine started going with it, as across a night), each device's tick rolling what it holds
// into the new day, so ticks land on time, the day after, or days apart without a sync. From a
// fifth stream, a device is away for one to three days (its program closed while the others tick
// and sync), started again with its clock those days on; and a device's date is set a day back
// and put right again. Before settling, the week walks on to its fourth day at least and until
// every device is back. Two families place the week across Berlin's daylight-saving changes
// (spring and autumn), a device in Berlin beside one in Shanghai; the repeats' hours keep clear
// of every device's clock on every day of the week, so all judge alike which occurrences are
// over.
//
// A seed that fails names itself; MIRAVET_INVARIANT_SEEDS=FIRST:COUNT runs other seeds (a long
// run), MIRAVET_INVARIANT_STEPS the number of steps per seed, and MIRAVET_INVARIANT_TRACE set adds
// every step to a failing seed's message.
#include "../common/seed_range.h"
#include "../common/test_time_scale.h"
#include "../lan/lan_relay.h"
#include "dav_account.h"
#include "dav_server.h"
#include "fake_cas.h"
#include "fake_courses.h"
#include "holding_proxy.h"
#include "test_server.h"
#include "turn_events.h"

#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace {

// One device process; keeps every answer by kind, so an answer that comes while the test waits
// for another is not passed over.
class InvariantDevice {
public:
    InvariantDevice(QString home, QString zone) : m_home(std::move(home)), m_zone(std::move(zone)) {}
    ~InvariantDevice() { stop(); }

    // Ends the process as the program is closed (its input ends, its writes are flushed).
    void stop()
    {
        if (m_process) {
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(stateWaitMs())) {
                m_process->kill();
                m_process->waitForFinished(stateWaitMs());
            }
            read();
            m_process.reset();
        }
    }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QStringLiteral(MIRAVET_SYNC_DEVICE));
        QStringList arguments{QStringLiteral("--home"), m_home};
        if (m_clockMs != 0) {
            arguments << QStringLiteral("--clock") << QString::number(m_clockMs);
        }
        m_process->setArguments(arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), m_zone);
        m_process->setProcessEnvironment(env);
        m_process->start();
        return m_process->waitForStarted(stateWaitMs()) && !next(QStringLiteral("ready")).isNull();
    }
    void send(const QString& line)
    {
        m_process->write((line + QLatin1Char('\n')).toUtf8());
        m_process->waitForBytesWritten(stateWaitMs());
    }
    // The answer of a command that runs on, with the device's output when none came.
    QString ask(const QString& command, const QString& answer)
    {
        send(command);
        const QString got = next(answer, 60000);
        return got.isNull() ? QStringLiteral("no answer to %1: %2").arg(command, output()) : got;
    }
    // The next answer beginning with `prefix` (each prefix keeps its own place); null when none
    // came within `ms`.
    QString next(const QString& prefix, int ms = 120000)
    {
        const QString full = QStringLiteral("[dev] ") + prefix;
        qsizetype& at = m_cursor[prefix];
        QDeadlineTimer deadline(qint64(ms) * testTimeScale());
        for (;;) {
            while (at < m_lines.size()) {
                const QString& line = m_lines[at++];
                if (line.startsWith(full)) {
                    return line.mid(6);
                }
            }
            if (deadline.hasExpired()) {
                return {};
            }
            turnEventsUntilOutput(*m_process, 50);
            read();
        }
    }
    // Whether an answer beginning with `prefix` has come, without taking it.
    bool answered(const QString& prefix)
    {
        read();
        const QString full = QStringLiteral("[dev] ") + prefix;
        for (qsizetype i = m_cursor.value(prefix); i < m_lines.size(); ++i) {
            if (m_lines[i].startsWith(full)) {
                return true;
            }
        }
        return false;
    }
    std::optional<std::map<QString, QString>> state()
    {
        send(QStringLiteral("state"));
        const QString line = next(QStringLiteral("state"));
        if (line.isNull()) {
            return std::nullopt;
        }
        std::map<QString, QString> out;
        const QStringList parts = line.split(QLatin1Char('\t'));
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const qsizetype eq = parts[i].indexOf(QLatin1Char('='));
            out[parts[i].left(eq)] = parts[i].mid(eq + 1);
        }
        return out;
    }
    QString output() const { return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - 40)).join(QLatin1Char('\n')); }
    const QString& zone() const { return m_zone; }
    bool running() const { return m_process != nullptr; }
    // The clock's offset from the machine's, in milliseconds, that the next start begins with: a
    // computer's clock stands where it was set while the program is closed.
    void setStartClock(qint64 ms) { m_clockMs = ms; }

private:
    void read()
    {
        if (!m_process) {
            return;
        }
        m_buffer += m_process->readAllStandardError();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
    }

    QString m_home;
    QString m_zone;
    qint64 m_clockMs = 0;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QHash<QString, qsizetype> m_cursor;
};

enum class WayIn { import, lan, webdav };

// Where the devices' week lies: about now, or across one of Berlin's daylight-saving changes
// (the clocks put ahead to two days before it), with a device in Berlin beside one in Shanghai.
enum class WeekAt { now, springChange, autumnChange };

struct InvariantCase {
    WayIn way;
    DavServer::Kind server = DavServer::Kind::Lighttpd;
    bool stripTags = false;
    // Apache has a run that writes within a second of another write wait a second: fewer seeds.
    bool slow = false;
    WeekAt week = WeekAt::now;
};

void PrintTo(const InvariantCase& c, std::ostream* os)
{
    switch (c.way) {
    case WayIn::import:
        *os << "import";
        return;
    case WayIn::lan:
        *os << "LAN";
        return;
    case WayIn::webdav:
        *os << "WebDAV on " << DavServer::nameOf(c.server).toStdString() << (c.stripTags ? " without entity tags" : "");
        break;
    }
    if (c.week != WeekAt::now) {
        *os << (c.week == WeekAt::springChange ? ", across the spring change" : ", across the autumn change");
    }
}

constexpr qint64 kDayMs = 24 * 3600 * 1000;

// The clocks' offset that puts the first day of the week where `week` says, in whole days (so the
// time of day stays the machine's).
qint64 weekStartOffset(WeekAt week)
{
    if (week == WeekAt::now) {
        return 0;
    }
    // Berlin's clocks go ahead on 28 March 2027 and back on 31 October 2027.
    const QDate change = week == WeekAt::springChange ? QDate(2027, 3, 28) : QDate(2027, 10, 31);
    return QDateTime::currentDateTimeUtc().date().daysTo(change.addDays(-2)) * kDayMs;
}

const QString kGone = QStringLiteral("<gone>");

// The university as the devices' homework refresh meets it: the sign-on and the learning
// platform, listing three homework items due a week after the devices' week begins (after its
// last day, so that none is overdue on one device and not on another, nor once it is reopened),
// on one server for the whole suite.
class InvariantUniversity {
public:
    static inline const QString kCas = QStringLiteral("cas.kvu.test");
    static inline const QString kCourses = QStringLiteral("courses.kvu.test");
    static inline const QString kUser = QStringLiteral("3917200001");
    static inline const QString kPassword = QStringLiteral("pass-word");

    explicit InvariantUniversity(WeekAt week = WeekAt::now)
    {
        cas.addAccount(kUser, kPassword);
        const QString due = QDateTime::currentDateTimeUtc().addMSecs(weekStartOffset(week)).addDays(7).toString(Qt::ISODate);
        courses.setTodoList(QStringLiteral(R"([
  {"id": "7001", "title": "线性代数第三次作业", "course_name": "线性代数", "end_time": "%1", "is_student": true},
  {"id": "7002", "title": "实验报告", "course_name": "大学物理实验", "end_time": "%1", "is_student": true},
  {"id": "7003", "title": "英语作文", "course_name": "大学英语", "end_time": "%1", "is_student": true}
])").arg(due).toUtf8());
        started = server.start();
        QFile ca(caFile());
        if (started && ca.open(QIODevice::WriteOnly)) {
            ca.write(server.certificates().authority.toPem());
        }
    }
    QString caFile() const { return folder.path() + QStringLiteral("/authority.pem"); }
    QString command() const
    {
        return QStringLiteral("university %1 %2 %3 %4 %5")
            .arg(server.httpPort())
            .arg(server.httpsPort())
            .arg(caFile(), kUser, kPassword);
    }

    QTemporaryDir folder;
    TestServer server{{kCas, kCourses, QStringLiteral("id.kvu.test"), QStringLiteral("sso.courses.kvu.test"),
                       QStringLiteral("evil.test")}};
    FakeCas cas{server, kCas};
    FakeCourses courses{server, {kCourses, kCas, QStringLiteral("id.kvu.test"), QStringLiteral("sso.courses.kvu.test"),
                                 QStringLiteral("evil.test"), QStringLiteral("kvu.test")}};
    bool started = false;
};

// The hour a daily activity of an hour starts at, in wall-clock time, so that its occurrences
// end far from now in every zone the devices run in, with every clock offset they draw: each
// device rolls the same occurrences, and no clock move takes one back. The middle of the longest
// stretch of the day that no device's clock can be in, on any day of the week from `first`
// (milliseconds from now) to `days` days later and the day before it (a clock set a day back),
// so that a daylight-saving change, which moves a zone's wall clock by an hour, keeps it clear.
int activityHour(qint64 first, int days)
{
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(first);
    double best = -1;
    int hour = 0;
    for (int end = 0; end < 24; ++end) {
        double margin = 24;
        for (int day = -1; day <= days; ++day) {
            for (const char* zone : {"Asia/Shanghai", "Europe/Berlin", "UTC"}) {
                const QTime local = now.addMSecs(day * kDayMs).toTimeZone(QTimeZone(zone)).time();
                const double at = local.hour() + local.minute() / 60.0;
                const double apart = std::abs(at - end);
                margin = std::min(margin, std::min(apart, 24 - apart));
            }
        }
        if (margin > best) {
            best = margin;
            hour = end;
        }
    }
    return (hour + 23) % 24;
}

// What the test knows of one item: the versions made, and which were made on which.
struct ItemVersions {
    std::set<QString> made;
    std::map<QString, std::set<QString>> madeOn;
    QString lastStep;

    // The versions nothing was made on.
    std::set<QString> latest() const
    {
        std::set<QString> out;
        for (const QString& v : made) {
            const auto on = madeOn.find(v);
            if (on == madeOn.end() || on->second.empty()) {
                out.insert(v);
            }
        }
        return out;
    }
};

struct InvariantFigures {
    // The kinds drawn from the second stream, by their command ("attach again": an attachment
    // removed before).
    std::map<QString, int> kinds;
    int edits = 0;
    int transfers = 0;
    int inFlight = 0;
    int clockMoves = 0;
    int failedTransfers = 0;
};

class InvariantRun {
public:
    // `otherServer`: the WebDAV server the devices of a LAN run also sync through (none: they
    // do not).
    InvariantRun(const InvariantCase& way, DavServer* server, const InvariantUniversity* university, quint32 seed, int steps,
                 DavServer* otherServer = nullptr)
        : m_way(way), m_server(server), m_otherServer(otherServer), m_university(university), m_seed(seed), m_steps(steps),
          m_random(seed), m_extra(seed * 7919u + 17u), m_mix(seed * 104729u + 31u)
    {
    }

    // Empty when the rule held, else what went wrong.
    QString run(InvariantFigures& figures)
    {
        m_figures = &figures;
        static const QStringList zones{QStringLiteral("Asia/Shanghai"), QStringLiteral("Europe/Berlin"), QStringLiteral("UTC")};
        const int count = 2 + pick(2);
        // A week across a daylight-saving change has Berlin's device beside Shanghai's.
        const int drawnZone = pick(3);
        const int firstZone = m_way.week == WeekAt::now ? drawnZone : 0;
        m_hourOffset.assign(static_cast<std::size_t>(count), 0);
        m_dateBack.assign(static_cast<std::size_t>(count), false);
        m_awayUntil.assign(static_cast<std::size_t>(count), -1);
        for (int d = 0; d < count; ++d) {
            m_homes.push_back(std::make_unique<QTemporaryDir>());
            m_devices.push_back(std::make_unique<InvariantDevice>(m_homes.back()->path(), zones[(firstZone + d) % 3]));
            m_devices.back()->setStartClock(clockOf(d));
            if (!m_devices.back()->start()) {
                return QStringLiteral("device %1 did not start").arg(d);
            }
            m_trace << QStringLiteral("device %1 in %2").arg(d).arg(m_devices.back()->zone());
        }
        if (m_weekStart != 0) {
            m_trace << QStringLiteral("the week begins on %1").arg(QDateTime::currentDateTimeUtc().addMSecs(m_weekStart).date().toString(Qt::ISODate));
        }
        if (const QString problem = connect(); !problem.isEmpty()) {
            return problem;
        }
        // A daily activity from the start, whose past occurrences the devices roll on their own.
        const int first = pickExtra(static_cast<int>(m_devices.size()));
        ++m_activities;
        dev(first).send(QStringLiteral("repeat a0 %1").arg(m_activityHour));
        if (const QString problem = noteEdit(first, QStringLiteral("at the start on %1: an activity").arg(first)); !problem.isEmpty()) {
            return problem;
        }
        if (const QString problem = addRepeats(); !problem.isEmpty()) {
            return problem;
        }
        for (int step = 0; step < m_steps; ++step) {
            if (const QString problem = randomStep(step); !problem.isEmpty()) {
                return problem + trace();
            }
        }
        return settleAndCheck();
    }

private:
    // The transfer's command, the answer it ends with, and the device it runs on.
    struct Transfer {
        int device = 0;
        QString command;
        QString answer;
        QString what;
    };

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }
    // The second stream: the kinds of change added later draw from it.
    int pickExtra(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_extra); }
    // The third: the other ways in a run's devices also take (backups kept and imported later,
    // a second transport).
    int pickMix(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_mix); }
    // The fourth: the repeats' ticks and deletions.
    int pickRepeat(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_repeat); }
    // The fifth: the week's days, devices away, dates set wrong.
    int pickDay(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_days); }
    InvariantDevice& dev(int d) { return *m_devices[static_cast<std::size_t>(d)]; }
    int count() const { return static_cast<int>(m_devices.size()); }
    QString trace() const
    {
        return qEnvironmentVariableIsSet("MIRAVET_INVARIANT_TRACE") ? QLatin1Char('\n') + m_trace.join(QLatin1Char('\n')) : QString();
    }

    QString connect()
    {
        for (int d = 0; d < count(); ++d) {
            dev(d).send(m_university->command());
            if (dev(d).next(QStringLiteral("ok")).isNull()) {
                return QStringLiteral("device %1 did not take the university: %2").arg(d).arg(dev(d).output());
            }
        }
        if (m_way.way == WayIn::webdav) {
            for (int d = 0; d < count(); ++d) {
                m_proxies.push_back(std::make_unique<HoldingProxy>(m_server->port(), m_way.stripTags));
                dev(d).send(QStringLiteral("dav ") + m_proxies.back()->baseUrl());
                if (dev(d).next(QStringLiteral("ok")).isNull()) {
                    return QStringLiteral("device %1 did not take the account: %2").arg(d).arg(dev(d).output());
                }
            }
        } else if (m_way.way == WayIn::lan) {
            // Device 0 serves; the others pair with it, each through a relay of its own.
            dev(0).send(QStringLiteral("serve"));
            const QString served = dev(0).next(QStringLiteral("served "));
            if (served.isNull()) {
                return QStringLiteral("the server did not start: ") + dev(0).output();
            }
            const QUrl url(served.section(QLatin1Char(' '), 1, 1));
            const QString code = served.section(QLatin1Char(' '), 2, 2);
            m_relays.push_back(nullptr);
            for (int d = 1; d < count(); ++d) {
                m_relays.push_back(std::make_unique<LanRelay>(quint16(url.port())));
                dev(d).send(QStringLiteral("pair %1 %2").arg(m_relays.back()->url(), code));
                if (!dev(d).next(QStringLiteral("paired ")).startsWith(QStringLiteral("paired 1"))) {
                    return QStringLiteral("device %1 did not pair: %2").arg(d).arg(dev(d).output());
                }
            }
        }
        return connectOtherWay();
    }

    // The transport the devices also take on other days: WebDAV for a LAN run (when it has a
    // server), the LAN (device 0 serves) for the others.
    QString connectOtherWay()
    {
        if (m_way.way == WayIn::lan) {
            if (!m_otherServer) {
                return {};
            }
            for (int d = 0; d < count(); ++d) {
                dev(d).send(QStringLiteral("dav ") + m_otherServer->baseUrl());
                if (dev(d).next(QStringLiteral("ok")).isNull()) {
                    return QStringLiteral("device %1 did not take the account: %2").arg(d).arg(dev(d).output());
                }
            }
            m_otherWay = true;
            return {};
        }
        dev(0).send(QStringLiteral("serve"));
        const QString served = dev(0).next(QStringLiteral("served "));
        if (served.isNull()) {
            return QStringLiteral("the server did not start: ") + dev(0).output();
        }
        const QString url = served.section(QLatin1Char(' '), 1, 1);
        const QString code = served.section(QLatin1Char(' '), 2, 2);
        for (int d = 1; d < count(); ++d) {
            dev(d).send(QStringLiteral("pair %1 %2").arg(url, code));
            if (!dev(d).next(QStringLiteral("paired ")).startsWith(QStringLiteral("paired 1"))) {
                return QStringLiteral("device %1 did not pair: %2").arg(d).arg(dev(d).output());
            }
        }
        m_otherWay = true;
        return {};
    }

    // The transfers of the other way that take device d's data in and out.
    std::vector<Transfer> otherWayTransfers(int d) const
    {
        std::vector<Transfer> out;
        if (!m_otherWay) {
            return out;
        }
        if (m_way.way == WayIn::lan) {
            out.push_back(Transfer{d, QStringLiteral("sync"), QStringLiteral("synced"), QStringLiteral("%1 syncs over WebDAV").arg(d)});
        } else if (d > 0) {
            out.push_back(Transfer{d, QStringLiteral("push"), QStringLiteral("pushed"), QStringLiteral("%1 pushes over the LAN").arg(d)});
            out.push_back(Transfer{d, QStringLiteral("pull"), QStringLiteral("pulled"), QStringLiteral("%1 pulls over the LAN").arg(d)});
        }
        return out;
    }

    // A backup exported on a device and kept (imported later, often after what it holds has
    // changed), a kept backup imported, a change of a task's files, a restart, or a transfer of
    // the other way.
    QString mixStep(int step)
    {
        const int roll = pickMix(100);
        const int d = pickMix(count());
        if (away(d)) {
            return {};
        }
        if (roll >= 55 && roll < 78) {
            return taskFileStep(d, step);
        }
        if (roll < 35 || (roll < 55 && m_backups.empty())) {
            const QString file = m_homes[static_cast<std::size_t>(d)]->path() + QStringLiteral("/kept-%1.json").arg(step);
            dev(d).send(QStringLiteral("export ") + file);
            if (dev(d).next(QStringLiteral("exported")).isNull()) {
                return QStringLiteral("step %1: no export on %2").arg(step).arg(d);
            }
            m_backups.push_back(file);
            m_trace << QStringLiteral("step %1: %2 keeps a backup %3").arg(step).arg(d).arg(m_backups.size() - 1);
            ++m_figures->kinds[QStringLiteral("backup kept")];
            return {};
        }
        if (roll >= 78 && roll < 86) {
            return restart(d, step);
        }
        if (roll < 55) {
            const int which = pickMix(static_cast<int>(m_backups.size()));
            ++m_figures->kinds[QStringLiteral("kept backup imported")];
            return importKept(d, which, step);
        }
        const std::vector<Transfer> transfers = otherWayTransfers(d);
        if (transfers.empty()) {
            return {};
        }
        const Transfer& t = transfers[static_cast<std::size_t>(pickMix(static_cast<int>(transfers.size())))];
        ++m_figures->kinds[QStringLiteral("other way")];
        dev(t.device).send(t.command);
        return finish(t, step);
    }

    // The attachments of device d's tasks and steps ("task:UID:NAME", "step:UID:NAME") and of
    // its courses ("course:ID:NAME"), each with what its file holds there.
    std::map<QString, QString> filesOf(int d)
    {
        dev(d).send(QStringLiteral("files"));
        std::map<QString, QString> out;
        const QStringList parts = dev(d).next(QStringLiteral("files")).split(QLatin1Char('\t'));
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const qsizetype eq = parts[i].indexOf(QLatin1Char('='));
            out[parts[i].left(eq)] = parts[i].mid(eq + 1);
        }
        return out;
    }

    // A file attached to one of device d's own tasks or to its first step, or one of their
    // attachments renamed or removed, as the attachment card does.
    QString taskFileStep(int d, int step)
    {
        const auto state = dev(d).state();
        if (!state) {
            return QStringLiteral("device %1 gave no state at step %2").arg(d).arg(step);
        }
        std::vector<QString> own;
        for (const auto& [key, value] : *state) {
            if (key.startsWith(QStringLiteral("task:")) && !key.startsWith(QStringLiteral("task:hw-"))) {
                own.push_back(key.mid(5));
            }
        }
        if (own.empty()) {
            return {};
        }
        // The names each task's files go by (its own and its steps').
        std::map<QString, std::vector<QString>> named;
        for (const auto& [key, content] : filesOf(d)) {
            const QStringList parts = key.split(QLatin1Char(':'));
            if (parts.size() == 3 && parts[0] != QStringLiteral("course") && std::find(own.cbegin(), own.cend(), parts[1]) != own.cend()) {
                named[parts[1]].push_back(parts[2]);
            }
        }
        // Mostly a task that has files, so that they are renamed and removed as often as added.
        QString uid = own[static_cast<std::size_t>(pickMix(static_cast<int>(own.size())))];
        if (!named.empty() && pickMix(100) < 60) {
            uid = std::next(named.cbegin(), pickMix(static_cast<int>(named.size())))->first;
        }
        const std::vector<QString> held = named[uid];
        static const QStringList names{QStringLiteral("讲义.txt"), QStringLiteral("笔记.md"), QStringLiteral("草图.png"),
                                       QStringLiteral("答案.txt")};
        QStringList free;
        for (const QString& n : names) {
            if (std::find(held.cbegin(), held.cend(), n) == held.cend()) {
                free << n;
            }
        }
        const QString tag = QStringLiteral("s%1d%2").arg(step).arg(d);
        const int roll = pickMix(100);
        QString command;
        if ((roll < 30 || held.empty()) && !free.isEmpty()) {
            command = QStringLiteral("%1 %2 %3 %4").arg(roll % 2 == 0 ? QStringLiteral("tfile") : QStringLiteral("sfile"), uid,
                                                       free[pickMix(int(free.size()))], tag);
        } else if (held.empty()) {
            return {};
        } else if (roll < 70 && !free.isEmpty()) {
            command = QStringLiteral("tren %1 %2 %3 %4").arg(uid, held[static_cast<std::size_t>(pickMix(int(held.size())))],
                                                           free[pickMix(int(free.size()))], tag);
        } else {
            command = QStringLiteral("tdel %1 %2 %3").arg(uid, held[static_cast<std::size_t>(pickMix(int(held.size())))], tag);
        }
        ++m_figures->kinds[QStringLiteral("task file ") + command.section(QLatin1Char(' '), 0, 0)];
        dev(d).send(command);
        return noteEdit(d, QStringLiteral("step %1 on %2: %3").arg(step).arg(d).arg(command));
    }

    // The program on device d closed and started again, its account and pairing kept. Device 0,
    // which serves the LAN, runs on (a new start may take another port).
    QString restart(int d, int step)
    {
        if (d == 0) {
            return {};
        }
        dev(d).stop();
        if (const QString problem = startAgain(d, step); !problem.isEmpty()) {
            return problem;
        }
        m_trace << QStringLiteral("step %1: %2 restarts").arg(step).arg(d);
        ++m_figures->kinds[QStringLiteral("restart")];
        return {};
    }

    // Device d's program started again (its clock where it stands), the university given it.
    QString startAgain(int d, int step)
    {
        dev(d).setStartClock(clockOf(d));
        if (!dev(d).start()) {
            return QStringLiteral("step %1: device %2 did not start again: %3").arg(step).arg(d).arg(dev(d).output());
        }
        dev(d).send(m_university->command());
        if (dev(d).next(QStringLiteral("ok")).isNull()) {
            return QStringLiteral("device %1 did not take the university again").arg(d);
        }
        return {};
    }

    // Where device d's clock stands: the week's day, moved by the hours it runs off and a day back
    // while its date is wrong.
    qint64 clockOf(int d) const
    {
        const std::size_t i = static_cast<std::size_t>(d);
        return m_weekStart + m_day * kDayMs + m_hourOffset[i] + (m_dateBack[i] ? -kDayMs : 0);
    }

    // Whether device d is away (its program closed, the computer off).
    bool away(int d) const { return m_awayUntil[static_cast<std::size_t>(d)] >= 0; }

    // Device d's clock set to where it stands, then its upkeep (the tick's, which runs within a
    // second of the clock's move) when `tick`.
    QString setClock(int d, bool tick)
    {
        dev(d).setStartClock(clockOf(d));
        dev(d).send(QStringLiteral("clock %1").arg(clockOf(d)));
        if (dev(d).next(QStringLiteral("ok")).isNull()) {
            return QStringLiteral("no answer to a clock move on %1").arg(d);
        }
        if (tick) {
            dev(d).send(QStringLiteral("upkeep"));
            if (dev(d).next(QStringLiteral("upkept")).isNull()) {
                return QStringLiteral("no answer to an upkeep on %1").arg(d);
            }
        }
        return {};
    }

    // The next day of the week on every device's clock, each device's tick rolling what it holds
    // into it; a device away until then comes back, started with its clock that day.
    QString nextDay(int step)
    {
        if (m_day >= kLastDay) {
            return {};
        }
        ++m_day;
        m_trace << QStringLiteral("step %1: day %2 begins").arg(step).arg(m_day);
        ++m_figures->kinds[QStringLiteral("day")];
        for (int d = 0; d < count(); ++d) {
            if (!away(d)) {
                // The day goes by (not a clock set a day ahead), then the tick.
                dev(d).setStartClock(clockOf(d));
                dev(d).send(QStringLiteral("pass %1").arg(kDayMs));
                if (dev(d).next(QStringLiteral("ok")).isNull()) {
                    return QStringLiteral("no answer to a day going by on %1").arg(d);
                }
                dev(d).send(QStringLiteral("upkeep"));
                if (dev(d).next(QStringLiteral("upkept")).isNull()) {
                    return QStringLiteral("no answer to an upkeep on %1").arg(d);
                }
            } else if (m_awayUntil[static_cast<std::size_t>(d)] <= m_day) {
                if (const QString problem = comeBack(d, step); !problem.isEmpty()) {
                    return problem;
                }
            }
        }
        return {};
    }

    QString comeBack(int d, int step)
    {
        m_awayUntil[static_cast<std::size_t>(d)] = -1;
        if (const QString problem = startAgain(d, step); !problem.isEmpty()) {
            return problem;
        }
        // Its start's upkeep.
        dev(d).send(QStringLiteral("upkeep"));
        if (dev(d).next(QStringLiteral("upkept")).isNull()) {
            return QStringLiteral("no answer to an upkeep on %1").arg(d);
        }
        m_trace << QStringLiteral("step %1: %2 is back on day %3").arg(step).arg(d).arg(m_day);
        return {};
    }

    // From the fifth stream: a device away for one to three days (its program closed, the others
    // going on), back when the week gets there; or a device's date set a day back, or put right
    // again.
    QString dayStep(int step)
    {
        const int roll = pickDay(100);
        const int d = pickDay(count());
        if (roll < 60) {
            const int days = 1 + pickDay(3);
            // Device 0 serves the LAN and stays.
            if (d == 0 || away(d)) {
                return {};
            }
            dev(d).stop();
            m_awayUntil[static_cast<std::size_t>(d)] = m_day + days;
            m_trace << QStringLiteral("step %1: %2 is away for %3 days").arg(step).arg(d).arg(days);
            ++m_figures->kinds[QStringLiteral("away")];
            return {};
        }
        if (away(d)) {
            return {};
        }
        std::vector<bool>::reference back = m_dateBack[static_cast<std::size_t>(d)];
        back = !back;
        m_trace << QStringLiteral("step %1: %2's date is %3").arg(step).arg(d).arg(back ? QStringLiteral("set a day back")
                                                                                          : QStringLiteral("put right"));
        ++m_figures->kinds[back ? QStringLiteral("date set back") : QStringLiteral("date put right")];
        return setClock(d, true);
    }

    QString importKept(int d, int which, int step)
    {
        const Transfer t{d, QStringLiteral("import ") + m_backups[static_cast<std::size_t>(which)], QStringLiteral("imported"),
                         QStringLiteral("%1 imports kept backup %2").arg(d).arg(which)};
        dev(d).send(t.command);
        if (const QString problem = finish(t, step); !problem.isEmpty()) {
            return problem;
        }
        return {};
    }

    // Takes an edit's answer into the versions of its item.
    QString noteEdit(int d, const QString& step)
    {
        const QString answer = dev(d).next(QStringLiteral("ok "));
        if (answer.isNull()) {
            return QStringLiteral("no answer to %1: %2").arg(step, dev(d).output());
        }
        // One triple of key, value before and value after per item the change touched.
        const QStringList parts = answer.size() > 3 ? answer.mid(3).split(QLatin1Char('\t')) : QStringList();
        if (parts.size() % 3 != 0) {
            return QStringLiteral("a bad answer to %1: %2").arg(step, answer);
        }
        for (qsizetype i = 0; i < parts.size(); i += 3) {
            const QString& key = parts[i];
            const QString before = parts[i + 1] == QStringLiteral("-") ? QString() : parts[i + 1];
            const QString after = parts[i + 2] == QStringLiteral("-") ? kGone : parts[i + 2];
            if (!before.isNull() && before == after) {
                continue;
            }
            ItemVersions& item = m_items[key];
            item.made.insert(after);
            if (!before.isNull()) {
                item.made.insert(before);
                item.madeOn[before].insert(after);
            }
            item.lastStep = step;
            m_trace << QStringLiteral("  %1 %2: %3 -> %4").arg(step, key, before.isNull() ? QStringLiteral("-") : before, after);
        }
        ++m_figures->edits;
        return {};
    }

    // The command of a change of the kinds drawn from the second stream on device d, whose items
    // are in `state`; none when it holds nothing to draw one on.
    std::optional<QString> extraCommand(int d, const std::map<QString, QString>& state, int step)
    {
        const QString tag = QStringLiteral("s%1d%2").arg(step).arg(d);
        std::vector<QString> homework;
        std::vector<QString> copies;
        std::map<QString, std::set<QString>> attached;
        std::vector<std::pair<QString, QString>> comments;
        for (const auto& [key, value] : state) {
            if (key.startsWith(QStringLiteral("task:hw-"))) {
                homework.push_back(key.mid(5));
            } else if (key.startsWith(QStringLiteral("copy:"))) {
                copies.push_back(key.mid(5));
            } else if (key.startsWith(QStringLiteral("mount:")) && value.startsWith(QStringLiteral("present"))) {
                const QStringList parts = key.mid(6).split(QLatin1Char('|'));
                if (parts.size() == 3 && parts[1] == QStringLiteral("a2")) {
                    attached[parts[0]].insert(parts[2].section(QLatin1Char('@'), 0, 0));
                } else if (parts.size() == 3 && parts[1] == QStringLiteral("c")) {
                    comments.emplace_back(parts[0], parts[2].section(QLatin1Char('@'), 0, 0));
                }
            }
        }
        const int roll = pickExtra(100);
        const std::optional<QString> command = extraCommandFor(roll, state, tag, homework, copies, attached, comments);
        if (command) {
            const QString verb = command->section(QLatin1Char(' '), 0, 0);
            ++m_figures->kinds[verb == QStringLiteral("delete") ? QStringLiteral("delete homework") : verb];
            if (verb == QStringLiteral("attach")) {
                const QString key = QStringLiteral("mount:%1|a2|%2@10").arg(command->section(QLatin1Char(' '), 1, 1),
                                                                         command->section(QLatin1Char(' '), 2, 2));
                const auto was = state.find(key);
                if (was != state.end() && was->second.startsWith(QStringLiteral("gone"))) {
                    ++m_figures->kinds[QStringLiteral("attach again")];
                }
            }
        }
        return command;
    }

    // The change a roll of the second stream draws: a homework task deleted, an activity added,
    // a past copy deleted, a course attachment added (mostly again, when the course lost one),
    // renamed or removed, a comment added or removed.
    std::optional<QString> extraCommandFor(int roll, const std::map<QString, QString>& state, const QString& tag,
                                           const std::vector<QString>& homework, const std::vector<QString>& copies,
                                           std::map<QString, std::set<QString>>& attached,
                                           const std::vector<std::pair<QString, QString>>& comments)
    {
        static const QStringList courses{QStringLiteral("CS101"), QStringLiteral("MA102")};
        static const QStringList names{QStringLiteral("课件.pdf"), QStringLiteral("第一讲.pdf"), QStringLiteral("板书.png")};
        const QString course = courses[pickExtra(2)];
        const auto anyOf = [this](const auto& v) { return v[static_cast<std::size_t>(pickExtra(static_cast<int>(v.size())))]; };
        // A name the course does not hold; mostly one it held and lost (attached again).
        const auto freeName = [&](const QString& c) -> std::optional<QString> {
            QStringList free;
            QStringList lost;
            for (const QString& n : names) {
                if (!attached[c].contains(n)) {
                    free << n;
                    const auto was = state.find(QStringLiteral("mount:%1|a2|%2@10").arg(c, n));
                    if (was != state.end() && was->second.startsWith(QStringLiteral("gone"))) {
                        lost << n;
                    }
                }
            }
            const QStringList& from = !lost.isEmpty() && pickExtra(100) < 70 ? lost : free;
            return from.isEmpty() ? std::nullopt : std::optional<QString>(from[pickExtra(int(from.size()))]);
        };
        if (roll < 10 && !homework.empty()) {
            return QStringLiteral("delete %1 %2").arg(anyOf(homework), tag);
        }
        if (roll < 18 && m_activities < 3) {
            ++m_activities;
            return QStringLiteral("repeat a%1 %2").arg(tag).arg(m_activityHour);
        }
        if (roll < 40 && !copies.empty()) {
            const QString copy = anyOf(copies);
            return QStringLiteral("uncopy %1 %2").arg(copy.section(QLatin1Char('@'), 0, 0), copy.section(QLatin1Char('@'), 1, 1));
        }
        if (roll < 52) {
            if (const std::optional<QString> name = freeName(course)) {
                return QStringLiteral("attach %1 %2").arg(course, *name);
            }
        }
        if (roll < 66 && !attached[course].empty()) {
            if (const std::optional<QString> name = freeName(course)) {
                const std::vector<QString> held(attached[course].cbegin(), attached[course].cend());
                return QStringLiteral("rename %1 %2 %3").arg(course, anyOf(held), *name);
            }
        }
        if (roll < 78 && !attached[course].empty()) {
            const std::vector<QString> held(attached[course].cbegin(), attached[course].cend());
            return QStringLiteral("detach %1 %2").arg(course, anyOf(held));
        }
        if (roll < 88 || comments.empty()) {
            return QStringLiteral("comment %1 c%2").arg(course, tag);
        }
        const auto& [c, text] = anyOf(comments);
        return QStringLiteral("uncomment %1 %2").arg(c, text);
    }

    // One step drawn from the second stream: a homework refresh, the upkeep, or a change of the
    // kinds added later.
    QString extraStep(int step)
    {
        const int d = pickExtra(count());
        const int roll = pickExtra(100);
        if (away(d)) {
            return {};
        }
        if (roll < 12) {
            dev(d).send(QStringLiteral("homework"));
            const QString answer = dev(d).next(QStringLiteral("homework"), 60000);
            if (answer.isNull() || answer.contains(QStringLiteral("FAILED"))) {
                return QStringLiteral("step %1: %2's homework refresh: %3 %4").arg(step).arg(d).arg(answer, dev(d).output());
            }
            m_trace << QStringLiteral("step %1: %2 refreshes its homework: %3").arg(step).arg(d).arg(answer);
            ++m_figures->kinds[QStringLiteral("homework refresh")];
            return {};
        }
        if (roll < 24) {
            dev(d).send(QStringLiteral("upkeep"));
            if (dev(d).next(QStringLiteral("upkept")).isNull()) {
                return QStringLiteral("no answer to an upkeep on %1").arg(d);
            }
            m_trace << QStringLiteral("step %1: %2's upkeep").arg(step).arg(d);
            ++m_figures->kinds[QStringLiteral("upkeep")];
            return {};
        }
        const auto state = dev(d).state();
        if (!state) {
            return QStringLiteral("device %1 gave no state at step %2").arg(d).arg(step);
        }
        const std::optional<QString> command = extraCommand(d, *state, step);
        if (!command) {
            return {};
        }
        dev(d).send(*command);
        return noteEdit(d, QStringLiteral("step %1 on %2: %3").arg(step).arg(d).arg(*command));
    }

    // One change of a random kind on device d; its answer is taken later (noteEdit).
    QString editCommand(int d, const std::map<QString, QString>& state, int step)
    {
        const QString tag = QStringLiteral("s%1d%2").arg(step).arg(d);
        std::vector<QString> taskUids;
        std::vector<QString> tags;
        std::vector<QString> rows;
        std::vector<QString> sessions;
        for (const auto& [key, value] : state) {
            if (key.startsWith(QStringLiteral("task:"))) {
                taskUids.push_back(key.mid(5));
            } else if (key.startsWith(QStringLiteral("tag:"))) {
                tags.push_back(key.mid(4));
            } else if (key.startsWith(QStringLiteral("map:"))) {
                rows.push_back(key.mid(4));
            } else if (key.startsWith(QStringLiteral("session:"))) {
                sessions.push_back(key.mid(8));
            }
        }
        const auto any = [this](const std::vector<QString>& v) { return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))]; };
        const int roll = pick(100);
        if (roll < 10 || taskUids.empty()) {
            return QStringLiteral("add t%1 %1").arg(tag);
        }
        if (roll < 24) {
            // A homework task's title follows the platform's at every refresh (its mirror keeps
            // it so): its other changes are drawn.
            std::vector<QString> own;
            std::copy_if(taskUids.cbegin(), taskUids.cend(), std::back_inserter(own),
                         [](const QString& uid) { return !uid.startsWith(QStringLiteral("hw-")); });
            return own.empty() ? QStringLiteral("add t%1 %1").arg(tag) : QStringLiteral("edit %1 %2").arg(any(own), tag);
        }
        if (roll < 32) {
            return QStringLiteral("done %1 %2").arg(any(taskUids), tag);
        }
        if (roll < 40) {
            return QStringLiteral("book %1 %2 %3").arg(any(taskUids)).arg(5 + pick(60)).arg(tag);
        }
        if (roll < 45) {
            return QStringLiteral("delete %1 %2").arg(any(taskUids), tag);
        }
        // Two rolls in a hundred delete a focus run (drawing nothing more, so the seeds keep their
        // runs).
        if (roll >= 48 && roll < 50 && !sessions.empty()) {
            return QStringLiteral("unfocus ") + sessions[static_cast<std::size_t>(step) % sessions.size()];
        }
        if (roll < 50) {
            return QStringLiteral("focus f%1").arg(tag);
        }
        if (roll < 66) {
            static const QStringList settings{QStringLiteral("focusWorkMinutes"), QStringLiteral("focusRestMinutes"),
                                              QStringLiteral("reminderLeadMinutes"), QStringLiteral("alarmTheme")};
            const QString name = settings[pick(4)];
            const QString value = name == QStringLiteral("alarmTheme") ? QStringLiteral("theme-") + tag
                                                                       : QString::number(1000 * (settings.indexOf(name) + 1) + step * 3 + d);
            return QStringLiteral("set %1 %2").arg(name, value);
        }
        if (roll < 73 || tags.empty()) {
            return QStringLiteral("tag+ g%1").arg(tag);
        }
        if (roll < 79) {
            return QStringLiteral("tag- %1").arg(any(tags));
        }
        if (roll < 84) {
            return QStringLiteral("color %1 %2").arg(any(tags)).arg(0xFF000000u + std::uint32_t(step * 8 + d));
        }
        if (roll < 90 || rows.empty()) {
            return QStringLiteral("map+ m%1 %1").arg(tag);
        }
        if (roll < 95) {
            return QStringLiteral("map~ %1 %2").arg(any(rows), tag);
        }
        return QStringLiteral("map- %1").arg(any(rows));
    }

    QString editOn(int d, int step, const QString& why)
    {
        if (away(d)) {
            return {};
        }
        const auto state = dev(d).state();
        if (!state) {
            return QStringLiteral("device %1 gave no state at step %2").arg(d).arg(step);
        }
        QString command = editCommand(d, *state, step);
        // A change while a transfer is in flight is sometimes of the kinds added later.
        if (!why.isEmpty() && pickExtra(100) < 30) {
            if (const std::optional<QString> extra = extraCommand(d, *state, step)) {
                command = *extra;
            }
        }
        dev(d).send(command);
        return noteEdit(d, QStringLiteral("step %1 on %2%3: %4").arg(step).arg(d).arg(why, command));
    }

    // One transfer into a random device (for an import, out of another first).
    std::optional<Transfer> transferInto(int step, QString* problem)
    {
        Transfer t;
        switch (m_way.way) {
        case WayIn::import: {
            const int from = pick(count());
            int to = pick(count() - 1);
            to += to >= from ? 1 : 0;
            if (away(from) || away(to)) {
                return std::nullopt;
            }
            const QString file = m_homes[static_cast<std::size_t>(from)]->path() + QStringLiteral("/backup-%1.json").arg(step);
            dev(from).send(QStringLiteral("export ") + file);
            if (dev(from).next(QStringLiteral("exported")).isNull()) {
                *problem = QStringLiteral("no export on %1").arg(from);
                return std::nullopt;
            }
            t = Transfer{to, QStringLiteral("import ") + file, QStringLiteral("imported"), QStringLiteral("%1 imports %2's backup").arg(to).arg(from)};
            break;
        }
        case WayIn::lan: {
            const int client = 1 + pick(count() - 1);
            const bool push = chance(50);
            if (away(client)) {
                return std::nullopt;
            }
            t = Transfer{client, push ? QStringLiteral("push") : QStringLiteral("pull"),
                         push ? QStringLiteral("pushed") : QStringLiteral("pulled"),
                         QStringLiteral("%1 %2").arg(client).arg(push ? QStringLiteral("pushes to 0") : QStringLiteral("pulls from 0"))};
            break;
        }
        case WayIn::webdav: {
            const int d = pick(count());
            if (away(d)) {
                return std::nullopt;
            }
            t = Transfer{d, QStringLiteral("sync"), QStringLiteral("synced"), QStringLiteral("%1 syncs").arg(d)};
            break;
        }
        }
        return t;
    }

    QString finish(const Transfer& t, int step)
    {
        const QString answer = dev(t.device).next(t.answer, 60000);
        if (answer.isNull()) {
            return QStringLiteral("step %1: %2 never ended: %3").arg(step).arg(t.what, dev(t.device).output());
        }
        m_trace << QStringLiteral("step %1: %2: %3").arg(step).arg(t.what, answer);
        ++m_figures->transfers;
        if (answer.contains(QStringLiteral("FAILED")) || answer.startsWith(QStringLiteral("synced 1")) ||
            answer.startsWith(QStringLiteral("pushed 0")) || answer.startsWith(QStringLiteral("pulled 0"))) {
            ++m_figures->failedTransfers;
        }
        return {};
    }

    // A transfer with a change landing while it is in flight: held at a relay where there is
    // one (the LAN pull's or push's request, the WebDAV run's download or upload of the bundle),
    // or just after the import was asked for.
    QString transferInFlight(int step)
    {
        QString problem;
        const std::optional<Transfer> t = transferInto(step, &problem);
        if (!t) {
            return problem;
        }
        ++m_figures->inFlight;
        const int editor = chance(70) ? t->device : pick(count());
        if (m_way.way == WayIn::import) {
            dev(t->device).send(t->command);
            if (const QString p = editOn(editor, step, QStringLiteral(" while an import runs")); !p.isEmpty()) {
                return p;
            }
            return finish(*t, step);
        }
        const bool download = chance(60);
        if (m_way.way == WayIn::lan) {
            LanRelay& relay = *m_relays[static_cast<std::size_t>(t->device)];
            relay.holdNext(t->command == QStringLiteral("push") ? "POST" : "GET", "/bundle");
            dev(t->device).send(t->command);
            if (!relay.waitHeld(stateWaitMs())) {
                return QStringLiteral("step %1: %2 sent nothing").arg(step).arg(t->what);
            }
            if (const QString p = editOn(editor, step, QStringLiteral(" while %1 waits").arg(t->what)); !p.isEmpty()) {
                return p;
            }
            relay.release();
            return finish(*t, step);
        }
        HoldingProxy& proxy = *m_proxies[static_cast<std::size_t>(t->device)];
        proxy.holdNext(download ? QStringLiteral("GET") : QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"));
        dev(t->device).send(t->command);
        // A run that needs neither passes the hold by.
        QDeadlineTimer deadline(stateWaitMs());
        while (!proxy.holding() && !dev(t->device).answered(t->answer) && !deadline.hasExpired()) {
            turnEvents(5);
        }
        if (proxy.holding()) {
            if (const QString p = editOn(editor, step, QStringLiteral(" while %1 waits").arg(t->what)); !p.isEmpty()) {
                return p;
            }
            proxy.release();
        }
        proxy.clearHold();
        return finish(*t, step);
    }

    // The repeats, each made on a device of its own: due (or ending) at the hour farthest from
    // every device's clock, so that all judge alike which of their occurrences are over.
    QString addRepeats()
    {
        const int hour = (m_activityHour + 1) % 24;
        for (const auto& [uid, kind] : repeatSeries()) {
            const int d = pickRepeat(count());
            dev(d).send(QStringLiteral("series %1 %2 %3").arg(uid, kind).arg(kind == QStringLiteral("activity") ? m_activityHour : hour));
            if (dev(d).next(QStringLiteral("repeated ")).isNull()) {
                return QStringLiteral("device %1 made no repeat %2: %3").arg(d).arg(uid, dev(d).output());
            }
            m_trace << QStringLiteral("at the start on %1: repeat %2 (%3)").arg(d).arg(uid, kind);
        }
        return {};
    }

    static const std::vector<std::pair<QString, QString>>& repeatSeries()
    {
        static const std::vector<std::pair<QString, QString>> series{{QStringLiteral("rep-d"), QStringLiteral("daily")},
                                                                    {QStringLiteral("rep-w"), QStringLiteral("weekly")},
                                                                    {QStringLiteral("rep-a"), QStringLiteral("activity")}};
        return series;
    }

    // A tick of a repeat's earliest open occurrence, a tick taken back, or a deletion, on a device.
    QString repeatStep(int step)
    {
        const int d = pickRepeat(count());
        const QString series = repeatSeries()[static_cast<std::size_t>(pickRepeat(3))].first;
        const int roll = pickRepeat(100);
        if (away(d)) {
            return {};
        }
        const QString command = roll < 45   ? QStringLiteral("rtick ") + series
                                : roll < 60 ? QStringLiteral("runtick ") + series
                                : roll < 75 ? QStringLiteral("rdel %1 open").arg(series)
                                : roll < 87 ? QStringLiteral("rdel %1 ticked").arg(series)
                                            : QStringLiteral("rdel %1 copy").arg(series);
        dev(d).send(command);
        const QString answer = dev(d).next(QStringLiteral("repeated "));
        if (answer.isNull()) {
            return QStringLiteral("step %1: no answer to %2 on %3: %4").arg(step).arg(command).arg(d).arg(dev(d).output());
        }
        const QString token = answer.mid(9).section(QLatin1Char(' '), 0, 0);
        const QString day = answer.mid(9).section(QLatin1Char(' '), 1, 1);
        m_trace << QStringLiteral("step %1 on %2: %3: %4").arg(step).arg(d).arg(command, token);
        if (token == QStringLiteral("-")) {
            return {};
        }
        // Those that found something to change.
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        ++m_figures->kinds[verb == QStringLiteral("rdel") ? QStringLiteral("rdel ") + command.section(QLatin1Char(' '), 2, 2) : verb];
        m_repeatTicks[series].push_back({step, d});
        if (verb == QStringLiteral("rdel")) {
            m_repeatDeleted[token] = {step, d};
            if (command.endsWith(QStringLiteral(" open"))) {
                m_repeatEnded.push_back({series, QDate::fromString(day, Qt::ISODate), step, d});
            }
        } else {
            m_repeatChangedOn[token].insert(d);
        }
        return {};
    }

    // Every repeat has at most one occurrence and one past copy a day on the device, and none the
    // student deleted is back.
    QStringList repeatProblems(int d, const std::map<QString, QString>& state) const
    {
        QStringList out;
        for (const auto& [key, value] : state) {
            if (key.startsWith(QStringLiteral("series")) && value.contains(QStringLiteral("+dup"))) {
                out << QStringLiteral("device %1 holds more than one of %2: %3").arg(d).arg(key, value);
            }
        }
        for (const auto& [token, deletion] : m_repeatDeleted) {
            const auto& [step, by] = deletion;
            // A tick or one taken back on another device, which the deleting one may not have
            // taken in: the later by their stamps stays, as for every change made apart.
            const auto changed = m_repeatChangedOn.find(token);
            if (changed != m_repeatChangedOn.end()
                && std::any_of(changed->second.cbegin(), changed->second.cend(), [by](int on) { return on != by; })) {
                continue;
            }
            if (token.contains(QLatin1Char('|'))) {
                const auto copy = state.find(QStringLiteral("seriescopy:") + token.section(QLatin1Char('|'), 0, 0));
                if (copy != state.end() && copy->second.startsWith(token.section(QLatin1Char('|'), 1) + QLatin1Char('|'))) {
                    out << QStringLiteral("device %1 holds the past copy %2 deleted at step %3").arg(d).arg(token).arg(step);
                }
                continue;
            }
            for (const auto& [key, value] : state) {
                if (key.startsWith(QStringLiteral("series:")) && value.startsWith(token + QLatin1Char('|'))) {
                    out << QStringLiteral("device %1 holds %2 deleted at step %3 (%4)").arg(d).arg(token).arg(step).arg(key);
                }
            }
        }
        // The open occurrence deleted ends its repeat there: none on that day or later, where no
        // other device changed the repeat at all and nothing was ticked or taken back after.
        for (const Ended& e : m_repeatEnded) {
            const std::vector<std::pair<int, int>>& changes = m_repeatTicks.at(e.series);
            if (!e.day.isValid() || std::any_of(changes.cbegin(), changes.cend(), [&e](const std::pair<int, int>& c) {
                    return c.second != e.device || c.first > e.step;
                })) {
                continue;
            }
            const QString from = QStringLiteral("series:") + e.series + QLatin1Char('@') + e.day.toString(Qt::ISODate);
            const QString past = QStringLiteral("series:") + e.series + QLatin1Char('A');
            for (auto it = state.lower_bound(from); it != state.end() && it->first < past; ++it) {
                out << QStringLiteral("device %1 holds %2 after the open one was deleted at step %3").arg(d).arg(it->first).arg(e.step);
            }
        }
        return out;
    }

    QString randomStep(int step)
    {
        // The week goes on a day every few steps, to its last day well before the end.
        if (step > 0 && step % std::max(1, m_steps / (kLastDay + 1)) == 0) {
            if (const QString problem = nextDay(step); !problem.isEmpty()) {
                return problem;
            }
        }
        if (pickDay(100) < 14) {
            if (const QString problem = dayStep(step); !problem.isEmpty()) {
                return problem;
            }
        }
        if (pickRepeat(100) < 25) {
            if (const QString problem = repeatStep(step); !problem.isEmpty()) {
                return problem;
            }
        }
        if (pickMix(100) < 20) {
            if (const QString problem = mixStep(step); !problem.isEmpty()) {
                return problem;
            }
        }
        if (pickExtra(100) < 55) {
            if (const QString problem = extraStep(step); !problem.isEmpty()) {
                return problem;
            }
        }
        const int roll = pick(100);
        if (roll < 50) {
            return editOn(pick(count()), step, QString());
        }
        if (roll < 60) {
            // A clock set wrong (minutes to hours either way), or set right again.
            static const qint64 offsets[] = {0, 0, 10 * 60000, -10 * 60000, 3600000, -3600000, 3 * 3600000, -3 * 3600000};
            const int d = pick(count());
            const qint64 offset = offsets[pick(8)];
            // A computer that is off has its clock set when it is back.
            m_hourOffset[static_cast<std::size_t>(d)] = offset;
            if (!away(d)) {
                if (const QString problem = setClock(d, false); !problem.isEmpty()) {
                    return problem;
                }
            }
            m_trace << QStringLiteral("step %1: %2's clock runs %3 min off").arg(step).arg(d).arg(offset / 60000);
            ++m_figures->clockMoves;
            return {};
        }
        if (roll < 85) {
            QString problem;
            const std::optional<Transfer> t = transferInto(step, &problem);
            if (!t) {
                return problem;
            }
            dev(t->device).send(t->command);
            return finish(*t, step);
        }
        return transferInFlight(step);
    }

    // Every device takes in every other's data, twice round; then each item must be at one of its
    // latest versions, the same on every device.
    QString settleAndCheck()
    {
        // Every date put right; the week walked on at least to its fourth day (past the
        // daylight-saving change of a week placed across one), and on until every device away is
        // back (at the week's end, whatever day it meant to come back).
        for (int d = 0; d < count(); ++d) {
            if (!away(d) && m_dateBack[static_cast<std::size_t>(d)]) {
                m_dateBack[static_cast<std::size_t>(d)] = false;
                m_trace << QStringLiteral("at the end: %1's date is put right").arg(d);
                if (const QString problem = setClock(d, true); !problem.isEmpty()) {
                    return problem + trace();
                }
            }
        }
        const auto anyAway = [this]() {
            for (int d = 0; d < count(); ++d) {
                if (away(d)) {
                    return true;
                }
            }
            return false;
        };
        while (m_day < kLastDay && (m_day < 3 || anyAway())) {
            if (const QString problem = nextDay(m_steps); !problem.isEmpty()) {
                return problem + trace();
            }
        }
        for (int d = 0; d < count(); ++d) {
            if (away(d)) {
                m_dateBack[static_cast<std::size_t>(d)] = false;
                if (const QString problem = comeBack(d, m_steps); !problem.isEmpty()) {
                    return problem + trace();
                }
            }
        }
        // The oldest backup kept comes back on one device: nothing changed since may go back.
        if (!m_backups.empty()) {
            if (const QString problem = importKept(pickMix(count()), 0, m_steps); !problem.isEmpty()) {
                return problem + trace();
            }
        }
        for (int round = 0; round < 3; ++round) {
            for (int d = 0; d < count(); ++d) {
                std::vector<Transfer> transfers;
                switch (m_way.way) {
                case WayIn::import: {
                    const int to = (d + 1) % count();
                    const QString file = m_homes[static_cast<std::size_t>(d)]->path() + QStringLiteral("/settle-%1.json").arg(round);
                    dev(d).send(QStringLiteral("export ") + file);
                    if (dev(d).next(QStringLiteral("exported")).isNull()) {
                        return QStringLiteral("no export on %1 at the end").arg(d);
                    }
                    transfers.push_back(Transfer{to, QStringLiteral("import ") + file, QStringLiteral("imported"),
                                                 QStringLiteral("%1 imports %2's backup").arg(to).arg(d)});
                    break;
                }
                case WayIn::lan:
                    if (d > 0) {
                        transfers.push_back(Transfer{d, QStringLiteral("push"), QStringLiteral("pushed"), QStringLiteral("%1 pushes").arg(d)});
                        transfers.push_back(Transfer{d, QStringLiteral("pull"), QStringLiteral("pulled"), QStringLiteral("%1 pulls").arg(d)});
                    }
                    break;
                case WayIn::webdav:
                    transfers.push_back(Transfer{d, QStringLiteral("sync"), QStringLiteral("synced"), QStringLiteral("%1 syncs").arg(d)});
                    break;
                }
                if (round < 2) {
                    const std::vector<Transfer> other = otherWayTransfers(d);
                    transfers.insert(transfers.begin(), other.cbegin(), other.cend());
                }
                for (const Transfer& t : transfers) {
                    dev(t.device).send(t.command);
                    if (const QString problem = finish(t, m_steps + round); !problem.isEmpty()) {
                        return problem + trace();
                    }
                }
            }
        }
        // Then each refreshes its homework (the platform still lists every item) and runs its
        // upkeep, as its start and its tick would: neither brings back what was removed.
        for (int d = 0; d < count(); ++d) {
            dev(d).send(QStringLiteral("homework"));
            const QString answer = dev(d).next(QStringLiteral("homework"), 60000);
            if (answer.isNull() || answer.contains(QStringLiteral("FAILED"))) {
                return QStringLiteral("%1's last homework refresh: %2 %3").arg(d).arg(answer, dev(d).output());
            }
            dev(d).send(QStringLiteral("upkeep"));
            if (dev(d).next(QStringLiteral("upkept")).isNull()) {
                return QStringLiteral("no answer to the last upkeep on %1").arg(d);
            }
        }
        std::vector<std::map<QString, QString>> states;
        for (int d = 0; d < count(); ++d) {
            const auto state = dev(d).state();
            if (!state) {
                return QStringLiteral("no final state of %1").arg(d);
            }
            states.push_back(*state);
        }
        QStringList problems;
        for (int d = 0; d < count(); ++d) {
            problems << repeatProblems(d, states[static_cast<std::size_t>(d)]);
        }
        for (int d = 1; d < count(); ++d) {
            std::set<QString> keys;
            for (const auto& [key, value] : states[0]) {
                keys.insert(key);
            }
            for (const auto& [key, value] : states[static_cast<std::size_t>(d)]) {
                keys.insert(key);
            }
            for (const QString& key : keys) {
                const auto a = states[0].find(key);
                const auto b = states[static_cast<std::size_t>(d)].find(key);
                const QString va = a == states[0].end() ? kGone : a->second;
                const QString vb = b == states[static_cast<std::size_t>(d)].end() ? kGone : b->second;
                if (va != vb) {
                    problems << QStringLiteral("devices 0 and %1 differ on %2: %3 and %4").arg(d).arg(key, va, vb);
                }
            }
        }
        for (const auto& [key, item] : m_items) {
            const auto found = states[0].find(key);
            const QString held = found == states[0].end() ? kGone : found->second;
            const std::set<QString> latest = item.latest();
            if (!latest.contains(held) && !movedRepeat(key, held)) {
                QStringList wanted(latest.cbegin(), latest.cend());
                problems << QStringLiteral("%1 holds %2, not one of its latest versions %3 (last changed %4)")
                                .arg(key, held, wanted.join(QStringLiteral(" or ")), item.lastStep);
            }
        }
        // Every device holds the same attachment records, and every file they name opens.
        const std::map<QString, QString> files0 = filesOf(0);
        for (int d = 0; d < count(); ++d) {
            const std::map<QString, QString> files = d == 0 ? files0 : filesOf(d);
            for (const auto& [file, content] : files) {
                if (content == QStringLiteral("<missing>")) {
                    problems << QStringLiteral("device %1 cannot open %2").arg(d).arg(file);
                }
                if (d > 0 && !files0.contains(file)) {
                    problems << QStringLiteral("device %1 holds %2, device 0 does not").arg(d).arg(file);
                }
            }
            for (const auto& [file, content] : files0) {
                if (d > 0 && !files.contains(file)) {
                    problems << QStringLiteral("device 0 holds %1, device %2 does not").arg(file).arg(d);
                }
            }
        }
        if (!problems.isEmpty()) {
            return problems.join(QLatin1Char('\n')) + trace();
        }
        return {};
    }

    // Whether `value` is what the merge's rule for two files of one name and size on a course
    // gives course attachment `key` ("mount:COURSE|a2|NAME@SIZE", "#N" after it for the n-th):
    // where a merge keeps a later of them and removes an earlier one, the later moves up into the
    // earlier one's number, held at the latest stamp of the files of that name and size, and the
    // number it leaves is removed one millisecond after. Only of a name and size the test saw
    // more than one file of.
    bool movedRepeat(const QString& key, const QString& value) const
    {
        if (!key.startsWith(QStringLiteral("mount:")) || !key.contains(QStringLiteral("|a2|"))) {
            return false;
        }
        const qsizetype at = key.lastIndexOf(QLatin1Char('@'));
        const qsizetype hash = key.indexOf(QLatin1Char('#'), at);
        const QString plain = hash < 0 ? key : key.left(hash);
        bool repeated = false;
        std::set<qint64> stamps;
        for (auto it = m_items.lower_bound(plain); it != m_items.end() && it->first.startsWith(plain); ++it) {
            if (it->first != plain && !it->first.startsWith(plain + QLatin1Char('#'))) {
                continue;
            }
            repeated = repeated || it->first != plain;
            for (const QString& version : it->second.made) {
                bool ok = false;
                const qint64 ms = version.section(QLatin1Char('@'), 1).toLongLong(&ok);
                if (ok) {
                    stamps.insert(ms);
                }
            }
        }
        if (!repeated || stamps.empty()) {
            return false;
        }
        const qint64 latest = *stamps.rbegin();
        return value == QStringLiteral("present@%1").arg(latest) || value == QStringLiteral("gone@%1").arg(latest + 1);
    }

    InvariantCase m_way;
    DavServer* m_server;
    DavServer* m_otherServer;
    const InvariantUniversity* m_university;
    quint32 m_seed;
    int m_steps;
    std::mt19937 m_random;
    std::mt19937 m_extra;
    std::mt19937 m_mix;
    std::mt19937 m_repeat{m_seed * 15485863u + 7u};
    std::mt19937 m_days{m_seed * 32452843u + 11u};
    // What the student deleted of the repeats (an occurrence's uid, or a past copy as
    // "SERIES@DAY|ACTIVITY"): the step and the device; and the devices that ticked each
    // occurrence or took its tick back.
    std::map<QString, std::pair<int, int>> m_repeatDeleted;
    std::map<QString, std::set<int>> m_repeatChangedOn;
    // Each repeat's ticks, ticks taken back and deletions (step, device), and the open
    // occurrences deleted (the repeat, the day, the step, the device).
    std::map<QString, std::vector<std::pair<int, int>>> m_repeatTicks;
    struct Ended {
        QString series;
        QDate day;
        int step;
        int device;
    };
    std::vector<Ended> m_repeatEnded;
    bool m_otherWay = false;
    // The backups kept, in the order they were written.
    std::vector<QString> m_backups;
    // The clocks' offset on the week's first day, and the week's days (the homework falls due on
    // the day after the last).
    static constexpr int kLastDay = 6;
    qint64 m_weekStart = weekStartOffset(m_way.week);
    int m_day = 0;
    // Each device's clock: the minutes to hours it runs off, whether its date is a day back, and
    // the day it comes back on while it is away (-1: it is not).
    std::vector<qint64> m_hourOffset;
    std::vector<bool> m_dateBack;
    std::vector<int> m_awayUntil;
    int m_activityHour = activityHour(m_weekStart, kLastDay);
    int m_activities = 0;
    InvariantFigures* m_figures = nullptr;
    std::vector<std::unique_ptr<QTemporaryDir>> m_homes;
    std::vector<std::unique_ptr<InvariantDevice>> m_devices;
    std::vector<std::unique_ptr<HoldingProxy>> m_proxies;
    std::vector<std::unique_ptr<LanRelay>> m_relays;
    std::map<QString, ItemVersions> m_items;
    QStringList m_trace;
};

// The seeds CI runs (each fails on every way in without change stamps, per-item settings and the
// one apply path); MIRAVET_INVARIANT_SEEDS=FIRST:COUNT runs others.
const std::vector<quint32> kInvariantSeeds = {1, 2, 3};
const std::vector<quint32> kInvariantSeedsSlow = {1, 2};
// A week across a daylight-saving change: fewer, the ordinary week's runs cover the rest.
const std::vector<quint32> kInvariantSeedsDaylight = {1, 2};

class SyncInvariantTest : public ::testing::TestWithParam<InvariantCase> {};

TEST_P(SyncInvariantTest, EveryDeviceEndsWithTheLatestChangeOfEveryItem)
{
    const InvariantCase way = GetParam();
    std::unique_ptr<DavServer> server;
    if (way.way == WayIn::webdav) {
        if (const std::optional<QString> why = DavServer::unavailable(way.server)) {
            GTEST_SKIP() << why->toStdString();
        }
        server = std::make_unique<DavServer>(way.server, kDavUser, kDavPassword);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }
    // A LAN run's devices sync through lighttpd on other days.
    std::unique_ptr<DavServer> otherServer;
    if (way.way == WayIn::lan && !DavServer::unavailable(DavServer::Kind::Lighttpd)) {
        otherServer = std::make_unique<DavServer>(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
        QString error;
        ASSERT_TRUE(otherServer->start(&error)) << error.toStdString();
    }
    InvariantUniversity university(way.week);
    ASSERT_TRUE(university.started);
    const std::vector<quint32> seeds = seedsFrom("MIRAVET_INVARIANT_SEEDS", way.week != WeekAt::now ? kInvariantSeedsDaylight
                                                                      : way.slow          ? kInvariantSeedsSlow
                                                                                          : kInvariantSeeds);
    const int steps = qEnvironmentVariableIsSet("MIRAVET_INVARIANT_STEPS") ? qEnvironmentVariableIntValue("MIRAVET_INVARIANT_STEPS") : 40;

    InvariantFigures figures;
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (const quint32 seed : seeds) {
        for (DavServer* s : {server.get(), otherServer.get()}) {
            if (s) {
                s->clearData();
            }
        }
        InvariantRun run(way, server.get(), &university, seed, steps, otherServer.get());
        const QString problem = run.run(figures);
        if (!problem.isEmpty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ":\n" << problem.toStdString();
        }
    }
    std::printf("[invariant] seeds %zu, steps %d each: edits %d, transfers %d (%d with a change in flight, %d failed), "
                "clock moves %d, seeds failing %d, %.1f s\n",
                seeds.size(), steps, figures.edits, figures.transfers, figures.inFlight, figures.failedTransfers,
                figures.clockMoves, failed, timer.elapsed() / 1000.0);
    QStringList kinds;
    for (const auto& [kind, n] : figures.kinds) {
        kinds << QStringLiteral("%1 %2").arg(kind).arg(n);
    }
    std::printf("[invariant] also: %s\n", kinds.join(QStringLiteral(", ")).toUtf8().constData());
}

std::string invariantName(const ::testing::TestParamInfo<InvariantCase>& info)
{
    switch (info.param.way) {
    case WayIn::import:
        return "Import";
    case WayIn::lan:
        return "Lan";
    case WayIn::webdav:
        return info.param.stripTags ? "NoTags" : "Tags";
    }
    return "Other";
}

// Each way in a suite of its own, so CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Import, SyncInvariantTest, ::testing::Values(InvariantCase{WayIn::import}), invariantName);
INSTANTIATE_TEST_SUITE_P(Lan, SyncInvariantTest, ::testing::Values(InvariantCase{WayIn::lan}), invariantName);
INSTANTIATE_TEST_SUITE_P(Lighttpd, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Lighttpd, false}), invariantName);
INSTANTIATE_TEST_SUITE_P(LighttpdNoTags, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Lighttpd, true}), invariantName);
INSTANTIATE_TEST_SUITE_P(Apache, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Apache, false, true}), invariantName);
INSTANTIATE_TEST_SUITE_P(ApacheNoTags, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Apache, true, true}), invariantName);
// Weeks across Berlin's daylight-saving changes, by import and by WebDAV on lighttpd.
INSTANTIATE_TEST_SUITE_P(SpringChange, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::import, DavServer::Kind::Lighttpd, false, false, WeekAt::springChange},
                                           InvariantCase{WayIn::webdav, DavServer::Kind::Lighttpd, false, false, WeekAt::springChange}),
                         invariantName);
INSTANTIATE_TEST_SUITE_P(AutumnChange, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::import, DavServer::Kind::Lighttpd, false, false, WeekAt::autumnChange},
                                           InvariantCase{WayIn::webdav, DavServer::Kind::Lighttpd, false, false, WeekAt::autumnChange}),
                         invariantName);
INSTANTIATE_TEST_SUITE_P(Rclone, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Rclone, false}), invariantName);
INSTANTIATE_TEST_SUITE_P(RcloneNoTags, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Rclone, true}), invariantName);

// Files over LAN: every attachment file that the records name, on a task, a step or a course,
// attached on the server or on either of two clients, opens on every device once the pushes and
// pulls have settled, whichever device serves; and a transfer whose files did not all come (the
// line drops every file request, both ways) says how many and that the next sync tries again.
struct LanFilesCase {
    int server = 0;
    bool dropFiles = false;
};

void PrintTo(const LanFilesCase& c, std::ostream* os)
{
    *os << "device " << c.server << " serves" << (c.dropFiles ? ", file requests dropped at first" : "");
}

class LanFilesTest : public ::testing::TestWithParam<LanFilesCase> {
protected:
    static std::map<QString, QString> files(InvariantDevice& d)
    {
        d.send(QStringLiteral("files"));
        std::map<QString, QString> out;
        const QStringList parts = d.next(QStringLiteral("files")).split(QLatin1Char('\t'));
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const qsizetype eq = parts[i].indexOf(QLatin1Char('='));
            out[parts[i].left(eq)] = parts[i].mid(eq + 1);
        }
        return out;
    }
};

TEST_P(LanFilesTest, EveryNamedFileOpensOnEveryDevice)
{
    const LanFilesCase c = GetParam();
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    std::vector<std::unique_ptr<InvariantDevice>> devices;
    for (int d = 0; d < 3; ++d) {
        homes.push_back(std::make_unique<QTemporaryDir>());
        devices.push_back(std::make_unique<InvariantDevice>(homes.back()->path(), QStringLiteral("UTC")));
        ASSERT_TRUE(devices.back()->start()) << d;
    }
    InvariantDevice& server = *devices[static_cast<std::size_t>(c.server)];
    std::vector<int> clients;
    for (int d = 0; d < 3; ++d) {
        if (d != c.server) {
            clients.push_back(d);
        }
    }
    const QString served = server.ask(QStringLiteral("serve"), QStringLiteral("served "));
    ASSERT_TRUE(served.startsWith(QStringLiteral("served http"))) << served.toStdString();
    const QUrl url(served.section(QLatin1Char(' '), 1, 1));
    const QString code = served.section(QLatin1Char(' '), 2, 2);
    std::map<int, std::unique_ptr<LanRelay>> relays;
    for (const int d : clients) {
        relays[d] = std::make_unique<LanRelay>(quint16(url.port()));
        const QString paired = devices[std::size_t(d)]->ask(QStringLiteral("pair %1 %2").arg(relays[d]->url(), code), QStringLiteral("paired "));
        ASSERT_TRUE(paired.startsWith(QStringLiteral("paired 1"))) << paired.toStdString();
    }

    // On every device: a task with a file, a file on its step, a file on a course.
    std::map<QString, QString> expected;
    for (int d = 0; d < 3; ++d) {
        InvariantDevice& dev = *devices[std::size_t(d)];
        const QString uid = QStringLiteral("t%1").arg(d);
        const QString course = QStringLiteral("CS%1").arg(d);
        for (const QString& command : {QStringLiteral("add %1 x").arg(uid), QStringLiteral("tfile %1 任务%2.txt").arg(uid).arg(d),
                                       QStringLiteral("sfile %1 步骤%2.txt").arg(uid).arg(d),
                                       QStringLiteral("attach %1 课件%2.pdf").arg(course).arg(d)}) {
            ASSERT_FALSE(dev.ask(command, QStringLiteral("ok")).startsWith(QStringLiteral("no answer"))) << command.toStdString();
        }
        expected[QStringLiteral("task:%1:任务%2.txt").arg(uid).arg(d)] = QStringLiteral("file 任务%1.txt").arg(d);
        expected[QStringLiteral("step:%1:步骤%2.txt").arg(uid).arg(d)] = QStringLiteral("file 步骤%1.txt").arg(d);
        expected[QStringLiteral("course:%1:课件%2.pdf").arg(course).arg(d)] = QStringLiteral("0123456789");
    }

    const QString notAll = QStringLiteral("个附件这次没传成，下次再试");
    if (c.dropFiles) {
        // Records travel, files do not: each transfer says so, and none fails for it.
        for (const auto& [d, relay] : relays) {
            relay->cut("GET", "/file");
            relay->cut("POST", "/file");
        }
        for (const int d : clients) {
            InvariantDevice& dev = *devices[std::size_t(d)];
            const QString pushed = dev.ask(QStringLiteral("push"), QStringLiteral("pushed"));
            EXPECT_TRUE(pushed.startsWith(QStringLiteral("pushed 1"))) << pushed.toStdString();
            EXPECT_TRUE(pushed.contains(notAll)) << "client " << d << ": " << pushed.toStdString();
        }
        for (const int d : clients) {
            InvariantDevice& dev = *devices[std::size_t(d)];
            const QString pulled = dev.ask(QStringLiteral("pull"), QStringLiteral("pulled"));
            EXPECT_TRUE(pulled.startsWith(QStringLiteral("pulled 1"))) << pulled.toStdString();
            EXPECT_TRUE(pulled.contains(notAll)) << "client " << d << ": " << pulled.toStdString();
            EXPECT_FALSE(pulled.contains(QStringLiteral("取回"))) << pulled.toStdString();
        }
        for (const auto& [d, relay] : relays) {
            relay->stopCutting();
        }
    }

    // Settling: each client pushes and pulls, twice round.
    const auto settle = [&]() {
        for (int round = 0; round < 2; ++round) {
            for (const int d : clients) {
                InvariantDevice& dev = *devices[std::size_t(d)];
                const QString pushed = dev.ask(QStringLiteral("push"), QStringLiteral("pushed"));
                EXPECT_TRUE(pushed.startsWith(QStringLiteral("pushed 1"))) << pushed.toStdString();
                const QString pulled = dev.ask(QStringLiteral("pull"), QStringLiteral("pulled"));
                EXPECT_TRUE(pulled.startsWith(QStringLiteral("pulled 1"))) << pulled.toStdString();
                if (round == 1) {
                    EXPECT_FALSE(pushed.contains(notAll) || pulled.contains(notAll)) << pushed.toStdString() << " / " << pulled.toStdString();
                }
            }
        }
    };
    settle();
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(files(*devices[std::size_t(d)]), expected) << "device " << d << (d == c.server ? " (the server)" : "");
    }

    // Then files attached elsewhere are renamed and removed on the server, and the server's own
    // on a client: every device ends with the records as changed, and each file still opens.
    const int a = clients[0];
    const int b = clients[1];
    const QString ta = QStringLiteral("t%1").arg(a);
    const QString tb = QStringLiteral("t%1").arg(b);
    const QString ts = QStringLiteral("t%1").arg(c.server);
    const std::vector<std::pair<int, QString>> changes{
        {c.server, QStringLiteral("tren %1 任务%2.txt 改名%2.txt").arg(ta).arg(a)},
        {c.server, QStringLiteral("tdel %1 步骤%2.txt").arg(tb).arg(b)},
        {c.server, QStringLiteral("rename CS%1 课件%1.pdf 新课件%1.pdf").arg(a)},
        {c.server, QStringLiteral("detach CS%1 课件%1.pdf").arg(b)},
        {a, QStringLiteral("tren %1 步骤%2.txt 新步骤%2.txt").arg(ts).arg(c.server)},
        {b, QStringLiteral("detach CS%1 课件%1.pdf").arg(c.server)},
    };
    for (const auto& [d, command] : changes) {
        ASSERT_FALSE(devices[std::size_t(d)]->ask(command, QStringLiteral("ok")).startsWith(QStringLiteral("no answer")))
            << command.toStdString();
    }
    expected.erase(QStringLiteral("task:%1:任务%2.txt").arg(ta).arg(a));
    expected[QStringLiteral("task:%1:改名%2.txt").arg(ta).arg(a)] = QStringLiteral("file 任务%1.txt").arg(a);
    expected.erase(QStringLiteral("step:%1:步骤%2.txt").arg(tb).arg(b));
    expected.erase(QStringLiteral("course:CS%1:课件%1.pdf").arg(a));
    expected[QStringLiteral("course:CS%1:新课件%1.pdf").arg(a)] = QStringLiteral("0123456789");
    expected.erase(QStringLiteral("course:CS%1:课件%1.pdf").arg(b));
    expected.erase(QStringLiteral("step:%1:步骤%2.txt").arg(ts).arg(c.server));
    expected[QStringLiteral("step:%1:新步骤%2.txt").arg(ts).arg(c.server)] = QStringLiteral("file 步骤%1.txt").arg(c.server);
    expected.erase(QStringLiteral("course:CS%1:课件%1.pdf").arg(c.server));
    settle();
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(files(*devices[std::size_t(d)]), expected)
            << "after the renames and removals, device " << d << (d == c.server ? " (the server)" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(LanFiles, LanFilesTest,
                         ::testing::Values(LanFilesCase{0, false}, LanFilesCase{1, false}, LanFilesCase{0, true}, LanFilesCase{2, true}),
                         [](const ::testing::TestParamInfo<LanFilesCase>& info) {
                             return "Server" + std::to_string(info.param.server) + (info.param.dropFiles ? "Dropped" : "");
                         });

// The course's attachment records a device holds, as "NAME=CONTENT", sorted.
QStringList courseFiles(InvariantDevice& d)
{
    d.send(QStringLiteral("files"));
    QStringList out;
    for (const QString& part : d.next(QStringLiteral("files")).split(QLatin1Char('\t'))) {
        if (part.startsWith(QStringLiteral("course:"))) {
            out << part.section(QLatin1Char(':'), 2);
        }
    }
    out.sort();
    return out;
}

// Two files of one name on a course (the same name and size, as two weeks' "作业.pdf" can have)
// are two attachments on every device, as on a task: a backup imported on a new computer brings
// both, the computer they were attached on keeps both after taking in the other's data, and
// removing one of them removes that one alone.
TEST(CourseFilesTest, TwoFilesOfOneNameStayTwoOnEveryDevice)
{
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    QTemporaryDir backups;
    InvariantDevice a(homeA.path(), QStringLiteral("Asia/Shanghai"));
    InvariantDevice b(homeB.path(), QStringLiteral("Asia/Shanghai"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    // One device's data into the other, as 导出数据 there and 导入数据 here.
    int backupCount = 0;
    const auto carry = [&](InvariantDevice& from, InvariantDevice& to) {
        const QString file = backups.filePath(QStringLiteral("velkaro-backup-%1.json").arg(++backupCount));
        EXPECT_EQ(from.ask(QStringLiteral("export ") + file, QStringLiteral("exported")), QStringLiteral("exported"));
        const QString imported = to.ask(QStringLiteral("import ") + file, QStringLiteral("imported"));
        EXPECT_FALSE(imported.contains(QStringLiteral("FAILED"))) << imported.toStdString();
    };
    const QStringList two{QStringLiteral("作业.pdf=0123456789"), QStringLiteral("作业.pdf=0123456789")};

    for (int week = 0; week < 2; ++week) {
        const QString added = a.ask(QStringLiteral("attach CS1 作业.pdf"), QStringLiteral("ok"));
        ASSERT_FALSE(added.startsWith(QStringLiteral("no answer"))) << added.toStdString();
    }
    ASSERT_EQ(courseFiles(a), two);
    carry(a, b);
    ASSERT_EQ(courseFiles(b), two) << "the new computer, after importing the backup";
    carry(b, a);
    ASSERT_EQ(courseFiles(a), two) << "the computer they were attached on, after taking in the other's data";

    // One of them removed on B: the other stays, on both.
    const QString removed = b.ask(QStringLiteral("detach CS1 作业.pdf"), QStringLiteral("ok"));
    ASSERT_FALSE(removed.startsWith(QStringLiteral("no answer"))) << removed.toStdString();
    const QStringList one{QStringLiteral("作业.pdf=0123456789")};
    EXPECT_EQ(courseFiles(b), one) << "where one was removed";
    carry(b, a);
    EXPECT_EQ(courseFiles(a), one) << "after taking in the removal";
    carry(a, b);
    EXPECT_EQ(courseFiles(b), one) << "after taking in the other's data again";
}

// Two files of one name and size over every way in: the desk attached 作业.pdf, the laptop took
// it in and attached another 作业.pdf, the tablet took both in, and then the desk removed the one
// it held, its clock an hour behind the laptop's or ahead of it. However the data travels, every
// device ends with one 作业.pdf: the one removed does not come back, and the other stays.
enum class FilesWayIn { import, lan, webdav };

class RepeatedCourseFilesTest : public ::testing::TestWithParam<FilesWayIn> {};

TEST_P(RepeatedCourseFilesTest, ARemovedOneOfTwoStaysRemovedOnEveryDevice)
{
    const FilesWayIn way = GetParam();
    std::unique_ptr<DavServer> server;
    if (way == FilesWayIn::webdav) {
        if (const std::optional<QString> why = DavServer::unavailable(DavServer::Kind::Lighttpd)) {
            GTEST_SKIP() << why->toStdString();
        }
        server = std::make_unique<DavServer>(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }
    for (const qint64 deskClock : {-3600000LL, 3600000LL}) {
        SCOPED_TRACE(deskClock < 0 ? "the desk's clock behind" : "the desk's clock ahead");
        if (server) {
            server->clearData();
        }
        QTemporaryDir homes[3];
        QTemporaryDir backups;
        std::vector<std::unique_ptr<InvariantDevice>> devices;
        for (QTemporaryDir& home : homes) {
            devices.push_back(std::make_unique<InvariantDevice>(home.path(), QStringLiteral("Asia/Shanghai")));
        }
        InvariantDevice& desk = *devices[0];
        InvariantDevice& laptop = *devices[1];
        InvariantDevice& tablet = *devices[2];
        desk.setStartClock(deskClock);
        for (const auto& d : devices) {
            ASSERT_TRUE(d->start());
        }
        if (way == FilesWayIn::webdav) {
            for (const auto& d : devices) {
                ASSERT_EQ(d->ask(QStringLiteral("dav ") + server->baseUrl(), QStringLiteral("ok")), QStringLiteral("ok"));
            }
        } else if (way == FilesWayIn::lan) {
            // The laptop serves; the others pair with it.
            const QString served = laptop.ask(QStringLiteral("serve"), QStringLiteral("served "));
            ASSERT_TRUE(served.startsWith(QStringLiteral("served "))) << served.toStdString();
            for (InvariantDevice* d : {&desk, &tablet}) {
                const QString paired = d->ask(QStringLiteral("pair %1 %2").arg(served.section(QLatin1Char(' '), 1, 1),
                                                                               served.section(QLatin1Char(' '), 2, 2)),
                                              QStringLiteral("paired "));
                ASSERT_TRUE(paired.startsWith(QStringLiteral("paired 1"))) << paired.toStdString();
            }
        }
        int backupCount = 0;
        // `from`'s data into `to`, by the way in.
        const auto carry = [&](InvariantDevice& from, InvariantDevice& to) {
            const auto expectOk = [](InvariantDevice& d, const QString& command, const QString& answer, const char* failed) {
                const QString got = d.ask(command, answer);
                EXPECT_TRUE(got.startsWith(answer) && !got.contains(QStringLiteral("FAILED")) && !got.startsWith(failed))
                    << command.toStdString() << ": " << got.toStdString();
            };
            switch (way) {
            case FilesWayIn::import: {
                const QString file = backups.filePath(QStringLiteral("velkaro-backup-%1.json").arg(++backupCount));
                expectOk(from, QStringLiteral("export ") + file, QStringLiteral("exported"), "-");
                expectOk(to, QStringLiteral("import ") + file, QStringLiteral("imported"), "-");
                break;
            }
            case FilesWayIn::webdav:
                expectOk(from, QStringLiteral("sync"), QStringLiteral("synced"), "synced 1");
                expectOk(to, QStringLiteral("sync"), QStringLiteral("synced"), "synced 1");
                break;
            case FilesWayIn::lan:
                if (&from != &laptop) {
                    expectOk(from, QStringLiteral("push"), QStringLiteral("pushed"), "pushed 0");
                }
                if (&to != &laptop) {
                    expectOk(to, QStringLiteral("pull"), QStringLiteral("pulled"), "pulled 0");
                }
                break;
            }
        };
        const auto edit = [](InvariantDevice& d, const QString& command) {
            const QString answer = d.ask(command, QStringLiteral("ok"));
            EXPECT_TRUE(answer.startsWith(QStringLiteral("ok"))) << command.toStdString() << ": " << answer.toStdString();
        };

        edit(desk, QStringLiteral("attach CS1 作业.pdf"));
        carry(desk, laptop);
        edit(laptop, QStringLiteral("attach CS1 作业.pdf"));
        carry(laptop, tablet);
        ASSERT_EQ(courseFiles(tablet).size(), 2);
        edit(desk, QStringLiteral("detach CS1 作业.pdf"));
        // Every device takes in every other's data, twice round.
        for (int round = 0; round < 2; ++round) {
            carry(desk, laptop);
            carry(laptop, tablet);
            carry(tablet, desk);
            carry(laptop, desk);
            carry(tablet, laptop);
            carry(desk, tablet);
        }
        const QStringList one{QStringLiteral("作业.pdf=0123456789")};
        EXPECT_EQ(courseFiles(desk), one) << "on the desk";
        EXPECT_EQ(courseFiles(laptop), one) << "on the laptop";
        EXPECT_EQ(courseFiles(tablet), one) << "on the tablet";
    }
}

INSTANTIATE_TEST_SUITE_P(RepeatedCourseFiles, RepeatedCourseFilesTest,
                         ::testing::Values(FilesWayIn::import, FilesWayIn::lan, FilesWayIn::webdav),
                         [](const ::testing::TestParamInfo<FilesWayIn>& info) {
                             return info.param == FilesWayIn::import ? std::string("Import")
                                 : info.param == FilesWayIn::lan     ? std::string("Lan")
                                                                      : std::string("WebDav");
                         });

// A WebDAV sync that brings a record without its file says so on the computer that lacks it, as
// the LAN's does: a lecture recording over the upload cap never reaches the folder, and the other
// computer, whose record of it names no file there, is told, at that sync and at the next.
TEST(DavFilesTest, ASyncThatBroughtARecordWithoutItsFileSaysSo)
{
    if (const std::optional<QString> why = DavServer::unavailable(DavServer::Kind::Lighttpd)) {
        GTEST_SKIP() << why->toStdString();
    }
    DavServer server(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    InvariantDevice a(homeA.path(), QStringLiteral("Asia/Shanghai"));
    InvariantDevice b(homeB.path(), QStringLiteral("Asia/Shanghai"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    for (InvariantDevice* d : {&a, &b}) {
        ASSERT_EQ(d->ask(QStringLiteral("dav ") + server.baseUrl(), QStringLiteral("ok")), QStringLiteral("ok"));
    }
    for (const QString& command : {QStringLiteral("add t1 x"), QStringLiteral("tfile t1 讲座录像.mp4")}) {
        ASSERT_TRUE(a.ask(command, QStringLiteral("ok")).startsWith(QStringLiteral("ok"))) << command.toStdString();
    }
    // The recording as picked: 60 MiB, over the cap of one upload.
    QString recording;
    for (QDirIterator it(homeA.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral("_讲座录像.mp4"))) {
            recording = path;
        }
    }
    ASSERT_FALSE(recording.isEmpty());
    ASSERT_TRUE(QFile(recording).resize(60 * 1024 * 1024));

    const QString pushed = a.ask(QStringLiteral("sync"), QStringLiteral("synced"));
    ASSERT_TRUE(pushed.startsWith(QStringLiteral("synced 0"))) << pushed.toStdString();
    EXPECT_TRUE(pushed.contains(QStringLiteral("个附件"))) << "the computer that holds it: " << pushed.toStdString();

    const QString merged = b.ask(QStringLiteral("sync"), QStringLiteral("synced"));
    ASSERT_TRUE(merged.startsWith(QStringLiteral("synced 0"))) << merged.toStdString();
    b.send(QStringLiteral("files"));
    const QString files = b.next(QStringLiteral("files"));
    ASSERT_TRUE(files.contains(QStringLiteral("task:t1:讲座录像.mp4=<missing>"))) << files.toStdString();
    EXPECT_TRUE(merged.contains(QStringLiteral("个附件"))) << "the sync that brought the record: " << merged.toStdString();
    const QString again = b.ask(QStringLiteral("sync"), QStringLiteral("synced"));
    EXPECT_TRUE(again.contains(QStringLiteral("个附件"))) << "the next sync: " << again.toStdString();
}

namespace file_copies_steps {

// An edit the device must answer "ok" to.
void edit(InvariantDevice& d, const QString& command)
{
    const QString answer = d.ask(command, QStringLiteral("ok"));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("ok"))) << command.toStdString() << ": " << answer.toStdString();
}

// A WebDAV sync that must go through; what it said.
QString syncOk(InvariantDevice& d)
{
    const QString answer = d.ask(QStringLiteral("sync"), QStringLiteral("synced"));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("synced 0"))) << answer.toStdString();
    return answer;
}

// What the device's records name, sorted.
QStringList filesOf(InvariantDevice& d)
{
    d.send(QStringLiteral("files"));
    QStringList out = d.next(QStringLiteral("files")).split(QLatin1Char('\t')).mid(1);
    out.sort();
    return out;
}

// The files in a device's attachment folder.
QStringList folderFiles(const QTemporaryDir& home)
{
    QStringList out;
    for (QDirIterator it(home.path(), {QStringLiteral("task_attachments")}, QDir::Dirs | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        out << QDir(it.next()).entryList(QDir::Files);
    }
    return out;
}

// The files in the WebDAV folder.
QStringList davFolderFiles(DavServer& server)
{
    return QDir(server.dataPath() + QStringLiteral("/Miravet/files")).entryList(QDir::Files);
}

}  // namespace file_copies_steps

// Files are stored once wherever they travel. Two computers share a task with a file of its own
// and one on its step, a course with a file, and a task of the other computer's with a file;
// they exchange everything over WebDAV (lighttpd) and the LAN (the first serves), in a drawn
// order. Then edits of the task, its step's file, its time and the course's file, drawn on
// either computer, travel over WebDAV, the LAN or both in turn (or in a backup file with its
// files beside it, exported there and imported here), with restarts of the LAN client
// between them: no exchange moves a file again or counts a task that did not change, and in the
// end each computer's attachment folder and the WebDAV folder hold one copy of each file.
TEST(FileCopiesTest, EditsOfWhatHoldsFilesMoveNoFileAgain)
{
    if (const std::optional<QString> why = DavServer::unavailable(DavServer::Kind::Lighttpd)) {
        GTEST_SKIP() << why->toStdString();
    }
    DavServer server(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    InvariantDevice a(homeA.path(), QStringLiteral("Asia/Shanghai"));
    InvariantDevice b(homeB.path(), QStringLiteral("Europe/Berlin"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    for (InvariantDevice* d : {&a, &b}) {
        ASSERT_EQ(d->ask(QStringLiteral("dav ") + server.baseUrl(), QStringLiteral("ok")), QStringLiteral("ok"));
    }
    const QString served = a.ask(QStringLiteral("serve"), QStringLiteral("served "));
    ASSERT_TRUE(served.startsWith(QStringLiteral("served http"))) << served.toStdString();
    const QString paired = b.ask(QStringLiteral("pair %1 %2").arg(served.section(QLatin1Char(' '), 1, 1), served.section(QLatin1Char(' '), 2, 2)),
                                 QStringLiteral("paired "));
    ASSERT_TRUE(paired.startsWith(QStringLiteral("paired 1"))) << paired.toStdString();

    using namespace file_copies_steps;
    edit(a, QStringLiteral("add t1 x"));
    edit(a, QStringLiteral("tfile t1 讲义.pdf"));
    edit(a, QStringLiteral("sfile t1 草图.png"));
    edit(a, QStringLiteral("attach CS1 课件.pdf"));
    edit(b, QStringLiteral("add t2 y"));
    edit(b, QStringLiteral("tfile t2 笔记.txt"));
    const int attachedFiles = 4;

    // One exchange; what the computer that took the change in answered.
    enum class Way { dav, lan, both };
    QTemporaryDir backups;
    int backupCount = 0;
    // 导出数据 on one, 导入数据 of that file (and the files beside it) on the other.
    const auto carry = [&](InvariantDevice& from, InvariantDevice& to) {
        const QString file = backups.filePath(QStringLiteral("velkaro-backup-%1.json").arg(++backupCount));
        EXPECT_EQ(from.ask(QStringLiteral("export ") + file, QStringLiteral("exported")), QStringLiteral("exported"));
        const QString imported = to.ask(QStringLiteral("import ") + file, QStringLiteral("imported"));
        EXPECT_FALSE(imported.contains(QStringLiteral("FAILED"))) << imported.toStdString();
        return imported;
    };
    const auto davOnce = [](InvariantDevice& from, InvariantDevice& to) {
        const QString sent = from.ask(QStringLiteral("sync"), QStringLiteral("synced"));
        EXPECT_TRUE(sent.startsWith(QStringLiteral("synced 0"))) << sent.toStdString();
        const QString taken = to.ask(QStringLiteral("sync"), QStringLiteral("synced"));
        EXPECT_TRUE(taken.startsWith(QStringLiteral("synced 0"))) << taken.toStdString();
        return QStringList{sent, taken};
    };
    // The LAN client is B: it pushes what B changed and pulls what A changed.
    const auto lanOnce = [&a, &b](InvariantDevice& from) {
        const bool push = &from == &b;
        const QString answer = push ? b.ask(QStringLiteral("push"), QStringLiteral("pushed")) : b.ask(QStringLiteral("pull"), QStringLiteral("pulled"));
        EXPECT_TRUE(answer.startsWith(push ? QStringLiteral("pushed 1") : QStringLiteral("pulled 1"))) << answer.toStdString();
        (void)a;
        return answer;
    };
    // Every phrase of a sync that tells of files moved, or of files that did not move.
    const QRegularExpression moved(QStringLiteral("(取回|上传|传给对方) [0-9]+ 个文件|个附件"));

    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        // A stream of its own, so the draws of the other tests stay as they are.
        std::mt19937 draw(0xF11Eu + seed);
        std::mt19937 wayDraw(0xBAC0u + seed);
        if (seed == 1) {
            // Everything exchanged once over the LAN first: each then sends the folder files it
            // holds under names of its own, the other's as well as its own, which the other must
            // know as its own when it comes to send them.
            lanOnce(b);
            lanOnce(a);
            davOnce(a, b);
            davOnce(b, a);
            davOnce(a, b);
            EXPECT_EQ(davFolderFiles(server).size(), attachedFiles) << davFolderFiles(server).join('\n').toStdString();
            ASSERT_EQ(filesOf(a), filesOf(b));
            ASSERT_EQ(filesOf(a).filter(QStringLiteral("<missing>")), QStringList()) << filesOf(a).join('\n').toStdString();
        }

        QString stepFile = seed == 1 ? QStringLiteral("草图.png") : QStringLiteral("草图2.png");
        QString courseFile = seed == 1 ? QStringLiteral("课件.pdf") : QStringLiteral("课件2.pdf");
        for (int step = 0; step < 12; ++step) {
            InvariantDevice& editor = draw() % 2 == 0 ? a : b;
            InvariantDevice& other = &editor == &a ? b : a;
            const QString tag = QStringLiteral("s%1-%2").arg(seed).arg(step);
            const int kind = static_cast<int>(draw() % 5);
            // Whether the change is one of a task (a course's is not counted among the tasks).
            bool ofATask = true;
            switch (kind) {
            case 0:
                edit(editor, QStringLiteral("edit t1 ") + tag);
                break;
            case 1:
                edit(editor, QStringLiteral("book t1 5 ") + tag);
                break;
            case 2:
                edit(editor, QStringLiteral("done t2 ") + tag);
                break;
            case 3: {
                const QString renamed = QStringLiteral("草图%1.png").arg(tag);
                edit(editor, QStringLiteral("tren t1 %1 %2 %3").arg(stepFile, renamed, tag));
                stepFile = renamed;
                break;
            }
            default: {
                const QString renamed = QStringLiteral("课件%1.pdf").arg(tag);
                edit(editor, QStringLiteral("rename CS1 %1 %2").arg(courseFile, renamed));
                courseFile = renamed;
                ofATask = false;
                break;
            }
            }
            // A second stream: the draws of the first stay as they were.
            const Way way = static_cast<Way>(draw() % 3);
            QStringList answers;
            QString taken;
            if (wayDraw() % 4 == 0) {
                taken = carry(editor, other);
                answers << taken;
            } else
            {
                if (way == Way::lan || way == Way::both) {
                    taken = lanOnce(editor);
                    answers << taken;
                }
                if (way == Way::dav || way == Way::both) {
                    const QStringList dav = davOnce(editor, other);
                    answers << dav;
                    if (way == Way::dav) {
                        taken = dav.last();
                    }
                }
            }
            const QString what = QStringLiteral("step %1, change %2 on %3, way %4")
                                     .arg(step).arg(kind).arg(&editor == &a ? 'A' : 'B').arg(static_cast<int>(way));
            for (const QString& answer : std::as_const(answers)) {
                EXPECT_FALSE(answer.contains(moved)) << what.toStdString() << ": " << answer.toStdString();
            }
            // What the pushing client's answer tells is the server's own merge: the count of the
            // computer that took the change in, wherever it came.
            const QString count = ofATask ? QStringLiteral("更新 1 条") : QStringLiteral("更新 0 条");
            EXPECT_TRUE(taken.contains(count)) << what.toStdString() << ": " << taken.toStdString();
            if (draw() % 4 == 0) {
                // The LAN client closed and started again, its account and pairing kept.
                b.stop();
                ASSERT_TRUE(b.start());
            }
        }

        // Settled: every way, both directions.
        davOnce(a, b);
        davOnce(b, a);
        lanOnce(b);
        lanOnce(a);
        EXPECT_EQ(filesOf(a), filesOf(b));
        EXPECT_EQ(filesOf(a).filter(QStringLiteral("<missing>")), QStringList()) << filesOf(a).join('\n').toStdString();
        EXPECT_EQ(folderFiles(homeA).size(), attachedFiles) << folderFiles(homeA).join('\n').toStdString();
        EXPECT_EQ(folderFiles(homeB).size(), attachedFiles) << folderFiles(homeB).join('\n').toStdString();
        EXPECT_EQ(davFolderFiles(server).size(), attachedFiles) << davFolderFiles(server).join('\n').toStdString();
        if (seed == 1) {
            // The second round starts from names of its own.
            edit(a, QStringLiteral("tren t1 %1 草图2.png x").arg(stepFile));
            edit(a, QStringLiteral("rename CS1 %1 课件2.pdf").arg(courseFile));
            davOnce(a, b);
            lanOnce(a);
        }
    }
}

}  // namespace

namespace {

// A third computer's week: a backup of the laptop, imported there (its files put back from the
// archive beside it), then synced with the laptop over WebDAV and the LAN, edits on both, a
// restart between. Nothing it holds is fetched or sent again, each sync counts only the task that
// changed, and every attachment folder and the WebDAV folder hold each file once.
TEST(FileCopiesTest, ABackupImportedOnAThirdComputerThenSyncedMovesNoFileAgain)
{
    if (const std::optional<QString> why = DavServer::unavailable(DavServer::Kind::Lighttpd)) {
        GTEST_SKIP() << why->toStdString();
    }
    DavServer server(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QTemporaryDir homeA;
    QTemporaryDir homeC;
    QTemporaryDir backups;
    InvariantDevice a(homeA.path(), QStringLiteral("Asia/Shanghai"));
    InvariantDevice c(homeC.path(), QStringLiteral("Europe/Berlin"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(c.start());
    using namespace file_copies_steps;
    const QRegularExpression moved(QStringLiteral("(取回|上传|传给对方) [0-9]+ 个文件|个附件"));
    const QRegularExpression counted(QStringLiteral("(新增|更新|删除) [1-9][0-9]* 条"));

    // The laptop: a lecture PDF on a task, one on its step, one on a course; synced.
    ASSERT_EQ(a.ask(QStringLiteral("dav ") + server.baseUrl(), QStringLiteral("ok")), QStringLiteral("ok"));
    edit(a, QStringLiteral("add t1 x"));
    edit(a, QStringLiteral("tfile t1 第一讲_讲义.pdf"));
    edit(a, QStringLiteral("sfile t1 草图%20.png"));
    edit(a, QStringLiteral("attach CS1 课件.pdf"));
    const int attachedFiles = 3;
    // The tick's upkeep, as the program runs it.
    EXPECT_EQ(a.ask(QStringLiteral("upkeep"), QStringLiteral("upkept")), QStringLiteral("upkept"));
    syncOk(a);
    ASSERT_EQ(davFolderFiles(server).size(), attachedFiles) << davFolderFiles(server).join('\n').toStdString();

    // 导出数据 there, 导入数据 on the third computer.
    const QString backup = backups.filePath(QStringLiteral("velkaro-backup-1.json"));
    ASSERT_EQ(a.ask(QStringLiteral("export ") + backup, QStringLiteral("exported")), QStringLiteral("exported"));
    const QString imported = c.ask(QStringLiteral("import ") + backup, QStringLiteral("imported"));
    EXPECT_FALSE(imported.contains(QStringLiteral("FAILED"))) << imported.toStdString();
    ASSERT_EQ(filesOf(c), filesOf(a));
    EXPECT_EQ(folderFiles(homeC).size(), attachedFiles) << folderFiles(homeC).join('\n').toStdString();

    // Its first sync finds everything there already: nothing counted, nothing moved.
    ASSERT_EQ(c.ask(QStringLiteral("dav ") + server.baseUrl(), QStringLiteral("ok")), QStringLiteral("ok"));
    const QString first = syncOk(c);
    EXPECT_FALSE(first.contains(moved)) << first.toStdString();
    EXPECT_FALSE(first.contains(counted)) << first.toStdString();
    EXPECT_EQ(davFolderFiles(server).size(), attachedFiles) << davFolderFiles(server).join('\n').toStdString();
    EXPECT_EQ(folderFiles(homeC).size(), attachedFiles) << folderFiles(homeC).join('\n').toStdString();
    const QString back = syncOk(a);
    EXPECT_FALSE(back.contains(moved)) << back.toStdString();
    EXPECT_FALSE(back.contains(counted)) << back.toStdString();

    // Edits on either, restarts between: each sync brings one change and moves no file.
    const QStringList steps = {QStringLiteral("c edit t1 a1"), QStringLiteral("a book t1 5 a2"), QStringLiteral("restart"),
                               QStringLiteral("c tren t1 草图%20.png 草图二.png a3"), QStringLiteral("a edit t1 a4"),
                               QStringLiteral("restart"), QStringLiteral("c rename CS1 课件.pdf 课件二.pdf")};
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        if (step == QStringLiteral("restart")) {
            c.stop();
            ASSERT_TRUE(c.start());
            a.stop();
            ASSERT_TRUE(a.start());
            continue;
        }
        InvariantDevice& editor = step.startsWith(QLatin1Char('a')) ? a : c;
        InvariantDevice& other = &editor == &a ? c : a;
        edit(editor, step.mid(2));
        const QString sent = syncOk(editor);
        EXPECT_FALSE(sent.contains(moved)) << sent.toStdString();
        const QString taken = syncOk(other);
        EXPECT_FALSE(taken.contains(moved)) << taken.toStdString();
        const bool ofACourse = step.contains(QStringLiteral(" rename CS1 "));
        EXPECT_TRUE(taken.contains(ofACourse ? QStringLiteral("更新 0 条") : QStringLiteral("更新 1 条"))) << taken.toStdString();
        EXPECT_EQ(filesOf(a), filesOf(c));
    }
    EXPECT_EQ(filesOf(a).filter(QStringLiteral("<missing>")), QStringList()) << filesOf(a).join('\n').toStdString();
    EXPECT_EQ(folderFiles(homeA).size(), attachedFiles) << folderFiles(homeA).join('\n').toStdString();
    EXPECT_EQ(folderFiles(homeC).size(), attachedFiles) << folderFiles(homeC).join('\n').toStdString();
    EXPECT_EQ(davFolderFiles(server).size(), attachedFiles) << davFolderFiles(server).join('\n').toStdString();
}

}  // namespace

namespace {

// A file of a long name, cut short wherever a copy of it is named: fetched over the LAN, the
// copy's name holds a shorter cut of it, and the copy sent to the WebDAV folder a shorter one
// still. Each computer still knows the folder's file as its own: the file is sent to the folder
// once, fetched nowhere, and each attachment folder holds it once.
TEST(FileCopiesTest, AFileOfALongNameIsSentToTheFolderOnce)
{
    if (const std::optional<QString> why = DavServer::unavailable(DavServer::Kind::Lighttpd)) {
        GTEST_SKIP() << why->toStdString();
    }
    DavServer server(DavServer::Kind::Lighttpd, kDavUser, kDavPassword);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    InvariantDevice a(homeA.path(), QStringLiteral("Asia/Shanghai"));
    InvariantDevice b(homeB.path(), QStringLiteral("Europe/Berlin"));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    for (InvariantDevice* d : {&a, &b}) {
        ASSERT_EQ(d->ask(QStringLiteral("dav ") + server.baseUrl(), QStringLiteral("ok")), QStringLiteral("ok"));
    }
    const QString served = a.ask(QStringLiteral("serve"), QStringLiteral("served "));
    ASSERT_TRUE(served.startsWith(QStringLiteral("served http"))) << served.toStdString();
    const QString paired = b.ask(QStringLiteral("pair %1 %2").arg(served.section(QLatin1Char(' '), 1, 1), served.section(QLatin1Char(' '), 2, 2)),
                                 QStringLiteral("paired "));
    ASSERT_TRUE(paired.startsWith(QStringLiteral("paired 1"))) << paired.toStdString();
    using namespace file_copies_steps;
    const QRegularExpression moved(QStringLiteral("(取回|上传|传给对方) [0-9]+ 个文件|个附件"));

    // Names of the longest kind a copy keeps whole and longer: Chinese, Latin, with "%".
    const QStringList names = {
        QStringLiteral("2024春季学期高等数学第十二讲多元函数微分学及其应用课后习题与参考答案完整版本第二次修订稿.pdf"),
        QStringLiteral("Lecture_12_multivariable_calculus_and_its_applications_exercises_100%_solutions_revised.pdf"),
    };
    edit(a, QStringLiteral("add t1 x"));
    for (const QString& name : names) {
        edit(a, QStringLiteral("tfile t1 ") + name);
    }
    // Over the LAN first: the client's copies take names of their own, cut shorter.
    const QString pulled = b.ask(QStringLiteral("pull"), QStringLiteral("pulled"));
    ASSERT_TRUE(pulled.startsWith(QStringLiteral("pulled 1"))) << pulled.toStdString();
    ASSERT_EQ(filesOf(a), filesOf(b));
    // The client sends its copies to the folder; the laptop knows them there as its own.
    for (int round = 0; round < 2; ++round) {
        for (InvariantDevice* d : {&b, &a}) {
            const QString answer = syncOk(*d);
            if (round > 0 || d == &a) {
                EXPECT_FALSE(answer.contains(moved)) << round << (d == &a ? " A: " : " B: ") << answer.toStdString();
            }
        }
    }
    EXPECT_EQ(filesOf(a), filesOf(b));
    EXPECT_EQ(filesOf(a).filter(QStringLiteral("<missing>")), QStringList()) << filesOf(a).join('\n').toStdString();
    EXPECT_EQ(davFolderFiles(server).size(), names.size()) << davFolderFiles(server).join('\n').toStdString();
    EXPECT_EQ(folderFiles(homeA).size(), names.size()) << folderFiles(homeA).join('\n').toStdString();
    EXPECT_EQ(folderFiles(homeB).size(), names.size()) << folderFiles(homeB).join('\n').toStdString();
}

}  // namespace
