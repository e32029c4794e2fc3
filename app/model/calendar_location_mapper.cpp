/*
 * Adds a campus and building address to a timetable location by matching its text against two
 * tables parsed from embedded JSON. The location is trimmed, its dashes unified, and the text
 * before the first dash becomes the head. An alias found in the head picks the campus, and what
 * remains once that campus's aliases are removed picks the building. Without a usable head or a
 * campus match the trimmed input comes back unchanged.
 */
#include "model/calendar_location_mapper.h"

#include "model/json_fields.h"
#include "model/location_map_data.h"

namespace {

struct Tables {
    QList<CampusAlias> campuses;
    QList<BuildingAlias> buildings;
};

QStringList stringList(const Json& value)
{
    QStringList out;
    if (value.is_array()) {
        for (const Json& e : value) {
            if (const auto t = asString(e)) {
                out.append(*t);
            }
        }
    }
    return out;
}

const Tables& tables()
{
    // Parsed once, on first use, and kept until the process ends, so the references and
    // CampusAlias pointers handed out from it stay valid.
    static const Tables t = [] {
        Tables result;
        const Json data = Json::parse(kLocationMapJson);
        for (const Json& row : data.at("campuses")) {
            result.campuses.append(
                {jsonfields::textOr(row, "name", QString()), stringList(jsonfields::member(row, "aliases"))});
        }
        for (const Json& row : data.at("buildings")) {
            result.buildings.append({jsonfields::textOr(row, "campus", QString()),
                                     stringList(jsonfields::member(row, "aliases")),
                                     jsonfields::textOr(row, "fullName", QString())});
        }
        return result;
    }();
    return t;
}

QString campusAddress(const QString& campusName)
{
    return QStringLiteral("岚山大学") + campusName + QStringLiteral("校区");
}

}  // namespace

const QList<CampusAlias>& CalendarLocationMapper::campuses()
{
    return tables().campuses;
}

const QList<BuildingAlias>& CalendarLocationMapper::buildings()
{
    return tables().buildings;
}

QString CalendarLocationMapper::normalizeDash(const QString& text)
{
    QString out = text;
    out.replace(QChar(0xFF0D), QLatin1Char('-'));  // full-width hyphen-minus
    out.replace(QChar(0x2014), QLatin1Char('-'));  // em dash
    out.replace(QChar(0x2013), QLatin1Char('-'));  // en dash
    out.replace(QChar(0x2212), QLatin1Char('-'));  // minus sign
    return out;
}

std::optional<std::pair<QString, QString>> CalendarLocationMapper::splitHeadAndRoom(const QString& text)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        return std::nullopt;
    }
    // Only the first dash splits: "7-1-101" gives "7" and "1-101".
    return std::make_pair(text.left(dash).trimmed(), text.mid(dash + 1).trimmed());
}

const CampusAlias* CalendarLocationMapper::matchCampus(const QString& head)
{
    for (const CampusAlias& campus : campuses()) {
        for (const QString& alias : campus.aliases) {
            // Aliases match anywhere in the head and the first hit in table order wins, not the
            // longest, so row order matters where aliases overlap.
            if (!alias.isEmpty() && head.contains(alias)) {
                return &campus;
            }
        }
    }
    return nullptr;
}

QString CalendarLocationMapper::stripCampusAlias(const QString& head, const CampusAlias& campus)
{
    QString rest = head;
    for (const QString& alias : campus.aliases) {
        // Each alias is removed once at most, from what the earlier ones left. One that contains
        // another must therefore come before it in the list to be removed whole.
        const qsizetype at = alias.isEmpty() ? -1 : rest.indexOf(alias);
        if (at >= 0) {
            rest.remove(at, alias.size());
        }
    }
    return rest;
}

QString CalendarLocationMapper::mapBuildingName(const QString& campusName, const QString& rest)
{
    for (const BuildingAlias& building : buildings()) {
        // The remainder must equal an alias exactly, unlike the substring match for the campus.
        // The campus is compared too, so that one code can mean different buildings on different
        // campuses.
        if (building.campus == campusName && building.aliases.contains(rest)) {
            return building.fullName;
        }
    }
    // An unknown building keeps its own text, so the address still names the campus followed by
    // that text.
    return rest;
}

std::optional<QString> CalendarLocationMapper::mapHeadToFullAddress(const QString& head)
{
    const CampusAlias* campus = matchCampus(head);
    if (!campus) {
        return std::nullopt;
    }
    const QString rest = stripCampusAlias(head, *campus).trimmed();
    if (rest.isEmpty()) {
        return campusAddress(campus->name);
    }
    return campusAddress(campus->name) + mapBuildingName(campus->name, rest);
}

QString CalendarLocationMapper::mapForCalendar(const QString& location)
{
    const QString trimmed = location.trimmed();
    if (trimmed.isEmpty()) {
        return QString();
    }
    const QString normalized = normalizeDash(trimmed);
    QString head = normalized;
    if (const auto parts = splitHeadAndRoom(normalized)) {
        head = parts->first;
        // A location such as "-101" has nothing before the dash to identify a campus.
        if (head.isEmpty()) {
            return trimmed;
        }
    }
    const auto address = mapHeadToFullAddress(head);
    if (!address) {
        return trimmed;
    }
    // A mapped location shows the unified dashes, whereas the early returns above keep the dashes
    // as they were typed.
    return normalized + QStringLiteral(", ") + *address;
}
