#pragma once

#include "model/course.h"

#include <QHash>
#include <QList>
#include <QString>

// The courses of a semester by course key, iterated in the order in which keys were first
// filed (the timetable and course screens list them that way).
class CourseMap {
public:
    bool contains(const QString& key) const { return m_byKey.contains(key); }
    // Null when no course is filed under the key.
    CoursePtr value(const QString& key) const { return m_byKey.value(key); }
    // Replaces the course of an existing key in place, else appends the key.
    void insert(const QString& key, CoursePtr course);
    const QList<QString>& keys() const { return m_keys; }
    QList<CoursePtr> values() const;
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    QList<QString> m_keys;
    QHash<QString, CoursePtr> m_byKey;
};
