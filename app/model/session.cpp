/*
 * Builds a session from a timetable row or from its stored JSON, writes the stored JSON, and
 * renders the slot as Chinese text. Both parsers fill gaps with defaults, but the row parser
 * throws when it ends up with no periods, while the stored form may load with an empty list.
 * toJson writes the same keys that fromJson reads, so a field added to one needs adding to the
 * other.
 */
#include "model/session.h"

#include "model/format_exception.h"
#include "model/json_fields.h"

#include <QRegularExpression>

using namespace jsonfields;

namespace {

// No timetable has more periods in one day than this; a longer run only comes from a damaged
// row and would otherwise make an absurdly long list.
constexpr std::int64_t kMaxPeriodRun = 64;

// A value that is not an array gives an empty list, and elements that are not integers are
// dropped, so the result can be shorter than the input.
QList<int> integerList(const Json& value)
{
    QList<int> out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json& e : value) {
        if (const auto n = asInt(e)) {
            out.append(clampToInt(*n));
        }
    }
    return out;
}

Json integerListJson(const QList<int>& list)
{
    Json a = Json::array();
    for (int n : list) {
        a.push_back(n);
    }
    return a;
}

}  // namespace

Session::HalfFlags Session::halfFlagsFrom(const QString& text)
{
    // "秋冬" sets both flags. Text with none of the four characters leaves both false, which
    // fromPmek reads as the row naming no half-term.
    HalfFlags f;
    f.first = text.contains(QStringLiteral("秋")) || text.contains(QStringLiteral("春"));
    f.second = text.contains(QStringLiteral("冬")) || text.contains(QStringLiteral("夏"));
    return f;
}

Session Session::fromPmek(const Json& row, const QString& season)
{
    Session s = empty();
    s.confirmed = text(row, "sfqd") == QStringLiteral("1");
    s.day = integer(row, "xqj").value_or(1);
    const auto dsz = text(row, "dsz");
    // "1" leaves only even weeks and "0" only odd weeks; a missing or different value passes both
    // tests, so the class runs every week.
    s.oddWeek = dsz != QStringLiteral("1");
    s.evenWeek = dsz != QStringLiteral("0");
    s.name = QStringLiteral("未知课程");
    s.teacher = QStringLiteral("未知教师");

    if (const auto kcb = text(row, "kcb")) {
        // "A<br>B<br>C<br>Dzwf" gives name A, teacher C and place D; the second part is ignored.
        // Without a match the placeholder name and teacher set above remain.
        static const QRegularExpression pattern(QStringLiteral("(.*?)<br>(.*?)<br>(.*?)<br>(.*?)zwf"));
        const QRegularExpressionMatch m = pattern.match(*kcb);
        if (m.hasMatch()) {
            s.name = fullWidthParentheses(m.captured(1));
            s.teacher = m.captured(3);
            const QString place = m.captured(4);
            s.location = place.isEmpty() ? std::nullopt : std::optional<QString>(place);
        }
    }

    // The row's own half-terms win. The requested season is only a fallback, and halfInferred
    // records that it was used.
    const HalfFlags own = halfFlagsFrom(text(row, "xxq").value_or(QString()));
    if (own.first || own.second) {
        s.firstHalf = own.first;
        s.secondHalf = own.second;
    } else {
        const HalfFlags requested = halfFlagsFrom(season);
        s.firstHalf = requested.first;
        s.secondHalf = requested.second;
        s.halfInferred = true;
    }

    const auto first = asInt(member(row, "djj"));
    const auto count = asInt(member(row, "skcd"));
    // The limits on the first period keep first + i within int. A first of 3 with a count of 2
    // gives 3, 4; an unusable pair leaves the list empty and leads to the exception below.
    if (first && count && *count > 0 && *count <= kMaxPeriodRun && *first >= -(1LL << 30) && *first <= (1LL << 30)) {
        for (std::int64_t i = 0; i < *count; ++i) {
            s.time.append(static_cast<int>(*first + i));
        }
    }
    if (s.time.isEmpty()) {
        throw FormatException(QStringLiteral("课表条目缺少有效节次"));
    }
    return s;
}

Session Session::fromJson(const Json& map)
{
    Session s;
    s.id = text(map, "id");
    s.name = textOr(map, "name", QStringLiteral("未知课程"));
    s.teacher = textOr(map, "teacher", QStringLiteral("未知教师"));
    s.teacherId = text(map, "teacherId");
    s.confirmed = boolean(map, "confirmed").value_or(true);
    s.firstHalf = boolean(map, "firstHalf").value_or(false);
    s.secondHalf = boolean(map, "secondHalf").value_or(false);
    // A record without parity keys runs in both parities, unlike a fresh Session, whose parity
    // flags start false.
    s.oddWeek = boolean(map, "oddWeek").value_or(true);
    s.evenWeek = boolean(map, "evenWeek").value_or(true);
    s.day = integer(map, "day").value_or(1);
    s.time = integerList(member(map, "time"));
    s.location = text(map, "location");
    s.customRepeat = boolean(map, "customRepeat").value_or(false);
    s.customRepeatWeeks = integerList(member(map, "customRepeatWeeks"));
    s.credit = real(map, "credit");
    s.online = boolean(map, "online");
    s.type = text(map, "type");
    // The JSON does not carry this flag, so a reloaded session no longer tells whether its
    // half-terms were inferred.
    s.halfInferred = false;
    return s;
}

Json Session::toJson() const
{
    Json j = Json::object();
    j["id"] = optionalText(id);
    j["name"] = textValue(name);
    j["teacher"] = textValue(teacher);
    j["teacherId"] = optionalText(teacherId);
    j["confirmed"] = confirmed;
    j["firstHalf"] = firstHalf;
    j["secondHalf"] = secondHalf;
    j["oddWeek"] = oddWeek;
    j["evenWeek"] = evenWeek;
    j["day"] = day;
    j["time"] = integerListJson(time);
    j["location"] = optionalText(location);
    j["customRepeat"] = customRepeat;
    j["customRepeatWeeks"] = integerListJson(customRepeatWeeks);
    // An unset credit keeps its key with a null value, so it stays distinct from a credit of 0.
    j["credit"] = credit ? Json(*credit) : Json();
    j["online"] = online ? Json(*online) : Json();
    j["type"] = optionalText(type);
    return j;
}

QString Session::chineseTime() const
{
    QString prefix;
    if (!(oddWeek && evenWeek)) {
        prefix = oddWeek ? QStringLiteral("单 - ") : QStringLiteral("双 - ");
    }
    // The weekday is the index: 1 is 一, 7 is 日, and 9 would show as "周9".
    static const QString weekdays = QStringLiteral("零一二三四五六日");
    // A weekday outside the table (damaged data) shows its number rather than failing.
    const QString dayText = day >= 0 && day < weekdays.size() ? QString(weekdays.at(day)) : QString::number(day);
    QStringList periods;
    for (int p : time) {
        periods.append(QString::number(p));
    }
    return prefix + QStringLiteral("周") + dayText + QStringLiteral("第") + periods.join(QStringLiteral(", "))
        + QStringLiteral("节");
}
