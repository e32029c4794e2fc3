/*
 * Keeps a time per item key, telling when a course mount's attachment or comment was last added or
 * removed, as one JSON object in the options box. noteChange() derives the times by comparing a
 * mount before and after an edit, while record() merges times handed to it. Both read the whole
 * map, alter it and write it back whole.
 */
#include "mod/course_mount_stamps.h"

#include "mod/course_mount_boxes.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_tombstone.h"
#include "model/course_mount.h"
#include "utils/change_stamp.h"
#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/json_utils.h"

#include <QSet>

namespace {

QCoro::Task<> storeStamps(const QMap<QString, DateTime>& stamps)
{
    // A lost stamp leaves the item as timeless as before stamps were kept; the caller's change
    // itself is stored all the same.
    Json doc = Json::object();
    // The map is completely turned into JSON before the first co_await, so the reference is not
    // used after a suspension.
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
        doc[toStdString(it.key())] = isoTextWithOffsetUtf8(it.value());
    }
    QCoro::Task<> writing = CourseMountBoxes::writeOption(CourseMountStamps::kOptionKey, std::move(doc));
    co_await std::move(writing);
}

// The item keys of a mount, in its order, each once.
QList<QString> itemKeys(const CourseMount& mount)
{
    QList<QString> out;
    QSet<QString> seen;
    const auto add = [&](const QString& key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            out.append(key);
        }
    };
    for (const QString& key : CourseMountItemKeys::attachmentKeysOf(mount)) {
        if (!key.isEmpty()) {
            add(key);
        }
    }
    for (const TaskComment& c : mount.comments) {
        // Comments with the same content and millisecond share a key and so count as one item.
        add(CourseMountItemKeys::commentKey(mount.courseId, c.content, QString::number(c.time.millisecondsSinceEpoch())));
    }
    return out;
}

}  // namespace

QMap<QString, DateTime> CourseMountStamps::all()
{
    QMap<QString, DateTime> out;
    const Json doc = CourseMountBoxes::readOption(kOptionKey);
    if (doc.is_object()) {
        for (const auto& [key, value] : doc.items()) {
            // Entries that give no time are left out here, and the next write then drops them from
            // the option.
            if (const std::optional<DateTime> at = asLocalDateTime(value)) {
                out.insert(toQString(key), *at);
            }
        }
    }
    return out;
}

QCoro::Task<> CourseMountStamps::record(QMap<QString, DateTime> stamps)
{
    if (stamps.isEmpty()) {
        co_return;
    }
    QMap<QString, DateTime> kept = all();
    bool changed = false;
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
        const auto present = kept.constFind(it.key());
        // The later time wins: with 10:00 kept, 09:00 is ignored and 11:00 replaces it. Equal
        // times cause no write.
        if (present == kept.cend() || *present < it.value()) {
            kept.insert(it.key(), it.value());
            changed = true;
        }
    }
    if (changed) {
        QCoro::Task<> storing = storeStamps(kept);
        co_await std::move(storing);
    }
}

QCoro::Task<> CourseMountStamps::noteChange(const CourseMount& before, const CourseMount& after)
{
    const QList<QString> was = itemKeys(before);
    const QList<QString> now = itemKeys(after);
    const QSet<QString> wasSet(was.cbegin(), was.cend());
    const QSet<QString> nowSet(now.cbegin(), now.cend());
    QMap<QString, DateTime> stamps = all();
    bool changed = false;
    const auto stamp = [&](const QString& key) {
        const auto present = stamps.constFind(key);
        // The item's earlier stamp, if it has one, goes into making the new one.
        stamps.insert(key, ChangeStamp::after(present == stamps.cend() ? std::nullopt : std::optional<DateTime>(*present)));
        changed = true;
    };
    QStringList removed;
    // With A, B before and B, C after, A and C are stamped, only A counts as removed and B keeps
    // its time. A renamed attachment is thus a removal plus an addition. Dropping either of two
    // files keyed K and K#1 leaves K, so K#1 is the one stamped.
    for (const QString& key : was) {
        if (!nowSet.contains(key)) {
            stamp(key);
            removed.append(key);
        }
    }
    for (const QString& key : now) {
        if (!wasSet.contains(key)) {
            stamp(key);
        }
    }
    if (!changed) {
        co_return;
    }
    // Both are put before either is awaited.
    QCoro::Task<> storing = storeStamps(stamps);
    // The list is empty when the edit only added items.
    QCoro::Task<> remembering = CourseMountTombstone::adopt(removed);
    co_await std::move(storing);
    co_await std::move(remembering);
}
