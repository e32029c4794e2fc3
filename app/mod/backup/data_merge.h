#pragma once

#include "model/focus_session.h"
#include "model/task.h"
#include "model/task_tombstone.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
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
    // Newest start first.
    QList<FocusSession> focusSessions;
    // Uids whose locally edited task was replaced by the incoming one.
    QStringList conflictUids;

    // "新增 a 条，更新 u 条，删除 d 条，保留 k 条"
    QString summary() const;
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
    // first appearance: attachments once per identity (trimmed name "@" size, else path),
    // comments once per content "@" time, and none whose course-mount tombstone key is given.
    static std::vector<Json> mergeCourseMounts(const std::vector<Json>& local, const std::vector<Json>& incoming,
                                               const QSet<QString>& tombstoneKeys);

    static DateTime changeTime(const Task& task);
};
