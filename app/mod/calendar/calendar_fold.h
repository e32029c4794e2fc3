#pragma once

#include "mod/calendar/calendar_format.h"

#include <optional>

// One scroll notification of the day list, as the list reports it: what happened, along which
// axis, whether the user's pointer drove it, by how much the content moved (positive when it
// moves up, towards the end of the list; for an overscroll, the amount pushed past the edge) and
// where the list stands (its scroll offset in logical pixels, 0 at the top).
struct ScrollNotice {
    enum class Kind { start, update, overscroll, end, other };
    enum class Axis { vertical, horizontal };

    Kind kind = Kind::other;
    Axis axis = Axis::vertical;
    bool byDrag = false;
    std::optional<double> delta;
    double offset = 0;
};

// What the fold decision reads of one notice.
struct CalendarFoldSignal {
    double delta = 0;
    bool isOverscroll = false;
    bool byDrag = false;

    // A signal from a scroll update or an overscroll; none from any other notice.
    static std::optional<CalendarFoldSignal> from(const ScrollNotice& notice);
};

// Decides from the day list's scrolling when the grid folds (the list is pushed up past 28
// pixels) or unfolds (the list is pulled down past its top by more than 28 pixels). Only the
// user's own vertical drags count; the two pulls are collected across notices.
class CalendarFoldGesture {
public:
    static constexpr double kPullThreshold = 28;

    // A new drag begins: both pulls start again.
    void startDrag();
    // Week (fold), month (unfold) or none for one signal of the list.
    std::optional<CalendarFormat> decide(ScrollNotice::Axis axis, CalendarFormat format, bool byDrag,
                                         bool isOverscroll, double delta, double offset);

    double foldPull() const { return m_foldPull; }
    double unfoldPull() const { return m_unfoldPull; }

private:
    double m_foldPull = 0;
    double m_unfoldPull = 0;
};
