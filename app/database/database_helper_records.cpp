#include "database/database_helper.h"

#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/data_change.h"
#include "database/store_key.h"
#include "model/focus_device.h"
#include "model/task_tombstone.h"
#include "utils/json.h"

#include <QHash>

#include <algorithm>

// The record boxes: task list, periods, cached web pages, update-check state, GPA selections and
// focus sessions.

namespace {

QString stringOf(const quarn::Value& v)
{
    if (const auto* s = v.as<std::string>()) {
        return QString::fromStdString(*s);
    }
    return QString::fromStdString(v.toString());
}

}  // namespace

// ---- record boxes ------------------------------------------------------------------------------

namespace {

// When each task whose tombstone is stored was deleted, by uid.
QHash<QString, DateTime> deletionTimes(const BoxPtr& tombstoneBox)
{
    QHash<QString, DateTime> out;
    const auto stored = DatabaseHelper::read(tombstoneBox, QStringLiteral("tombstones"));
    const auto* list = stored ? stored->as<quarn::ValueList>() : nullptr;
    if (!list) {
        return out;
    }
    for (const quarn::Value& entry : *list) {
        const auto* map = entry.as<quarn::ValueMap>();
        const quarn::Value* uid = map ? map->find(quarn::Value("uid")) : nullptr;
        const quarn::Value* at = map ? map->find(quarn::Value("deletedAt")) : nullptr;
        const auto* uidText = uid ? uid->as<std::string>() : nullptr;
        const auto* atText = at ? at->as<std::string>() : nullptr;
        if (!uidText || !atText) {
            continue;
        }
        if (auto tombstone = TaskTombstone::fromJson(Json{{"uid", *uidText}, {"deletedAt", *atText}})) {
            // Of two tombstones of one uid the later deletion counts, as a merge keeps it.
            const auto it = out.constFind(tombstone->uid);
            if (it == out.cend() || *it < tombstone->deletedAt) {
                out.insert(tombstone->uid, tombstone->deletedAt);
            }
        }
    }
    return out;
}

// When a task last changed, as a merge weighs it against a tombstone.
DateTime changeTimeOf(const Task& task)
{
    return task.updatedAt ? *task.updatedAt : task.createdAt ? *task.createdAt : task.endTime;
}

// Whether a stored tombstone deleted the task: its own, not older than its last change, or, for a
// past copy of a repeating activity, its activity's.
bool deletedByTombstone(const Task& task, const QHash<QString, DateTime>& deleted)
{
    const auto own = deleted.constFind(task.uid);
    if (own != deleted.cend() && !(changeTimeOf(task) > *own)) {
        return true;
    }
    if (task.type == TaskType::fixedlegacy && task.fromUid) {
        const auto parent = deleted.constFind(*task.fromUid);
        return parent != deleted.cend() && !(changeTimeOf(task) > *parent);
    }
    return false;
}

}  // namespace

QList<Task> DatabaseHelper::getTaskList() const
{
    QList<Task> tasks = storedTaskList();
    // The task box and the tombstone box are two files: after a power cut, or when the task box
    // opened from before a damaged frame, the list may be older than the tombstones. A task a
    // stored tombstone deleted is never shown again.
    if (m_tombstoneBox && !tasks.isEmpty()) {
        const QHash<QString, DateTime> deleted = deletionTimes(m_tombstoneBox);
        if (!deleted.isEmpty()) {
            tasks.removeIf([&deleted](const Task& t) { return deletedByTombstone(t, deleted); });
        }
    }
    return tasks;
}

QList<Task> DatabaseHelper::storedTaskList() const
{
    const auto v = read(taskBox(), QStringLiteral("deadlineList"));
    if (!v) {
        return {};
    }
    auto tasks = storedvalues::taskListFrom(*v);
    if (!tasks) {
        throw DatabaseError("deadlineList holds " + v->typeName() + ", not a list");
    }
    return *tasks;
}

int DatabaseHelper::storedTasksDeletedSince() const
{
    if (!m_tombstoneBox || !m_taskBox) {
        return 0;
    }
    const QHash<QString, DateTime> deleted = deletionTimes(m_tombstoneBox);
    if (deleted.isEmpty()) {
        return 0;
    }
    const QList<Task> tasks = storedTaskList();
    // A task stored marked deleted went with its own deletion (its tombstone was still being
    // written then), not with a write the list lost.
    return int(std::count_if(tasks.cbegin(), tasks.cend(), [&deleted](const Task& t) {
        return t.status != TaskStatus::deleted && deletedByTombstone(t, deleted);
    }));
}

QCoro::Task<> DatabaseHelper::setTaskList(QList<Task> tasks)
{
    co_await putAndWait(taskBox(), QStringLiteral("deadlineList"), storedvalues::taskList(tasks));
}

namespace {
DateTime timeOrEpoch(const std::shared_ptr<const quarn::Value>& v, const char* k)
{
    if (!v) {
        return DateTime::fromMicrosecondsSinceEpoch(0, false);
    }
    auto t = storedvalues::timeFrom(*v);
    if (!t) {
        throw DatabaseError(std::string(k) + " holds " + v->typeName() + ", not a date-time");
    }
    return *t;
}
}  // namespace

DateTime DatabaseHelper::getTaskListUpdateTime() const
{
    return timeOrEpoch(read(taskBox(), QStringLiteral("deadlineListUpdateTime")), "deadlineListUpdateTime");
}

QCoro::Task<> DatabaseHelper::setTaskListUpdateTime(DateTime time)
{
    co_await putAndWait(taskBox(), QStringLiteral("deadlineListUpdateTime"), storedvalues::time(time));
}

QList<Period> DatabaseHelper::getFlowList() const
{
    const auto v = read(flowBox(), QStringLiteral("flowList"));
    if (!v) {
        return {};
    }
    auto periods = storedvalues::periodListFrom(*v);
    if (!periods) {
        throw DatabaseError("flowList holds " + v->typeName() + ", not a list");
    }
    return *periods;
}

DateTime DatabaseHelper::getFlowListUpdateTime() const
{
    return timeOrEpoch(read(flowBox(), QStringLiteral("flowListUpdateTime")), "flowListUpdateTime");
}

std::optional<QString> DatabaseHelper::getCachedWebPage(const QString& k) const
{
    const auto v = read(originalWebPageBox(), k);
    if (!v) {
        return std::nullopt;
    }
    const auto* s = v->as<std::string>();
    if (!s) {
        throw DatabaseError("cached page " + storeKey(k) + " holds " + v->typeName() + ", not a text");
    }
    return QString::fromStdString(*s);
}

QCoro::Task<> DatabaseHelper::setCachedWebPage(QString k, QString text)
{
    co_await putAndWait(originalWebPageBox(), k, quarn::Value(text.toStdString()));
}

QCoro::Task<> DatabaseHelper::removeAllCachedWebPage()
{
    auto r = co_await waitAtMost(originalWebPageBox()->clear(), std::nullopt);
    if (!r.ok()) {
        throw DatabaseError("clearing the cached pages failed: " + storeKey(r.error));
    }
}

Fuse DatabaseHelper::getFuse() const
{
    const auto v = read(fuseBox(), QStringLiteral("fuse"));
    if (!v) {
        return Fuse();
    }
    const Fuse* f = storedAs<Fuse>(*v);
    if (!f) {
        throw DatabaseError("fuse holds " + v->typeName() + ", not the update-check state");
    }
    return *f;
}

QCoro::Task<> DatabaseHelper::setFuse(Fuse fuse)
{
    co_await putAndWait(fuseBox(), QStringLiteral("fuse"), storedValue(std::move(fuse)));
}

QMap<QString, bool> DatabaseHelper::getCustomGpa() const
{
    QMap<QString, bool> out;
    const auto v = read(customGpaBox(), QStringLiteral("selectList"));
    if (!v) {
        return out;
    }
    const auto* map = v->as<quarn::ValueMap>();
    if (!map) {
        throw DatabaseError("selectList holds " + v->typeName() + ", not a map");
    }
    for (const auto& [k, value] : *map) {
        const auto* b = value.as<bool>();
        if (!b) {
            throw DatabaseError("selectList holds " + value.typeName() + " for " + k.toString());
        }
        out.insert(stringOf(k), *b);
    }
    return out;
}

QCoro::Task<> DatabaseHelper::setCustomGpa(QMap<QString, bool> selection)
{
    quarn::ValueMap map;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        map.set(quarn::Value(it.key().toStdString()), quarn::Value(it.value()));
    }
    co_await putAndWait(customGpaBox(), QStringLiteral("selectList"), quarn::Value(std::move(map)));
}

QMap<QString, double> DatabaseHelper::getWeightedGpa() const
{
    QMap<QString, double> out;
    const auto v = read(customGpaBox(), QStringLiteral("weightedGpa"));
    if (!v) {
        return out;
    }
    const auto* map = v->as<quarn::ValueMap>();
    if (!map) {
        throw DatabaseError("weightedGpa holds " + v->typeName() + ", not a map");
    }
    for (const auto& [k, value] : *map) {
        if (const auto* d = value.as<double>()) {
            out.insert(stringOf(k), *d);
        } else if (const auto* i = value.as<int64_t>()) {
            out.insert(stringOf(k), double(*i));
        } else {
            throw DatabaseError("weightedGpa holds " + value.typeName() + " for " + k.toString());
        }
    }
    return out;
}

QCoro::Task<> DatabaseHelper::setWeightedGpa(QMap<QString, double> weights)
{
    quarn::ValueMap map;
    for (auto it = weights.begin(); it != weights.end(); ++it) {
        map.set(quarn::Value(it.key().toStdString()), quarn::Value(it.value()));
    }
    co_await putAndWait(customGpaBox(), QStringLiteral("weightedGpa"), quarn::Value(std::move(map)));
}

QList<FocusSession> DatabaseHelper::getFocusSessions() const
{
    QList<FocusSession> out;
    const BoxPtr box = focusBox();
    if (auto open = box->checkOpen(); !open.ok()) {
        throw DatabaseError("reading the focus sessions failed: " + open.error().toString());
    }
    for (const auto& v : values(box)) {
        if (const FocusSession* s = v ? storedAs<FocusSession>(*v) : nullptr) {
            out.append(*s);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const FocusSession& a, const FocusSession& b) {
        return b.startedAt.isBefore(a.startedAt);
    });
    return out;
}

QList<FocusSession> DatabaseHelper::getUnfinishedFocusSessions() const
{
    QList<FocusSession> out;
    for (const FocusSession& s : getFocusSessions()) {
        if (!s.endedAt) {
            out.append(s);
        }
    }
    return out;
}

std::optional<FocusSession> DatabaseHelper::getFocusSession(const QString& uid) const
{
    const auto stored = read(focusBox(), uid);
    const FocusSession* s = stored ? storedAs<FocusSession>(*stored) : nullptr;
    return s ? std::optional<FocusSession>(*s) : std::nullopt;
}

QCoro::Task<> DatabaseHelper::saveFocusSession(FocusSession session)
{
    const QString uid = session.uid;
    const bool open = !session.endedAt;
    bool endedBefore = false;
    if (open) {
        try {
            const std::optional<FocusSession> stored = getFocusSession(uid);
            endedBefore = stored && stored->endedAt;
        } catch (...) {
            // Unreadable: the write below reports the box's failure.
        }
    }
    if (endedBefore) {
        // Settled already: here, or on another computer whose settled copy a merge brought in
        // while a page here still ran it. Written over, the open copy would be settled, and its
        // time booked, a second time. The settled copy stays and the run is no longer this
        // install's to settle.
        FocusDevice::noteSaved(*this, uid, false);
        co_return;
    }
    // A session the disk refused is kept for a later write and counts as saved meanwhile: its
    // labels go with it (kept too), and the refusal is passed on after them.
    std::exception_ptr kept;
    try {
        co_await putAndWait(focusBox(), uid, storedValue(std::move(session)));
    } catch (const DatabaseWriteKept&) {
        kept = std::current_exception();
    }
    // Never fails: the device label is a convenience, the session itself is saved.
    FocusDevice::remember(*this, uid);
    FocusDevice::noteSaved(*this, uid, open);
    data_change::notifyDataChanged();
    if (kept) {
        std::rethrow_exception(kept);
    }
}

QCoro::Task<> DatabaseHelper::deleteFocusSession(QString uid)
{
    // Remembered as deleted before the removal is waited for: a merge that runs while it is
    // written must not take the session back in from a bundle that still holds it.
    FocusDevice::rememberDeleted(*this, uid);
    std::exception_ptr kept;
    try {
        co_await deleteAndWait(focusBox(), uid);
    } catch (const DatabaseWriteKept&) {
        kept = std::current_exception();
    }
    FocusDevice::noteDeleted(*this, uid);
    data_change::notifyDataChanged();
    if (kept) {
        std::rethrow_exception(kept);
    }
}

