/*
 * Turns the differences between two copies of a task into labelled pairs of texts, and carries a
 * chosen field from one copy to the other. The Chinese label is the key that links the steps:
 * diffTasks writes it, the JSON form stores it as a member name, and copyConflictField finds the
 * field by it. A record also holds both tasks as JSON, from which they are read back when a field
 * is to be copied in full rather than as its display text.
 */
#include "mod/backup/lan_sync_conflict.h"

#include "model/task_json.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/json_utils.h"

namespace {

// Stands for a missing time and for an empty list, so that both sides of a pair have something to
// show.
const QString kNone = QStringLiteral("（无）");

// One shared instance serves all records without a readable side; it is const, so sharing it is
// harmless to the others.
std::shared_ptr<const Json> conflictEmptyObject()
{
    static const auto empty = std::make_shared<const Json>(Json::object());
    return empty;
}

// Copies the member out, so the record does not depend on the parsed document staying alive. A
// missing member and one that is not an object both give the shared empty object.
std::shared_ptr<const Json> objectOf(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_object()) {
        return conflictEmptyObject();
    }
    return std::make_shared<const Json>(*it);
}

// A record that was never filled has null pointers; these give no task instead of being
// dereferenced.
std::optional<Task> taskOf(const std::shared_ptr<const Json>& json)
{
    return json ? TaskJson::taskFromJson(*json) : std::nullopt;
}

QString typeText(TaskType type)
{
    switch (type) {
    case TaskType::fixed:
        return QStringLiteral("活动");
    case TaskType::deadline:
        return QStringLiteral("截止");
    case TaskType::remind:
        return QStringLiteral("提醒");
    case TaskType::memo:
        return QStringLiteral("备忘");
    default:
        return {};
    }
}

QString joined(const QStringList& items)
{
    return items.isEmpty() ? kNone : items.join(QStringLiteral("、"));
}

}  // namespace

// Converting to local time first makes one moment read the same whatever zone each copy was stored
// in. The numbers are padded to two digits except the year, so 5 March, 8:00:40 becomes "…-03-05
// 08:00".
QString conflictTimeText(const std::optional<DateTime>& time)
{
    if (!time) {
        return kNone;
    }
    const DateTime local = time->toLocal();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Compares the display texts, not the raw values, so a difference that cannot be seen gives no
// field. Titles "Report" and "Report " are alike after trimming, while tags x, y and y, x differ
// because the joined text keeps their order. A label added here needs a branch in
// copyConflictField as well.
QList<ConflictField> diffTasks(const Task& local, const Task& remote)
{
    QList<ConflictField> out;
    const auto compare = [&out](const char* label, const QString& a, const QString& b) {
        if (a != b) {
            out.append(ConflictField{QString::fromUtf8(label), a, b});
        }
    };
    const auto subtaskTitles = [](const Task& t) {
        QStringList titles;
        for (const SubTask& s : t.subtasks) {
            titles.append(s.title);
        }
        return joined(titles);
    };
    const auto attachmentNames = [](const Task& t) {
        QStringList names;
        for (const TaskAttachmentRef& a : t.attachments) {
            // A null reference counts as an empty name rather than being skipped: a.pdf followed
            // by a null reads "a.pdf、", which differs from a.pdf alone.
            names.append(a ? a->name : QString());
        }
        return joined(names);
    };
    const auto commentTexts = [](const Task& t) {
        QStringList texts;
        for (const TaskComment& c : t.comments) {
            texts.append(c.content);
        }
        return joined(texts);
    };
    const auto yesNo = [](bool on, const char* yes, const char* no) {
        return QString::fromUtf8(on ? yes : no);
    };
    compare("标题", local.summary.trimmed(), remote.summary.trimmed());
    compare("描述", local.description.trimmed(), remote.description.trimmed());
    compare("类型", typeText(local.type), typeText(remote.type));
    compare("地点", local.location.trimmed(), remote.location.trimmed());
    compare("开始时间", conflictTimeText(local.startTime), conflictTimeText(remote.startTime));
    compare("截止时间", conflictTimeText(local.endTime), conflictTimeText(remote.endTime));
    compare("标签", joined(local.tags), joined(remote.tags));
    compare("星标", yesNo(local.starred, "是", "否"), yesNo(remote.starred, "是", "否"));
    compare("优先级", taskPriorityName(local.priority), taskPriorityName(remote.priority));
    compare("子待办", subtaskTitles(local), subtaskTitles(remote));
    compare("附件", attachmentNames(local), attachmentNames(remote));
    compare("评论", commentTexts(local), commentTexts(remote));
    compare("提醒", yesNo(local.reminderEnabled, "开", "关"), yesNo(remote.reminderEnabled, "开", "关"));
    compare("提醒时间", conflictTimeText(local.reminderTime), conflictTimeText(remote.reminderTime));
    return out;
}

// Copies the stored value, not the text that was compared, so the seconds of a time and the outer
// spaces of a title come along. The labels must match those of diffTasks exactly, and records
// already saved hold them too, so renaming one would leave old records with a label that copies
// nothing.
bool copyConflictField(const QString& label, const Task& from, Task& to)
{
    if (label == QStringLiteral("标题")) {
        to.summary = from.summary;
    } else if (label == QStringLiteral("描述")) {
        to.description = from.description;
    } else if (label == QStringLiteral("类型")) {
        to.type = from.type;
    } else if (label == QStringLiteral("地点")) {
        to.location = from.location;
    } else if (label == QStringLiteral("开始时间")) {
        to.startTime = from.startTime;
    } else if (label == QStringLiteral("截止时间")) {
        to.endTime = from.endTime;
    } else if (label == QStringLiteral("标签")) {
        to.tags = from.tags;
    } else if (label == QStringLiteral("星标")) {
        to.starred = from.starred;
    } else if (label == QStringLiteral("优先级")) {
        to.priority = from.priority;
    } else if (label == QStringLiteral("子待办")) {
        // The subtasks go over whole, including the step states that the comparison leaves out.
        to.subtasks = from.subtasks;
    } else if (label == QStringLiteral("附件")) {
        // Records of their own: the live task must not share them with the record's copy.
        to.attachments.clear();
        // Null references are dropped here. `from` and `to` must be different tasks, because the
        // list of `to` has just been emptied.
        for (const TaskAttachmentRef& a : from.attachments) {
            if (a) {
                to.attachments.append(std::make_shared<TaskAttachment>(*a));
            }
        }
    } else if (label == QStringLiteral("评论")) {
        to.comments = from.comments;
    } else if (label == QStringLiteral("提醒")) {
        to.reminderEnabled = from.reminderEnabled;
    } else if (label == QStringLiteral("提醒时间")) {
        to.reminderTime = from.reminderTime;
    } else {
        return false;
    }
    return true;
}

// Null sides are written as empty objects, which fromJson reads back as such. Labels become member
// names, so each can occur only once in a record.
Json LanSyncConflict::toJson() const
{
    Json out = Json::object();
    out["uid"] = toStdString(uid);
    out["title"] = toStdString(title);
    // The reference is used up before the next key goes into `out`: in an object that keeps its
    // members in insertion order, adding one may move the others and leave the reference dangling.
    Json& map = out["fields"] = Json::object();
    for (const ConflictField& f : fields) {
        map[toStdString(f.label)] = Json::array({toStdString(f.local), toStdString(f.remote)});
    }
    out["detectedAt"] = toStdString(detectedAt.toLocal().toIso8601String());
    out["local"] = local ? *local : Json::object();
    out["remote"] = remote ? *remote : Json::object();
    return out;
}

// Only a value that is no object or has no uid is refused, since the uid is what ties the record
// to its task. Other damage costs just the part it affects.
std::optional<LanSyncConflict> LanSyncConflict::fromJson(const Json& map)
{
    if (!map.is_object()) {
        return std::nullopt;
    }
    LanSyncConflict c;
    if (const auto it = map.find("uid"); it != map.end()) {
        c.uid = jsonValueText(*it);
    }
    if (c.uid.isEmpty()) {
        return std::nullopt;
    }
    if (const auto it = map.find("title"); it != map.end()) {
        c.title = jsonValueText(*it);
    }
    if (const auto it = map.find("fields"); it != map.end() && it->is_object()) {
        for (const auto& [label, pair] : it->items()) {
            // A member of another shape is dropped without losing the rest. Elements past the
            // second are ignored, so ["A", "B", "C"] gives A as the local and B as the remote
            // text.
            if (pair.is_array() && pair.size() >= 2) {
                c.fields.append(ConflictField{toQString(label), jsonValueText(pair[0]), jsonValueText(pair[1])});
            }
        }
    }
    std::optional<DateTime> at;
    if (const auto it = map.find("detectedAt"); it != map.end() && it->is_string()) {
        at = parseIso8601(jsonValueText(*it));
    }
    // The fallback is not stored in the JSON, so reading the same damaged text later may give
    // another time.
    c.detectedAt = at ? at->toLocal() : Clock::now();
    c.local = objectOf(map, "local");
    c.remote = objectOf(map, "remote");
    return c;
}

QStringList LanSyncConflict::labels() const
{
    QStringList out;
    for (const ConflictField& f : fields) {
        out.append(f.label);
    }
    return out;
}

// Works on a copy and leaves this record as it is. Both task JSONs stay complete and shared, so
// the remaining fields can still be copied from them. Removing the last field gives a record with
// an empty list, and an unknown label gives an equal copy.
LanSyncConflict LanSyncConflict::without(const QString& label) const
{
    LanSyncConflict out = *this;
    out.fields.removeIf([&label](const ConflictField& f) { return f.label == label; });
    return out;
}

// Parsed anew on each call, so the caller may change the task it gets without touching the record.
std::optional<Task> LanSyncConflict::localTask() const
{
    return taskOf(local);
}

std::optional<Task> LanSyncConflict::remoteTask() const
{
    return taskOf(remote);
}
