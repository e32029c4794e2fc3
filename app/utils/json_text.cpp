/*
 * Gives loosely typed JSON values a text form; the member readers look up the key and pass what
 * they find to jsonValueText.
 */
#include "utils/json_text.h"

#include "utils/json.h"

QString jsonValueText(const Json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>());
    }
    // The indent of -1 keeps the text on one line; the replace handler stops dump from throwing on
    // invalid UTF-8.
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonMemberText(const Json& object, const char* key)
{
    return optionalJsonMemberText(object, key).value_or(QString());
}

std::optional<QString> optionalJsonMemberText(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return jsonValueText(*it);
}
