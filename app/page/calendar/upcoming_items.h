#pragma once

#include "model/upcoming_item.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The upcoming list as QML hands it on: the page builds it and gives it to UpcomingView's
// `items` as one opaque value.
struct UpcomingItemList {
    QList<UpcomingItem> items;
};
Q_DECLARE_METATYPE(UpcomingItemList)

// The QML singleton "UpcomingItems": the agenda of the next seven days as the calendar page
// hands it to the upcoming face, built now from the timetable periods of "scholar" and the open
// tasks of "taskList" (either missing reads as empty).
//
//   UpcomingView { items: UpcomingItems.build(controller.upcomingTick) }
class UpcomingItems : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static UpcomingItems* create(QQmlEngine*, QJSEngine*);

    // `tick` only makes a binding that reads it build again; the value is not used.
    Q_INVOKABLE static QVariant build(int tick = 0);
    // The same list, as the face receives it.
    static QVariant wrap(QList<UpcomingItem> items);
    static QList<UpcomingItem> unwrap(const QVariant& value);
    static QList<UpcomingItem> current();

private:
    explicit UpcomingItems(QObject* parent = nullptr) : QObject(parent) {}
};
