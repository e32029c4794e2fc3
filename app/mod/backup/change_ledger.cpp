/*
 * Keeps one JSON text in the options box that holds, for each setting, tag, tag colour and course
 * mapping row, the value last seen and the time it changed. noteLocalChanges reads the stores,
 * compares them with that text, stamps what differs and saves the result; stampsOf sorts the
 * stamps by kind. record writes given versions over the saved entries without comparing anything.
 * A value put into the stores but not passed to record counts as a local change at the next
 * noteLocalChanges if it differs from the saved one.
 */
#include "mod/backup/change_ledger.h"

#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "model/course_id_map.h"
#include "model/option.h"
#include "utils/change_stamp.h"
#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <array>

namespace {

// Both kindOf and noteLocalChanges walk this list, so a kind left out would be neither read back
// nor compared.
constexpr std::array<ItemKind, 4> kKinds{ItemKind::setting, ItemKind::tag, ItemKind::tagColor, ItemKind::mappingRow};

// The letter is the prefix of the saved key, so changing one makes loadRecord skip or misfile the
// entries already saved.
char letterOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::setting:
        return 's';
    case ItemKind::tag:
        return 't';
    case ItemKind::tagColor:
        return 'c';
    case ItemKind::mappingRow:
        return 'm';
    }
    return '?';
}

// Searches through letterOf instead of keeping a second table, so reading and writing cannot
// disagree.
std::optional<ItemKind> kindOf(QChar letter)
{
    for (const ItemKind kind : kKinds) {
        if (letter == QLatin1Char(letterOf(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

// The items of one kind as the stores hold them; none when the stores cannot read them.
std::optional<ItemMap> storedItems(DatabaseHelper& db, ItemKind kind)
{
    ItemMap out;
    try {
        switch (kind) {
        case ItemKind::setting: {
            const auto put = [&out](const QString& name, Json value) {
                out[ItemKey{ItemKind::setting, name}] = ItemVersion{std::move(value), std::nullopt};
            };
            // Each position in kSettings must match the getter beside it, since the name found
            // there becomes the key of the saved entry.
            put(ItemMerge::kSettings[0], Json(DatabaseModExt::getReminderMode(db)));
            put(ItemMerge::kSettings[1], Json(toStdString(DatabaseModExt::getAlarmTheme(db))));
            put(ItemMerge::kSettings[2], Json(std::int64_t(db.getFocusWorkMinutes())));
            put(ItemMerge::kSettings[3], Json(std::int64_t(db.getFocusRestMinutes())));
            put(ItemMerge::kSettings[4], Json(db.getFocusRestNotify()));
            put(ItemMerge::kSettings[5], Json(std::int64_t(db.getReminderLeadMinutes())));
            put(ItemMerge::kSettings[6], Json(std::int64_t(db.getBrightnessMode())));
            break;
        }
        case ItemKind::tag:
            for (const QString& tag : DatabaseModExt::getTagLibrary(db)) {
                // A tag listed twice gives one item.
                out.try_emplace(ItemKey{ItemKind::tag, tag}, ItemVersion{Json(true), std::nullopt});
            }
            break;
        case ItemKind::tagColor: {
            const QMap<QString, std::uint32_t> colors = DatabaseModExt::getTagColors(db);
            for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
                // Widened to 64 bits so that a colour with its top bit set stays positive:
                // 0xFF000000 is kept as 4278190080.
                out[ItemKey{ItemKind::tagColor, it.key()}] = ItemVersion{Json(std::int64_t(it.value())), std::nullopt};
            }
            break;
        }
        case ItemKind::mappingRow:
            for (const CourseIdMap& row : db.getCourseIdMappingList()) {
                // When rows share an id1, the first one counts.
                out.try_emplace(ItemKey{ItemKind::mappingRow, row.id1}, ItemVersion{row.toJson(), std::nullopt});
            }
            break;
        }
    } catch (...) {
        // Must not be an empty map: noteLocalChanges would take that as every item of the kind
        // having been removed.
        return std::nullopt;
    }
    return out;
}

// No value means there is no usable record (absent, not a string, not JSON, or without an "items"
// object), which noteLocalChanges treats as a first start. An empty map is a record with nothing
// in it.
std::optional<ItemMap> loadRecord(DatabaseHelper& db)
{
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(ChangeLedger::kKey));
        const auto* text = stored ? stored->as<std::string>() : nullptr;
        if (!text) {
            return std::nullopt;
        }
        const Json doc = Json::parse(*text, nullptr, false);
        const auto items = doc.is_object() ? doc.find("items") : doc.end();
        if (!doc.is_object() || items == doc.end() || !items->is_object()) {
            return std::nullopt;
        }
        ItemMap out;
        for (const auto& [name, entry] : items->items()) {
            const QString key = toQString(name);
            // "t:math" gives the kind tag and, from the third character on, the name "math"; a
            // name may itself contain colons.
            const std::optional<ItemKind> kind = key.size() >= 2 && key[1] == QLatin1Char(':') ? kindOf(key[0]) : std::nullopt;
            if (!kind || !entry.is_object()) {
                continue;
            }
            ItemVersion version;
            // A null value marks a removed item and leaves version.value empty.
            if (const auto value = entry.find("value"); value != entry.end() && !value->is_null()) {
                version.value = *value;
            }
            if (const auto at = entry.find("at"); at != entry.end()) {
                version.stamp = asLocalDateTime(*at);
            }
            out[ItemKey{*kind, key.mid(2)}] = std::move(version);
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// `madeHere`: the record was made from what the stores held at a start that found none (the
// values then get no stamp), which a record a set-aside copy of the options box brings back
// replaces.
void saveRecord(DatabaseHelper& db, const ItemMap& items, bool madeHere = false)
{
    Json entries = Json::object();
    for (const auto& [key, version] : items) {
        Json entry = Json::object();
        entry["value"] = version.value ? *version.value : Json();
        entry["at"] = version.stamp ? Json(isoTextWithOffsetUtf8(*version.stamp)) : Json();
        entries[std::string(1, letterOf(key.kind)) + ':' + toStdString(key.name)] = std::move(entry);
    }
    Json doc = Json::object();
    doc["items"] = std::move(entries);
    // With replace, invalid UTF-8 in a name or value is substituted instead of making dump throw.
    quarn::Value text(doc.dump(-1, ' ', false, Json::error_handler_t::replace));
    const QString key = QString::fromLatin1(ChangeLedger::kKey);
    if (madeHere || DatabaseHelper::onlyDefaulted(db.optionsBox(), key)) {
        DatabaseHelper::storeDefault(db.optionsBox(), key, std::move(text));
    } else {
        DatabaseHelper::putSoon(db.optionsBox(), key, std::move(text));
    }
}

}  // namespace

ItemMap ChangeLedger::noteLocalChanges(DatabaseHelper& db)
{
    const std::optional<ItemMap> record = loadRecord(db);
    // Starts from the record, so a kind that cannot be read now keeps its old entries and stamps.
    ItemMap out = record.value_or(ItemMap());
    bool changed = !record;
    for (const ItemKind kind : kKinds) {
        const std::optional<ItemMap> now = storedItems(db, kind);
        if (!now) {
            continue;
        }
        // A setting a newer build stored and this one reads as its default is not a change: it
        // stays as last recorded, so that no other computer is given the default for it.
        const auto unknown = [&db](const ItemKey& key) {
            return key.kind == ItemKind::setting && db.hasUnknownValue(key.name);
        };
        for (const auto& [key, version] : *now) {
            const auto was = out.find(key);
            if (unknown(key)) {
                continue;
            }
            if (!record) {
                // A removed item that comes back has an empty recorded value, so it differs here
                // and is stamped again. For example, 25 recorded and 30 stored gives 30 with a
                // stamp made from the old one.
                out[key] = version;
            } else if (was == out.end() || was->second.value != version.value) {
                const std::optional<DateTime> before = was == out.end() ? std::nullopt : was->second.stamp;
                out[key] = ItemVersion{version.value, ChangeStamp::after(before)};
                changed = true;
            }
        }
        for (auto& [key, version] : out) {
            // A removed item stays in the map without a value, so its removal carries a stamp too.
            // Requiring version.value keeps a removal already noted from being stamped anew on
            // each call.
            if (key.kind == kind && version.value && !now->contains(key) && !unknown(key)) {
                version = ItemVersion{std::nullopt, ChangeStamp::after(version.stamp)};
                changed = true;
            }
        }
    }
    if (changed) {
        saveRecord(db, out, !record);
    }
    return out;
}

// Removed items are included, as they have a stamp though no value; items without a stamp are left
// out.
ItemStamps ChangeLedger::stampsOf(const ItemMap& items)
{
    ItemStamps out;
    for (const auto& [key, version] : items) {
        if (!version.stamp) {
            continue;
        }
        switch (key.kind) {
        case ItemKind::setting:
            out.settings.insert(key.name, *version.stamp);
            break;
        case ItemKind::tag:
            out.tags.insert(key.name, *version.stamp);
            break;
        case ItemKind::tagColor:
            out.tagColors.insert(key.name, *version.stamp);
            break;
        case ItemKind::mappingRow:
            out.courseIdMapping.insert(key.name, *version.stamp);
            break;
        }
    }
    return out;
}

// Call after noteLocalChanges has made a record: with none, only these versions are saved, and the
// next comparison stamps every other stored item it can read as new.
void ChangeLedger::record(DatabaseHelper& db, const ItemMap& versions)
{
    if (versions.empty()) {
        // Saving here with no record yet would create an empty one, and the next noteLocalChanges
        // would no longer see a first start.
        return;
    }
    ItemMap out = loadRecord(db).value_or(ItemMap());
    for (const auto& [key, version] : versions) {
        out[key] = version;
    }
    saveRecord(db, out);
}
