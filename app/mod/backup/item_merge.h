#pragma once

#include "utils/date_time.h"
#include "utils/json.h"

#include <QString>

#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class DataBundle;

// The settings and the items of the shared lists, each merged on its own: a setting, a tag of the
// tag library, the colour of a tag, a row of the course-id mapping (by its "id1").
enum class ItemKind { setting, tag, tagColor, mappingRow };

struct ItemKey {
    ItemKind kind = ItemKind::setting;
    QString name;

    friend bool operator==(const ItemKey&, const ItemKey&) = default;
    friend bool operator<(const ItemKey& a, const ItemKey& b)
    {
        return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
    }
};

// One version of an item: its value (none: removed, or never there; a tag's value is true) and
// the stamp of the change that made it (none: made before its device kept stamps, or by an
// older copy).
struct ItemVersion {
    std::optional<Json> value;
    std::optional<DateTime> stamp;

    friend bool operator==(const ItemVersion&, const ItemVersion&) = default;
};

using ItemMap = std::map<ItemKey, ItemVersion>;

// The merge of these items, one at a time. A stamped version wins over every version with an
// earlier stamp or none; a removal is such a version too. Of two different versions with one
// stamp (changed on two devices while both clocks were behind the version they replaced) every
// device keeps the same one, the greater value. A version without a stamp is one whose
// time nobody knows:
// - from a bundle that keeps stamps, it loses to any stamped version here;
// - otherwise (both sides without a stamp, or a bundle of an older copy) the older copies' rules
//   decide: a tag unknown here is added, a colour is taken for a tag without one, and a setting
//   or mapping row is taken by an import when it was not changed here after the bundle was made,
//   by a sync when the setting (the mapping, for its rows) holds here what was last exchanged
//   with the other side. A setting or row held that way and without a stamp gets one here, so
//   that the next exchange carries it as a change and both sides settle on one value.
// A version taken without a stamp over one stamped here is stamped as a change made here now,
// so that it reaches the devices holding the version it replaced.
namespace ItemMerge {

inline const QStringList kSettings{QStringLiteral("reminderMode"),     QStringLiteral("alarmTheme"),
                                   QStringLiteral("focusWorkMinutes"), QStringLiteral("focusRestMinutes"),
                                   QStringLiteral("focusRestNotify"),  QStringLiteral("reminderLeadMinutes"),
                                   QStringLiteral("brightnessMode")};
// The name the whole mapping is exchanged under (its rows are merged one by one).
inline const QString kMapping = QStringLiteral("courseIdMapping");

// The items a bundle says something about: each setting it carries readably, each tag, colour
// and mapping row it holds, and each one its stamps name (a removal where its list lacks it).
// A colour outside 32 bits, a brightness index that names no mode, a minute count beyond an
// int, and a mapping row that is not three texts are not carried.
ItemMap itemsOf(const DataBundle& bundle);

struct Rules {
    // An import (a backup file) rather than a sync.
    bool import = false;
    // When the incoming bundle was made.
    DateTime exportedAt;
    // Whether the incoming bundle keeps stamps (its "changedAt"); an older copy's does not.
    bool incomingKeepsStamps = false;
    // For a sync: whether a setting (kMapping for the mapping rows) holds here what was last
    // exchanged with the other side. None: it always does.
    std::function<bool(const QString& setting)> settled;
};

struct Outcome {
    // The versions to take in here, with their stamps.
    ItemMap taken;
    // Values here that keep their value and get a stamp now.
    ItemMap stampedHere;

    bool isEmpty() const { return taken.empty() && stampedHere.empty(); }
};

Outcome decide(const ItemMap& local, const ItemMap& incoming, const Rules& rules);

// `local` with the outcome's versions in place.
ItemMap applied(ItemMap local, const Outcome& outcome);

}  // namespace ItemMerge
