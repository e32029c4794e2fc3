/*
 * Keeps the choice of alert sound as a short text in the options box and reads it back on each
 * call, with no copy held in memory. Reading and writing share one key and one gateway lookup, and
 * both swallow exceptions, so callers need no error handling.
 */
#include "platform/desktop_alert_sound_store.h"

#include "database/database_helper.h"
#include "model/shared_values.h"
#include "utils/locator.h"

QString DesktopAlertSoundStore::name(DesktopAlertSound sound)
{
    return sound == DesktopAlertSound::voice ? QStringLiteral("voice") : QStringLiteral("system");
}

DesktopAlertSound DesktopAlertSoundStore::current()
{
    try {
        DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
        if (!db) {
            return DesktopAlertSound::system;
        }
        const auto stored = DatabaseHelper::read(db->optionsBox(), QString::fromLatin1(kKey));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        return text && *text == "voice" ? DesktopAlertSound::voice : DesktopAlertSound::system;
    } catch (...) {
        return DesktopAlertSound::system;
    }
}

void DesktopAlertSoundStore::set(DesktopAlertSound sound)
{
    try {
        if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
            DatabaseHelper::putSoon(db->optionsBox(), QString::fromLatin1(kKey), quarn::Value(name(sound).toStdString()));
        }
    } catch (...) {
        // The choice stays what it was.
    }
}

DesktopAlertSound DesktopAlertSoundStore::toggle()
{
    // An absent or unknown value reads as system, so the first toggle asks for voice. The value
    // returned is the one asked for, even when set() could not store it.
    const DesktopAlertSound next =
        current() == DesktopAlertSound::voice ? DesktopAlertSound::system : DesktopAlertSound::voice;
    set(next);
    return next;
}
