/*
 * Supports a date and time picker: it places the day pop-up, steps between months, turns day
 * entries into maps for QML, and runs the sheet as a coroutine. QML reaches the helpers through
 * one shared object. The coroutine passes the initial date and time to the pop-up as plain
 * numbers, waits for its answer map and builds the result from that.
 */
#include "design/date_time_sheet.h"

#include "design/modal_kit.h"
#include "mod/task/calendar_day_markers.h"

#include <QQmlEngine>

#include <algorithm>

namespace {

QVariantMap rowOf(const DayEntry& entry)
{
    QVariantMap row;
    if (const Period* p = std::get_if<Period>(&entry)) {
        row.insert(QStringLiteral("kind"), QStringLiteral("period"));
        row.insert(QStringLiteral("periodType"), static_cast<int>(p->type));
        row.insert(QStringLiteral("completed"), false);
        row.insert(QStringLiteral("title"), p->summary);
        row.insert(QStringLiteral("time"), p->startTime.toQDateTime().toString(QStringLiteral("HH:mm")));
    } else if (const Task* t = std::get_if<Task>(&entry)) {
        row.insert(QStringLiteral("kind"), QStringLiteral("task"));
        // Tasks have no period type; -1 fills the key so that rows of both kinds have the same
        // shape.
        row.insert(QStringLiteral("periodType"), -1);
        row.insert(QStringLiteral("completed"), t->status == TaskStatus::completed);
        row.insert(QStringLiteral("title"), t->summary);
        // A task is listed by its end time, a period by its start time.
        row.insert(QStringLiteral("time"), t->endTime.toQDateTime().toString(QStringLiteral("HH:mm")));
    }
    return row;
}

}  // namespace

DateTimeSheetKit::DateTimeSheetKit(QObject* parent) : QObject(parent) {}

DateTimeSheetKit* DateTimeSheetKit::instance()
{
    static DateTimeSheetKit* kit = new DateTimeSheetKit;
    return kit;
}

DateTimeSheetKit* DateTimeSheetKit::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine could take ownership and delete the object that C++ code still
    // shares.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QPointF DateTimeSheetKit::dayPopupPosition(const QRectF& cell, const QSizeF& window, qreal height)
{
    const qreal maxLeft = window.width() - kPopupWidth - kMargin;
    qreal left = cell.center().x() - kPopupWidth / 2;
    // Below a window width of 292 the upper bound would fall under the lower one, which std::clamp
    // does not allow.
    left = maxLeft < kMargin ? kMargin : std::clamp(left, kMargin, maxLeft);
    // A card shorter than the largest sits against its day whichever way it opens, rather than
    // floating where a full one would have ended.
    height = std::clamp(height, qreal(0), kPopupMaxHeight);
    qreal top = cell.bottom() + 6;
    // In a window 800 high, a full card under a cell spanning 600 to 640 would end at 866, past
    // 720, so it goes above at 600 - 226 = 374.
    if (top + height > window.height() - 80) {
        top = cell.top() - (height + 6);
    }
    // This limit comes last and wins, even if the card then covers its cell.
    if (top < 60) {
        top = 60;
    }
    return {left, top};
}

QVariantMap DateTimeSheetKit::shiftedMonth(int year, int month, int delta)
{
    // Months are counted from zero across years: one before 2024-01 is 24287, which divides back
    // into 2023 and month 12.
    int index = year * 12 + (month - 1) + delta;
    index = std::clamp(index, kFirstYear * 12, kLastYear * 12 + 11);
    return {{QStringLiteral("year"), index / 12}, {QStringLiteral("month"), index % 12 + 1}};
}

QVariantList DateTimeSheetKit::eventsOfDay(int year, int month, int day) const
{
    QVariantList rows;
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return rows;
    }
    for (const DayEntry& entry : calendarEventsOfDay(date)) {
        rows.append(rowOf(entry));
    }
    return rows;
}

// The initial value is taken by copy because it is read again after the wait, when a caller's
// object might be gone.
QCoro::Task<std::optional<QDateTime>> showDateTimeSheet(QDateTime initial, bool withTime)
{
    const QVariantMap properties{
        {QStringLiteral("initialYear"), initial.date().year()},
        {QStringLiteral("initialMonth"), initial.date().month()},
        {QStringLiteral("initialDay"), initial.date().day()},
        {QStringLiteral("initialHour"), initial.time().hour()},
        {QStringLiteral("initialMinute"), initial.time().minute()},
        {QStringLiteral("withTime"), withTime},
    };
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("DateTimeSheetPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    const QVariantMap map = answer.toMap();
    // An untouched sheet returns the initial value itself, so its seconds survive.
    if (!map.value(QStringLiteral("touched")).toBool()) {
        co_return initial;
    }
    const QDate day(map.value(QStringLiteral("year")).toInt(), map.value(QStringLiteral("month")).toInt(),
                    map.value(QStringLiteral("day")).toInt());
    // Without the wheels only the day changes and the initial time is kept in full.
    const QTime time = withTime ? QTime(map.value(QStringLiteral("hour")).toInt(), map.value(QStringLiteral("minute")).toInt())
                                : initial.time();
    co_return QDateTime(day, time);
}
