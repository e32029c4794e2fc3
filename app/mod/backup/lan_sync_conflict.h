#pragma once

#include "model/task.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// One field that two copies of a task say differently: its label and the two texts.
struct ConflictField {
    QString label;
    QString local;
    QString remote;

    friend bool operator==(const ConflictField&, const ConflictField&) = default;
};

// A merge from another device replaced a task this device had edited: the record keeps what the
// local copy said, field by field, until the student settles it on the conflicts page.
//
// JSON form: {"uid", "title", "fields": {label: [local, remote], …}, "detectedAt" (local
// ISO-8601), "local" (task JSON), "remote" (task JSON)}, in this order.
class LanSyncConflict {
public:
    Json toJson() const;
    // None when the uid is empty. "fields" keeps the members whose value is a list of at least
    // two elements (the text of the first two); "local" and "remote" are empty objects unless
    // objects; an unreadable "detectedAt" is the time of reading.
    static std::optional<LanSyncConflict> fromJson(const Json& map);

    // The labels of the fields, in order.
    QStringList labels() const;
    // The same record without the field of that label.
    LanSyncConflict without(const QString& label) const;

    QString uid;
    QString title;
    QList<ConflictField> fields;
    DateTime detectedAt;
    // Task JSON objects, never null (an empty object when unknown); shared between copies of
    // the record and never changed once made.
    std::shared_ptr<const Json> local;
    std::shared_ptr<const Json> remote;

    // The task one side held; none when its JSON does not read as a task.
    std::optional<Task> localTask() const;
    std::optional<Task> remoteTask() const;
};

// The fields whose texts differ between two copies of a task, in the order the conflicts page
// shows them: 标题, 描述, 类型, 地点, 开始时间, 截止时间, 标签, 星标, 优先级, 子待办, 附件, 评论,
// 提醒, 提醒时间. Seconds, step states and attachment paths are not compared.
QList<ConflictField> diffTasks(const Task& local, const Task& remote);

// "2026-03-05 08:00" of the local date-time; "（无）" for none.
QString conflictTimeText(const std::optional<DateTime>& time);

// Copies the field of that label from `from` into `to` (lists are copied); an unknown label
// copies nothing. Whether the label was known.
bool copyConflictField(const QString& label, const Task& from, Task& to);
