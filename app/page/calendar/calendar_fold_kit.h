#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The fold and paging arithmetic for the calendar face's QML items (FoldableCalendar,
// ModSwipePager). Dates are passed as year, month and day so no zone conversion touches them.
class CalendarFoldKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(int foldDuration READ foldDuration CONSTANT)

public:
    using QObject::QObject;

    double rowHeight() const;
    // Milliseconds of the fold animation.
    int foldDuration() const { return 190; }

    Q_INVOKABLE int monthRowCount(int year, int month) const;
    // The row of the day in the grid of its own month.
    Q_INVOKABLE int focusedWeekRow(int year, int month, int day) const;
    Q_INVOKABLE double visibleHeight(int rows, double progress) const;
    Q_INVOKABLE double translateOffset(int row, double progress) const;
    Q_INVOKABLE double progressAfterDrag(double dy, double startProgress) const;
    Q_INVOKABLE bool foldsOnRelease(double velocity, double progress) const;
    Q_INVOKABLE int swipeStep(double dx, double velocity, double swipeDistance, double flingDistance,
                              double flingVelocity) const;
};
