/*
 * Packs the database layer's lists and times into single stored values and unpacks them again. The
 * list functions share two templates, one wrapping a copy of each item in a StoredRecord, the
 * other picking those records out by type. A value of the wrong kind is answered with nullopt, not
 * an exception.
 */
#include "database/adapters/stored_values.h"

#include "database/adapters/stored_fields.h"

namespace storedvalues {

namespace {

template <class T>
quarn::Value listOf(const QList<T>& items)
{
    quarn::ValueList list;
    list.reserve(size_t(items.size()));
    for (const T& item : items) {
        list.push_back(storedValue(item));
    }
    return quarn::Value(std::move(list));
}

// An empty stored list gives an empty QList, which callers can tell from the nullopt of a value
// that is no list.
template <class T>
std::optional<QList<T>> listFrom(const quarn::Value& value)
{
    const auto* list = value.as<quarn::ValueList>();
    if (!list) {
        return std::nullopt;
    }
    QList<T> out;
    out.reserve(qsizetype(list->size()));
    for (const quarn::Value& element : *list) {
        // Fields::eachRecord throws on an element of another type; here it is passed over, so the
        // result can be shorter than the stored list.
        if (const T* item = storedAs<T>(element)) {
            out.append(*item);
        }
    }
    return out;
}

}  // namespace

quarn::Value taskList(const QList<Task>& tasks)
{
    return listOf(tasks);
}

std::optional<QList<Task>> taskListFrom(const quarn::Value& value)
{
    return listFrom<Task>(value);
}

quarn::Value periodList(const QList<Period>& periods)
{
    return listOf(periods);
}

std::optional<QList<Period>> periodListFrom(const quarn::Value& value)
{
    return listFrom<Period>(value);
}

quarn::Value courseIdMapList(const QList<CourseIdMap>& rows)
{
    return listOf(rows);
}

std::optional<QList<CourseIdMap>> courseIdMapListFrom(const quarn::Value& value)
{
    return listFrom<CourseIdMap>(value);
}

quarn::Value time(const DateTime& time)
{
    return quarn::Value(storedfields::toStored(time));
}

std::optional<DateTime> timeFrom(const quarn::Value& value)
{
    if (const auto* t = value.as<quarn::DateTime>()) {
        return storedfields::fromStored(*t);
    }
    if (const auto* t = value.as<quarn::DateTimeWithoutTZ>()) {
        return DateTime::fromMicrosecondsSinceEpoch(t->microsecondsSinceEpoch, false);
    }
    return std::nullopt;
}

}  // namespace storedvalues
