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
// added, changed and removed. Between them, bundles travel by one way in: backup files exported and imported, the
// LAN client's pushes and pulls to another device's server, or runs through a real WebDAV server
// (lighttpd, Apache, rclone, each also behind relays that strip every entity tag). Some of them
// are held in flight (a request waits at a relay, an import is asked for just before an edit)
// while a device changes something.
//
// Every change answers the value its item had before and after it; each version is made unique
// by the step that made it. So the test knows, per item, which versions were made on which: the
// versions nothing was made on are the item's latest. Once every device has taken in every
// other's data, each must hold, for each item, one of its latest versions (the same on all), and
// every focus run at the same instants.
//
// A seed that fails names itself; MIRAVET_INVARIANT_SEEDS=FIRST:COUNT runs other seeds (a long
// run), MIRAVET_INVARIANT_STEPS the number of steps per seed, and MIRAVET_INVARIANT_TRACE set adds
// every step to a failing seed's message.
#include "../common/seed_range.h"
#include "../lan/lan_relay.h"
#include "dav_account.h"
#include "dav_server.h"
#include "holding_proxy.h"
#include "turn_events.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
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
    ~InvariantDevice()
    {
        if (m_process) {
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
    }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QStringLiteral(MIRAVET_SYNC_DEVICE));
        m_process->setArguments({QStringLiteral("--home"), m_home});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), m_zone);
        m_process->setProcessEnvironment(env);
        m_process->start();
        return m_process->waitForStarted(10000) && !next(QStringLiteral("ready")).isNull();
    }
    void send(const QString& line)
    {
        m_process->write((line + QLatin1Char('\n')).toUtf8());
        m_process->waitForBytesWritten(5000);
    }
    // The next answer beginning with `prefix` (each prefix keeps its own place); null when none
    // came within `ms`.
    QString next(const QString& prefix, int ms = 30000)
    {
        const QString full = QStringLiteral("[dev] ") + prefix;
        qsizetype& at = m_cursor[prefix];
        QDeadlineTimer deadline(ms);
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
            turnEvents(2);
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

private:
    void read()
    {
        m_buffer += m_process->readAllStandardError();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buffer.left(nl));
            m_buffer.remove(0, nl + 1);
        }
    }

    QString m_home;
    QString m_zone;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QHash<QString, qsizetype> m_cursor;
};

enum class WayIn { import, lan, webdav };

struct InvariantCase {
    WayIn way;
    DavServer::Kind server = DavServer::Kind::Lighttpd;
    bool stripTags = false;
    // Apache has a run that writes within a second of another write wait a second: fewer seeds.
    bool slow = false;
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
        return;
    }
}

const QString kGone = QStringLiteral("<gone>");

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
    int edits = 0;
    int transfers = 0;
    int inFlight = 0;
    int clockMoves = 0;
    int failedTransfers = 0;
};

class InvariantRun {
public:
    InvariantRun(const InvariantCase& way, DavServer* server, quint32 seed, int steps)
        : m_way(way), m_server(server), m_seed(seed), m_steps(steps), m_random(seed)
    {
    }

    // Empty when the rule held, else what went wrong.
    QString run(InvariantFigures& figures)
    {
        m_figures = &figures;
        static const QStringList zones{QStringLiteral("Asia/Shanghai"), QStringLiteral("Europe/Berlin"), QStringLiteral("UTC")};
        const int count = 2 + pick(2);
        const int firstZone = pick(3);
        for (int d = 0; d < count; ++d) {
            m_homes.push_back(std::make_unique<QTemporaryDir>());
            m_devices.push_back(std::make_unique<InvariantDevice>(m_homes.back()->path(), zones[(firstZone + d) % 3]));
            if (!m_devices.back()->start()) {
                return QStringLiteral("device %1 did not start").arg(d);
            }
            m_trace << QStringLiteral("device %1 in %2").arg(d).arg(m_devices.back()->zone());
        }
        if (const QString problem = connect(); !problem.isEmpty()) {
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
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }
    InvariantDevice& dev(int d) { return *m_devices[static_cast<std::size_t>(d)]; }
    int count() const { return static_cast<int>(m_devices.size()); }
    QString trace() const
    {
        return qEnvironmentVariableIsSet("MIRAVET_INVARIANT_TRACE") ? QLatin1Char('\n') + m_trace.join(QLatin1Char('\n')) : QString();
    }

    QString connect()
    {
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
        return {};
    }

    // Takes an edit's answer into the versions of its item.
    QString noteEdit(int d, const QString& step)
    {
        const QString answer = dev(d).next(QStringLiteral("ok "));
        if (answer.isNull()) {
            return QStringLiteral("no answer to %1: %2").arg(step, dev(d).output());
        }
        const QStringList parts = answer.mid(3).split(QLatin1Char('\t'));
        if (parts.size() != 3) {
            return QStringLiteral("a bad answer to %1: %2").arg(step, answer);
        }
        const QString& key = parts[0];
        const QString before = parts[1] == QStringLiteral("-") ? QString() : parts[1];
        const QString after = parts[2] == QStringLiteral("-") ? kGone : parts[2];
        if (!before.isNull() && before == after) {
            return {};
        }
        ItemVersions& item = m_items[key];
        item.made.insert(after);
        if (!before.isNull()) {
            item.made.insert(before);
            item.madeOn[before].insert(after);
        }
        item.lastStep = step;
        m_trace << QStringLiteral("  %1 %2: %3 -> %4").arg(step, key, before.isNull() ? QStringLiteral("-") : before, after);
        ++m_figures->edits;
        return {};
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
            return QStringLiteral("edit %1 %2").arg(any(taskUids), tag);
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
        const auto state = dev(d).state();
        if (!state) {
            return QStringLiteral("device %1 gave no state at step %2").arg(d).arg(step);
        }
        const QString command = editCommand(d, *state, step);
        dev(d).send(command);
        return noteEdit(d, QStringLiteral("step %1 on %2%3: %4").arg(step).arg(d).arg(why, command));
    }

    // The transfer's command, the answer it ends with, and the device it runs on.
    struct Transfer {
        int device = 0;
        QString command;
        QString answer;
        QString what;
    };

    // One transfer into a random device (for an import, out of another first).
    std::optional<Transfer> transferInto(int step, QString* problem)
    {
        Transfer t;
        switch (m_way.way) {
        case WayIn::import: {
            const int from = pick(count());
            int to = pick(count() - 1);
            to += to >= from ? 1 : 0;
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
            t = Transfer{client, push ? QStringLiteral("push") : QStringLiteral("pull"),
                         push ? QStringLiteral("pushed") : QStringLiteral("pulled"),
                         QStringLiteral("%1 %2").arg(client).arg(push ? QStringLiteral("pushes to 0") : QStringLiteral("pulls from 0"))};
            break;
        }
        case WayIn::webdav: {
            const int d = pick(count());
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
            if (!relay.waitHeld(20000)) {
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
        QDeadlineTimer deadline(60000);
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

    QString randomStep(int step)
    {
        const int roll = pick(100);
        if (roll < 50) {
            return editOn(pick(count()), step, QString());
        }
        if (roll < 60) {
            // A clock set wrong (minutes to hours either way), or set right again.
            static const qint64 offsets[] = {0, 0, 10 * 60000, -10 * 60000, 3600000, -3600000, 3 * 3600000, -3 * 3600000};
            const int d = pick(count());
            const qint64 offset = offsets[pick(8)];
            dev(d).send(QStringLiteral("clock %1").arg(offset));
            if (dev(d).next(QStringLiteral("ok")).isNull()) {
                return QStringLiteral("no answer to a clock move");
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
                for (const Transfer& t : transfers) {
                    dev(t.device).send(t.command);
                    if (const QString problem = finish(t, m_steps + round); !problem.isEmpty()) {
                        return problem + trace();
                    }
                }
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
            if (!latest.contains(held)) {
                QStringList wanted(latest.cbegin(), latest.cend());
                problems << QStringLiteral("%1 holds %2, not one of its latest versions %3 (last changed %4)")
                                .arg(key, held, wanted.join(QStringLiteral(" or ")), item.lastStep);
            }
        }
        if (!problems.isEmpty()) {
            return problems.join(QLatin1Char('\n')) + trace();
        }
        return {};
    }

    InvariantCase m_way;
    DavServer* m_server;
    quint32 m_seed;
    int m_steps;
    std::mt19937 m_random;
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
    const std::vector<quint32> seeds = seedsFrom("MIRAVET_INVARIANT_SEEDS", way.slow ? kInvariantSeedsSlow : kInvariantSeeds);
    const int steps = qEnvironmentVariableIsSet("MIRAVET_INVARIANT_STEPS") ? qEnvironmentVariableIntValue("MIRAVET_INVARIANT_STEPS") : 40;

    InvariantFigures figures;
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (const quint32 seed : seeds) {
        if (server) {
            server->clearData();
        }
        InvariantRun run(way, server.get(), seed, steps);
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
INSTANTIATE_TEST_SUITE_P(Rclone, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Rclone, false}), invariantName);
INSTANTIATE_TEST_SUITE_P(RcloneNoTags, SyncInvariantTest,
                         ::testing::Values(InvariantCase{WayIn::webdav, DavServer::Kind::Rclone, true}), invariantName);

}  // namespace
