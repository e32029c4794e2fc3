// Two devices, each a process of its own with its own store, make seeded random edits while
// their sync runs overlap through one real WebDAV server (lighttpd, Apache and rclone, each also
// behind relays that strip every entity tag), with requests held back for a while (a request of
// the rerun that follows a refusal among them), connections cut between requests, replies to
// writes lost after the server did them, and devices killed mid-run (between the upload of their bundle and that of their manifest among them) and
// started again. Runs start at once after writes, when Apache still calls versions weak. After
// both have synced twice at the end they must hold the same tasks and focus sessions, every task
// as its last edit left it, and no deleted task; two more runs of each must then find nothing to
// do ("已是最新", no upload) in a folder whose manifest names the bundle it holds. Last, one device
// makes an edit, is killed between its two uploads and never returns: the other alone must take
// the edit in and keep it in the folder through an edit of its own.
//
// The suites "…Damaged" also move attachment files, under names that a cut or a server's own
// spelling breaks, through relays that store the names of files otherwise than asked (composed,
// decomposed or in lower case, one way a seed), and damage the folder now and then between runs:
// a device's next upload of the bundle stored cut short (the server answering it as stored), the
// bundle or the manifest replaced by bytes that are no bundle or no manifest, the bundle removed,
// a file of "files" removed, cut short or replaced by longer bytes. After one round in which a device that never held a damaged bundle
// may fail (it waits for one that did), the rounds above must hold as they stand, every
// attachment record on both devices must have its file, the folder's bundle must hold every task,
// and the settled runs upload no file either.
//
// A seed that fails names itself; MIRAVET_SYNC_SEEDS=FIRST:COUNT runs other seeds (a long run),
// MIRAVET_SYNC_STEPS the number of random steps per seed, and MIRAVET_SYNC_TRACE set adds every
// step, request and answer to a failing seed's message.
#include "../common/seed_range.h"
#include "../common/test_time_scale.h"
#include "dav_account.h"
#include "dav_server.h"
#include "holding_proxy.h"
#include "mod/sync/remote_manifest.h"
#include "mod/sync/webdav_sync.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// One device process. Unlike a plain command loop it keeps every answer, by kind, so a "synced"
// that arrives while the test waits for an edit's "ok" is not passed over, and it can be killed.
class PropertyDevice {
public:
    PropertyDevice(QString home) : m_home(std::move(home)) {}
    ~PropertyDevice() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QStringLiteral(MIRAVET_DAV_DEVICE));
        m_process->setArguments({QStringLiteral("--home"), m_home});
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_lines.clear();
        m_buffer.clear();
        m_cursor.clear();
        m_syncing = 0;
        m_process->start();
        if (!m_process->waitForStarted(stateWaitMs())) {
            return false;
        }
        return !next(QStringLiteral("ready")).isNull();
    }
    // Ends the process: at once (a crash, a power cut) or by closing its input (a quit).
    void stop(bool kill = false)
    {
        if (!m_process) {
            return;
        }
        if (kill) {
            m_process->kill();
        } else {
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(stateWaitMs())) {
                m_process->kill();
            }
        }
        m_process->waitForFinished(stateWaitMs());
        m_process.reset();
        m_syncing = 0;
    }

    void send(const QString& line)
    {
        m_process->write((line + QLatin1Char('\n')).toUtf8());
        m_process->waitForBytesWritten(stateWaitMs());
    }
    bool command(const QString& line)
    {
        send(line);
        return !next(QStringLiteral("ok")).isNull();
    }
    void startSync()
    {
        send(QStringLiteral("sync"));
        ++m_syncing;
    }
    int syncing() const { return m_syncing; }
    bool running() const { return m_process != nullptr; }
    // Answers of runs that ended, without waiting.
    QStringList finishedSyncs()
    {
        QStringList out;
        read();
        QString line;
        while (m_syncing > 0 && !(line = next(QStringLiteral("synced "), 0)).isNull()) {
            --m_syncing;
            out << line;
        }
        return out;
    }
    // Waits for the answers of every run started.
    QStringList waitSyncs(int ms = stateWaitMs())
    {
        QStringList out;
        while (m_syncing > 0) {
            const QString line = next(QStringLiteral("synced "), ms);
            if (line.isNull()) {
                break;
            }
            --m_syncing;
            out << line;
        }
        return out;
    }
    // uid → "summary/status/steps/attachments", and the session uids.
    std::optional<std::pair<QMap<QString, QString>, QSet<QString>>> state()
    {
        send(QStringLiteral("state"));
        const QString line = next(QStringLiteral("state"));
        if (line.isNull()) {
            return std::nullopt;
        }
        QMap<QString, QString> tasks;
        for (const QString& part : line.section(QLatin1Char('\t'), 1, 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            tasks.insert(part.section(QLatin1Char('='), 0, 0), part.section(QLatin1Char('='), 1));
        }
        const QStringList sessions = line.section(QLatin1Char('\t'), 2, 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        return std::make_pair(tasks, QSet<QString>(sessions.cbegin(), sessions.cend()));
    }
    QString output() const { return m_lines.join(QLatin1Char('\n')); }
    // The next answer beginning with `prefix` not taken before.
    QString nextAnswer(const QString& prefix) { return next(prefix); }

private:
    // The next answer beginning with `prefix` not taken before (each prefix keeps its own place).
    QString next(const QString& prefix, int ms = 120000)
    {
        const QString full = QStringLiteral("[dav] ") + prefix;
        qsizetype& at = m_cursor[prefix];
        QDeadlineTimer deadline(qint64(ms) * testTimeScale());
        for (;;) {
            while (at < m_lines.size()) {
                const QString& line = m_lines[at++];
                if (line.startsWith(full)) {
                    return line.mid(6);
                }
            }
            if (deadline.hasExpired() || !m_process) {
                return {};
            }
            turnEventsUntilOutput(*m_process, std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime())));
            read();
        }
    }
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
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QHash<QString, qsizetype> m_cursor;
    int m_syncing = 0;
};

struct PropertyFigures {
    int runs = 0;
    int failedRuns = 0;
    int cuts = 0;
    int holds = 0;
    // Holds of a rerun's request that caught one, and the refusals (412) that start reruns.
    int rerunHolds = 0;
    int refusals = 0;
    int restarts = 0;
    // Kills of a device while its upload of the manifest waited, after its bundle went up.
    int strandedBundles = 0;
    int edits = 0;
    // Runs started less than a second after a write went to the server.
    int soonAfterWrite = 0;
    // Damage done to the folder between runs, and uploads of the bundle stored short.
    int damages = 0;
    int shortPuts = 0;
    // Replies lost after the server did what was asked.
    int lostReplies = 0;
};

// What the test expects of a task uid: its last event (an edit's resulting state, or a deletion).
struct PropertyExpected {
    bool deleted = false;
    QString state;
    QString what;  // the step that made it, for the failure message
};

class SyncPropertyRun {
public:
    SyncPropertyRun(DavServer& server, bool stripTags, bool damage, quint32 seed, int steps)
        : m_server(server),
          m_stripTags(stripTags),
          m_damage(damage),
          m_seed(seed),
          m_steps(steps),
          m_random(seed),
          m_rerunRandom(seed + 7919),
          m_stopRandom(seed + 104729),
          m_replyRandom(seed + 611953),
          m_damageRandom(seed + 1299709)
    {
    }

    // Empty when the property holds, else what went wrong.
    QString run(PropertyFigures& figures)
    {
        m_figures = &figures;
        // How the server stores the names of files, drawn apart from the steps.
        static const std::pair<const char*, std::function<QString(const QString&)>> kStoring[] = {
            {"as asked", nullptr},
            {"composed", [](const QString& n) { return n.normalized(QString::NormalizationForm_C); }},
            {"decomposed", [](const QString& n) { return n.normalized(QString::NormalizationForm_D); }},
            {"in lower case", [](const QString& n) { return n.toLower(); }},
        };
        const auto& storing = kStoring[m_damage ? std::uniform_int_distribution<int>(0, 3)(m_damageRandom) : 0];
        m_trace << QStringLiteral("names of files stored %1").arg(QLatin1String(storing.first));
        for (int d = 0; d < 2; ++d) {
            m_homes[d] = std::make_unique<QTemporaryDir>();
            m_proxies[d] = std::make_unique<HoldingProxy>(m_server.port(), m_stripTags);
            m_proxies[d]->setCut([this, d](const QByteArray& line) { return cutRequest(d, line); });
            m_proxies[d]->storeNamesAs(storing.second);
            m_devices[d] = std::make_unique<PropertyDevice>(m_homes[d]->path());
            if (!m_devices[d]->start() || !connectDevice(d)) {
                return QStringLiteral("device %1 did not start: %2").arg(d).arg(m_devices[d]->output());
            }
        }
        for (int step = 0; step < m_steps; ++step) {
            const QString problem = randomStep(step);
            if (!problem.isEmpty()) {
                return problem;
            }
        }
        const QString problem = finish();
        for (int d = 0; d < 2; ++d) {
            figures.rerunHolds += m_proxies[d]->refusalHolds();
            figures.refusals += m_proxies[d]->refusals();
            figures.shortPuts += m_proxies[d]->shortPuts();
            figures.lostReplies += m_proxies[d]->lostReplies();
        }
        return problem;
    }

private:
    // Connects device d through its relay (again after a restart), with file sync on where the
    // folder is damaged.
    bool connectDevice(int d)
    {
        PropertyDevice& dev = *m_devices[d];
        return dev.command(QStringLiteral("connect ") + m_proxies[d]->baseUrl()) &&
               (!m_damage || dev.command(QStringLiteral("files-on")));
    }

    // The name of a new attachment: plain where the folder is not damaged, else one a cut or a
    // server's spelling breaks (drawn apart from the steps).
    QString attachmentName(const QString& tag)
    {
        if (!m_damage) {
            return QStringLiteral("f%1.txt").arg(tag);
        }
        switch (std::uniform_int_distribution<int>(0, 4)(m_damageRandom)) {
        case 0:
            return QStringLiteral("f%1.txt").arg(tag);
        case 1:
            return QStringLiteral("Résumé %1.txt").arg(tag).normalized(QString::NormalizationForm_D);
        case 2:
            return QStringLiteral("报告%1😀.pdf").arg(tag);
        case 3: {
            // An emoji across the cut, wherever the tag's length puts it.
            const int lead = std::uniform_int_distribution<int>(44, 56)(m_damageRandom);
            return QString(lead, QLatin1Char('x')) + tag + QStringLiteral("😀").repeated(8) + QStringLiteral(".pdf");
        }
        default:
            return QStringLiteral("Report %1.PDF").arg(tag);
        }
    }

    // Now and then, while no run is under way, the folder is damaged (drawn apart from the steps).
    void maybeDamage()
    {
        if (!m_damage || !std::bernoulli_distribution(0.3)(m_damageRandom)) {
            return;
        }
        for (int d = 0; d < 2; ++d) {
            if (m_cutting[d] || m_proxies[d]->holding() || m_devices[d]->syncing() > 0) {
                return;
            }
        }
        damageFolder(std::uniform_int_distribution<int>(0, 5)(m_damageRandom));
    }

    // One kind of damage: 0 the next upload of the bundle by a device drawn stored short, 1 and 2
    // the bundle replaced by bytes that are no text or text that is no bundle, 3 the bundle
    // removed, 4 the manifest replaced, 5 a file of "files" removed, cut short or replaced.
    void damageFolder(int kind)
    {
        const QString folder = m_server.dataPath() + QStringLiteral("/Miravet/");
        ++m_figures->damages;
        if (kind == 0) {
            const int d = std::uniform_int_distribution<int>(0, 1)(m_damageRandom);
            const qsizetype keep = std::array<qsizetype, 4>{0, 1, 100, 1000}[std::uniform_int_distribution<int>(0, 3)(m_damageRandom)];
            m_proxies[d]->storeNextPutShort(QStringLiteral("Miravet/bundle.json"), keep);
            m_trace << QStringLiteral("  damage: the next upload of the bundle by %1 stored with %2 bytes")
                           .arg(QLatin1Char(d == 0 ? 'A' : 'B'))
                           .arg(keep);
        } else if (kind == 1 || kind == 2 || kind == 4) {
            const QString file = folder + (kind == 4 ? QStringLiteral("meta.json") : QStringLiteral("bundle.json"));
            if (!QFileInfo::exists(file)) {
                return;
            }
            const QByteArray garbage = kind == 1 ? QByteArray("\xff\xfe no text \xc3") + QByteArray::number(m_damageRandom())
                                                 : QByteArray("<html>no bundle ") + QByteArray::number(m_damageRandom()) + "</html>";
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(garbage);
                out.commit();
            }
            m_trace << QStringLiteral("  damage: %1 replaced by %2 bytes").arg(QFileInfo(file).fileName()).arg(garbage.size());
        } else if (kind == 3) {
            QFile::remove(folder + QStringLiteral("bundle.json"));
            m_trace << QStringLiteral("  damage: the bundle removed");
        } else {
            const QStringList files = QDir(folder + QStringLiteral("files")).entryList(QDir::Files, QDir::Name);
            if (files.isEmpty()) {
                return;
            }
            const QString name = files[std::uniform_int_distribution<int>(0, static_cast<int>(files.size()) - 1)(m_damageRandom)];
            const QString path = folder + QStringLiteral("files/") + name;
            // Removed, or stored cut short or replaced by longer bytes where it lies.
            const int how = std::uniform_int_distribution<int>(0, 2)(m_damageRandom);
            if (how == 0) {
                QFile::remove(path);
            } else {
                const QByteArray bytes = readFile(path);
                QSaveFile out(path);
                if (out.open(QIODevice::WriteOnly)) {
                    out.write(how == 1 ? bytes.left(bytes.size() / 2) : bytes + QByteArray(17, '#'));
                    out.commit();
                }
            }
            m_trace << QStringLiteral("  damage: files/%1 %2")
                           .arg(name, QLatin1String(how == 0 ? "removed" : how == 1 ? "cut short" : "replaced by longer bytes"));
        }
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }

    // Every request passes here: it goes into the trace, and is cut while the device's run is.
    bool cutRequest(int d, const QByteArray& line)
    {
        bool cut = false;
        if (m_cutting[d]) {
            if (m_cutAfter[d] > 0) {
                --m_cutAfter[d];
            } else {
                if (m_cutAfter[d]-- == 0) {
                    ++m_figures->cuts;
                }
                cut = true;
            }
        }
        m_trace << QStringLiteral("    %1 %2%3").arg(QLatin1Char(d == 0 ? 'A' : 'B')).arg(QString::fromLatin1(line), cut ? QStringLiteral(" (cut)") : QString());
        return cut;
    }

    void collect(int d)
    {
        for (const QString& line : m_devices[d]->finishedSyncs()) {
            note(line);
        }
        if (m_cutting[d] && m_devices[d]->syncing() == 0) {
            m_cutting[d] = false;
        }
    }
    void note(const QString& synced)
    {
        m_trace << QStringLiteral("  answer: ") + synced;
        ++m_figures->runs;
        if (synced.section(QLatin1Char(' '), 1, 1) == QStringLiteral("1")) {
            ++m_figures->failedRuns;
        }
    }

    // Records the state of `uids` on device d as the last word on them (what survives at the end).
    QString recordEdit(int d, const QStringList& uids, const QString& what)
    {
        const auto state = m_devices[d]->state();
        if (!state) {
            return QStringLiteral("device %1 gave no state after %2").arg(d).arg(what);
        }
        for (const QString& uid : uids) {
            // A task a merge took away meanwhile was not edited.
            if (const auto it = state->first.constFind(uid); it != state->first.cend()) {
                m_expected[uid] = PropertyExpected{false, *it, what};
            }
        }
        ++m_figures->edits;
        // Each edit in a millisecond of its own: the merge orders edits by their times.
        QThread::msleep(2);
        return {};
    }

    QString randomStep(int step)
    {
        maybeDamage();
        const int d = pick(2);
        PropertyDevice& dev = *m_devices[d];
        collect(d);
        const auto state = dev.state();
        if (!state) {
            return QStringLiteral("device %1 gave no state at step %2: %3").arg(d).arg(step).arg(dev.output());
        }
        const QStringList uids = state->first.keys();
        const QString tag = QStringLiteral("%1.%2").arg(m_seed).arg(step);
        const QString where = QStringLiteral("step %1 on %2").arg(step).arg(QLatin1Char(d == 0 ? 'A' : 'B'));
        const int roll = pick(100);
        m_trace << QStringLiteral("%1 roll %2 (%3 tasks, %4 running)").arg(where).arg(roll).arg(uids.size()).arg(dev.syncing());
        const auto existing = [&]() { return uids[pick(static_cast<int>(uids.size()))]; };
        const auto ack = [&](const QString& line) -> QString {
            if (!dev.command(line)) {
                return QStringLiteral("no answer to \"%1\" at %2: %3").arg(line, where, dev.output());
            }
            return {};
        };
        QString problem;
        if (roll < 14 || uids.isEmpty()) {
            const QString uid = QStringLiteral("t") + tag;
            if (!(problem = ack(QStringLiteral("add ") + uid)).isEmpty()) {
                return problem;
            }
            return recordEdit(d, {uid}, where + QStringLiteral(" add"));
        }
        if (roll < 28) {
            const QString uid = existing();
            if (!(problem = ack(QStringLiteral("edit %1 改%2").arg(uid, tag))).isEmpty()) {
                return problem;
            }
            return recordEdit(d, {uid}, where + QStringLiteral(" edit ") + uid);
        }
        if (roll < 34) {
            QStringList batch;
            for (int i = 0, n = 1 + pick(3); i < n; ++i) {
                const QString uid = existing();
                if (!batch.contains(uid)) {
                    batch << uid;
                }
            }
            if (!(problem = ack(QStringLiteral("done ") + batch.join(QLatin1Char(',')))).isEmpty()) {
                return problem;
            }
            return recordEdit(d, batch, where + QStringLiteral(" done ") + batch.join(QLatin1Char(',')));
        }
        if (roll < 41) {
            const QString uid = existing();
            if (!(problem = ack(QStringLiteral("delete ") + uid)).isEmpty()) {
                return problem;
            }
            m_expected[uid] = PropertyExpected{true, QString(), where + QStringLiteral(" delete ") + uid};
            ++m_figures->edits;
            QThread::msleep(2);
            return {};
        }
        if (roll < 47) {
            const QString uid = existing();
            if (!(problem = ack(QStringLiteral("sub %1 步%2").arg(uid, tag))).isEmpty()) {
                return problem;
            }
            return recordEdit(d, {uid}, where + QStringLiteral(" sub ") + uid);
        }
        if (roll < 52) {
            const QString uid = existing();
            if (!(problem = ack(QStringLiteral("attach %1 %2").arg(uid, attachmentName(tag)))).isEmpty()) {
                return problem;
            }
            return recordEdit(d, {uid}, where + QStringLiteral(" attach ") + uid);
        }
        if (roll < 58) {
            const QString uid = QStringLiteral("s") + tag;
            if (!(problem = ack(QStringLiteral("focus ") + uid)).isEmpty()) {
                return problem;
            }
            m_sessions.insert(uid);
            return {};
        }
        if (roll < 85) {
            // A run, maybe with one of its requests held back (released some steps later, so
            // the other device's runs and this device's edits happen meanwhile) or with its
            // connection cut after a few requests.
            HoldingProxy& proxy = *m_proxies[d];
            bool plain = false;
            if (!proxy.holding() && chance(35)) {
                static const std::pair<const char*, const char*> kPropertyHeld[] = {
                    {"GET", "Miravet/bundle.json"}, {"GET", "Miravet/meta.json"},  {"PUT", "Miravet/bundle.json"},
                    {"PUT", "Miravet/meta.json"},   {"PROPFIND", "Miravet"},
                };
                const auto& [method, path] = kPropertyHeld[pick(std::size(kPropertyHeld))];
                proxy.holdNext(QString::fromLatin1(method), QString::fromLatin1(path));
                m_trace << QStringLiteral("  sync holding %1 %2").arg(QLatin1String(method), QLatin1String(path));
                ++m_figures->holds;
            } else if (!m_cutting[d] && chance(30)) {
                // From the k-th request on every connection is cut until the run answers (the
                // network layer sends a request again once when a reused connection drops).
                m_cutAfter[d] = pick(8);
                m_trace << QStringLiteral("  sync cut from request %1").arg(m_cutAfter[d]);
                m_cutting[d] = true;
            } else {
                plain = true;
            }
            for (const auto& relay : m_proxies) {
                if (relay->lastPutAt() >= 0 && relay->now() - relay->lastPutAt() < 1000) {
                    ++m_figures->soonAfterWrite;
                    break;
                }
            }
            // Drawn apart from the steps, which stay as the seeds always made them.
            if (plain && std::bernoulli_distribution(0.25)(m_stopRandom)) {
                return strandAndRestart(d, where);
            }
            if (plain && std::bernoulli_distribution(0.5)(m_rerunRandom)) {
                return overlapWithARerun(d, tag, where);
            }
            if (plain && std::bernoulli_distribution(0.3)(m_replyRandom)) {
                // The server does what a write of the push asks, and its reply is lost (the
                // request the network layer sends again with it, or not).
                static const char* const kLostPuts[] = {"Miravet/bundle.json", "Miravet/meta.json", "Miravet/devices/"};
                const QString path = QLatin1String(kLostPuts[std::uniform_int_distribution<int>(0, 2)(m_replyRandom)]);
                const int count = std::uniform_int_distribution<int>(1, 2)(m_replyRandom);
                m_proxies[d]->loseReplyOfNext(QStringLiteral("PUT"), path, count);
                m_trace << QStringLiteral("  sync losing the replies of the next %1 PUT %2").arg(count).arg(path);
            }
            dev.startSync();
            return {};
        }
        if (roll < 93) {
            // A held request goes on (or a hold that caught nothing is dropped).
            HoldingProxy& proxy = *m_proxies[d];
            if (proxy.holding()) {
                proxy.release();
            } else {
                proxy.clearHold();
            }
            return {};
        }
        // The device ends, mid-run or not, killed or quitting, and starts again.
        ++m_figures->restarts;
        const bool kill = chance(50);
        m_trace << QStringLiteral("  restart, killed %1").arg(kill);
        // Drawn apart from the steps, which stay as the seeds always made them: some kills come
        // between the device's two uploads.
        if (kill && std::bernoulli_distribution(0.5)(m_stopRandom)) {
            strandBundle(d);
        }
        dev.stop(kill);
        m_cutting[d] = false;
        if (m_proxies[d]->holding() && chance(50)) {
            m_proxies[d]->release();  // reaches the server after its sender is gone
        }
        if (!dev.start() || !connectDevice(d)) {
            return QStringLiteral("device %1 did not start again at %2: %3").arg(d).arg(where, dev.output());
        }
        return {};
    }

    // When device d is idle: a run of it whose upload of the manifest waits at the relay, after
    // its bundle went up, while the device is killed; the manifest never reaches the server. A
    // run with nothing to send uploads nothing, and the kill then comes after it.
    void strandBundle(int d)
    {
        HoldingProxy& proxy = *m_proxies[d];
        PropertyDevice& dev = *m_devices[d];
        if (m_cutting[d] || proxy.holding() || dev.syncing() > 0) {
            return;
        }
        proxy.clearAllHolds();
        proxy.holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/meta.json"));
        m_trace << QStringLiteral("  sync holding PUT Miravet/meta.json, to be killed there");
        dev.startSync();
        QDeadlineTimer deadline(stateWaitMs());
        while (!proxy.holding() && dev.syncing() > 0 && !deadline.hasExpired()) {
            proxy.waitHeld(20);
            collect(d);
        }
        if (proxy.holding()) {
            ++m_figures->strandedBundles;
            dev.stop(true);
            proxy.dropHeld();
        }
        proxy.clearAllHolds();
    }

    // A run of device d killed between its two uploads (see strandBundle), and the device's
    // restart.
    QString strandAndRestart(int d, const QString& where)
    {
        PropertyDevice& dev = *m_devices[d];
        strandBundle(d);
        if (dev.running()) {
            return {};
        }
        ++m_figures->restarts;
        m_trace << QStringLiteral("  killed between its uploads, restart");
        m_cutting[d] = false;
        if (!dev.start() || !connectDevice(d)) {
            return QStringLiteral("device %1 did not start again at %2: %3").arg(d).arg(where, dev.output());
        }
        return {};
    }

    // A run of device d whose upload meets the other device's: d's upload of the bundle waits
    // while the other device adds a task and runs whole, then goes on and is refused, and a
    // request of the rerun that follows is held in turn (released some steps later, like any
    // hold), as two devices on slow lines would have it.
    QString overlapWithARerun(int d, const QString& tag, const QString& where)
    {
        const int other = 1 - d;
        HoldingProxy& proxy = *m_proxies[d];
        PropertyDevice& dev = *m_devices[d];
        if (m_cutting[other] || m_proxies[other]->holding() || m_devices[other]->syncing() > 0) {
            dev.startSync();
            return {};
        }
        static const std::pair<const char*, const char*> kRerunHeld[] = {
            {"GET", "Miravet/bundle.json"}, {"PUT", "Miravet/bundle.json"}, {"PUT", "Miravet/meta.json"}};
        const auto& [method, path] = kRerunHeld[std::uniform_int_distribution<int>(0, 2)(m_rerunRandom)];
        m_trace << QStringLiteral("  sync holding PUT Miravet/bundle.json while the other device runs, then the rerun's %1 %2")
                       .arg(QLatin1String(method), QLatin1String(path));
        proxy.holdNext(QStringLiteral("PUT"), QStringLiteral("Miravet/bundle.json"));
        proxy.holdAfterRefusal(QString::fromLatin1(method), QString::fromLatin1(path));
        dev.startSync();
        // A run with nothing to send uploads nothing and ends.
        QDeadlineTimer deadline(stateWaitMs());
        while (!proxy.holding() && dev.syncing() > 0 && !deadline.hasExpired()) {
            proxy.waitHeld(20);
            collect(d);
        }
        if (!proxy.holding()) {
            proxy.clearAllHolds();
            return {};
        }
        ++m_figures->holds;
        const QString uid = QStringLiteral("r") + tag;
        if (!m_devices[other]->command(QStringLiteral("add ") + uid)) {
            return QStringLiteral("no answer to \"add %1\" at %2: %3").arg(uid, where, m_devices[other]->output());
        }
        if (const QString problem = recordEdit(other, {uid}, where + QStringLiteral(" add on the other device")); !problem.isEmpty()) {
            return problem;
        }
        m_devices[other]->startSync();
        for (const QString& line : m_devices[other]->waitSyncs()) {
            note(line);
        }
        proxy.release();
        return {};
    }

    QString finish()
    {
        m_trace << QStringLiteral("end");
        for (int d = 0; d < 2; ++d) {
            m_cutting[d] = false;
            m_proxies[d]->clearAllHolds();
            m_proxies[d]->clearShortPut();
            m_proxies[d]->loseReplyOfNext(QString(), QString(), 0);
            m_proxies[d]->release();
        }
        for (int d = 0; d < 2; ++d) {
            for (const QString& line : m_devices[d]->waitSyncs()) {
                note(line);
            }
            if (m_devices[d]->syncing() > 0) {
                return QStringLiteral("a run of device %1 never ended: %2").arg(d).arg(m_devices[d]->output());
            }
        }
        if (m_damage) {
            // Both devices sync what they hold (a device that never held a damaged bundle may
            // wait), so that no edit heals the last damage by the way.
            for (int round = 0; round < 2; ++round) {
                for (int d = 0; d < 2; ++d) {
                    m_devices[d]->startSync();
                    for (const QString& line : m_devices[d]->waitSyncs()) {
                        note(line);
                    }
                }
            }
            // A last damage.
            // Drawn from the seed alone, however the run went.
            std::mt19937 last(m_seed + 15485863);
            const int kind = std::uniform_int_distribution<int>(0, 5)(last);
            m_trace << QStringLiteral("last damage, of kind %1").arg(kind);
            if (kind == 0) {
                const int d = std::uniform_int_distribution<int>(0, 1)(last);
                const QString uid = QStringLiteral("e%1").arg(m_seed);
                if (!m_devices[d]->command(QStringLiteral("add ") + uid)) {
                    return QStringLiteral("no answer to the last edit of device %1").arg(d);
                }
                if (const QString problem = recordEdit(d, {uid}, QStringLiteral("the edit before the last damage")); !problem.isEmpty()) {
                    return problem;
                }
                m_proxies[d]->storeNextPutShort(QStringLiteral("Miravet/bundle.json"), 100);
                ++m_figures->damages;
                m_devices[d]->startSync();
                for (const QString& line : m_devices[d]->waitSyncs()) {
                    note(line);
                }
                m_proxies[d]->clearShortPut();
            } else {
                damageFolder(kind);
            }
        }
        // A device that never held a bundle damaged in the folder waits for one that did, which
        // writes it again in its run of this round.
        for (int round = m_damage ? -1 : 0; round < 2; ++round) {
            for (int d = 0; d < 2; ++d) {
                m_devices[d]->startSync();
                const QStringList answers = m_devices[d]->waitSyncs();
                if (answers.isEmpty()) {
                    return QStringLiteral("the final run of device %1 never ended").arg(d);
                }
                note(answers.last());
                const bool waits = round < 0 && answers.last().section(QLatin1Char(' '), 3) ==
                                                    QStringLiteral("同步失败：网盘上的数据文件缺失或已损坏");
                if (answers.last().section(QLatin1Char(' '), 1, 1) != QStringLiteral("0") && !waits) {
                    return QStringLiteral("the final run of device %1 failed: %2").arg(d).arg(answers.last());
                }
            }
        }
        // Settled: two more runs of each find nothing to do and upload nothing, in a folder whose
        // manifest names the bundle it holds.
        QStringList problems;
        const auto puts = [this] {
            qsizetype n = 0;
            for (const auto& relay : m_proxies) {
                for (const QByteArray& line : relay->seen()) {
                    n += line.startsWith("PUT ") ? 1 : 0;
                }
            }
            return n;
        };
        const qsizetype putsSettled = puts();
        for (int round = 0; round < 2; ++round) {
            for (int d = 0; d < 2; ++d) {
                m_devices[d]->startSync();
                const QStringList answers = m_devices[d]->waitSyncs();
                if (answers.isEmpty()) {
                    return QStringLiteral("a settled run of device %1 never ended").arg(d);
                }
                note(answers.last());
                if (!answers.last().startsWith(QStringLiteral("synced 0 upToDate 已是最新"))) {
                    problems << QStringLiteral("a settled run of %1 answered %2").arg(QLatin1Char(d == 0 ? 'A' : 'B')).arg(answers.last());
                }
            }
        }
        if (puts() != putsSettled) {
            problems << QStringLiteral("settled runs uploaded %1 files").arg(puts() - putsSettled);
        }
        checkFolderProvesItself(problems);

        const auto a = m_devices[0]->state();
        const auto b = m_devices[1]->state();
        if (!a || !b) {
            return QStringLiteral("no final state");
        }
        compareWithExpected('A', *a, problems);
        compareWithExpected('B', *b, problems);
        if (a->first != b->first) {
            problems << QStringLiteral("the devices' task lists differ");
        }
        checkFolderHoldsEveryTask(problems);
        if (m_damage) {
            checkFolderHoldsEveryFile(*a, problems);
        }
        for (int d = 0; m_damage && d < 2; ++d) {
            m_devices[d]->send(QStringLiteral("attached"));
            const QString attached = m_devices[d]->nextAnswer(QStringLiteral("attached"));
            if (attached.isNull() || !attached.section(QLatin1Char('\t'), 2).isEmpty()) {
                problems << QStringLiteral("%1 lacks the files of attachments: %2").arg(QLatin1Char(d == 0 ? 'A' : 'B')).arg(attached);
            }
        }
        if (problems.isEmpty()) {
            deviceGoneForGood(problems);
        }
        if (!problems.isEmpty() && qEnvironmentVariableIsSet("MIRAVET_SYNC_TRACE")) {
            problems << m_trace;
        }
        return problems.join(QLatin1Char('\n'));
    }

    // Then one device makes a last edit, is killed between its two uploads and never comes back
    // (a laptop that died): the other device alone must take the edit in, keep it in the folder
    // through an edit of its own (made before or after its next run), and then find nothing to do.
    void deviceGoneForGood(QStringList& problems)
    {
        const int gone = std::uniform_int_distribution<int>(0, 1)(m_stopRandom);
        const int other = 1 - gone;
        const bool editFirst = std::bernoulli_distribution(0.5)(m_stopRandom);
        const QChar goneName = QLatin1Char(gone == 0 ? 'A' : 'B');
        m_trace << QStringLiteral("%1 makes a last edit and is killed between its uploads; the other edits %2 its next run")
                       .arg(goneName)
                       .arg(editFirst ? QStringLiteral("before") : QStringLiteral("after"));
        const QString last = QStringLiteral("z%1").arg(m_seed);
        if (!m_devices[gone]->command(QStringLiteral("add ") + last)) {
            problems << QStringLiteral("no answer to the last edit of %1").arg(goneName);
            return;
        }
        if (const QString problem = recordEdit(gone, {last}, QStringLiteral("the last edit of %1").arg(goneName)); !problem.isEmpty()) {
            problems << problem;
            return;
        }
        const int strandedBefore = m_figures->strandedBundles;
        strandBundle(gone);
        if (m_figures->strandedBundles == strandedBefore) {
            problems << QStringLiteral("the last run of %1 uploaded no bundle").arg(goneName);
            return;
        }
        const QString mine = QStringLiteral("y%1").arg(m_seed);
        const auto syncOther = [&](const QString& why) {
            m_devices[other]->startSync();
            const QStringList answers = m_devices[other]->waitSyncs();
            if (answers.isEmpty()) {
                problems << QStringLiteral("the run %1 never ended").arg(why);
                return QString();
            }
            note(answers.last());
            if (answers.last().section(QLatin1Char(' '), 1, 1) != QStringLiteral("0")) {
                problems << QStringLiteral("the run %1 failed: %2").arg(why, answers.last());
            }
            return answers.last();
        };
        const auto editOther = [&] {
            if (!m_devices[other]->command(QStringLiteral("add ") + mine)) {
                problems << QStringLiteral("no answer to the edit of the device left");
                return;
            }
            if (const QString problem = recordEdit(other, {mine}, QStringLiteral("the edit of the device left")); !problem.isEmpty()) {
                problems << problem;
            }
        };
        if (editFirst) {
            editOther();
            syncOther(QStringLiteral("after the edit of the device left"));
        } else {
            const QString idle = syncOther(QStringLiteral("of the device left"));
            if (idle.startsWith(QStringLiteral("synced 0 upToDate"))) {
                problems << QStringLiteral("the device left found nothing to do while the folder held another bundle: %1").arg(idle);
            }
            editOther();
            syncOther(QStringLiteral("after the edit of the device left"));
        }
        const QString settled = syncOther(QStringLiteral("of the device left, once settled"));
        if (!settled.startsWith(QStringLiteral("synced 0 upToDate 已是最新"))) {
            problems << QStringLiteral("once settled, the device left answered %1").arg(settled);
        }
        checkFolderProvesItself(problems);
        const QByteArray folderBundle = readFile(m_server.dataPath() + QStringLiteral("/Miravet/bundle.json"));
        for (const QString& uid : {last, mine}) {
            if (!folderBundle.contains(QStringLiteral("\"uid\": \"%1\"").arg(uid).toUtf8())) {
                problems << QStringLiteral("the folder lost %1").arg(uid);
            }
        }
        if (const auto state = m_devices[other]->state()) {
            compareWithExpected(QLatin1Char(other == 0 ? 'A' : 'B').toLatin1(), *state, problems);
        } else {
            problems << QStringLiteral("no state of the device left");
        }
    }

    // The folder's bundle holds every task that was not deleted.
    void checkFolderHoldsEveryTask(QStringList& problems) const
    {
        const QByteArray folderBundle = readFile(m_server.dataPath() + QStringLiteral("/Miravet/bundle.json"));
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            if (!it->deleted && !folderBundle.contains(QStringLiteral("\"uid\": \"%1\"").arg(it.key()).toUtf8())) {
                problems << QStringLiteral("the folder lacks %1, last %2").arg(it.key(), it->what);
            }
        }
    }

    // The folder holds the file of every attachment of the tasks (each file holds its name).
    void checkFolderHoldsEveryFile(const std::pair<QMap<QString, QString>, QSet<QString>>& state, QStringList& problems) const
    {
        QSet<QByteArray> held;
        const QDir files(m_server.dataPath() + QStringLiteral("/Miravet/files"));
        for (const QString& name : files.entryList(QDir::Files)) {
            held.insert(readFile(files.filePath(name)));
        }
        for (const QString& task : state.first) {
            for (const QString& name : task.section(QLatin1Char('/'), 3).split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
                if (!held.contains(name.toUtf8())) {
                    problems << QStringLiteral("the folder lacks the file of the attachment %1").arg(name);
                }
            }
        }
    }

    // The manifest names the bundle the folder holds.
    void checkFolderProvesItself(QStringList& problems) const
    {
        const QString folder = m_server.dataPath() + QStringLiteral("/Miravet/");
        const std::optional<RemoteManifest> manifest = RemoteManifest::decode(readFile(folder + QStringLiteral("meta.json")));
        const QString bundleRevision = WebDavSync::contentRevision(readFile(folder + QStringLiteral("bundle.json")));
        if (!manifest || manifest->revision != bundleRevision) {
            problems << QStringLiteral("the manifest names %1, the folder holds the bundle %2")
                            .arg(manifest ? manifest->revision : QStringLiteral("nothing"), bundleRevision);
        }
    }

    // The device's tasks and sessions against every last edit.
    void compareWithExpected(char name, const std::pair<QMap<QString, QString>, QSet<QString>>& s, QStringList& problems) const
    {
        for (auto it = m_expected.cbegin(); it != m_expected.cend(); ++it) {
            const auto found = s.first.constFind(it.key());
            if (it->deleted && found != s.first.cend()) {
                problems << QStringLiteral("%1 holds %2 (%3) deleted at %4").arg(QLatin1Char(name)).arg(it.key(), *found, it->what);
            } else if (!it->deleted && found == s.first.cend()) {
                problems << QStringLiteral("%1 lost %2, last %3").arg(QLatin1Char(name)).arg(it.key(), it->what);
            } else if (!it->deleted && *found != it->state) {
                problems << QStringLiteral("%1 holds %2 as %3, not as its last edit (%4) left it: %5")
                                .arg(QLatin1Char(name))
                                .arg(it.key(), *found, it->what, it->state);
            }
        }
        for (auto it = s.first.cbegin(); it != s.first.cend(); ++it) {
            if (!m_expected.contains(it.key())) {
                problems << QStringLiteral("%1 holds %2, made by nobody").arg(QLatin1Char(name)).arg(it.key());
            }
        }
        if (s.second != m_sessions) {
            QStringList missing = (m_sessions - s.second).values();
            QStringList extra = (s.second - m_sessions).values();
            problems << QStringLiteral("%1 focus sessions: missing %2, extra %3")
                            .arg(QLatin1Char(name))
                            .arg(missing.join(QLatin1Char(',')), extra.join(QLatin1Char(',')));
        }
    }

    DavServer& m_server;
    bool m_stripTags;
    bool m_damage;
    quint32 m_seed;
    int m_steps;
    std::mt19937 m_random;
    std::mt19937 m_rerunRandom;
    std::mt19937 m_stopRandom;
    std::mt19937 m_replyRandom;
    std::mt19937 m_damageRandom;
    PropertyFigures* m_figures = nullptr;
    std::unique_ptr<QTemporaryDir> m_homes[2];
    std::unique_ptr<HoldingProxy> m_proxies[2];
    std::unique_ptr<PropertyDevice> m_devices[2];
    bool m_cutting[2] = {false, false};
    int m_cutAfter[2] = {0, 0};
    QMap<QString, PropertyExpected> m_expected;
    QSet<QString> m_sessions;
    QStringList m_trace;
};

// The seeds CI runs: a fixed set, plus every seed that once found a fault. Seed 4 found a push
// whose bundle another device replaced (that device had seen the new bundle's version but not the
// manifest written after it); the first device then only pulled, and its data reached the folder
// a run later than both devices' second runs; seed 16 the same with edits and new tasks; seed 3
// lost tasks on a server without entity tags (a manifest over another device's bundle, taken by
// both for their own). The other servers run a handful of them: on Apache a run that writes
// within a second of another write waits for firm tags first.
const std::vector<quint32> kPropertySeeds = {1, 2, 3, 4, 5, 6, 7, 8, 16};
const std::vector<quint32> kPropertySeedsElsewhere = {1, 3, 4, 16};

// With the folder damaged between runs and attachment files moved. The seeds are chosen by the
// last damage they draw: 1 the bundle removed, 2 the manifest replaced, 6 and 7 the bundle
// replaced (by text, by bytes that are no text), 13 an upload of it stored short, 18 a file
// removed, cut short or replaced. Seed 2 found a run that read the manifest a moment after it was replaced where it lay,
// got the earlier one from lighttpd, and took the new version listed for it.
const std::vector<quint32> kPropertySeedsDamaged = {1, 2, 6, 7, 13, 18};
const std::vector<quint32> kPropertySeedsDamagedElsewhere = {7, 13};

struct PropertyServer {
    DavServer::Kind kind;
    // The relays strip every entity tag: a server that gives none.
    bool stripTags;
    const std::vector<quint32>* seeds;
    // The folder is damaged between runs, and attachment files move.
    bool damage = false;
};

void PrintTo(const PropertyServer& server, std::ostream* os)
{
    *os << DavServer::nameOf(server.kind).toStdString() << (server.stripTags ? " without entity tags" : "")
        << (server.damage ? ", the folder damaged" : "");
}

class WebDavSyncPropertyTest : public ::testing::TestWithParam<PropertyServer> {};

TEST_P(WebDavSyncPropertyTest, TwoDevicesEditAndSyncAtRandomAndEndAlikeWithEveryLastEdit)
{
    const PropertyServer kind = GetParam();
    if (const std::optional<QString> why = DavServer::unavailable(kind.kind)) {
        GTEST_SKIP() << why->toStdString();
    }
    DavServer server(kind.kind, kDavUser, kDavPassword);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    const std::vector<quint32> seeds = seedsFrom("MIRAVET_SYNC_SEEDS", *kind.seeds);
    const int steps = qEnvironmentVariableIsSet("MIRAVET_SYNC_STEPS") ? qEnvironmentVariableIntValue("MIRAVET_SYNC_STEPS") : 40;

    PropertyFigures figures;
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (const quint32 seed : seeds) {
        server.clearData();
        SyncPropertyRun run(server, kind.stripTags, kind.damage, seed, steps);
        const QString problem = run.run(figures);
        if (!problem.isEmpty()) {
            ++failed;
            ADD_FAILURE() << "seed " << seed << ":\n" << problem.toStdString();
        }
    }
    std::printf("[property] %s%s%s: seeds %zu, steps %d each, runs %d (%d failed on purpose or not, %d started within a "
                "second of a write), cuts %d, lost replies %d, refusals %d, holds %d (%d of a rerun's request), restarts %d (%d "
                "between two uploads), damages %d (%d uploads stored short), edits %d, seeds failing %d, %.1f s\n",
                DavServer::nameOf(kind.kind).toUtf8().constData(), kind.stripTags ? " without entity tags" : "",
                kind.damage ? ", the folder damaged" : "", seeds.size(), steps, figures.runs, figures.failedRuns,
                figures.soonAfterWrite, figures.cuts, figures.lostReplies, figures.refusals, figures.holds, figures.rerunHolds, figures.restarts,
                figures.strandedBundles, figures.damages, figures.shortPuts, figures.edits, failed, timer.elapsed() / 1000.0);
}

// Each server variant a suite of its own, so CTest runs them side by side.
std::string propertyVariantName(const ::testing::TestParamInfo<PropertyServer>& info)
{
    return std::string(info.param.stripTags ? "NoTags" : "Tags") + (info.param.damage ? "Damaged" : "");
}

INSTANTIATE_TEST_SUITE_P(Lighttpd, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Lighttpd, false, &kPropertySeeds}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(Apache, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Apache, false, &kPropertySeedsElsewhere}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(Rclone, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Rclone, false, &kPropertySeedsElsewhere}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(LighttpdNoTags, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Lighttpd, true, &kPropertySeedsElsewhere}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(ApacheNoTags, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Apache, true, &kPropertySeedsElsewhere}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(RcloneNoTags, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Rclone, true, &kPropertySeedsElsewhere}),
                         propertyVariantName);

INSTANTIATE_TEST_SUITE_P(LighttpdDamaged, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Lighttpd, false, &kPropertySeedsDamaged, true}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(ApacheDamaged, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Apache, false, &kPropertySeedsDamagedElsewhere, true}),
                         propertyVariantName);
INSTANTIATE_TEST_SUITE_P(RcloneNoTagsDamaged, WebDavSyncPropertyTest,
                         ::testing::Values(PropertyServer{DavServer::Kind::Rclone, true, &kPropertySeedsDamagedElsewhere, true}),
                         propertyVariantName);

}  // namespace
