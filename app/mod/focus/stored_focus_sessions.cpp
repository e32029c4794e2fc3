/*
 * Collects typed pointers to the sessions in the focus box and can hand them out sorted by start,
 * moving pointers and no sessions.
 */
#include "mod/focus/stored_focus_sessions.h"

#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/database_helper.h"

#include <algorithm>

StoredFocusSessions::StoredFocusSessions(DatabaseHelper& db)
{
    const BoxPtr box = db.focusBox();
    if (auto open = box->checkOpen(); !open.ok()) {
        throw DatabaseError("reading the focus sessions failed: " + open.error().toString());
    }
    m_values = DatabaseHelper::values(box);
    m_sessions.reserve(m_values.size());
    for (const auto& v : m_values) {
        // Empty values and those of another type are skipped, so fewer sessions than values may
        // result.
        if (const FocusSession* s = v ? storedAs<FocusSession>(*v) : nullptr) {
            m_sessions.push_back(s);
        }
    }
}

std::vector<const FocusSession*> StoredFocusSessions::newestFirst() const
{
    std::vector<const FocusSession*> out = m_sessions;
    // Arguments are swapped for descending order; stability keeps equal starts in place.
    std::stable_sort(out.begin(), out.end(),
                     [](const FocusSession* a, const FocusSession* b) { return b->startedAt.isBefore(a->startedAt); });
    return out;
}
