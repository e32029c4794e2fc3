// One device of the sync invariant test in a process of its own: a profile in the folder given
// with --home, the zone of its environment (TZ), and a wall clock that runs a settable offset from
// the machine's. It syncs by every way a bundle comes in: a backup file exported here and imported
// there, the LAN server and client, and a WebDAV folder. Edits go through the program's own
// paths (a task's edit stamp, a deletion's tombstone, the focus timer's booking, the settings
// page's and the tag manager's writes).
//
// Started with --clock MS, the wall clock runs MS milliseconds from the machine's from the start.
//
// Commands, one a line on standard input, each answered by one line beginning with "[dev] ":
//
//     clock MS              the wall clock runs MS milliseconds from the machine's (set wrong, or
//                           set right); "ok"
//     pass MS               MS milliseconds go by: the wall clock and the time since the machine
//                           started move on together (as across a night's sleep); "ok"
//     add UID TAG           a new task; "ok KEY<TAB>BEFORE<TAB>AFTER"
//     edit UID TAG          a new summary; the same answer (every task edit writes TAG into the
//     done UID TAG          completes it (reopens a completed one)               description,
//     book UID MIN TAG      books MIN minutes of focus on it, as the focus timer   so each
//     delete UID TAG        deletes it                                              version is
//     focus UID             a finished focus run of 25 minutes ending now          its own)
//     unfocus UID           deletes that run, as the focus statistics page does
//     set NAME VALUE        a setting (focusWorkMinutes, focusRestMinutes, reminderLeadMinutes,
//                           alarmTheme), as the settings page writes it
//     tag+ NAME, tag- NAME  adds to or removes from the tag library, as the tag manager does
//     color NAME ARGB       a tag's colour
//     map+ ID1 ID2, map~ ID1 ID2, map- ID1   a course-id mapping row added, changed, removed
//     dav URL               the WebDAV account (the tests' user) set up and switched on, its
//                           attachment files with it; "ok"
//     sync                  a WebDAV run; "synced FAILED ACTION" when it ends
//     serve                 starts the LAN server; "served URL CODE"
//     pair URL CODE         pairs the LAN client; "paired 0|1"
//     push, pull            the LAN client's push and pull; "pushed 0|1 ERROR<TAB>SUMMARY",
//                           "pulled 0|1 ERROR<TAB>SUMMARY"
//     export PATH           writes this device's bundle to a backup file, the files it names in
//                           the archive beside it; "exported"
//     import PATH           imports that file, its files put back first (then the upkeep runs,
//                           as the settings page has it); "imported SUMMARY" (or "imported
//                           FAILED ...")
//     repeat UID HOUR       a daily activity of an hour from HOUR:00, its first occurrence four
//                           days back, not yet rolled; "ok"
//     upkeep                the task upkeep's pass (the tick's; merges run it too); "upkept"
//     series UID KIND HOUR  a repeat the student makes (UID begins with "rep-"), its first
//                           occurrence three days back at HOUR:00: KIND "daily" or "weekly" a
//                           deadline, "activity" a daily activity of an hour; "repeated -"
//     rtick UID             ticks the earliest open occurrence of repeat UID (late, when it is
//                           over), as a card's tick does; "repeated TICKED" ("repeated -": none)
//     runtick UID           takes back the tick of its latest ticked occurrence; "repeated UID DAY"
//     rdel UID WHICH        删除待办 on its latest open occurrence (WHICH "open") or ticked one
//                           ("ticked"), or 删除 on the latest past copy of its activity ("copy");
//                           "repeated UID DAY" (a copy: "repeated SERIES@DAY|ACTIVITY"); after each,
//                           the upkeep runs
//     uncopy UID DAY        删除 on the past copy of activity UID's occurrence on DAY
//                           (yyyy-MM-dd), as the calendar does; "ok"
//     university HTTP HTTPS CAFILE USER PASSWORD
//                           the university's hosts are the test's server on these ports, its
//                           authority in CAFILE; "ok"
//     homework              the academic refresh's homework: signs on, fetches the learning
//                           platform's list and mirrors it; "homework N" (N items, or FAILED)
//     attach COURSE NAME    attaches a new file NAME to the course, as the course page does
//     rename COURSE OLD NEW renames a course attachment
//     detach COURSE NAME    removes it
//     comment COURSE TEXT   a comment on the course; uncomment COURSE TEXT removes it
//     state                 "state<TAB>KEY=VALUE<TAB>..." of every item, keys in order
//     tfile UID NAME [TAG]  attaches a new file NAME (holding "file NAME") to task UID, as the
//                           task page does; sfile UID NAME [TAG] the same to its first step (made
//                           when it has none); "ok ..." (TAG, when given, into the description)
//     tren UID OLD NEW [TAG]  renames the attachment OLD of task UID or of one of its steps
//     tdel UID NAME [TAG]   removes it (the file stays, as the attachment card leaves it)
//     files                 "files<TAB>WHERE:NAME=CONTENT<TAB>..." of every attachment record of
//                           the tasks, their steps and the courses, WHERE "task:UID", "step:UID"
//                           or "course:ID", CONTENT what the file the record names holds here
//                           (opened as the program opens it), "<missing>" when none
//
// Items and their values: "task:UID" summary|status|minutes|description; "activity:UID" the
// same; "series:SERIES@DAY" uid|status|minutes of the occurrence of repeat SERIES (series UID)
// on DAY, "seriescopy:SERIES@DAY" activity|status|minutes of a past copy of its activity's
// occurrence on DAY (each with "+dup" for every further one); "copy:UID@DAY" the same of the past copy of activity UID's occurrence on DAY (one more
// copy of it adds "+dup"); "session:UID" its start and end in milliseconds since the epoch;
// "setting:NAME"; "tag:NAME" (present); "color:NAME"; "map:ID1" its id2; "mount:KEY" of a course
// attachment or comment by its item key, "present@MS" or "gone@MS" with the stamp of that
// version ("-" for none). An edit answers, per item it changed, the value before and after it
// ("-": not there). Commands that run on (sync, push, pull, import, homework) answer when they
// end; others are served meanwhile, so an edit can land while a run is in flight.
#include "../common/device_home.h"
#include "../common/event_wait.h"
#include "../common/helper_main.h"
#include "../common/stdin_lines.h"
#include "dav_account.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/backup/backup_files.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/held_files.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_deletion.h"
#include "mod/sync/lan_network.h"
#include "mod/sync/lan_sync_client.h"
#include "mod/sync/lan_sync_server.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_sync_service.h"
#include "http/http_client.h"
#include "http/kvuServices/courses.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_time_booking.h"
#include "mod/task/task_tombstone_store.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "model/task_uid.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace {

const QString kDev = QStringLiteral("[dev]");

void devAnswer(const QString& line)
{
    devLog(kDev, line);
}

// The machine's clock, moved by a settable offset: a device whose clock is wrong, or set right;
// and time that goes by faster than the machine's, a day in a moment, the time since the machine
// started moving with the wall clock, so the program sees days go by rather than a clock set.
class DevOffsetClock final : public Clock {
public:
    DateTime current() const override { return m_system.current().addMilliseconds(m_offsetMs); }
    std::chrono::microseconds sinceBoot() const override { return m_system.sinceBoot() + std::chrono::milliseconds(m_passedMs); }
    void setOffset(qint64 ms) { m_offsetMs = ms; }
    void pass(qint64 ms)
    {
        m_offsetMs += ms;
        m_passedMs += ms;
    }

private:
    SystemClock m_system;
    qint64 m_offsetMs = 0;
    qint64 m_passedMs = 0;
};

class DevNetwork final : public LanNetwork {
public:
    std::optional<QString> lanAddress(Families) const override { return QStringLiteral("127.0.0.1"); }
    QHostAddress listenAddress() const override { return QHostAddress(QHostAddress::LocalHost); }
    QList<quint16> ports() const override { return {0}; }
};

DatabaseHelper& devDb()
{
    return Locator::find<DatabaseHelper>(SharedTags::db);
}

TaskList& devTasks()
{
    return Locator::find<TaskList>(SharedTags::taskList);
}

QString devTaskValue(const Task& t)
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(t.summary)
        .arg(static_cast<int>(t.status))
        .arg(std::chrono::duration_cast<std::chrono::minutes>(t.timeSpent).count())
        .arg(t.description);
}

// Every item as "key" → value.
std::map<QString, QString> devItems()
{
    std::map<QString, QString> out;
    for (const Task& t : devTasks().items()) {
        out[QStringLiteral("task:") + t.uid] = devTaskValue(t);
    }
    for (const FocusSession& s : devDb().getFocusSessions()) {
        out[QStringLiteral("session:") + s.uid] = QStringLiteral("%1-%2").arg(s.startedAt.millisecondsSinceEpoch()).arg(
            s.endedAt ? s.endedAt->millisecondsSinceEpoch() : 0);
    }
    out[QStringLiteral("setting:focusWorkMinutes")] = QString::number(devDb().getFocusWorkMinutes());
    out[QStringLiteral("setting:focusRestMinutes")] = QString::number(devDb().getFocusRestMinutes());
    out[QStringLiteral("setting:reminderLeadMinutes")] = QString::number(devDb().getReminderLeadMinutes());
    out[QStringLiteral("setting:alarmTheme")] = DatabaseModExt::getAlarmTheme(devDb());
    for (const QString& tag : DatabaseModExt::getTagLibrary(devDb())) {
        out[QStringLiteral("tag:") + tag] = QStringLiteral("present");
    }
    const QMap<QString, std::uint32_t> colors = DatabaseModExt::getTagColors(devDb());
    for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
        out[QStringLiteral("color:") + it.key()] = QString::number(it.value());
    }
    for (const CourseIdMap& row : devDb().getCourseIdMappingList()) {
        out[QStringLiteral("map:") + row.id1] = row.id2;
    }
    for (const Task& t : devTasks().items()) {
        const QString series = seriesOfUid(t.type == TaskType::fixedlegacy && t.fromUid ? *t.fromUid : t.uid);
        if (series.startsWith(QStringLiteral("rep-"))) {
            out.erase(QStringLiteral("task:") + t.uid);
            const bool copy = t.type == TaskType::fixedlegacy;
            const QString key = (copy ? QStringLiteral("seriescopy:") : QStringLiteral("series:")) + series
                                + QLatin1Char('@') + t.occurrenceDate().toString(Qt::ISODate);
            const QString value = (copy ? *t.fromUid : t.uid) + QLatin1Char('|') + QString::number(static_cast<int>(t.status))
                                  + QLatin1Char('|')
                                  + QString::number(std::chrono::duration_cast<std::chrono::minutes>(t.timeSpent).count());
            const auto [at, fresh] = out.try_emplace(key, value);
            if (!fresh) {
                at->second += QStringLiteral("+dup");
            }
            continue;
        }
        if (t.type == TaskType::fixed && t.repeatType != TaskRepeatType::norepeat) {
            out.erase(QStringLiteral("task:") + t.uid);
            out[QStringLiteral("activity:") + t.uid] = devTaskValue(t);
        } else if (t.type == TaskType::fixedlegacy && t.fromUid) {
            out.erase(QStringLiteral("task:") + t.uid);
            const QString key = QStringLiteral("copy:") + TaskTombstone::ofOccurrence(*t.fromUid, t.occurrenceDate());
            const auto [at, fresh] = out.try_emplace(key, devTaskValue(t));
            if (!fresh) {
                at->second += QStringLiteral("+dup");
            }
        }
    }
    // The stamps of the course-mount items as the store keeps them (read here, not through the
    // program's reader, so that a build without them runs this device too).
    std::map<QString, QString> stamps;
    {
        const auto stored = DatabaseHelper::read(devDb().optionsBox(), QStringLiteral("courseMountChangedAt"));
        const std::string* text = stored ? stored->as<std::string>() : nullptr;
        const Json doc = text ? Json::parse(*text, nullptr, false) : Json();
        if (doc.is_object()) {
            for (const auto& [key, value] : doc.items()) {
                const std::optional<DateTime> at = value.is_string() ? parseIso8601(QString::fromStdString(value.get<std::string>()))
                                                                      : std::nullopt;
                stamps[QString::fromStdString(key)] = at ? QString::number(at->millisecondsSinceEpoch()) : QStringLiteral("?");
            }
        }
    }
    std::set<QString> held;
    for (const auto& [key, value] : DatabaseHelper::entries(devDb().courseMountBox())) {
        const QString id = key.isString() ? QString::fromStdString(key.asString()) : QString::fromStdString(key.toString());
        const CourseMount mount = CourseMountStore(CourseMountBoxes::registered()->courseMountBox()).courseMount(id);
        // By the program's item keys: two files of one name and size are two items, the second
        // numbered "#1".
        for (const QString& key : CourseMountItemKeys::attachmentKeysOf(mount)) {
            if (!key.isEmpty()) {
                held.insert(key);
            }
        }
        for (const TaskComment& c : mount.comments) {
            held.insert(CourseMountTombstone::commentKey(id, c.content, c.time.millisecondsSinceEpoch()));
        }
    }
    const auto stampOf = [&stamps](const QString& key) {
        const auto at = stamps.find(key);
        return at == stamps.end() ? QStringLiteral("-") : at->second;
    };
    for (const QString& key : held) {
        out[QStringLiteral("mount:") + key] = QStringLiteral("present@") + stampOf(key);
    }
    for (const auto& [key, at] : stamps) {
        if (!held.contains(key)) {
            out[QStringLiteral("mount:") + key] = QStringLiteral("gone@") + at;
        }
    }
    return out;
}

QString devValueOf(const QString& key)
{
    const auto all = devItems();
    const auto it = all.find(key);
    return it == all.end() ? QStringLiteral("-") : it->second;
}

QCoro::Task<void> devStoreTasks()
{
    const std::vector<Task>& items = devTasks().items();
    QCoro::Task<> storing = devDb().setTaskList(QList<Task>(items.cbegin(), items.cend()));
    co_await std::move(storing);
}

Task* devLiveTask(const QString& uid)
{
    for (Task& t : devTasks().items()) {
        if (t.uid == uid) {
            return &t;
        }
    }
    return nullptr;
}

// Runs `change` and answers with the item's value before and after it.
QCoro::Task<void> devEdit(QString key, std::function<QCoro::Task<void>()> change)
{
    const QString before = devValueOf(key);
    QCoro::Task<> changing = change();
    co_await std::move(changing);
    devAnswer(QStringLiteral("ok %1\t%2\t%3").arg(key, before, devValueOf(key)));
}

// Runs `change` and answers, for every item whose value it changed, the value before and after.
QCoro::Task<void> devEditItems(std::function<QCoro::Task<void>()> change)
{
    const std::map<QString, QString> before = devItems();
    QCoro::Task<> changing = change();
    co_await std::move(changing);
    const std::map<QString, QString> after = devItems();
    std::set<QString> keys;
    for (const auto& [key, value] : before) {
        keys.insert(key);
    }
    for (const auto& [key, value] : after) {
        keys.insert(key);
    }
    QStringList parts;
    for (const QString& key : keys) {
        const auto was = before.find(key);
        const auto now = after.find(key);
        const QString b = was == before.end() ? QStringLiteral("-") : was->second;
        const QString a = now == after.end() ? QStringLiteral("-") : now->second;
        // The repeats' occurrences are checked by their own rules (one a day, none deleted back),
        // not by their versions: a sync's one-a-day rule or the upkeep may take one away.
        if (a != b && !key.startsWith(QStringLiteral("series"))) {
            parts << key << b << a;
        }
    }
    devAnswer(QStringLiteral("ok ") + parts.join(QLatin1Char('\t')));
}

QCoro::Task<void> devEditTask(QString uid, QString tag, std::function<void(Task&)> change)
{
    if (Task* t = devLiveTask(uid)) {
        change(*t);
        t->description = tag;
        t->markEdited();
        devTasks().refresh();
        QCoro::Task<> storing = devStoreTasks();
        co_await std::move(storing);
    }
}

QCoro::Task<void> devAddTask(QString uid, QString tag)
{
    Task t(DateTime::local(2099, 6, 1, 12), DateTime::local(2099, 12, 31), DateTime::local(2099, 6, 1, 10));
    t.uid = uid;
    t.summary = QStringLiteral("任务 ") + uid;
    t.description = tag;
    t.createdAt = Clock::now();
    t.updatedAt = t.createdAt;
    devTasks().add(t);
    QCoro::Task<> storing = devStoreTasks();
    co_await std::move(storing);
}

QCoro::Task<void> devDeleteTask(QString uid)
{
    if (Task* t = devLiveTask(uid)) {
        TaskTombstoneStore::remove(devTasks(), {t});
        QCoro::Task<> storing = devStoreTasks();
        co_await std::move(storing);
    }
}

QCoro::Task<void> devBookTime(QString uid, int minutes, QString tag)
{
    if (Task* t = devLiveTask(uid)) {
        t->description = tag;
        TaskTimeBooking::addTimeSpent(uid, std::chrono::minutes(minutes));
        QCoro::Task<> storing = devStoreTasks();
        co_await std::move(storing);
    }
}

QCoro::Task<void> devAddSession(QString uid)
{
    const DateTime now = Clock::now();
    FocusSession s(uid, std::nullopt, QStringLiteral("专注"), now.addSeconds(-1500), 25, 5, std::nullopt);
    s.endedAt = now;
    s.focusedTime = std::chrono::seconds(1500);
    s.completed = true;
    QCoro::Task<> saving = devDb().saveFocusSession(s);
    co_await std::move(saving);
}

QCoro::Task<void> devDeleteSession(QString uid)
{
    for (const FocusSession& s : devDb().getFocusSessions()) {
        if (s.uid == uid) {
            QCoro::Task<> deleting = deleteFocusSessionWithTask(&devDb(), s);
            co_await std::move(deleting);
            co_return;
        }
    }
}

QCoro::Task<void> devSetSetting(QString name, QString value)
{
    DatabaseHelper& store = devDb();
    if (name == QStringLiteral("focusWorkMinutes")) {
        store.setFocusWorkMinutes(value.toInt());
    } else if (name == QStringLiteral("focusRestMinutes")) {
        store.setFocusRestMinutes(value.toInt());
    } else if (name == QStringLiteral("reminderLeadMinutes")) {
        store.setReminderLeadMinutes(value.toInt());
    } else if (name == QStringLiteral("alarmTheme")) {
        QCoro::Task<> writing = DatabaseModExt::setAlarmTheme(store, value);
        ChangeLedger::noteLocalChanges(store);
        co_await std::move(writing);
        co_return;
    }
    ChangeLedger::noteLocalChanges(store);
}

QCoro::Task<void> devChangeTags(QString name, bool add)
{
    QStringList library = DatabaseModExt::getTagLibrary(devDb());
    if (add && !library.contains(name)) {
        library.append(name);
    } else if (!add) {
        library.removeAll(name);
    }
    QCoro::Task<> writing = DatabaseModExt::setTagLibrary(devDb(), library);
    ChangeLedger::noteLocalChanges(devDb());
    co_await std::move(writing);
}

QCoro::Task<void> devSetColor(QString name, std::uint32_t argb)
{
    QCoro::Task<> writing = DatabaseModExt::setTagColor(devDb(), name, argb);
    ChangeLedger::noteLocalChanges(devDb());
    co_await std::move(writing);
}

QCoro::Task<void> devChangeMapping(QString id1, std::optional<QString> id2)
{
    QList<CourseIdMap> rows = devDb().getCourseIdMappingList();
    rows.removeIf([&id1](const CourseIdMap& r) { return r.id1 == id1; });
    if (id2) {
        rows.append(CourseIdMap{id1, *id2, QString()});
    }
    QCoro::Task<> writing = devDb().setCourseIdMappingList(rows);
    ChangeLedger::noteLocalChanges(devDb());
    co_await std::move(writing);
}

void devUpkeep()
{
    TaskController& controller = Locator::find<TaskController>();
    controller.updateDeadlineList();
    controller.updateDeadlineListTime();
    devTasks().refresh();
}

QCoro::Task<void> devAddActivity(QString uid, int hour)
{
    const QDate first = Clock::now().toLocal().date().addDays(-4);
    const DateTime start = DateTime::local(first.year(), first.month(), first.day(), hour);
    Task t(start.addSeconds(3600), Task::endlessRepeatEnd(), start);
    t.uid = uid;
    t.type = TaskType::fixed;
    t.repeatType = TaskRepeatType::days;
    t.summary = QStringLiteral("晨跑 ") + uid;
    t.createdAt = Clock::now();
    t.updatedAt = t.createdAt;
    devTasks().add(t);
    QCoro::Task<> storing = devStoreTasks();
    co_await std::move(storing);
}

// 删除 on a past copy in the calendar: marked deleted, then the upkeep's pass purges it.
QCoro::Task<void> devDeleteCopy(QString activity, QString day)
{
    const QDate date = QDate::fromString(day, Qt::ISODate);
    for (Task& t : devTasks().items()) {
        if (t.type == TaskType::fixedlegacy && t.fromUid == activity && t.occurrenceDate() == date) {
            t.status = TaskStatus::deleted;
        }
    }
    devUpkeep();
    co_return;
}

// A repeat the student makes: a deadline due daily or weekly at HOUR:00, or a daily activity of
// an hour, its first occurrence three days back.
QCoro::Task<void> devAddSeries(QString uid, QString kind, int hour)
{
    const QDate first = Clock::now().toLocal().date().addDays(-3);
    const DateTime at = DateTime::local(first.year(), first.month(), first.day(), hour);
    const bool activity = kind == QStringLiteral("activity");
    Task t(activity ? at.addSeconds(3600) : at, Task::endlessRepeatEnd(), at);
    t.uid = uid;
    t.type = activity ? TaskType::fixed : TaskType::deadline;
    t.repeatType = TaskRepeatType::days;
    t.repeatPeriod = kind == QStringLiteral("weekly") ? 7 : 1;
    t.summary = (activity ? QStringLiteral("晨读 ") : QStringLiteral("背单词 ")) + uid;
    t.createdAt = Clock::now();
    t.updatedAt = t.createdAt;
    devTasks().add(t);
    devUpkeep();
    QCoro::Task<> storing = devStoreTasks();
    co_await std::move(storing);
    devAnswer(QStringLiteral("repeated -"));
}

// The occurrences of repeat `series` here (past copies aside), earliest first.
std::vector<Task*> devOccurrences(const QString& series)
{
    std::vector<Task*> out;
    for (Task& t : devTasks().items()) {
        if (t.type != TaskType::fixedlegacy && seriesOfUid(t.uid) == series) {
            out.push_back(&t);
        }
    }
    std::sort(out.begin(), out.end(), [](const Task* a, const Task* b) { return a->endTime < b->endTime; });
    return out;
}

// A tick of the earliest open occurrence, a tick taken back or a deletion, then the upkeep (as the
// card and the detail page run it after their change) and the store.
QCoro::Task<void> devRepeatChange(QString verb, QString series, QString which)
{
    QString answer = QStringLiteral("-");
    std::vector<Task*> occurrences = devOccurrences(series);
    const auto open = [](const Task* t) { return t->status != TaskStatus::completed; };
    if (verb == QStringLiteral("rtick")) {
        const auto first = std::find_if(occurrences.begin(), occurrences.end(), open);
        if (first != occurrences.end()) {
            (*first)->status = TaskStatus::completed;
            (*first)->markEdited();
            answer = (*first)->uid;
        }
    } else if (verb == QStringLiteral("runtick") || which != QStringLiteral("copy")) {
        const bool ticked = verb == QStringLiteral("runtick") || which == QStringLiteral("ticked");
        const auto last = std::find_if(occurrences.rbegin(), occurrences.rend(),
                                       [&](const Task* t) { return open(t) != ticked; });
        if (last != occurrences.rend()) {
            (*last)->status = verb == QStringLiteral("runtick") ? TaskStatus::running : TaskStatus::deleted;
            (*last)->markEdited();
            answer = (*last)->uid + QLatin1Char(' ') + (*last)->occurrenceDate().toString(Qt::ISODate);
        }
    } else {
        Task* latest = nullptr;
        for (Task& t : devTasks().items()) {
            if (t.type == TaskType::fixedlegacy && t.fromUid && seriesOfUid(*t.fromUid) == series
                && (!latest || latest->endTime < t.endTime)) {
                latest = &t;
            }
        }
        if (latest) {
            latest->status = TaskStatus::deleted;
            answer = series + QLatin1Char('@') + latest->occurrenceDate().toString(Qt::ISODate) + QLatin1Char('|')
                     + *latest->fromUid;
        }
    }
    devUpkeep();
    QCoro::Task<> storing = devStoreTasks();
    co_await std::move(storing);
    devAnswer(QStringLiteral("repeated ") + answer);
}

// The course page's own steps: the stored mount changed and saved; a removal remembers its keys
// first.
QCoro::Task<void> devChangeMount(QString courseId, std::function<QCoro::Task<void>(CourseMount&)> change)
{
    CourseMountStore store(CourseMountBoxes::registered()->courseMountBox());
    CourseMount mount = store.courseMount(courseId);
    QCoro::Task<> changing = change(mount);
    co_await std::move(changing);
    QCoro::Task<> saving = store.saveCourseMount(mount);
    co_await std::move(saving);
}

QCoro::Task<void> devAttach(CourseMount& mount, QString name)
{
    // A copy in the attachment folder, as picking a file makes one.
    const QString folder = taskAttachmentFolder();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('_') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("0123456789");
    }
    mount.attachments.append(TaskAttachment::make(name, path, 10));
    co_return;
}

QCoro::Task<void> devRename(CourseMount& mount, QString from, QString to)
{
    for (TaskAttachmentRef& a : mount.attachments) {
        if (a->name == from) {
            a = TaskAttachment::make(to, a->path, a->size);
        }
    }
    co_return;
}

QCoro::Task<void> devDetach(CourseMount& mount, QString name)
{
    for (qsizetype i = 0; i < mount.attachments.size(); ++i) {
        const TaskAttachmentRef a = mount.attachments[i];
        if (a->name == name) {
            QCoro::Task<> byPath = CourseMountTombstone::remember(CourseMountTombstone::attachmentKey(mount.courseId, a->path));
            co_await std::move(byPath);
            // As the course page does: of two files of one name and size the numbered key goes,
            // whichever of them is removed.
            CourseMount after = mount;
            after.attachments.removeAt(i);
            const QStringList now = CourseMountItemKeys::attachmentKeysOf(after);
            QString identityKey = CourseMountTombstone::attachmentIdentityKey(mount.courseId, a->name, a->size);
            for (const QString& key : CourseMountItemKeys::attachmentKeysOf(mount)) {
                if (!key.isEmpty() && !now.contains(key)) {
                    identityKey = key;
                }
            }
            QCoro::Task<> byName = CourseMountTombstone::remember(identityKey);
            co_await std::move(byName);
            mount.attachments.removeAt(i);
            co_return;
        }
    }
}

QCoro::Task<void> devComment(CourseMount& mount, QString text)
{
    mount.comments.append(TaskComment(text, Clock::now()));
    co_return;
}

QCoro::Task<void> devUncomment(CourseMount& mount, QString text)
{
    for (qsizetype i = 0; i < mount.comments.size(); ++i) {
        if (mount.comments[i].content == text) {
            QCoro::Task<> remembering = CourseMountTombstone::remember(
                CourseMountTombstone::commentKey(mount.courseId, text, mount.comments[i].time.millisecondsSinceEpoch()));
            co_await std::move(remembering);
            mount.comments.removeAt(i);
            co_return;
        }
    }
}

// The test's server stands for the university's hosts.
struct DevUniversity {
    QString user;
    QString password;
};
std::optional<DevUniversity>& devUniversity()
{
    static std::optional<DevUniversity> university;
    return university;
}

void devMapUniversity(quint16 http, quint16 https, const QString& caFile, QString user, QString password)
{
    KvuHosts::setIdentityHost(QStringLiteral("cas.kvu.test"));
    KvuHosts::setParentDomain(QStringLiteral("kvu.test"));
    KvuHosts::setCoursesHost(QStringLiteral("courses.kvu.test"));
    KvuHosts::setIdentityProviderHost(QStringLiteral("id.kvu.test"));
    for (const char* host : {"cas.kvu.test", "courses.kvu.test", "id.kvu.test", "sso.courses.kvu.test", "evil.test"}) {
        HttpClient::mapHost(QString::fromLatin1(host), {QStringLiteral("127.0.0.1"), http, https});
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    QFile ca(caFile);
    if (ca.open(QIODevice::ReadOnly)) {
        ssl.addCaCertificates(QSslCertificate::fromData(ca.readAll()));
    }
    HttpClient::setDefaultSslConfiguration(ssl);
    devUniversity() = DevUniversity{std::move(user), std::move(password)};
}

// The academic refresh's part for homework: the learning platform's list into the student
// record, which the mirror follows.
QCoro::Task<void> devRefreshHomework()
{
    if (!devUniversity()) {
        devAnswer(QStringLiteral("homework FAILED no university"));
        co_return;
    }
    try {
        HttpClient client;
        QCoro::Task<HttpCookie> signingOn = KvuAm::getSsoCookie(client, devUniversity()->user, devUniversity()->password);
        const HttpCookie sso = co_await std::move(signingOn);
        Courses courses;
        QCoro::Task<bool> loggingIn = courses.login(client, sso);
        co_await std::move(loggingIn);
        QCoro::Task<Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>> fetching = courses.getTodo(client);
        const auto got = co_await std::move(fetching);
        if (got.item1) {
            devAnswer(QStringLiteral("homework FAILED fetch"));
            co_return;
        }
        ScholarHolder& scholar = Locator::find<ScholarHolder>(SharedTags::scholar);
        scholar.value().todos = got.item2;
        scholar.refresh();
        // The mirror runs with the task box's background writes.
        while (TaskBoxWrites::pending() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await timer;
        }
        devAnswer(QStringLiteral("homework %1").arg(got.item2.size()));
    } catch (const std::exception& e) {
        devAnswer(QStringLiteral("homework FAILED ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> devConnectDav(QString url)
{
    {
        QCoro::Task<> saving = WebDavConfig::save(url, kDavUser, kDavPassword, QString::fromUtf8("自建"));
        co_await std::move(saving);
    }
    QCoro::Task<> enabling = WebDavConfig::setEnabled(true);
    co_await std::move(enabling);
    // Attachment files travel with the records.
    QCoro::Task<> withFiles = WebDavConfig::setFileSyncEnabled(true);
    co_await std::move(withFiles);
    // Runs start when the test says so.
    WebDavSyncService::instance().stopAutoSync();
    devAnswer(QStringLiteral("ok"));
}

QCoro::Task<void> devDavSync()
{
    QCoro::Task<std::optional<WebDavSyncResult>> running = WebDavSyncService::instance().syncNow();
    const std::optional<WebDavSyncResult> r = co_await std::move(running);
    if (!r) {
        devAnswer(QStringLiteral("synced 1 none"));
        co_return;
    }
    devAnswer(QStringLiteral("synced %1 %2 %3").arg(r->failed ? 1 : 0).arg(QString::fromLatin1(toString(r->action)), r->message));
}

// A new file in the attachment folder, as picking one makes a copy there.
TaskAttachmentRef devNewFile(const QString& name)
{
    const QString folder = taskAttachmentFolder();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('_') + name;
    const QByteArray bytes = "file " + name.toUtf8();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
    return TaskAttachment::make(name, path, bytes.size());
}

QCoro::Task<void> devAttachToTask(QString uid, QString name, bool toStep, QString tag)
{
    if (Task* t = devLiveTask(uid)) {
        if (!tag.isEmpty()) {
            t->description = tag;
        }
        if (!toStep) {
            t->attachments.append(devNewFile(name));
        } else {
            if (t->subtasks.isEmpty()) {
                t->subtasks.append(SubTask(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt));
            }
            t->subtasks.first().attachments.append(devNewFile(name));
        }
        t->markEdited();
        devTasks().refresh();
        QCoro::Task<> storing = devStoreTasks();
        co_await std::move(storing);
    }
}

// Renames (to `to`) or, when `to` is empty, removes the attachment `name` of task UID or of its
// steps, as the attachment card does: the record changes, the file stays; TAG goes into the
// description, so each version is its own.
QCoro::Task<void> devChangeTaskFile(QString uid, QString name, QString to, QString tag)
{
    const auto change = [&](TaskAttachmentList& list) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i] && list[i]->name == name) {
                if (to.isEmpty()) {
                    list.removeAt(i);
                } else {
                    list[i] = TaskAttachment::make(to, list[i]->path, list[i]->size);
                }
                return true;
            }
        }
        return false;
    };
    if (Task* t = devLiveTask(uid)) {
        bool changed = change(t->attachments);
        for (SubTask& step : t->subtasks) {
            changed = changed || change(step.attachments);
        }
        if (changed) {
            if (!tag.isEmpty()) {
                t->description = tag;
            }
            t->markEdited();
            devTasks().refresh();
            QCoro::Task<> storing = devStoreTasks();
            co_await std::move(storing);
        }
    }
}

// What the file an attachment record names holds here, opened as the program opens it.
QString devFileContent(const QString& path)
{
    const std::optional<QString> local = resolveTaskAttachmentPath(path);
    QFile file(local.value_or(QString()));
    if (!local || !file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("<missing>");
    }
    return QString::fromUtf8(file.readAll());
}

void devFiles()
{
    QStringList parts;
    for (const Task& t : devTasks().items()) {
        for (const TaskAttachmentRef& a : t.attachments) {
            parts << QStringLiteral("task:%1:%2=%3").arg(t.uid, a->name, devFileContent(a->path));
        }
        for (const SubTask& step : t.subtasks) {
            for (const TaskAttachmentRef& a : step.attachments) {
                parts << QStringLiteral("step:%1:%2=%3").arg(t.uid, a->name, devFileContent(a->path));
            }
        }
    }
    for (const auto& [key, value] : DatabaseHelper::entries(devDb().courseMountBox())) {
        const QString id = key.isString() ? QString::fromStdString(key.asString()) : QString::fromStdString(key.toString());
        const CourseMount mount = CourseMountStore(CourseMountBoxes::registered()->courseMountBox()).courseMount(id);
        for (const TaskAttachmentRef& a : mount.attachments) {
            parts << QStringLiteral("course:%1:%2=%3").arg(id, a->name, devFileContent(a->path));
        }
    }
    parts.sort();
    devAnswer(QStringLiteral("files\t") + parts.join(QLatin1Char('\t')));
}

QCoro::Task<void> devServe()
{
    QCoro::Task<> starting = LanSyncServer::instance().start();
    co_await std::move(starting);
    const LanSyncServer& server = LanSyncServer::instance();
    devAnswer(QStringLiteral("served %1 %2").arg(server.url().value_or(QStringLiteral("-")), server.pairingCode()));
}

QCoro::Task<void> devPair(QString url, QString code)
{
    LanSyncClient& client = LanSyncClient::instance();
    QCoro::Task<bool> pairing = client.pair(url, code);
    const bool ok = co_await std::move(pairing);
    // Pushes and pulls happen when the test says so.
    client.stopAutoSync();
    devAnswer(QStringLiteral("paired %1 %2").arg(ok ? 1 : 0).arg(client.error().value_or(QString())));
}

QCoro::Task<void> devLanPush()
{
    QCoro::Task<bool> pushing = LanSyncClient::instance().push();
    const bool ok = co_await std::move(pushing);
    devAnswer(QStringLiteral("pushed %1 %2\t%3")
                  .arg(ok ? 1 : 0)
                  .arg(LanSyncClient::instance().error().value_or(QString()), LanSyncClient::instance().summary()));
}

QCoro::Task<void> devLanPull()
{
    QCoro::Task<bool> pulling = LanSyncClient::instance().pull();
    const bool ok = co_await std::move(pulling);
    devAnswer(QStringLiteral("pulled %1 %2\t%3")
                  .arg(ok ? 1 : 0)
                  .arg(LanSyncClient::instance().error().value_or(QString()), LanSyncClient::instance().summary()));
}

QCoro::Task<void> devExportTo(QString path)
{
    const std::vector<Task>& items = devTasks().items();
    QCoro::Task<DataBundle> building = DataBackup::currentBundle(devDb(), QList<Task>(items.cbegin(), items.cend()));
    const DataBundle bundle = co_await std::move(building);
    // The files first, beside the bundle, as 导出数据 writes them.
    QCoro::Task<BackupFiles::Written> writing = BackupFiles::writeBeside(bundle, path);
    co_await std::move(writing);
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bundle.encode());
        }
    }
    devAnswer(QStringLiteral("exported"));
}

QCoro::Task<void> devImportFrom(QString path)
{
    QFile file(path);
    std::optional<DataBundle> bundle = file.open(QIODevice::ReadOnly) ? DataBundle::decode(file.readAll()) : std::nullopt;
    if (!bundle) {
        devAnswer(QStringLiteral("imported FAILED not a bundle"));
        co_return;
    }
    // Files held here keep their copies here, as 导入数据 has them.
    HeldFiles::keepLocalPaths(*bundle, devTasks().items(), devDb());
    try {
        // The backup's files go back first, as 导入数据 puts them.
        QCoro::Task<BackupFiles::Restored> restoring = BackupFiles::restore(*bundle, path);
        co_await std::move(restoring);
        QCoro::Task<MergeResult> importing = DataBackup::importBundle(devDb(), devTasks(), std::move(*bundle));
        const MergeResult result = co_await std::move(importing);
        devUpkeep();
        devAnswer(QStringLiteral("imported ") + result.summary());
    } catch (const std::exception& e) {
        devAnswer(QStringLiteral("imported FAILED ") + QString::fromUtf8(e.what()));
    }
}

void deviceState()
{
    QStringList parts;
    for (const auto& [key, value] : devItems()) {
        parts << key + QLatin1Char('=') + value;
    }
    devAnswer(QStringLiteral("state\t") + parts.join(QLatin1Char('\t')));
}

void devCommand(const QString& line, DevOffsetClock& clock)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return;
    }
    const QString verb = words[0];
    const QString a = words.value(1);
    const QString b = words.value(2);
    const QString c = words.value(3);
    const auto run = [](std::function<QCoro::Task<void>()> operation) { runDetached(std::move(operation), kDev); };
    const auto runEdit = [&run](QString key, std::function<QCoro::Task<void>()> change) {
        run([key, change]() { return devEdit(key, change); });
    };
    if (verb == QStringLiteral("clock")) {
        clock.setOffset(a.toLongLong());
        devAnswer(QStringLiteral("ok"));
    } else if (verb == QStringLiteral("pass")) {
        clock.pass(a.toLongLong());
        devAnswer(QStringLiteral("ok"));
    } else if (verb == QStringLiteral("add")) {
        runEdit(QStringLiteral("task:") + a, [a, b]() { return devAddTask(a, b); });
    } else if (verb == QStringLiteral("edit")) {
        runEdit(QStringLiteral("task:") + a, [a, b]() { return devEditTask(a, b, [b](Task& t) { t.summary = QStringLiteral("改 ") + b; }); });
    } else if (verb == QStringLiteral("done")) {
        runEdit(QStringLiteral("task:") + a, [a, b]() {
            return devEditTask(a, b, [](Task& t) {
                t.status = t.status == TaskStatus::completed ? TaskStatus::running : TaskStatus::completed;
            });
        });
    } else if (verb == QStringLiteral("book")) {
        runEdit(QStringLiteral("task:") + a, [a, b, c]() { return devBookTime(a, b.toInt(), c); });
    } else if (verb == QStringLiteral("delete")) {
        runEdit(QStringLiteral("task:") + a, [a]() { return devDeleteTask(a); });
    } else if (verb == QStringLiteral("focus")) {
        runEdit(QStringLiteral("session:") + a, [a]() { return devAddSession(a); });
    } else if (verb == QStringLiteral("unfocus")) {
        runEdit(QStringLiteral("session:") + a, [a]() { return devDeleteSession(a); });
    } else if (verb == QStringLiteral("set")) {
        runEdit(QStringLiteral("setting:") + a, [a, b]() { return devSetSetting(a, b); });
    } else if (verb == QStringLiteral("tag+") || verb == QStringLiteral("tag-")) {
        const bool add = verb == QStringLiteral("tag+");
        runEdit(QStringLiteral("tag:") + a, [a, add]() { return devChangeTags(a, add); });
    } else if (verb == QStringLiteral("color")) {
        runEdit(QStringLiteral("color:") + a, [a, b]() { return devSetColor(a, b.toUInt()); });
    } else if (verb == QStringLiteral("map+") || verb == QStringLiteral("map~")) {
        runEdit(QStringLiteral("map:") + a, [a, b]() { return devChangeMapping(a, b); });
    } else if (verb == QStringLiteral("map-")) {
        runEdit(QStringLiteral("map:") + a, [a]() { return devChangeMapping(a, std::nullopt); });
    } else if (verb == QStringLiteral("dav")) {
        run([a]() { return devConnectDav(a); });
    } else if (verb == QStringLiteral("sync")) {
        run([]() { return devDavSync(); });
    } else if (verb == QStringLiteral("serve")) {
        run([]() { return devServe(); });
    } else if (verb == QStringLiteral("pair")) {
        run([a, b]() { return devPair(a, b); });
    } else if (verb == QStringLiteral("push")) {
        run([]() { return devLanPush(); });
    } else if (verb == QStringLiteral("pull")) {
        run([]() { return devLanPull(); });
    } else if (verb == QStringLiteral("export")) {
        run([a]() { return devExportTo(a); });
    } else if (verb == QStringLiteral("import")) {
        run([a]() { return devImportFrom(a); });
    } else if (verb == QStringLiteral("repeat")) {
        run([a, b]() { return devEditItems([a, b]() { return devAddActivity(a, b.toInt()); }); });
    } else if (verb == QStringLiteral("series")) {
        run([a, b, c]() { return devAddSeries(a, b, c.toInt()); });
    } else if (verb == QStringLiteral("rtick") || verb == QStringLiteral("runtick") || verb == QStringLiteral("rdel")) {
        run([verb, a, b]() { return devRepeatChange(verb, a, b); });
    } else if (verb == QStringLiteral("upkeep")) {
        devUpkeep();
        devAnswer(QStringLiteral("upkept"));
    } else if (verb == QStringLiteral("uncopy")) {
        run([a, b]() { return devEditItems([a, b]() { return devDeleteCopy(a, b); }); });
    } else if (verb == QStringLiteral("attach") || verb == QStringLiteral("rename") || verb == QStringLiteral("detach") ||
               verb == QStringLiteral("comment") || verb == QStringLiteral("uncomment")) {
        std::function<QCoro::Task<void>(CourseMount&)> change;
        if (verb == QStringLiteral("attach")) {
            change = [b](CourseMount& m) { return devAttach(m, b); };
        } else if (verb == QStringLiteral("rename")) {
            change = [b, c](CourseMount& m) { return devRename(m, b, c); };
        } else if (verb == QStringLiteral("detach")) {
            change = [b](CourseMount& m) { return devDetach(m, b); };
        } else if (verb == QStringLiteral("comment")) {
            change = [b](CourseMount& m) { return devComment(m, b); };
        } else {
            change = [b](CourseMount& m) { return devUncomment(m, b); };
        }
        run([a, change]() { return devEditItems([a, change]() { return devChangeMount(a, change); }); });
    } else if (verb == QStringLiteral("university")) {
        devMapUniversity(quint16(a.toUInt()), quint16(b.toUInt()), c, words.value(4), words.value(5));
        devAnswer(QStringLiteral("ok"));
    } else if (verb == QStringLiteral("homework")) {
        run([]() { return devRefreshHomework(); });
    } else if (verb == QStringLiteral("state")) {
        deviceState();
    } else if (verb == QStringLiteral("tfile") || verb == QStringLiteral("sfile")) {
        const bool toStep = verb == QStringLiteral("sfile");
        runEdit(QStringLiteral("task:") + a, [a, b, c, toStep]() { return devAttachToTask(a, b, toStep, c); });
    } else if (verb == QStringLiteral("tren")) {
        runEdit(QStringLiteral("task:") + a, [a, b, c, d = words.value(4)]() { return devChangeTaskFile(a, b, c, d); });
    } else if (verb == QStringLiteral("tdel")) {
        runEdit(QStringLiteral("task:") + a, [a, b, c]() { return devChangeTaskFile(a, b, QString(), c); });
    } else if (verb == QStringLiteral("files")) {
        devFiles();
    } else {
        devAnswer(QStringLiteral("unknown ") + verb);
    }
}

}  // namespace

static int syncDeviceMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString home = takeDeviceHome(app.arguments());
    if (home.isEmpty()) {
        return 2;
    }
    DevOffsetClock clock;
    // A computer that was off comes back with its clock where it stands now: the start already
    // runs on it.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--clock")); at >= 0) {
        clock.setOffset(app.arguments().value(at + 1).toLongLong());
    }
    Clock::install(&clock);
    const QString storePath = home + QStringLiteral("/store");
    QDir().mkpath(storePath);
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarnStore(scheduler);
    quarnStore.init(QFile::encodeName(storePath).toStdString());
    // The keyring outlives the program: what it held at the last close is there at the next start.
    const QString secretsPath = home + QStringLiteral("/keyring.json");
    auto secure = std::make_shared<MemorySecureStore>();
    {
        QFile secrets(secretsPath);
        const QJsonObject held = secrets.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(secrets.readAll()).object() : QJsonObject();
        for (auto it = held.begin(); it != held.end(); ++it) {
            secure->set(it.key(), it.value().toString());
        }
    }
    auto database = std::make_shared<DatabaseHelper>(quarnStore, secure, storePath);
    auto list = std::make_shared<TaskList>();
    runDetached([&]() -> QCoro::Task<void> { return database->init(); }, kDev);
    handleEventsUntil([&] { return database->isInitialized(); });
    const QList<Task> stored = database->getTaskList();
    list->assign(std::vector<Task>(stored.cbegin(), stored.cend()));
    Locator::put(database, SharedTags::db);
    Locator::put(list, SharedTags::taskList);
    Locator::put(std::make_shared<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    // The upkeep runs when the test says so and after every merge (a tick that runs seldom), so
    // that two devices can each roll an activity they both hold.
    Locator::put<TaskController>(std::make_unique<TaskController>());
    Locator::put(std::make_shared<ScholarHolder>(), SharedTags::scholar);
    startHomeworkSync(*database, *list);
    // As the program's start does.
    ChangeLedger::noteLocalChanges(*database);
    DevNetwork network;
    LanNetwork::install(&network);
    bool loaded = false;
    runDetached([&loaded]() -> QCoro::Task<void> {
        QCoro::Task<> loading = WebDavConfig::load();
        co_await std::move(loading);
        loaded = true;
    }, kDev);
    handleEventsUntil([&] { return loaded; });
    // The LAN client's pairing, as the program's start reads it.
    loaded = false;
    runDetached([&loaded]() -> QCoro::Task<void> {
        QCoro::Task<> loading = LanSyncClient::instance().load();
        co_await std::move(loading);
        LanSyncClient::instance().stopAutoSync();
        loaded = true;
    }, kDev);
    handleEventsUntil([&] { return loaded; });
    devAnswer(QStringLiteral("ready"));

    const auto input = readStdinLines(app, [&clock](const QString& line) { devCommand(line, clock); });
    const int code = QCoreApplication::exec();
    TaskBoxWrites::flush(std::chrono::seconds(2));
    {
        QJsonObject held;
        for (auto it = secure->entries().cbegin(); it != secure->entries().cend(); ++it) {
            held.insert(it.key(), it.value());
        }
        QFile secrets(secretsPath);
        if (secrets.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            secrets.write(QJsonDocument(held).toJson());
        }
    }
    WebDavSyncService::instance().resetForTests();
    LanSyncClient::instance().resetForTests();
    LanSyncServer::instance().resetForTests();
    LanNetwork::install(nullptr);
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = quarnStore.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
    Locator::reset();
    Clock::install(nullptr);
    return code;
}

MIRAVET_HELPER_MAIN("sync_device", syncDeviceMain);
