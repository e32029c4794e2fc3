/*
 * Checks how the calendar folds between month and week and turns its pages: grid height and shift
 * at a fold progress, the decision reached from the day list's scroll notices, the day a page step
 * lands on, and what a release or swipe does. Each test walks a table of inputs and expected
 * results. For the fold decision, `run` feeds notices in order to one gesture that sums the pulls,
 * so there the order of the rows matters.
 */
#include "mod/calendar/calendar_fold.h"
#include "mod/calendar/calendar_fold_geometry.h"
#include "mod/calendar/calendar_paging.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Kind = ScrollNotice::Kind;
using Axis = ScrollNotice::Axis;

// ---- geometry ----

TEST(CalendarFoldGeometry, RowsWindowAndDrag)
{
    struct Rows {
        QDate month;
        int rows;
    };
    // Weeks start on Monday, so March 2026 has 6 empty cells before its 31 days: 37 cells need 6
    // rows. The 10th is passed so the count cannot rely on being given the 1st.
    for (const Rows& r : std::vector<Rows>{{QDate(2027, 2, 10), 4},     // starts on a Monday, 28 days
                                           {QDate(2026, 2, 10), 5},     // starts on a Sunday, 28 days
                                           {QDate(2026, 3, 10), 6}}) {  // starts on a Sunday, 31 days
        EXPECT_EQ(CalendarFoldGeometry::monthRowCount(r.month), r.rows) << r.month.toString().toStdString();
    }

    const QDate march(2026, 3, 1);
    struct Row {
        QDate day;
        int row;
    };
    // Sunday the 1st closes the first row, so the 2nd is already in row 1; the 31st is cell 6 + 30
    // = 36, and 36 / 7 gives row 5. Days outside the month are held to its first or last row.
    for (const Row& r : std::vector<Row>{{QDate(2026, 3, 1), 0},
                                         {QDate(2026, 3, 2), 1},
                                         {QDate(2026, 3, 31), 5},
                                         {QDate(2026, 2, 20), 0},     // before the month
                                         {QDate(2026, 4, 20), 5}}) {  // after it: the last row
        EXPECT_EQ(CalendarFoldGeometry::focusedWeekRow(r.day, march), r.row) << r.day.toString().toStdString();
    }

    // A row is 48 high and folding hides all but one: at 0.5 that leaves 288 - 0.5 * 240 = 168.
    // Progress outside 0 to 1 is clamped, here and for the shift.
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::visibleHeight(6, 0), 288);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::visibleHeight(6, 0.5), 168);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::visibleHeight(6, 1), 48);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::visibleHeight(6, 1.7), 48);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::translateOffset(5, 1), 240);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::translateOffset(5, -0.3), 0);

    // A full fold takes 96 of upward (negative) drag, so -48 adds 0.5. The result stays between 0
    // and 1: dragging an open month down by 30 changes nothing.
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::progressAfterDrag(-48, 0), 0.5);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::progressAfterDrag(-96, 0), 1);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::progressAfterDrag(-200, 0), 1);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::progressAfterDrag(48, 1), 0.5);
    EXPECT_DOUBLE_EQ(CalendarFoldGeometry::progressAfterDrag(30, 0), 0);
}

// ---- fold decision ----

// One notice of the day list and the format the decision is expected to give.
struct Step {
    Kind kind;
    bool byDrag;
    std::optional<double> delta;
    double offset;
    std::optional<CalendarFormat> expected;
    Axis axis = Axis::vertical;
};

// Feeds the notices through the controller's relay rules (a drag-driven start resets the pulls)
// with the format held fixed.
void run(const char* name, CalendarFormat format, const std::vector<Step>& steps)
{
    // One gesture serves the whole sequence, so its sum carries from notice to notice, while the
    // next `run` begins with an empty one.
    CalendarFoldGesture gesture;
    int i = 0;
    for (const Step& s : steps) {
        const ScrollNotice notice{s.kind, s.axis, s.byDrag, s.delta, s.offset};
        std::optional<CalendarFormat> got;
        // A drag start only resets and leaves `got` empty. A notice that yields no signal never
        // reaches `decide`, so it gives no decision either.
        if (notice.kind == Kind::start && notice.byDrag) {
            gesture.startDrag();
        } else if (const auto signal = CalendarFoldSignal::from(notice)) {
            got = gesture.decide(notice.axis, format, signal->byDrag, signal->isOverscroll, signal->delta,
                                 notice.offset);
        }
        EXPECT_EQ(got, s.expected) << name << ", notice " << i;
        ++i;
    }
}

TEST(CalendarFoldGesture, FoldsAndUnfoldsFromTheDayList)
{
    const auto week = std::optional<CalendarFormat>(CalendarFormat::week);
    const auto month = std::optional<CalendarFormat>(CalendarFormat::month);
    // Serves as both an empty delta and an empty decision, since `std::nullopt` converts to either
    // optional.
    const std::nullopt_t none = std::nullopt;

    run("three overscrolls of 10 fold on the third", CalendarFormat::month,
        {{Kind::overscroll, true, 10, 0, none}, {Kind::overscroll, true, 10, 0, none},
         {Kind::overscroll, true, 10, 0, week}});
    run("two of 14 make exactly 28: no fold", CalendarFormat::month,
        {{Kind::overscroll, true, 14, 0, none}, {Kind::overscroll, true, 14, 0, none}});
    // Dropping the first 14 leaves 14 + 10 = 24. If it were kept, the sum would be 38 and the last
    // notice would fold.
    run("a scroll update at the top in between clears the sum", CalendarFormat::month,
        {{Kind::overscroll, true, 14, 0, none}, {Kind::update, true, 1, 1, none},
         {Kind::overscroll, true, 14, 0, none}, {Kind::overscroll, true, 10, 0, none}});
    run("between 1 and 28 the sum is kept", CalendarFormat::month,
        {{Kind::overscroll, true, 20, 0, none}, {Kind::update, true, 3, 5, none},
         {Kind::overscroll, true, 9, 5, week}});
    run("a drag-driven update at offset 29 folds at once", CalendarFormat::month,
        {{Kind::update, true, 29, 29, week}});
    run("updates without drag details never fold", CalendarFormat::month,
        {{Kind::update, false, 200, 200, none}, {Kind::overscroll, false, 40, 200, none}});
    run("a drag start resets the pull", CalendarFormat::month,
        {{Kind::overscroll, true, 20, 0, none}, {Kind::start, true, none, 0, none},
         {Kind::overscroll, true, 20, 0, none}});
    run("a horizontal list never folds", CalendarFormat::month,
        {{Kind::update, true, 40, 40, none, Axis::horizontal}});
    run("end and other notices carry no signal", CalendarFormat::month,
        {{Kind::end, true, 40, 40, none}, {Kind::other, true, 40, 40, none}});

    // In week format negative pulls count, and an update at offset 0 adds to the sum like an
    // overscroll: -30 on the third notice.
    run("folded: three pulls of -10 at the top unfold on the third", CalendarFormat::week,
        {{Kind::overscroll, true, -10, 0, none}, {Kind::update, true, -10, 0, none},
         {Kind::overscroll, true, -10, 0, month}});
    // The notice that clears the sum adds nothing itself. If its -10 counted, the pulls after it
    // would reach -30 one notice early.
    run("folded: a signal at offset 2 in between clears the sum", CalendarFormat::week,
        {{Kind::overscroll, true, -10, 0, none}, {Kind::overscroll, true, -10, 0, none},
         {Kind::update, true, -10, 2, none}, {Kind::overscroll, true, -10, 0, none},
         {Kind::overscroll, true, -10, 0, none}, {Kind::overscroll, true, -10, 0, month}});
    run("folded: an update without a delta counts as 0 and clears", CalendarFormat::week,
        {{Kind::overscroll, true, -20, 0, none}, {Kind::update, true, none, 0, none},
         {Kind::overscroll, true, -20, 0, none}});
}

// ---- paging ----

TEST(CalendarPaging, StepsByMonthAndWeek)
{
    struct Case {
        DateTime from;
        CalendarFormat format;
        int step;
        DateTime expected;
    };
    // A month step falls back to the month's last day when the day does not exist there, and sets
    // the time to midnight. Week formats move by 7 or 14 days and keep the time. A step of 0
    // returns the moment unchanged, even in month format.
    const std::vector<Case> cases{
        {DateTime::local(2026, 1, 31, 10), CalendarFormat::month, 1, DateTime::local(2026, 2, 28)},
        {DateTime::local(2024, 1, 31, 10), CalendarFormat::month, 1, DateTime::local(2024, 2, 29)},
        {DateTime::local(2026, 3, 31, 10), CalendarFormat::month, -1, DateTime::local(2026, 2, 28)},
        {DateTime::local(2026, 12, 15, 10), CalendarFormat::month, 1, DateTime::local(2027, 1, 15)},
        {DateTime::local(2026, 1, 15, 10), CalendarFormat::month, -1, DateTime::local(2025, 12, 15)},
        {DateTime::local(2026, 1, 15, 10), CalendarFormat::month, -13, DateTime::local(2024, 12, 15)},
        {DateTime::local(2026, 3, 15, 10), CalendarFormat::week, -1, DateTime::local(2026, 3, 8, 10)},
        // Across the spring and autumn clock changes of daylight-saving zones: the time of day stays.
        {DateTime::local(2026, 3, 25, 10), CalendarFormat::week, 1, DateTime::local(2026, 4, 1, 10)},
        {DateTime::local(2026, 10, 22, 10), CalendarFormat::twoWeeks, 1, DateTime::local(2026, 11, 5, 10)},
        {DateTime::local(2026, 3, 15, 10, 7), CalendarFormat::month, 0, DateTime::local(2026, 3, 15, 10, 7)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalendarPaging::shiftedFocusedDay(c.from, c.format, c.step), c.expected)
            << c.from.toIso8601String().toStdString() << " step " << c.step;
    }
    EXPECT_EQ(CalendarPaging::daysInMonth(2024, 2), 29);
    EXPECT_EQ(CalendarPaging::daysInMonth(2026, 4), 30);

    // The range is 1 September 2022 to 31 December 2030, both days included. Clamping replaces the
    // date and keeps the time of day.
    EXPECT_EQ(CalendarPaging::clampToRange(DateTime::local(2022, 8, 31, 9)), DateTime::local(2022, 9, 1, 9));
    EXPECT_EQ(CalendarPaging::clampToRange(DateTime::local(2031, 1, 7, 9)), DateTime::local(2030, 12, 31, 9));
    EXPECT_EQ(CalendarPaging::clampToRange(DateTime::local(2030, 12, 31, 23)), DateTime::local(2030, 12, 31, 23));
}

// ---- release rules ----

TEST(CalendarReleaseRules, FoldAndSwipe)
{
    struct Fold {
        double velocity;
        double progress;
        bool folded;
    };
    // At 420 or more the direction decides, upward (negative) folding, whatever the progress.
    // Below that, progress of at least 0.5 folds, even when moving downward at 419.
    for (const Fold& f : std::vector<Fold>{{-420, 0, true},
                                           {-420, 0.1, true},
                                           {-419, 0.49, false},
                                           {-419, 0.5, true},
                                           {420, 1, false},
                                           {419, 0.5, true},
                                           {0, 0.49, false}}) {
        EXPECT_EQ(CalendarFoldGeometry::foldsOnRelease(f.velocity, f.progress), f.folded)
            << f.velocity << " px/s at " << f.progress;
    }

    struct Swipe {
        double dx;
        double velocity;
        int step;
    };
    // A distance of 90 turns the page without needing speed, 40 needs a speed of 900, and less
    // never turns it. Only the sign of `dx` gives the direction: -45 at 1000 still steps forward.
    for (const Swipe& s : std::vector<Swipe>{{-89, 100, 0},
                                             {-90, 100, 1},
                                             {90, 0, -1},
                                             {-45, 1000, 1},
                                             {45, -1000, -1},
                                             {-39, 5000, 0},
                                             {-40, 900, 1},
                                             {-40, 899, 0},
                                             {0, 0, 0}}) {
        EXPECT_EQ(CalendarPaging::swipeStep(s.dx, s.velocity), s.step) << s.dx << " px at " << s.velocity;
    }
}

}  // namespace
