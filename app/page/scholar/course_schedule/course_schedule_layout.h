#pragma once

#include "model/session.h"
#include "utils/tuple.h"

#include <QList>

// The timetable grid's layout of one weekday column: which periods form one card and which
// sessions each card shows. Plain values only, so the timetable page and the calendar tab's
// schedule face share it with their own column heights.
//
// A column starts as thirteen one-period blocks. Every session (in list order) swallows the
// blocks it overlaps into one block that spans them and itself, appended at the end of the
// list, so sessions that overlap directly or through a chain share a block. Each block then
// gathers its sessions: two sessions of one course (the same course id, as in odd and even
// weeks) make one entry with their periods united; sessions of different courses make one entry
// each, which the card shows as a conflict. The entries are copies: the semester's own sessions
// never change.
//
// A session without periods comes only from damaged stored data; it has no place in the grid
// and is left out.
namespace CourseScheduleLayout {

inline constexpr int kPeriods = 13;

// (first period, last period), both inclusive.
using Block = Tuple<int, int>;

// How a block's entries are copied from the semester's sessions: as plain values (Session holds
// nothing shared, so a value copy is a deep copy) or through the stored JSON form
// (Session::toJson / Session::fromJson), which gives the same fields, resets what is never
// stored and costs about ten times as much; the grid uses value copies.
enum class SessionCopy { value, json };

struct Group {
    Block block;
    QList<Session> sessions;
};

// A card of one column: its block, its entries, and its edges for a column `columnHeight` high:
// `top` is (first − 1) · H / 13 below the column's top, `bottom` is (13 − last) · H / 13 above
// the column's bottom (negative when the block reaches past period 13).
struct PlacedCard {
    Block block;
    QList<Session> sessions;
    double top = 0.0;
    double bottom = 0.0;

    double height(double columnHeight) const { return columnHeight - top - bottom; }
};

// The disjoint blocks of one weekday's sessions: the untouched one-period blocks first, in
// period order, then the blocks sessions formed, in the order they were last formed.
QList<Block> blocksOf(const QList<SessionPtr>& sessions);

// Every block of blocksOf with its entries (possibly none), in the same order.
QList<Group> groupsOf(const QList<SessionPtr>& sessions, SessionCopy copy = SessionCopy::value);

// The cards of weekday `weekday` (1 Monday … 7 Sunday) of `sessionsByDayOfWeek` (index 0 unused)
// in a column `columnHeight` high: one per block with entries, in block order. A weekday outside
// the list gives none.
QList<PlacedCard> _buildCourseScheduleByDayOfWeek(const QList<QList<SessionPtr>>& sessionsByDayOfWeek, int weekday,
                                                   double columnHeight, SessionCopy copy = SessionCopy::value);

}  // namespace CourseScheduleLayout
