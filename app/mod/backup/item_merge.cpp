#include "mod/backup/item_merge.h"

#include "mod/backup/data_bundle.h"
#include "model/course_id_map.h"
#include "model/option.h"
#include "utils/change_stamp.h"
#include "utils/json.h"

#include <limits>

namespace {

std::optional<DateTime> stampIn(const QMap<QString, DateTime>* stamps, const QString& name)
{
    if (!stamps) {
        return std::nullopt;
    }
    const auto it = stamps->constFind(name);
    return it == stamps->cend() ? std::nullopt : std::optional<DateTime>(*it);
}

std::optional<Json> minutesValue(const std::optional<std::int64_t>& v)
{
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return Json(*v);
}

// Every name the stamps list that the items lack: removed there at that moment.
void addRemovals(ItemMap& out, ItemKind kind, const QMap<QString, DateTime>* stamps)
{
    if (!stamps) {
        return;
    }
    for (auto it = stamps->cbegin(); it != stamps->cend(); ++it) {
        out.try_emplace(ItemKey{kind, it.key()}, ItemVersion{std::nullopt, it.value()});
    }
}

// Two different versions with one stamp (changed on two devices while both clocks were behind
// the stamp of the version they replaced): every device keeps the same one, the greater value
// (a removal below any).
bool tieWins(const ItemVersion& incoming, const ItemVersion& here)
{
    if (!incoming.stamp || !here.stamp || !incoming.stamp->isAtSameMomentAs(*here.stamp) || incoming.value == here.value) {
        return false;
    }
    if (!here.value) {
        return true;
    }
    return incoming.value && incoming.value->dump() > here.value->dump();
}

}  // namespace

namespace ItemMerge {

ItemMap itemsOf(const DataBundle& bundle)
{
    ItemMap out;
    const ItemStamps* stamps = bundle.changedAt ? &*bundle.changedAt : nullptr;

    const auto setting = [&](const QString& name, std::optional<Json> value) {
        // A stamp without a readable value says nothing: a setting is never removed.
        if (value) {
            out[ItemKey{ItemKind::setting, name}] = ItemVersion{std::move(value), stampIn(stamps ? &stamps->settings : nullptr, name)};
        }
    };
    setting(kSettings[0], bundle.reminderMode ? std::optional<Json>(Json(*bundle.reminderMode)) : std::nullopt);
    setting(kSettings[1], bundle.alarmTheme ? std::optional<Json>(Json(toStdString(*bundle.alarmTheme))) : std::nullopt);
    setting(kSettings[2], minutesValue(bundle.focusWorkMinutes));
    setting(kSettings[3], minutesValue(bundle.focusRestMinutes));
    setting(kSettings[4], bundle.focusRestNotify ? std::optional<Json>(Json(*bundle.focusRestNotify)) : std::nullopt);
    setting(kSettings[5], minutesValue(bundle.reminderLeadMinutes));
    setting(kSettings[6], bundle.brightnessMode && brightnessModeFromIndex(*bundle.brightnessMode)
                              ? std::optional<Json>(Json(*bundle.brightnessMode))
                              : std::nullopt);

    for (const QString& tag : bundle.tags) {
        out.try_emplace(ItemKey{ItemKind::tag, tag}, ItemVersion{Json(true), stampIn(stamps ? &stamps->tags : nullptr, tag)});
    }
    addRemovals(out, ItemKind::tag, stamps ? &stamps->tags : nullptr);

    for (auto it = bundle.tagColors.cbegin(); it != bundle.tagColors.cend(); ++it) {
        // A colour is 32 bits of ARGB; anything else is not one.
        if (it.value() >= 0 && it.value() <= 0xFFFFFFFFLL) {
            out[ItemKey{ItemKind::tagColor, it.key()}] =
                ItemVersion{Json(it.value()), stampIn(stamps ? &stamps->tagColors : nullptr, it.key())};
        }
    }
    addRemovals(out, ItemKind::tagColor, stamps ? &stamps->tagColors : nullptr);

    for (const Json& entry : bundle.courseIdMapping) {
        try {
            const CourseIdMap row = CourseIdMap::fromJson(entry);
            // The first row of an id stands for it.
            out.try_emplace(ItemKey{ItemKind::mappingRow, row.id1},
                            ItemVersion{row.toJson(), stampIn(stamps ? &stamps->courseIdMapping : nullptr, row.id1)});
        } catch (...) {
            // Not three texts: not carried.
        }
    }
    addRemovals(out, ItemKind::mappingRow, stamps ? &stamps->courseIdMapping : nullptr);
    return out;
}

Outcome decide(const ItemMap& local, const ItemMap& incoming, const Rules& rules)
{
    Outcome outcome;
    for (const auto& [key, in] : incoming) {
        const auto found = local.find(key);
        const ItemVersion* here = found == local.end() ? nullptr : &found->second;
        if (in.stamp) {
            if (here && here->stamp && !(*in.stamp > *here->stamp) && !tieWins(in, *here)) {
                continue;
            }
            if (here && *here == in) {
                continue;
            }
            // Also a removal of something never here: its stamp is kept, against older versions.
            outcome.taken[key] = in;
            continue;
        }
        if (!in.value || (here && here->value == in.value)) {
            continue;
        }
        if (here && here->stamp && (rules.incomingKeepsStamps || key.kind == ItemKind::tag || key.kind == ItemKind::tagColor)) {
            // A change made here at a known time beats a version whose time nobody knows.
            continue;
        }
        const std::optional<DateTime> before = here ? here->stamp : std::nullopt;
        bool take = false;
        switch (key.kind) {
        case ItemKind::tag:
            take = !here;
            break;
        case ItemKind::tagColor:
            take = !here || !here->value;
            break;
        case ItemKind::setting:
        case ItemKind::mappingRow: {
            const QString name = key.kind == ItemKind::setting ? key.name : kMapping;
            if (rules.import) {
                take = !here || !here->stamp || *here->stamp < rules.exportedAt;
            } else if (!rules.settled || rules.settled(name)) {
                take = true;
            } else if (here && here->value && !here->stamp) {
                // Held: the value here goes out as a change of its own.
                outcome.stampedHere[key] = ItemVersion{here->value, ChangeStamp::after(std::nullopt)};
            }
            break;
        }
        }
        if (take) {
            // Over a version stamped here it is a change made here now, so that it goes on to the
            // devices that hold that version; over one without a stamp it is as timeless as that.
            outcome.taken[key] = ItemVersion{in.value, before ? std::optional<DateTime>(ChangeStamp::after(before)) : std::nullopt};
        }
    }
    return outcome;
}

ItemMap applied(ItemMap local, const Outcome& outcome)
{
    for (const auto& [key, version] : outcome.taken) {
        local[key] = version;
    }
    for (const auto& [key, version] : outcome.stampedHere) {
        local[key].stamp = version.stamp;
    }
    return local;
}

}  // namespace ItemMerge
