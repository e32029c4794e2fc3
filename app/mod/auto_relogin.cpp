/*
 * Keeps the logout choice as a key that is either true or absent, and combines it with the
 * remembered credentials into one yes or no.
 */
#include "mod/auto_relogin.h"

#include "mod/auto_relogin_options.h"

QCoro::Task<void> AutoReloginStore::setUserLoggedOut(AutoReloginOptions& options, bool value)
{
    try {
        if (value)
            co_await options.setOption(kOptionKey, Json(true));
        else
            co_await options.deleteOption(kOptionKey);
    } catch (...) {
        // Only the choice of a later automatic sign-in depends on it; losing it is harmless.
    }
}

bool AutoReloginStore::userLoggedOutByChoice(const AutoReloginOptions& options)
{
    try {
        const std::optional<Json> value = options.option(kOptionKey);
        // The type is checked before get, which would throw on a value of another type.
        return value && value->is_boolean() && value->get<bool>();
    } catch (...) {
        return false;
    }
}

bool shouldAutoRelogin(bool loggedOutByChoice, const QString& username, const QString& password)
{
    return !loggedOutByChoice && !username.isEmpty() && !password.isEmpty();
}
