/*
 * Maps practice data sources to stored names and back, and to the labels students see.
 */
#include "model/practice_data_source.h"

#include "utils/json_utils.h"

#include <array>

namespace {
// Listed in enum order, because both conversions use the position as the enum value: "pmekLive" at
// index 2 is PracticeDataSource::pmekLive. Reordering one side alone would give saved snapshots
// the wrong source.
const std::array<const char*, 5> kNames = {"sztzLive", "sztzCache", "pmekLive", "pmekCache", "unavailable"};
}

QString practiceDataSourceName(PracticeDataSource source)
{
    return QString::fromLatin1(kNames[static_cast<std::size_t>(source)]);
}

PracticeDataSource practiceDataSourceFromJson(const Json& value)
{
    const auto text = asString(value);
    if (text) {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // The match is exact, including case; a text that differs runs through the loop and
            // ends as unavailable.
            if (*text == QLatin1String(kNames[i])) {
                return static_cast<PracticeDataSource>(i);
            }
        }
    }
    return PracticeDataSource::unavailable;
}

QString practiceDataSourceLabel(PracticeDataSource source)
{
    switch (source) {
    case PracticeDataSource::sztzLive:
        return QStringLiteral("素质拓展平台实时数据");
    case PracticeDataSource::sztzCache:
        return QStringLiteral("素质拓展平台缓存");
    case PracticeDataSource::pmekLive:
        return QStringLiteral("教务网旧实践分实时汇总");
    case PracticeDataSource::pmekCache:
        return QStringLiteral("教务网旧实践分缓存");
    case PracticeDataSource::unavailable:
        break;
    }
    return QStringLiteral("当前不可用");
}
