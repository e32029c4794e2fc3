#pragma once

#include "utils/json_fwd.h"

#include <QSet>
#include <QString>

#include <vector>

// The keys that name the items of a course mount across devices, in the course-mount tombstone
// forms:
//   attachment with a name    <course id>|a2|<name, trimmed>@<size>
//   attachment without one    <course id>|a|<path>
//   comment                   <course id>|c|<content>@<time in ms since the epoch>
// so that a key of a removal made before stamps were kept names the same item. Plain text work
// on the records, read alike by the bundle, the merge and the stamps.
class CourseMountItemKeys {
public:
    CourseMountItemKeys() = delete;

    // The key of an attachment by its path alone.
    static QString pathKey(const QString& courseId, const QString& path);
    // The item key of an attachment (its name, the text of its size, its path) or a comment.
    static QString attachmentKey(const QString& courseId, const QString& name, const QString& sizeText, const QString& path);
    static QString commentKey(const QString& courseId, const QString& content, const QString& timeText);
    // The same of the objects of a mount's lists ({"name", "path", "size"}, {"content", "time"}).
    static QString attachmentKeyOf(const QString& courseId, const Json& attachment);
    static QString commentKeyOf(const QString& courseId, const Json& comment);
    // The keys that name the items of these mounts ({"courseId", "attachments", "comments"}):
    // their item keys and the path keys of the attachments.
    static QSet<QString> keysHeld(const std::vector<Json>& mounts);
};
