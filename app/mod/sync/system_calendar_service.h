#pragma once

#include "utils/date_time.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The operating system's calendar as the timetable's calendar sync sees it: permission, the
// calendars, the events of one calendar in a time window, and deleting one event. Every call
// answers with whether it succeeded and, when it did, its data; a call that fails says why in
// `error`. Implementations never throw on a refusal; callers still treat a throw as a failure.
template<typename T>
struct SystemCalendarResult {
    bool isSuccess = false;
    T data{};
    QString error;

    static SystemCalendarResult success(T value) { return {true, std::move(value), {}}; }
    static SystemCalendarResult failure(QString why) { return {false, T{}, std::move(why)}; }
};

struct SystemCalendar {
    QString id;
    QString name;
    bool isReadOnly = false;
    bool isDefault = false;
    quint32 color = 0;  // 0xAARRGGBB
    QString accountName;
    QString accountType;
};

struct SystemCalendarEvent {
    std::optional<QString> eventId;  // none for an event the calendar gave no id
};

class SystemCalendarService {
public:
    virtual ~SystemCalendarService() = default;

    virtual QCoro::Task<SystemCalendarResult<bool>> hasPermissions() = 0;
    virtual QCoro::Task<SystemCalendarResult<bool>> requestPermissions() = 0;
    virtual QCoro::Task<SystemCalendarResult<QList<SystemCalendar>>> retrieveCalendars() = 0;
    // Events of `calendarId` that overlap [start, end].
    virtual QCoro::Task<SystemCalendarResult<QList<SystemCalendarEvent>>> retrieveEvents(QString calendarId,
                                                                                         DateTime start, DateTime end) = 0;
    virtual QCoro::Task<SystemCalendarResult<bool>> deleteEvent(QString calendarId, QString eventId) = 0;
};

// The desktop's side: there is no system calendar this program writes to (the timetable reaches
// other calendars as an iCalendar file), so every call fails with the same reason.
class DesktopSystemCalendarService final : public SystemCalendarService {
public:
    static const QString kUnavailable;  // "此设备没有可用的系统日历"

    QCoro::Task<SystemCalendarResult<bool>> hasPermissions() override;
    QCoro::Task<SystemCalendarResult<bool>> requestPermissions() override;
    QCoro::Task<SystemCalendarResult<QList<SystemCalendar>>> retrieveCalendars() override;
    QCoro::Task<SystemCalendarResult<QList<SystemCalendarEvent>>> retrieveEvents(QString calendarId, DateTime start,
                                                                                 DateTime end) override;
    QCoro::Task<SystemCalendarResult<bool>> deleteEvent(QString calendarId, QString eventId) override;
};
