#pragma once

#include "model/focus_session.h"
#include "model/task.h"
#include "model/task_tombstone.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class DataBundle;

// What a merge of a received bundle with the local data gives; nothing is stored yet.
struct MergeResult {
    // Ordered by end time, earliest first.
    QList<Task> tasks;
    QList<TaskTombstone> tombstones;
    // Incoming tasks new here, incoming tasks that replaced a local one, distinct uids removed
    // by a tombstone, and the merged tasks that were not added.
    int added = 0;
    int updated = 0;
    int deleted = 0;
    int kept = 0;
    // Incoming tasks that replaced a local one the student sees alike (another stamp, or the
    // same one written less precisely): a change of the list, though not one to count.
    int replacedAlike = 0;
    // Newest start first.
    QList<FocusSession> focusSessions;
    // Uids whose locally edited task was replaced by the incoming one.
    QStringList conflictUids;

    // "新增 a 条，更新 u 条，删除 d 条，保留 k 条"
    QString summary() const;
    // Whether any task was added, replaced or removed.
    bool changesTasks() const { return added > 0 || updated > 0 || deleted > 0 || replacedAlike > 0; }
};

// Combines a received bundle with the local data: last change wins per uid, deletions travel as
// tombstones and beat every copy not changed after them. Pure: no store is read or written, and
// each merge is linear in the sizes of its inputs.
//
// A task's change time is its updatedAt, else its createdAt, else its end time; "later" is
// always strictly later. Of two different versions with the same change time (two devices that
// edited one version while both clocks were behind its stamp) every device keeps the same one,
// the greater by their JSON without attachment paths; equal versions leave the local one.
class DataMerge {
public:
    // The settings and the shared lists are merged item by item when the result is applied
    // (DataBackup::applyMerge, ItemMerge).
    static MergeResult merge(const DataBundle& bundle, const QList<Task>& localTasks,
                             const QList<FocusSession>& localSessions, const QList<TaskTombstone>& localTombstones);

    // One session per uid, none whose uid is in `deleted`, newest start first. Of two copies of
    // a session a finished one beats a running one on either side, the later end beats the
    // earlier, and otherwise the local copy stays.
    static QList<FocusSession> mergeFocusSessions(const QSet<QString>& deleted, const QList<FocusSession>& local,
                                                  const QList<FocusSession>& incoming);

    // Course-mount objects {"courseId", "attachments", "comments"} of both sides, in order of
    // first appearance: attachments once per item key (CourseMountItemKeys, numbered within each
    // side's list, so two files of one name and size there stay two),
    // comments once per content "@" time, and none whose course-mount tombstone key is given.
    // The rule of copies that keep no course-mount stamps: a removal holds for ever.
    static std::vector<Json> mergeCourseMounts(const std::vector<Json>& local, const std::vector<Json>& incoming,
                                               const QSet<QString>& tombstoneKeys);

    // One side of a merge of course mounts.
    struct MountSide {
        // {"courseId", "attachments", "comments"} per course.
        std::vector<Json> mounts;
        // Course-mount tombstone keys: removals whose time is not known.
        QSet<QString> removedKeys;
        // Item key → stamp of its last change (CourseMountStamps); none for a side that keeps
        // none (an older copy).
        std::optional<QMap<QString, DateTime>> stamps;
    };
    struct MountMerge {
        std::vector<Json> mounts;
        // The stamps to keep here (the later of each item's, CourseMountStamps::record).
        QMap<QString, DateTime> stamps;
    };
    // The course mounts of both sides, item by item (an attachment by its item key, a comment by
    // its own), in order of first appearance: of an item's two versions (held with the stamp of
    // its add, or removed with the stamp of its removal) the later stamp wins, a stamped one wins
    // over one without, and of two without a removal wins; at one stamp the held one stays. A
    // removal key here does not hold against an item held here (it was added again since).
    // Without the incoming side's stamps, its removal keys and those here hold for ever, as in
    // the older copies; an item stamped here that they remove is removed here now.
    static MountMerge mergeCourseMounts(const MountSide& local, const MountSide& incoming);

    static DateTime changeTime(const Task& task);
    // Whether the student sees the two versions of a task alike: they differ at most in when they
    // were last changed, below the millisecond in their times, and in where each computer keeps
    // the attached files (the series, a fact about the uid, is no difference either). Such a
    // replacement is no change to count, nor a conflict.
    static bool seenAlike(const Task& a, const Task& b);
};
