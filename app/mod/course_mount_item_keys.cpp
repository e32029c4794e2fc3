/*
 * Builds the text keys of a course's attachments and comments, from JSON records as well as from
 * CourseMount objects. Both attachmentKeysOf() forms make plain keys first and then pass the whole
 * list through numberRepeats(), because a repeat number depends on the entries before it.
 * keysHeld() gathers the results over many mounts into one set. Nothing is kept between calls.
 */
#include "mod/course_mount_item_keys.h"

#include "model/course_mount.h"
#include "utils/json.h"
#include "utils/json_text.h"

#include <QHash>

QString CourseMountItemKeys::pathKey(const QString& courseId, const QString& path)
{
    return courseId + QStringLiteral("|a|") + path;
}

QString CourseMountItemKeys::attachmentKey(const QString& courseId, const QString& name, const QString& sizeText,
                                         const QString& path)
{
    const QString trimmed = name.trimmed();
    // A name of blanks alone counts as none. For course "c1", " a.pdf " with size "120" gives
    // "c1|a2|a.pdf@120".
    if (trimmed.isEmpty()) {
        return pathKey(courseId, path);
    }
    return courseId + QStringLiteral("|a2|") + trimmed + QLatin1Char('@') + sizeText;
}

QString CourseMountItemKeys::commentKey(const QString& courseId, const QString& content, const QString& timeText)
{
    return courseId + QStringLiteral("|c|") + content + QLatin1Char('@') + timeText;
}

QString CourseMountItemKeys::attachmentKeyOf(const QString& courseId, const Json& attachment)
{
    return attachmentKey(courseId, jsonMemberText(attachment, "name"), jsonMemberText(attachment, "size"),
                         jsonMemberText(attachment, "path"));
}

QString CourseMountItemKeys::commentKeyOf(const QString& courseId, const Json& comment)
{
    return commentKey(courseId, jsonMemberText(comment, "content"), jsonMemberText(comment, "time"));
}

QStringList CourseMountItemKeys::numberRepeats(const QString& courseId, QStringList keys)
{
    const QString named = courseId + QStringLiteral("|a2|");
    QHash<QString, int> seen;
    for (QString& key : keys) {
        if (!key.startsWith(named)) {
            continue;
        }
        const int repeat = seen.value(key);
        // The count is filed under the plain key, before the suffix is added: three equal keys K
        // become K, K#1 and K#2.
        seen.insert(key, repeat + 1);
        if (repeat > 0) {
            key += QLatin1Char('#') + QString::number(repeat);
        }
    }
    return keys;
}

QStringList CourseMountItemKeys::attachmentKeysOf(const QString& courseId, const Json& attachments)
{
    QStringList keys;
    if (!attachments.is_array()) {
        return keys;
    }
    for (const Json& a : attachments) {
        const auto path = a.is_object() ? a.find("path") : a.end();
        // The tests run in this order because get_ref throws on a value that is not a string. An
        // entry that fails them still adds an empty key, which keeps the keys in step with the
        // list.
        const bool named = a.is_object() && path != a.end() && path->is_string() && !path->get_ref<const std::string&>().empty();
        keys.append(named ? attachmentKeyOf(courseId, a) : QString());
    }
    return numberRepeats(courseId, std::move(keys));
}

QStringList CourseMountItemKeys::attachmentKeysOf(const CourseMount& mount)
{
    QStringList keys;
    QList<qsizetype> pathless;
    for (const TaskAttachmentRef& a : mount.attachments) {
        if (!a) {
            keys.append(QString());
        } else if (a->path.isEmpty()) {
            // Kept out of the numbering, as a list entry without a path is.
            pathless.append(keys.size());
            keys.append(QString());
        } else {
            keys.append(attachmentKey(mount.courseId, a->name, QString::number(a->size), a->path));
        }
    }
    keys = numberRepeats(mount.courseId, std::move(keys));
    // Entries without a path get their plain key only now, so they neither take a number nor shift
    // the others: of two entries with the same name and size, the first without a path, both end
    // up with K. The positions collected above all belong to entries that hold a record, so the
    // pointer can be followed.
    for (const qsizetype i : pathless) {
        const TaskAttachmentRef& a = mount.attachments[i];
        keys[i] = attachmentKey(mount.courseId, a->name, QString::number(a->size), a->path);
    }
    return keys;
}

QSet<QString> CourseMountItemKeys::keysHeld(const std::vector<Json>& mounts)
{
    QSet<QString> out;
    for (const Json& mount : mounts) {
        if (!mount.is_object()) {
            continue;
        }
        const QString id = jsonMemberText(mount, "courseId");
        if (const auto list = mount.find("attachments"); list != mount.end() && list->is_array()) {
            const QStringList keys = attachmentKeysOf(id, *list);
            // One index serves both lists, which works because attachmentKeysOf() returns exactly
            // one key per entry.
            for (std::size_t i = 0; i < list->size(); ++i) {
                const Json& a = (*list)[i];
                if (a.is_object()) {
                    // An entry without a path keeps the key it always had.
                    const QString& key = keys[static_cast<qsizetype>(i)];
                    out.insert(key.isEmpty() ? attachmentKeyOf(id, a) : key);
                    // Added for named attachments too, so a key made from the path alone also
                    // finds its item here.
                    out.insert(pathKey(id, jsonMemberText(a, "path")));
                }
            }
        }
        if (const auto list = mount.find("comments"); list != mount.end() && list->is_array()) {
            for (const Json& c : *list) {
                if (c.is_object()) {
                    out.insert(commentKeyOf(id, c));
                }
            }
        }
    }
    return out;
}
