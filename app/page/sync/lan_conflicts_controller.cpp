/*
 * Presents the stored sync conflicts to QML and settles them by copying the chosen side's fields
 * into the live task. load and settle both end in show, which rebuilds the records and their QML
 * maps together. chooseField and chooseAll start settle detached; it saves the task list first and
 * rewrites the conflict store second, so a task save that throws leaves the conflict stored.
 */
#include "lan_conflicts_controller.h"

#include "database/database_helper.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "utils/locator.h"
#include "utils/nothing_to_do.h"
#include "utils/run_detached.h"

#include <QPointer>

namespace {

}  // namespace

LanConflictsController::LanConflictsController(QObject* parent) : QObject(parent) {}

QString LanConflictsController::shownTitle(const QString& title)
{
    return title.isEmpty() ? QStringLiteral("（未命名待办）") : title;
}

void LanConflictsController::load()
{
    show(LanSyncConflictStore::load());
}

void LanConflictsController::show(const QList<LanSyncConflict>& records)
{
    m_records = records;
    m_view.clear();
    for (const LanSyncConflict& r : m_records) {
        QVariantList fields;
        for (const ConflictField& f : r.fields) {
            fields.append(QVariantMap{{QStringLiteral("label"), f.label},
                                      {QStringLiteral("local"), f.local},
                                      {QStringLiteral("remote"), f.remote}});
        }
        m_view.append(QVariantMap{{QStringLiteral("uid"), r.uid},
                                  {QStringLiteral("title"), shownTitle(r.title)},
                                  {QStringLiteral("fields"), fields}});
    }
    emit recordsChanged();
}

const LanSyncConflict* LanConflictsController::recordOf(const QString& uid) const
{
    for (const LanSyncConflict& r : m_records) {
        if (r.uid == uid) {
            // Points into m_records, so it holds only until the next show replaces that list.
            return &r;
        }
    }
    return nullptr;
}

void LanConflictsController::chooseField(const QString& uid, const QString& label, bool remote)
{
    // The QPointer is tested when the operation runs, so a controller destroyed before then is not
    // touched.
    runDetached([self = QPointer(this), uid, label, remote]() -> QCoro::Task<void> {
        if (self) {
            return self->settle(uid, {label}, remote, false);
        }
        return nothingToDo();
    });
}

void LanConflictsController::chooseAll(const QString& uid, bool remote)
{
    const LanSyncConflict* record = recordOf(uid);
    const QStringList labels = record ? record->labels() : QStringList();
    runDetached([self = QPointer(this), uid, labels, remote]() -> QCoro::Task<void> {
        if (self) {
            return self->settle(uid, labels, remote, true);
        }
        return nothingToDo();
    });
}

QCoro::Task<> LanConflictsController::settle(QString uid, QStringList labels, bool remote, bool wholeRecord)
{
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    const LanSyncConflict* shown = recordOf(uid);
    if (!list || !db || !shown) {
        co_return;
    }
    // Copied because show may replace m_records while an await below is suspended, which would
    // leave `shown` dangling.
    const LanSyncConflict record = *shown;
    QPointer<LanConflictsController> self(this);

    const std::optional<Task> side = remote ? record.remoteTask() : record.localTask();
    Task* live = nullptr;
    for (Task& t : list->items()) {
        if (t.uid == uid) {
            live = &t;
            break;
        }
    }
    // When the record lacks the chosen side or the task is no longer in the list, nothing is
    // copied, yet the record is still removed below, even for a single field.
    const bool applicable = side && live;
    if (applicable) {
        for (const QString& label : labels) {
            copyConflictField(label, *side, *live);
        }
        live->markEdited();
        const std::vector<Task>& items = list->items();
        // The save gets its own copy, taken after the edit, so changes to the live list during the
        // await do not reach it.
        QList<Task> snapshot(items.cbegin(), items.cend());
        list->refresh();
        syncTaskReminders(*list);
        QCoro::Task<> saving = db->setTaskList(std::move(snapshot));
        co_await std::move(saving);
    }

    // The store as it is now: a record a merge stored meanwhile stays. The shown record is
    // replaced by what is left of it, at the end; a newer record of the same uid is left alone.
    QList<LanSyncConflict> stored = LanSyncConflictStore::load(*db);
    bool replacedMeanwhile = false;
    for (const LanSyncConflict& r : stored) {
        // The same uid with another detection time means that a merge stored a newer conflict
        // meanwhile. The store is then not written at all, and show displays the newer record.
        if (r.uid == uid && r.detectedAt != record.detectedAt) {
            replacedMeanwhile = true;
        }
    }
    if (!replacedMeanwhile) {
        stored.removeIf([&uid](const LanSyncConflict& r) { return r.uid == uid; });
        // Settling one field of three stores the record again with two; settling the last leaves
        // no fields, and the record is gone.
        if (applicable && !wholeRecord) {
            LanSyncConflict rest = record;
            for (const QString& label : labels) {
                rest = rest.without(label);
            }
            if (!rest.fields.isEmpty()) {
                stored.append(rest);
            }
        }
        QCoro::Task<> saving = LanSyncConflictStore::save(*db, stored);
        co_await std::move(saving);
    }
    // The controller may have been destroyed during the awaits; the saves are done by then, and
    // only the display is skipped.
    if (self) {
        self->show(stored);
    }
}
