#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The date-time sheet's rules that need no drawing: where the day pop-up goes, which month the
// arrows show, and the day entries as rows for QML. The sheet itself is DateTimeSheetPopup.qml.
class DateTimeSheetKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int kFirstYear = 2020;
    static constexpr int kLastYear = 2035;
    static constexpr qreal kPopupWidth = 268;
    static constexpr qreal kPopupMaxHeight = 220;
    static constexpr qreal kMargin = 12;

    static DateTimeSheetKit* instance();
    static DateTimeSheetKit* create(class QQmlEngine*, class QJSEngine*);

    // The day pop-up's top-left corner in window coordinates for a day cell (window
    // coordinates) and the pop-up's height (at most kPopupMaxHeight): centred under the cell,
    // 12 px from the window's sides; 6 px above the cell when it would reach into the bottom
    // 80 px; never above 60. A window too narrow for both margins puts it at the left margin.
    Q_INVOKABLE static QPointF dayPopupPosition(const QRectF& cell, const QSizeF& window,
                                                qreal height = kPopupMaxHeight);
    // The first of the month `delta` months after (year, month), kept within 2020-01 … 2035-12;
    // answered as {year, month}.
    Q_INVOKABLE static QVariantMap shiftedMonth(int year, int month, int delta);
    // The day entries of a date from the calendar controller, as rows {kind: "period"|"task",
    // periodType, completed, title, time}.
    Q_INVOKABLE QVariantList eventsOfDay(int year, int month, int day) const;

private:
    explicit DateTimeSheetKit(QObject* parent = nullptr);
};

// Opens the date-time sheet over the root navigator: a month grid marking each day's entries
// and, with `withTime`, the hour and minute wheels. Completes with the chosen local date-time
// (exactly `initial` when nothing was touched; else the chosen day at the wheels' time with zero
// seconds), or none for "取消" and a tap outside.
QCoro::Task<std::optional<QDateTime>> showDateTimeSheet(QDateTime initial, bool withTime = true);
