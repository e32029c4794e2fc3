/*
 * Keeps a key list for order beside a hash for lookup; insert updates both, so a key is listed
 * only once.
 */
#include "model/course_map.h"

void CourseMap::insert(const QString& key, CoursePtr course)
{
    if (!m_byKey.contains(key)) {
        m_keys.append(key);
    }
    m_byKey.insert(key, std::move(course));
}

QList<CoursePtr> CourseMap::values() const
{
    QList<CoursePtr> out;
    out.reserve(m_keys.size());
    for (const QString& key : m_keys) {
        out.append(m_byKey.value(key));
    }
    return out;
}
