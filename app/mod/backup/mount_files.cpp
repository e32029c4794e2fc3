/*
 * Rewrites attachment paths in the stored course mounts through a map from old path to new. It
 * walks the mount box, starts one write for each mount in which a path matched, and awaits the
 * writes only after the walk.
 */
#include "mod/backup/mount_files.h"

#include "database/database_helper.h"
#include "mod/course_mount_store.h"
#include "utils/json.h"
#include "utils/json_text.h"

#include <vector>

QCoro::Task<> repointMountAttachments(DatabaseHelper& db, QHash<QString, QString> newPathOf)
{
    if (newPathOf.isEmpty()) {
        co_return;
    }
    std::vector<QCoro::Task<>> writes;
    for (const auto& [mountKey, stored] : DatabaseHelper::entries(db.courseMountBox())) {
        if (!stored) {
            continue;
        }
        Json now = courseMountValueToJson(*stored);
        const auto attachments = now.is_object() ? now.find("attachments") : now.end();
        if (!now.is_object() || attachments == now.end() || !attachments->is_array()) {
            continue;
        }
        bool changed = false;
        for (Json& item : *attachments) {
            if (!item.is_object()) {
                continue;
            }
            // Each path is looked up once, so with a to b and b to c in the map, an attachment at
            // a ends at b.
            const auto found = newPathOf.constFind(jsonMemberText(item, "path"));
            if (found != newPathOf.cend()) {
                item["path"] = toStdString(*found);
                changed = true;
            }
        }
        if (!changed) {
            continue;
        }
        // The entry written holds attachments and comments alone; a mount without comments gets an
        // empty list.
        Json entry = Json::object();
        entry["attachments"] = *attachments;
        const auto comments = now.find("comments");
        entry["comments"] = comments == now.end() ? Json::array() : *comments;
        const QString name = toQString(mountKey.isString() ? mountKey.asString() : mountKey.toString());
        writes.push_back(DatabaseHelper::putAndWait(db.courseMountBox(), name, courseMountJsonToValue(entry)));
    }
    // QCoro tasks start when they are called, so the puts are already under way here and no
    // suspension falls between reading a mount and putting it.
    for (QCoro::Task<>& write : writes) {
        co_await std::move(write);
    }
}
