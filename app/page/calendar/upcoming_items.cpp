/*
 * Gathers timetable periods and tasks, builds the agenda from them at the current clock time and
 * carries it through QML inside a QVariant. build is current followed by wrap; unwrap is the way
 * back on the receiving side. Nothing is cached, so a second call reads the sources again.
 */
#include "upcoming_items.h"

#include "model/scholar.h"
#include "model/shared_values.h"
#include "model/upcoming.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QJSEngine>
#include <QQmlEngine>

UpcomingItems* UpcomingItems::create(QQmlEngine*, QJSEngine*)
{
    auto* items = new UpcomingItems();
    QJSEngine::setObjectOwnership(items, QJSEngine::JavaScriptOwnership);
    return items;
}

QList<UpcomingItem> UpcomingItems::current()
{
    QList<Period> periods;
    if (const auto* scholar = Locator::tryFind<ScholarHolder>(SharedTags::scholar)) {
        periods = scholar->value().periods();
    }
    const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    static const std::vector<Task> none;
    return buildUpcoming(Clock::now(), periods, list ? list->items() : none);
}

QVariant UpcomingItems::build(int)
{
    return wrap(current());
}

QVariant UpcomingItems::wrap(QList<UpcomingItem> items)
{
    return QVariant::fromValue(UpcomingItemList{std::move(items)});
}

QList<UpcomingItem> UpcomingItems::unwrap(const QVariant& value)
{
    // The type must match exactly; an invalid QVariant or another type gives an empty list.
    if (value.metaType() == QMetaType::fromType<UpcomingItemList>()) {
        return value.value<UpcomingItemList>().items;
    }
    return {};
}
