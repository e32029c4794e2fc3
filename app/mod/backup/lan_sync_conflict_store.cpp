/*
 * Keeps the conflict records as one JSON text in the options box and turns that text back into
 * records. The overloads without a database look it up through the Locator and hand on to the ones
 * that take it, so both ways of calling share one path. A save writes the whole list, so a caller
 * that wants to add a record loads, appends and saves.
 */
#include "mod/backup/lan_sync_conflict_store.h"

#include "database/database_helper.h"
#include "mod/course_mount_store.h"
#include "model/shared_values.h"
#include "utils/json.h"
#include "utils/locator.h"


QList<LanSyncConflict> LanSyncConflictStore::load()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    return db ? load(*db) : QList<LanSyncConflict>();
}

QList<LanSyncConflict> LanSyncConflictStore::load(DatabaseHelper& db)
{
    QList<LanSyncConflict> out;
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(kOptionKey));
        if (!stored) {
            return out;
        }
        Json list;
        if (const auto* text = stored->as<std::string>()) {
            if (text->empty()) {
                return out;
            }
            // With exceptions turned off, malformed text gives a discarded value, which is not an
            // array and so ends as an empty list below.
            list = Json::parse(*text, nullptr, false);
        } else {
            // An earlier release stored the list itself.
            list = courseMountValueToJson(*stored);
        }
        if (!list.is_array()) {
            return out;
        }
        for (const Json& element : list) {
            // An element that does not convert is skipped and the others still load, in their
            // order.
            if (auto record = LanSyncConflict::fromJson(element)) {
                out.append(std::move(*record));
            }
        }
    } catch (...) {
        // A throw midway drops the records already read, so no partial list is returned.
        out.clear();
    }
    return out;
}

QCoro::Task<> LanSyncConflictStore::save(QList<LanSyncConflict> records)
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (db) {
        QCoro::Task<> saving = save(*db, std::move(records));
        co_await std::move(saving);
    }
}

QCoro::Task<> LanSyncConflictStore::save(DatabaseHelper& db, QList<LanSyncConflict> records)
{
    try {
        Json list = Json::array();
        for (const LanSyncConflict& r : records) {
            list.push_back(r.toJson());
        }
        // The replace handler substitutes invalid UTF-8; the default one would throw, and the
        // catch below would then lose the whole save.
        const std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
        const QString key = QString::fromLatin1(kOptionKey);
        QCoro::Task<> put = DatabaseHelper::putAndWait(db.optionsBox(), key, quarn::Value(text));
        co_await std::move(put);
    } catch (...) {
        // The records are a convenience; the merge they describe is stored.
    }
}
