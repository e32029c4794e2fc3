/*
 * Computes a revision of a bundle's settings, stores it in the options box, and compares the two
 * to decide whether incoming settings must wait. Both public revision functions go through
 * revisionOfSettings, so they differ in the "secrets" member alone. remember() is to be called
 * after an exchange with the value holdIncoming() will later compare against; a read that fails
 * counts as nothing remembered.
 */
#include "mod/sync/sync_settings_revision.h"

#include "database/database_helper.h"
#include "mod/sync/webdav_sync.h"
#include "utils/json.h"

namespace {

// The members of `bundle` the revision reads, as the bundle writes them: "settings", and
// "secrets" when `secrets` is given.
QString revisionOfSettings(const DataBundle& bundle, const SyncSecrets::Map* secrets)
{
    // Only the settings, without writing out the whole bundle.
    DataBundle part;
    // Members left out here keep their defaults in `part`. A new setting that toJson() writes
    // under "settings" must be copied too, or a change to it would not alter the revision.
    part.reminderMode = bundle.reminderMode;
    part.alarmTheme = bundle.alarmTheme;
    part.focusWorkMinutes = bundle.focusWorkMinutes;
    part.focusRestMinutes = bundle.focusRestMinutes;
    part.focusRestNotify = bundle.focusRestNotify;
    part.reminderLeadMinutes = bundle.reminderLeadMinutes;
    part.brightnessMode = bundle.brightnessMode;
    part.courseIdMapping = bundle.courseIdMapping;
    if (secrets) {
        part.secrets = *secrets;
    }
    const Json full = part.toJson();
    Json json = Json::object();
    // The remembered value depends on this exact text, so changing its layout makes unchanged
    // settings look changed.
    json["settings"] = full.contains("settings") ? full["settings"] : Json();
    if (secrets) {
        // Even an empty map adds this member, so withSecrets(x, {}) works on a different text than
        // of(x), and holdIncoming has to test both.
        json["secrets"] = full.contains("secrets") ? full["secrets"] : Json();
    }
    const std::string text = json.dump();
    return WebDavSync::contentRevision(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

QString SyncSettingsRevision::of(const DataBundle& bundle)
{
    return revisionOfSettings(bundle, nullptr);
}

QString SyncSettingsRevision::withSecrets(const DataBundle& settings, const SyncSecrets::Map& secrets)
{
    return revisionOfSettings(settings, &secrets);
}

std::optional<QString> SyncSettingsRevision::remembered(DatabaseHelper& db)
{
    try {
        const auto v = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(kKey));
        // A stored value that is not a string gives a null pointer and reads as nothing
        // remembered.
        const auto* s = v ? v->as<std::string>() : nullptr;
        if (!s) {
            return std::nullopt;
        }
        return QString::fromStdString(*s);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<void> SyncSettingsRevision::remember(DatabaseHelper& db, QString revision)
{
    try {
        QCoro::Task<> writing =
            DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(kKey), quarn::Value(revision.toStdString()));
        co_await std::move(writing);
    } catch (...) {
    }
}

bool SyncSettingsRevision::holdIncoming(DatabaseHelper& db, const DataBundle& local, const DataBundle* incoming)
{
    const std::optional<QString> last = remembered(db);
    // With nothing remembered there is no local change to protect, so the incoming settings may be
    // applied.
    if (!last || *last == of(local)) {
        return false;
    }
    // A value remembered before secrets were left out.
    if (*last == withSecrets(local, {})) {
        return false;
    }
    if (incoming && !incoming->secrets.isEmpty() && *last == withSecrets(local, incoming->secrets)) {
        return false;
    }
    return true;
}
