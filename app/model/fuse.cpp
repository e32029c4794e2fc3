/*
 * Converts the update-check record to and from JSON and supplies the program's own version in two
 * forms. Reading starts from a default record, so the fields that are not stored keep their
 * initial values.
 */
#include "model/fuse.h"

#include "model/format_exception.h"
#include "model/json_fields.h"
#include "utils/json_utils.h"

const QList<int>& Fuse::localVersion()
{
    static const QList<int> version{1, 5, 0};
    return version;
}

QString Fuse::displayVersion()
{
    // Written separately from the numbers in localVersion, so a version change has to touch both.
    return QStringLiteral("1.5.0-miravet.1");
}

Json Fuse::toJson() const
{
    Json out = Json::object();
    out["lastUpdateTime"] = toStdString(lastUpdateTime.toIso8601String());
    out["lastPromptedTag"] = jsonfields::optionalText(lastPromptedTag);
    return out;
}

Fuse Fuse::fromJson(const Json& map)
{
    Fuse fuse;
    const Json& time = jsonfields::member(map, "lastUpdateTime");
    if (!time.is_string()) {
        throw FormatException(QStringLiteral("更新检查记录缺少 lastUpdateTime"));
    }
    const auto parsed = parseIso8601(toQString(time.get<std::string>()));
    if (!parsed) {
        throw FormatException(QStringLiteral("更新检查记录的 lastUpdateTime 不是时间：%1")
                                  .arg(toQString(time.get<std::string>())));
    }
    fuse.lastUpdateTime = *parsed;

    // member also gives null for an absent key, so a record without a tag loads, while a number
    // here throws.
    const Json& tag = jsonfields::member(map, "lastPromptedTag");
    if (tag.is_string()) {
        fuse.lastPromptedTag = toQString(tag.get<std::string>());
    } else if (!tag.is_null()) {
        throw FormatException(QStringLiteral("更新检查记录的 lastPromptedTag 不是文本"));
    }
    return fuse;
}
