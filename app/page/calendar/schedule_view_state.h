#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class CalendarController;

// The schedule face's link to the calendar controller (ScheduleView.qml holds one). The face has
// no state of its own: `revision` goes up whenever the controller's student record changes
// (a refresh, a login), and every build asks the controller anew, so the time is read at each
// rebuild.
class ScheduleViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The controller the page hands over; without one, the registered CalendarController.
    Q_PROPERTY(CalendarController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QStringList periodStarts READ periodStarts CONSTANT)

public:
    explicit ScheduleViewState(QObject* parent = nullptr);

    CalendarController* controller() const;
    void setController(CalendarController* controller);
    int revision() const { return m_revision; }
    QStringList periodStarts() const;

    // {state: "none" | "before" | "running", notice, firstHalf, semesterName, week}: week holds
    // eight lists (index 0 empty) of {top, height, first, last, sessions} for a column
    // `columnHeight` high, sessions in CourseCard form.
    Q_INVOKABLE QVariantMap build(double columnHeight) const;
    Q_INVOKABLE static double gridHeight(double available);

signals:
    void controllerChanged();
    void revisionChanged();

private:
    void follow(CalendarController* controller);

    QPointer<CalendarController> m_controller;
    QMetaObject::Connection m_scholarChanged;
    int m_revision = 0;
};
