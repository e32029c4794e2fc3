/*
 * Translates between the Json values of the re-login rule and the quarn values kept in the options
 * box.
 */
#include "mod/options_box_relogin_options.h"

#include "database/database_helper.h"

std::optional<Json> OptionsBoxReloginOptions::option(const QString& key) const
{
    const auto value = DatabaseHelper::read(m_db.optionsBox(), key);
    if (!value) {
        return std::nullopt;
    }
    if (const bool* flag = value->as<bool>()) {
        return Json(*flag);
    }
    if (const std::string* text = value->as<std::string>()) {
        return Json(*text);
    }
    // The key exists but holds neither a boolean nor a text: a Json null, distinct from the
    // nullopt of a missing key.
    return Json(nullptr);
}

QCoro::Task<void> OptionsBoxReloginOptions::setOption(const QString& key, Json value)
{
    // Anything but a boolean is stored as its JSON text, so the number 5 is kept as the text "5".
    const quarn::Value stored = value.is_boolean() ? quarn::Value(value.get<bool>()) : quarn::Value(value.dump());
    co_await DatabaseHelper::putAndWait(m_db.optionsBox(), key, stored);
}

QCoro::Task<void> OptionsBoxReloginOptions::deleteOption(const QString& key)
{
    co_await DatabaseHelper::deleteAndWait(m_db.optionsBox(), key);
}
