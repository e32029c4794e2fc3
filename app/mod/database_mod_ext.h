#pragma once

#include "model/task_tombstone.h"
#include "utils/tuple.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quarn {
class BoxImpl;
}

class DatabaseHelper;

// Further operations on the database helper, kept apart from it: settings of the task tags, the
// alarm and the focus timer, the remembered account and the task tombstones. Setters complete when
// the box has written the value and pass a failed write on.
namespace DatabaseModExt {

// Stores the empty list on first read.
QStringList getTagLibrary(DatabaseHelper& db);
QCoro::Task<> setTagLibrary(DatabaseHelper& db, QStringList tags);
// Tag → 32-bit ARGB colour; empty (and nothing stored) when absent.
QMap<QString, std::uint32_t> getTagColors(DatabaseHelper& db);
QCoro::Task<> setTagColors(DatabaseHelper& db, QMap<QString, std::uint32_t> colors);
std::optional<std::uint32_t> getTagColor(DatabaseHelper& db, const QString& tag);
// Reads, changes and starts writing the whole map in one step, so two calls never lose each
// other's colour.
QCoro::Task<> setTagColor(DatabaseHelper& db, QString tag, std::uint32_t color);

// "lanxi" unless a non-empty text is stored.
QString getAlarmTheme(DatabaseHelper& db);
QCoro::Task<> setAlarmTheme(DatabaseHelper& db, QString theme);
// 0 unless an integer is stored.
std::int64_t getReminderMode(DatabaseHelper& db);
QCoro::Task<> setReminderMode(DatabaseHelper& db, std::int64_t mode);
// True unless a truth value is stored.
bool getFocusAttributeToCourse(DatabaseHelper& db);
QCoro::Task<> setFocusAttributeToCourse(DatabaseHelper& db, bool on);
bool getFocusDndEnabled(DatabaseHelper& db);
// None unless an integer is stored.
std::optional<std::int64_t> getDndSavedFilter(DatabaseHelper& db);
QCoro::Task<> setDndSavedFilter(DatabaseHelper& db, std::int64_t filter);
QCoro::Task<> clearDndSavedFilter(DatabaseHelper& db);

// Switches "asyncRefresh" on once; a user who switches it off later keeps it off.
QCoro::Task<> migrateAsyncRefreshDefault(DatabaseHelper& db);

// Remembers the account that signed in: the password only in the secure store, written after the
// name, with the old password removed first, so a failure never pairs a name with another
// account's password.
QCoro::Task<> rememberAccount(DatabaseHelper& db, QString username, QString password);
// The remembered user name and password, empty texts when nothing is remembered. A password is
// only ever given with the name it was stored beside. A password an earlier release left in clear
// text in the account box moves to the secure store here.
QCoro::Task<Tuple<QString, QString>> rememberedAccount(DatabaseHelper& db);

// Stored order; unreadable elements are skipped.
QList<TaskTombstone> getTombstones(DatabaseHelper& db);
QCoro::Task<> setTombstones(DatabaseHelper& db, QList<TaskTombstone> tombstones);
// Records the deletion of those tasks now, but never earlier than one millisecond after the
// version each deletes (`changedAt`, the task's change time where known) nor than a tombstone
// the uid already has, so the deletion wins over that version on every device whatever the
// clocks say; an existing tombstone keeps its place.
QCoro::Task<> addTombstones(DatabaseHelper& db, QStringList uids, QHash<QString, DateTime> changedAt = {});
// Whether the stored tombstones of the store whose tombstone box is `box` are on the disk: no
// change of them is kept for a later write (the disk refused it).
bool tombstonesOnDisk(const quarn::BoxImpl& box);

}  // namespace DatabaseModExt
