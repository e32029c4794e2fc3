/*
 * Turns three kinds of input into one summary value: the network reply, the cached object and the
 * activity items. Both JSON paths check which keys are present, then share readFigures(), which
 * reads the totals strictly and the verdicts as yes, no or unknown. Each factory sets the source,
 * time and staleness itself, so these never come from the JSON.
 */
#include "model/practice_score_summary.h"

#include "model/format_exception.h"
#include "model/json_fields.h"

#include <cmath>

using namespace jsonfields;

namespace {

// A null or blank value counts as 0 points, while other text, NaN or infinity throws, so a garbled
// total cannot pass for zero.
double parseJf(const Json& map, const char* key)
{
    const Json& value = member(map, key);
    if (value.is_null()) {
        return 0.0;
    }
    if (value.is_string() && toQString(value.get<std::string>()).trimmed().isEmpty()) {
        return 0.0;
    }
    const auto number = asDouble(value);
    if (number && std::isfinite(*number)) {
        return *number;
    }
    throw FormatException(QStringLiteral("记点字段 ") + QLatin1String(key) + QStringLiteral(" 无法转换为有限数值"));
}

// An empty result means no verdict, which is kept apart from false. Numbers must be exactly 1 or
// 0; a 2 throws.
std::optional<bool> parsePassed(const Json& value, const char* key)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        const double n = value.get<double>();
        if (n == 1) {
            return true;
        }
        if (n == 0) {
            return false;
        }
        throw FormatException(QStringLiteral("通过状态字段 ") + QLatin1String(key) + QStringLiteral(" 数值无效"));
    }
    // Lower-casing lets "TRUE" match "true"; a value that asString() gives no text for is compared
    // in its dumped JSON form.
    const QString text = asString(value).value_or(toQString(value.dump())).trimmed().toLower();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("1"),      QStringLiteral("1.0"),
                                    QStringLiteral("yes"),  QStringLiteral("y"),      QStringLiteral("是"),
                                    QStringLiteral("通过"), QStringLiteral("已通过"), QStringLiteral("达标"),
                                    QStringLiteral("合格")};
    static const QStringList no = {QStringLiteral("false"),  QStringLiteral("0"),      QStringLiteral("0.0"),
                                   QStringLiteral("no"),     QStringLiteral("n"),      QStringLiteral("否"),
                                   QStringLiteral("未通过"), QStringLiteral("不通过"), QStringLiteral("未达标"),
                                   QStringLiteral("不达标"), QStringLiteral("不合格")};
    // The whole text must match an entry. A substring test would misread "未通过", which contains
    // "通过", as a pass.
    if (yes.contains(text)) {
        return true;
    }
    if (no.contains(text)) {
        return false;
    }
    throw FormatException(QStringLiteral("通过状态字段 ") + QLatin1String(key) + QStringLiteral(" 无法识别"));
}

// The totals have the same keys in both forms, but the verdict keys differ, so the caller passes
// them in.
void readFigures(PracticeScoreSummary& s, const Json& map, const char* myKey, const char* lyKey)
{
    s.dektJf = parseJf(map, "dektJf");
    s.dsktJf = parseJf(map, "dsktJf");
    s.dsiktJf = parseJf(map, "dsiktJf");
    s.myPassed = parsePassed(member(map, myKey), myKey);
    s.lyPassed = parsePassed(member(map, lyKey), lyKey);
}

Json optionalBool(const std::optional<bool>& v)
{
    return v ? Json(*v) : Json();
}

}  // namespace

PracticeScoreSummary PracticeScoreSummary::fromMyInfoJson(const Json& map, DateTime time)
{
    // One of the three keys is enough here, unlike in the cache form.
    if (!has(map, "dektJf") && !has(map, "dsktJf") && !has(map, "dsiktJf")) {
        throw FormatException(QStringLiteral("getMyInfo 缺少全部必需记点字段"));
    }
    PracticeScoreSummary s;
    readFigures(s, map, "myTg", "lyTg");
    s.source = PracticeSummarySource::networkMyInfo;
    s.updatedAt = time;
    s.stale = false;
    return s;
}

PracticeScoreSummary PracticeScoreSummary::fromCacheJson(const Json& map, DateTime time)
{
    // These are the five keys toCacheJson() writes, so a missing one marks an incomplete object.
    for (const char* key : {"dektJf", "dsktJf", "dsiktJf", "myPassed", "lyPassed"}) {
        if (!has(map, key)) {
            throw FormatException(QStringLiteral("getMyInfo 汇总缓存字段不完整"));
        }
    }
    PracticeScoreSummary s;
    readFigures(s, map, "myPassed", "lyPassed");
    s.source = PracticeSummarySource::cachedMyInfo;
    s.updatedAt = time;
    s.stale = true;
    return s;
}

// The source, time and staleness are not written: fromCacheJson() sets them anew, with the time
// taken from its caller. An unknown verdict is written as null.
Json PracticeScoreSummary::toCacheJson() const
{
    Json j = Json::object();
    j["dektJf"] = dektJf;
    j["dsktJf"] = dsktJf;
    j["dsiktJf"] = dsiktJf;
    j["myPassed"] = optionalBool(myPassed);
    j["lyPassed"] = optionalBool(lyPassed);
    return j;
}

PracticeScoreSummary PracticeScoreSummary::calculatedFromSqjl(const QList<PracticeScoreItem>& items, bool stale,
                                                              DateTime time)
{
    const QMap<int, double> totals = PracticeScoreItem::approvedTotals(items);
    PracticeScoreSummary s;
    // A category without counted items is absent from the map and becomes 0.
    s.dektJf = totals.value(1, 0.0);
    s.dsktJf = totals.value(2, 0.0);
    s.dsiktJf = totals.value(3, 0.0);
    s.source = PracticeSummarySource::calculatedFromSqjl;
    s.updatedAt = time;
    s.stale = stale;
    return s;
}
