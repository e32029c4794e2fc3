/*
 * Turns one mapping row into a JSON object and back; reading is strict, so a row comes out
 * complete or not at all.
 */
#include "model/course_id_map.h"

#include "model/format_exception.h"
#include "model/json_fields.h"

namespace {

QString requiredText(const Json& map, const char* key)
{
    const Json& value = jsonfields::member(map, key);
    // A number or boolean is refused rather than turned into text; an empty string is still a
    // string and passes.
    if (!value.is_string()) {
        throw FormatException(QStringLiteral("课程代码映射缺少文本字段 %1").arg(QLatin1String(key)));
    }
    return toQString(value.get<std::string>());
}

}  // namespace

Json CourseIdMap::toJson() const
{
    Json out = Json::object();
    out["id1"] = jsonfields::textValue(id1);
    out["id2"] = jsonfields::textValue(id2);
    out["comment"] = jsonfields::textValue(comment);
    return out;
}

CourseIdMap CourseIdMap::fromJson(const Json& map)
{
    CourseIdMap row;
    row.id1 = requiredText(map, "id1");
    row.id2 = requiredText(map, "id2");
    row.comment = requiredText(map, "comment");
    return row;
}
