#pragma once

#include <QString>

#include <functional>

// A short notice to the person at the screen from work that has no screen of its own (a save
// after the sign-in that failed, say). The screens install the design kit's info panel; until
// then, and in the core's tests without one, a notice only goes to the debug console.
class UserNotice {
public:
    using Handler = std::function<void(const QString& text)>;

    static void show(const QString& text);
    // For what start-up finds before any screen is up (a box that opened from its readable part):
    // shown at once when a screen shows notices, else held and shown once one is installed.
    static void showWhenShown(const QString& text);
    // An empty handler restores the default (and drops the notices held for a screen).
    static void install(Handler handler);
    // Whether a screen will show notices (else they only reach the debug console).
    static bool installed();
};
