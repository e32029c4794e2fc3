#pragma once

#include <QString>

#include <QCoroTask>

class AutoReloginOptions;

// Remembers whether the user logged out by their own choice (option "mod_user_logged_out"),
// which decides whether the program may sign in again by itself from the remembered account.
class AutoReloginStore {
public:
    static inline const QString kOptionKey = QStringLiteral("mod_user_logged_out");

    // true stores the boolean true; false deletes the key. Failures of the store are swallowed.
    static QCoro::Task<void> setUserLoggedOut(AutoReloginOptions& options, bool value);
    // The stored value is the boolean true; absent or anything else (the text "true" too) is false.
    static bool userLoggedOutByChoice(const AutoReloginOptions& options);
};

// Sign in again by itself only when the user did not log out by choice and both the remembered
// user name and password are there.
bool shouldAutoRelogin(bool loggedOutByChoice, const QString& username, const QString& password);
