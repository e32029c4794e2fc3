#pragma once

#include <QString>

// What sounds with a desktop alert: the toast's own system sound, or the program's alert voice
// played before the toast.
enum class DesktopAlertSound { system, voice };

// The user's choice, kept by name ("system" or "voice") under "desktopAlertSound" in the options
// box of the gateway registered as "db". Anything else stored there, and a missing gateway, mean
// `system`.
class DesktopAlertSoundStore {
public:
    static constexpr const char* kKey = "desktopAlertSound";

    static QString name(DesktopAlertSound sound);
    static DesktopAlertSound current();
    // Failures are ignored: the choice then stays what it was.
    static void set(DesktopAlertSound sound);
    // Stores the other value and returns it.
    static DesktopAlertSound toggle();
};
