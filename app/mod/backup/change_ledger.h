#pragma once

#include "mod/backup/data_bundle.h"
#include "mod/backup/item_merge.h"

class DatabaseHelper;

// The settings and shared-list items of this device (ItemMerge) as they were at their last
// change, each with the stamp of that change. Kept in the options box under "syncItemStamps" as
// JSON text, {"items": {"<s|t|c|m>:<name>": {"value": …, "at": time}}} (s a setting, t a library
// tag, c a tag colour, m a course-id mapping row by its id1; a null value: removed), and never
// sent as it is: bundles carry its stamps ("changedAt").
//
// A change is noticed by comparing the stores with what is recorded, whatever screen made it:
// every item whose value differs is stamped then (ChangeStamp, after its recorded stamp), a new
// item too, and one that is gone is recorded as removed. The screens that change these items
// note their change at once, and every bundle built and every merge notes them first, so no
// change goes out or is merged over without its stamp. Recorded for the first time, the values
// get no stamp: when they were made is not known.
class ChangeLedger {
public:
    static constexpr const char* kKey = "syncItemStamps";

    ChangeLedger() = delete;

    // The items as the stores hold them now, with their stamps, after noting the changes made
    // here since the last look. A kind of item the stores cannot read is given as last recorded.
    // Writes the record when it changed (the value is read back at once; the file write
    // completes on its own).
    static ItemMap noteLocalChanges(DatabaseHelper& db);
    // The stamps of the items, as a bundle carries them.
    static ItemStamps stampsOf(const ItemMap& items);
    // Records versions a merge wrote into the stores (or stamps it gave values here).
    static void record(DatabaseHelper& db, const ItemMap& versions);
};
