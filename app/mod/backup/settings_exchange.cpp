/*
 * Stores the last exchanged settings as one JSON object and tells for each setting whether the
 * local value still equals it. valuesOf flattens merge items into named values, settled compares
 * such values with the stored ones, and remember merges new ones into the store. The predicate
 * that settled returns works on copies taken when it was made, so a later remember does not change
 * its answers. The older single revision is consulted only when no stored object can be read.
 */
#include "mod/backup/settings_exchange.h"

#include "database/database_helper.h"
#include "mod/backup/data_bundle.h"
#include "mod/sync/webdav_sync.h"
#include "model/course_id_map.h"
#include "utils/json.h"

#include <memory>

namespace {

// A missing entry, a value that is not text, text that is not a JSON object and a failing read all
// give nullopt, while a stored empty object gives an empty map. settled relies on the difference:
// nullopt sends it to the older revision, an empty map makes it answer false for every name.
std::optional<QMap<QString, Json>> loadExchanged(DatabaseHelper& db)
{
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(SettingsExchange::kKey));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        if (!text) {
            return std::nullopt;
        }
        const Json doc = Json::parse(*text, nullptr, false);
        if (!doc.is_object()) {
            return std::nullopt;
        }
        QMap<QString, Json> out;
        for (const auto& [name, value] : doc.items()) {
            out.insert(toQString(name), value);
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// A failing read gives nullopt just as a missing entry does, and settled then treats the settings
// as never exchanged.
std::optional<QString> legacyRevision(DatabaseHelper& db)
{
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(SettingsExchange::kLegacyKey));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// The revision the copies before kept: of the bundle's "settings" as it writes them, and of its
// "secrets" when given.
QString legacyRevisionOf(const DataBundle& settings, const SyncSecrets::Map* secrets)
{
    DataBundle part = settings;
    // The copy's own secrets are always replaced, so only those passed in can reach the text that
    // is hashed.
    part.secrets = secrets ? *secrets : SyncSecrets::Map();
    const Json full = part.toJson();
    Json json = Json::object();
    json["settings"] = full.contains("settings") ? full["settings"] : Json();
    // A null pointer leaves the member out, whereas a pointer to an empty map still writes it, so
    // the two cases give different texts.
    if (secrets) {
        json["secrets"] = full.contains("secrets") ? full["secrets"] : Json();
    }
    const std::string text = json.dump();
    return WebDavSync::contentRevision(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

// Whether the settings here, all together, are those of the revision kept before.
bool legacySettled(DatabaseHelper& db, const QString& remembered, const ItemMap& local, const DataBundle& incoming)
{
    // The local settings are put back into a bundle so that they pass through the same toJson as
    // the revision kept before. A setting that is missing or of another type leaves its field
    // unset.
    DataBundle here;
    const auto valueOf = [&local](const QString& name) -> const Json* {
        const auto it = local.find(ItemKey{ItemKind::setting, name});
        return it == local.end() || !it->second.value ? nullptr : &*it->second.value;
    };
    const auto number = [&](const QString& name) -> std::optional<std::int64_t> {
        const Json* v = valueOf(name);
        return v && v->is_number_integer() ? std::optional<std::int64_t>(v->get<std::int64_t>()) : std::nullopt;
    };
    // The positions in kSettings pair each name with its bundle field. Reordering that array
    // without changing these lines would put values into the wrong fields and the revisions would
    // no longer match.
    here.reminderMode = number(ItemMerge::kSettings[0]);
    if (const Json* v = valueOf(ItemMerge::kSettings[1]); v && v->is_string()) {
        here.alarmTheme = toQString(v->get<std::string>());
    }
    here.focusWorkMinutes = number(ItemMerge::kSettings[2]);
    here.focusRestMinutes = number(ItemMerge::kSettings[3]);
    if (const Json* v = valueOf(ItemMerge::kSettings[4]); v && v->is_boolean()) {
        here.focusRestNotify = v->get<bool>();
    }
    here.reminderLeadMinutes = number(ItemMerge::kSettings[5]);
    here.brightnessMode = number(ItemMerge::kSettings[6]);
    try {
        // The mapping rows are read from the database, not from `local`, and their order is part
        // of the text that is hashed.
        for (const CourseIdMap& row : db.getCourseIdMappingList()) {
            here.courseIdMapping.push_back(row.toJson());
        }
    } catch (...) {
        // Without the rows no revision can be compared, so the settings count as changed here.
        return false;
    }
    if (remembered == legacyRevisionOf(here, nullptr)) {
        return true;
    }
    // Kept with the secrets of the bundle exchanged: none (a push), or an older copy's.
    const SyncSecrets::Map none;
    return remembered == legacyRevisionOf(here, &none) ||
        (!incoming.secrets.isEmpty() && remembered == legacyRevisionOf(here, &incoming.secrets));
}

}  // namespace

QMap<QString, Json> SettingsExchange::valuesOf(const ItemMap& items)
{
    QMap<QString, Json> out;
    // The rows follow the iteration order of the item map. JSON arrays compare element by element,
    // so the same rows in another order would count as a different mapping.
    Json rows = Json::array();
    for (const auto& [key, version] : items) {
        if (!version.value) {
            continue;
        }
        if (key.kind == ItemKind::setting) {
            out.insert(key.name, *version.value);
        } else if (key.kind == ItemKind::mappingRow) {
            rows.push_back(*version.value);
        }
    }
    // Inserted even when there are no rows: an empty mapping is then compared and remembered as an
    // empty array.
    out.insert(ItemMerge::kMapping, std::move(rows));
    return out;
}

std::function<bool(const QString&)> SettingsExchange::settled(DatabaseHelper& db, const ItemMap& local,
                                                              const DataBundle& incoming)
{
    const QMap<QString, Json> here = valuesOf(local);
    if (const std::optional<QMap<QString, Json>> exchanged = loadExchanged(db)) {
        // A name that was not exchanged yet is not settled. With 25 exchanged, a local 25 answers
        // true and a local 30 false; a setting without a local value compares as JSON null.
        return [here, exchanged = *exchanged](const QString& name) {
            const auto was = exchanged.constFind(name);
            return was != exchanged.cend() && *was == here.value(name);
        };
    }
    const std::optional<QString> legacy = legacyRevision(db);
    if (!legacy) {
        // Never exchanged: the other side's settings are taken.
        return [](const QString&) { return true; };
    }
    // The old revision covers all settings at once, so one changed setting makes the answer false
    // for every name. It is worked out here once, not at each call of the predicate.
    const bool all = legacySettled(db, *legacy, local, incoming);
    return [all](const QString&) { return all; };
}

void SettingsExchange::remember(DatabaseHelper& db, const QMap<QString, Json>& values)
{
    if (values.isEmpty()) {
        return;
    }
    QMap<QString, Json> merged = loadExchanged(db).value_or(QMap<QString, Json>());
    bool changed = false;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto was = merged.constFind(it.key());
        // Equal values do not count as a change, so repeating an exchange causes no write.
        if (was == merged.cend() || *was != it.value()) {
            merged.insert(it.key(), it.value());
            changed = true;
        }
    }
    if (!changed) {
        return;
    }
    Json doc = Json::object();
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        doc[toStdString(it.key())] = it.value();
    }
    // Once this object is stored, settled answers from it and no longer looks at the older
    // revision.
    DatabaseHelper::putSoon(db.optionsBox(), QString::fromLatin1(kKey),
                            quarn::Value(doc.dump(-1, ' ', false, Json::error_handler_t::replace)));
}
