#include "mod/course_mount_item_keys.h"

#include "utils/json.h"
#include "utils/json_text.h"

QString CourseMountItemKeys::pathKey(const QString& courseId, const QString& path)
{
    return courseId + QStringLiteral("|a|") + path;
}

QString CourseMountItemKeys::attachmentKey(const QString& courseId, const QString& name, const QString& sizeText,
                                         const QString& path)
{
    const QString trimmed = name.trimmed();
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

QSet<QString> CourseMountItemKeys::keysHeld(const std::vector<Json>& mounts)
{
    QSet<QString> out;
    for (const Json& mount : mounts) {
        if (!mount.is_object()) {
            continue;
        }
        const QString id = jsonMemberText(mount, "courseId");
        if (const auto list = mount.find("attachments"); list != mount.end() && list->is_array()) {
            for (const Json& a : *list) {
                if (a.is_object()) {
                    out.insert(attachmentKeyOf(id, a));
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
