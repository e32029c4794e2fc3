#include "mod/course_mount_tombstone.h"

#include "mod/course_mount_boxes.h"
#include "mod/course_mount_item_keys.h"
#include "utils/json.h"

#include <QSet>

namespace {

// How a decoded element reads as a key: texts as they are, everything else in its JSON form.
QString keyText(const Json& element)
{
    if (element.is_string()) {
        return toQString(element.get_ref<const std::string&>());
    }
    return toQString(element.dump());
}

QCoro::Task<> store(const QStringList& keys)
{
    // A lost write: the keys are re-sent with the next deletion or merge; it costs at most a
    // resurrected item, never the caller's operation.
    Json list = Json::array();
    for (const QString& k : keys) {
        list.push_back(toStdString(k));
    }
    QCoro::Task<> writing = CourseMountBoxes::writeOption(CourseMountTombstone::kOptionKey, std::move(list));
    co_await std::move(writing);
}

// Appends `key` unless present; true when it was added.
bool addKey(QStringList& keys, QSet<QString>& seen, const QString& key)
{
    if (seen.contains(key)) {
        return false;
    }
    seen.insert(key);
    keys.append(key);
    return true;
}

}  // namespace

QStringList CourseMountTombstone::all()
{
    const Json decoded = CourseMountBoxes::readOption(kOptionKey);
    QStringList keys;
    if (!decoded.is_array()) {
        return keys;
    }
    QSet<QString> seen;
    for (const Json& element : decoded) {
        addKey(keys, seen, keyText(element));
    }
    return keys;
}

QCoro::Task<> CourseMountTombstone::remember(QString key)
{
    if (key.isEmpty()) {
        co_return;
    }
    QStringList keys = all();
    if (!keys.contains(key)) {
        keys.append(key);
    }
    co_await store(keys);
}

QCoro::Task<> CourseMountTombstone::adopt(QStringList incoming)
{
    QStringList keys = all();
    QSet<QString> seen(keys.begin(), keys.end());
    bool grew = false;
    for (const QString& key : incoming) {
        if (!key.isEmpty() && addKey(keys, seen, key)) {
            grew = true;
        }
    }
    if (grew) {
        co_await store(keys);
    }
}

QString CourseMountTombstone::attachmentKey(const QString& courseId, const QString& path)
{
    return CourseMountItemKeys::pathKey(courseId, path);
}

QString CourseMountTombstone::attachmentIdentityKey(const QString& courseId, const QString& name, std::int64_t size)
{
    return courseId + QStringLiteral("|a2|") + name.trimmed() + QLatin1Char('@') + QString::number(size);
}

QString CourseMountTombstone::commentKey(const QString& courseId, const QString& content, std::int64_t timeMs)
{
    return courseId + QStringLiteral("|c|") + content + QLatin1Char('@') + QString::number(timeMs);
}
