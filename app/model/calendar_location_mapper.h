#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One campus row: its name in the full address and the texts that identify it in a location.
struct CampusAlias {
    QString name;
    QStringList aliases;
};

// One building row: the campus it belongs to, its codes, and its full name.
struct BuildingAlias {
    QString campus;
    QStringList aliases;
    QString fullName;
};

// Turns a timetable location ("松涛南7-101") into a text that also carries the campus and
// building address ("松涛南7-101, 岚山大学松涛校区南七教学楼"), for calendar exports. Static and
// stateless over two constant tables.
class CalendarLocationMapper {
public:
    // The location, ", " and its address; the trimmed location when it cannot be mapped; the
    // empty text for a blank location.
    static QString mapForCalendar(const QString& location);

    static const QList<CampusAlias>& campuses();
    static const QList<BuildingAlias>& buildings();

    static QString normalizeDash(const QString& text);
    // The trimmed parts before and after the first "-"; none without one.
    static std::optional<std::pair<QString, QString>> splitHeadAndRoom(const QString& text);
    static std::optional<QString> mapHeadToFullAddress(const QString& head);
    static const CampusAlias* matchCampus(const QString& head);
    static QString stripCampusAlias(const QString& head, const CampusAlias& campus);
    static QString mapBuildingName(const QString& campusName, const QString& rest);
};
