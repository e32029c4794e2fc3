#pragma once

#include "utils/json_fwd.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class CourseMount;

// The keys that name the items of a course mount across devices, in the course-mount tombstone
// forms:
//   attachment with a name    <course id>|a2|<name, trimmed>@<size>[#<n>]
//   attachment without one    <course id>|a|<path>
//   comment                   <course id>|c|<content>@<time in ms since the epoch>
// so that a key of a removal made before stamps were kept names the same item. A course may hold
// two different files of one name and size: in its attachment list, in list order, the n-th
// repeat of a name key gets "#<n>" after it, so each stays an item of its own; every other key is
// the plain one. A repeat of a path key names the same file again and is not numbered. Plain text
// work on the records, read alike by the bundle, the merge and the stamps.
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
    // The item keys of a course's attachments, in list order, with repeats numbered. `keys` are
    // their plain keys (attachmentKey); an empty one (an entry that names no file) stays empty
    // and counts for nothing.
    static QStringList numberRepeats(const QString& courseId, QStringList keys);
    // The item keys of the entries of a mount's attachment list, in its order, with repeats
    // numbered; an entry that is no object or has no path (which no merge keeps) gets an empty key.
    static QStringList attachmentKeysOf(const QString& courseId, const Json& attachments);
    // The item keys of a mount's attachments, one per entry, in its order, with repeats numbered
    // (empty for an entry that holds no record).
    static QStringList attachmentKeysOf(const CourseMount& mount);
    // The keys that name the items of these mounts ({"courseId", "attachments", "comments"}):
    // their item keys and the path keys of the attachments.
    static QSet<QString> keysHeld(const std::vector<Json>& mounts);
};
