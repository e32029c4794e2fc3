/*
 * Converts the summary source between its enum value, its stored name and its display label.
 * Writing and reading share one name table, so a written name reads back as the same value.
 */
#include "model/practice_summary_source.h"

#include "utils/json_utils.h"

#include <array>

namespace {
// The order must follow the enum, because the value is the index: calculatedFromSqjl is 2 and its
// name sits at index 2. Renaming an entry makes records stored under the old name read as
// unavailable.
const std::array<const char*, 5> kSummaryNames = {"networkMyInfo", "cachedMyInfo", "calculatedFromSqjl",
                                           "legacyPersisted", "unavailable"};
}

QString practiceSummarySourceName(PracticeSummarySource source)
{
    return QString::fromLatin1(kSummaryNames[static_cast<std::size_t>(source)]);
}

PracticeSummarySource practiceSummarySourceFromJson(const Json& value)
{
    const auto text = asString(value);
    if (text) {
        for (std::size_t i = 0; i < kSummaryNames.size(); ++i) {
            if (*text == QLatin1String(kSummaryNames[i])) {
                return static_cast<PracticeSummarySource>(i);
            }
        }
    }
    return PracticeSummarySource::unavailable;
}

QString practiceSummarySourceLabel(PracticeSummarySource source)
{
    // The unavailable case leaves the switch and shares the final return.
    switch (source) {
    case PracticeSummarySource::networkMyInfo:
        return QStringLiteral("素拓 getMyInfo 实时汇总");
    case PracticeSummarySource::cachedMyInfo:
        return QStringLiteral("素拓 getMyInfo 缓存汇总");
    case PracticeSummarySource::calculatedFromSqjl:
        return QStringLiteral("素拓项目记录计算");
    case PracticeSummarySource::legacyPersisted:
        return QStringLiteral("旧版本地汇总");
    case PracticeSummarySource::unavailable:
        break;
    }
    return QStringLiteral("当前不可用");
}
