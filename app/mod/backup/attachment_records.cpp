/*
 * Collects and rewrites the file paths held in two different forms: shared record objects on tasks
 * and steps, and plain JSON in course mounts. eachMountAttachment is the one walker for the JSON
 * form, used for reading, counting and rewriting alike. followMovedFiles joins the parts in order:
 * pathsOf gathers the paths, movedFiles turns them into a map from old to new, repoint applies it
 * to the tasks in memory, and repointMountAttachments applies it to the stored mounts.
 */
#include "mod/backup/attachment_records.h"

#include "database/database_helper.h"
#include "mod/backup/mount_files.h"
#include "mod/course_mount_store.h"
#include "model/task_attachment_path.h"
#include "utils/json.h"
#include "utils/json_text.h"

#include <cmath>
#include <functional>

namespace {

QString taskOwner(const Task& task)
{
    return QStringLiteral("待办「%1」").arg(task.summary);
}

QString stepOwner(const Task& task, const SubTask& step)
{
    return taskOwner(task) + QStringLiteral("的步骤「%1」").arg(step.title);
}

// Gives 0 for a size that is absent, not a number, or out of range, so a damaged size never costs
// the record itself.
std::int64_t sizeOf(const Json& item)
{
    const auto size = item.find("size");
    if (size == item.end()) {
        return 0;
    }
    if (size->is_number_integer()) {
        return size->get<std::int64_t>();
    }
    // Converting a double beyond the range of int64 is undefined, so the limit sits just under its
    // maximum of about 9.223e18. The fraction is cut off: 2048.7 becomes 2048.
    if (size->is_number_float() && std::isfinite(size->get<double>()) && std::fabs(size->get<double>()) < 9.2e18) {
        return static_cast<std::int64_t>(size->get<double>());
    }
    return 0;
}

// Calls `visit` with each attachment object of a course mount's JSON.
void eachMountAttachment(Json& mount, const std::function<void(Json&)>& visit)
{
    if (!mount.is_object()) {
        return;
    }
    const auto list = mount.find("attachments");
    if (list == mount.end() || !list->is_array()) {
        return;
    }
    // Each element is handed out by reference, so a visitor can rewrite it inside the mount, as
    // the bundle's repoint does.
    for (Json& item : *list) {
        if (item.is_object()) {
            const auto path = item.find("path");
            if (path != item.end() && path->is_string()) {
                visit(item);
            }
        }
    }
}

int repointList(TaskAttachmentList& list, const QHash<QString, QString>& newPathOf)
{
    int changed = 0;
    for (TaskAttachmentRef& ref : list) {
        if (!ref) {
            continue;
        }
        // Each record is looked up once and chains are not followed: with A to B and B to C in the
        // map, a record at A ends at B.
        const auto found = newPathOf.constFind(ref->path);
        if (found != newPathOf.cend() && *found != ref->path) {
            ref = TaskAttachment::make(ref->name, *found, ref->size);
            ++changed;
        }
    }
    return changed;
}

template <class Tasks>
int repointTasks(Tasks& tasks, const QHash<QString, QString>& newPathOf)
{
    // Leaving before the loop also spares a shared QList the deep copy that iterating over it as
    // non-const would make.
    if (newPathOf.isEmpty()) {
        return 0;
    }
    int changed = 0;
    for (Task& task : tasks) {
        changed += repointList(task.attachments, newPathOf);
        for (SubTask& step : task.subtasks) {
            changed += repointList(step.attachments, newPathOf);
        }
    }
    return changed;
}

}  // namespace

namespace AttachmentRecords {

QList<AttachmentRecord> of(const DataBundle& bundle)
{
    QList<AttachmentRecord> out;
    // The owner's words are written only for a list that holds a record: most tasks hold none.
    const auto addList = [&out](const TaskAttachmentList& list, const auto& ownerOf) {
        QString owner;
        for (const TaskAttachmentRef& ref : list) {
            if (ref) {
                // A null string marks the owner as not yet written; both owner functions start
                // from a literal, so their result is never null and is built once per list.
                if (owner.isNull()) {
                    owner = ownerOf();
                }
                out.append(AttachmentRecord{ref->name, ref->path, ref->size, owner});
            }
        }
    };
    for (const Task& task : bundle.tasks) {
        addList(task.attachments, [&task] { return taskOwner(task); });
        for (const SubTask& step : task.subtasks) {
            addList(step.attachments, [&task, &step] { return stepOwner(task, step); });
        }
    }
    // The mount is taken as a copy because the walker needs a modifiable Json and the bundle is
    // const.
    for (Json mount : bundle.courseMounts) {
        const QString owner = QStringLiteral("课程 ") + jsonMemberText(mount, "courseId");
        eachMountAttachment(mount, [&](Json& item) {
            out.append(AttachmentRecord{jsonMemberText(item, "name"), jsonMemberText(item, "path"), sizeOf(item), owner});
        });
    }
    return out;
}

QStringList pathsOf(const std::vector<Task>& tasks, DatabaseHelper& db)
{
    QStringList paths;
    // A path shared by several records appears once for each of them.
    for (const AttachmentRecord& record : recordsOf(tasks, db)) {
        paths.append(record.path);
    }
    return paths;
}

QList<AttachmentRecord> recordsOf(const std::vector<Task>& tasks, DatabaseHelper& db)
{
    QList<AttachmentRecord> out;
    const auto addList = [&out](const TaskAttachmentList& list) {
        for (const TaskAttachmentRef& ref : list) {
            if (ref) {
                out.append(AttachmentRecord{ref->name, ref->path, ref->size, QString()});
            }
        }
    };
    for (const Task& task : tasks) {
        addList(task.attachments);
        for (const SubTask& step : task.subtasks) {
            addList(step.attachments);
        }
    }
    for (const auto& [key, stored] : DatabaseHelper::entries(db.courseMountBox())) {
        if (stored) {
            // This Json is a converted copy that is only read here, so nothing flows back into the
            // box.
            Json mount = courseMountValueToJson(*stored);
            eachMountAttachment(mount, [&out](Json& item) {
                out.append(AttachmentRecord{jsonMemberText(item, "name"), jsonMemberText(item, "path"), sizeOf(item), QString()});
            });
        }
    }
    return out;
}

int repoint(QList<Task>& tasks, const QHash<QString, QString>& newPathOf)
{
    return repointTasks(tasks, newPathOf);
}

int repoint(std::vector<Task>& tasks, const QHash<QString, QString>& newPathOf)
{
    return repointTasks(tasks, newPathOf);
}

int repoint(DataBundle& bundle, const QHash<QString, QString>& newPathOf)
{
    int changed = repointTasks(bundle.tasks, newPathOf);
    if (newPathOf.isEmpty()) {
        return changed;
    }
    for (Json& mount : bundle.courseMounts) {
        eachMountAttachment(mount, [&](Json& item) {
            const auto found = newPathOf.constFind(jsonMemberText(item, "path"));
            if (found != newPathOf.cend() && *found != jsonMemberText(item, "path")) {
                // Only the path member is replaced; the name, the size and whatever else the
                // element holds stay as they are.
                item["path"] = toStdString(*found);
                ++changed;
            }
        });
    }
    return changed;
}

QHash<QString, QString> movedFiles(const QStringList& paths)
{
    QHash<QString, QString> moved;
    const QString folder = taskAttachmentFolder();
    const QString legacy = legacyTaskAttachmentFolder();
    for (const QString& path : paths) {
        // Only paths found to have moved are in the map, so this spares repeated lookups for
        // those; a repeated path that has not moved is examined again.
        if (path.isEmpty() || moved.contains(path)) {
            continue;
        }
        if (const std::optional<QString> file = movedTaskAttachmentPath(path, folder, legacy)) {
            moved.insert(path, *file);
        }
    }
    return moved;
}

QCoro::Task<Followed> followMovedFiles(DatabaseHelper& db, std::vector<Task>& tasks)
{
    Followed followed;
    const QHash<QString, QString> moved = movedFiles(pathsOf(tasks, db));
    // When nothing has moved, neither the tasks nor the database are touched and both counts stay
    // 0.
    if (moved.isEmpty()) {
        co_return followed;
    }
    followed.taskRecords = repoint(tasks, moved);
    // Counting has to come before the write, while the stored mounts still hold the old paths that
    // are the keys of the map. Each matching element adds one, so two records of the same file
    // count as two.
    for (const auto& [key, stored] : DatabaseHelper::entries(db.courseMountBox())) {
        if (stored) {
            Json mount = courseMountValueToJson(*stored);
            eachMountAttachment(mount, [&](Json& item) { followed.mountRecords += moved.contains(jsonMemberText(item, "path")); });
        }
    }
    // The tasks already carry their new paths at this point, so a write that throws reaches the
    // caller with them changed in memory and no counts returned.
    QCoro::Task<> writing = repointMountAttachments(db, moved);
    co_await std::move(writing);
    co_return followed;
}

}  // namespace AttachmentRecords
