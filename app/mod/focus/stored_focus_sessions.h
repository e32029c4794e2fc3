#pragma once

#include "model/focus_session.h"

#include <memory>
#include <vector>

class DatabaseHelper;
namespace quarn {
class Value;
}

// The sessions of the focus box as they are stored, without copying them: the figures of the
// focus tab and of the statistics page are read from every session at each redraw, and after
// years the box holds tens of thousands. Holds the box's values, so the pointers stay valid for
// the life of this object whatever the box does meanwhile.
class StoredFocusSessions {
public:
    // Throws DatabaseError when the box cannot be read (as DatabaseHelper::getFocusSessions).
    explicit StoredFocusSessions(DatabaseHelper& db);

    // In the box's order.
    const std::vector<const FocusSession*>& all() const { return m_sessions; }
    // Newest start first, equal starts in the box's order (the order getFocusSessions gives).
    std::vector<const FocusSession*> newestFirst() const;

private:
    std::vector<std::shared_ptr<const quarn::Value>> m_values;
    std::vector<const FocusSession*> m_sessions;
};
