/*
 * Turns scroll notices of the day list into a switch between week and month format.
 * CalendarFoldSignal lets through only moves and overscrolls, and CalendarFoldGesture adds up
 * their deltas until a threshold is passed. The caller runs startDrag when a drag begins and
 * decide for each signal, and applies the result itself, since the current format is passed in
 * every time.
 */
#include "mod/calendar/calendar_fold.h"

std::optional<CalendarFoldSignal> CalendarFoldSignal::from(const ScrollNotice& notice)
{
    switch (notice.kind) {
    case ScrollNotice::Kind::overscroll:
        return CalendarFoldSignal{notice.delta.value_or(0), true, notice.byDrag};
    case ScrollNotice::Kind::update:
        return CalendarFoldSignal{notice.delta.value_or(0), false, notice.byDrag};
    case ScrollNotice::Kind::start:
    case ScrollNotice::Kind::end:
    case ScrollNotice::Kind::other:
        break;
    }
    return std::nullopt;
}

void CalendarFoldGesture::startDrag()
{
    m_foldPull = 0;
    m_unfoldPull = 0;
}

std::optional<CalendarFormat> CalendarFoldGesture::decide(ScrollNotice::Axis axis, CalendarFormat format,
                                                          bool byDrag, bool isOverscroll, double delta,
                                                          double offset)
{
    // A fling or an animated scroll carries the list on after the pointer let go: it never folds.
    if (axis != ScrollNotice::Axis::vertical || !byDrag) {
        return std::nullopt;
    }
    if (format == CalendarFormat::week) {
        // Only an unbroken downward pull at the top counts; any other signal starts it again.
        if (offset > 1 || delta >= 0) {
            m_unfoldPull = 0;
            return std::nullopt;
        }
        // Two notices of -10 give 20 and decide nothing; a third gives 30, which is over 28 and
        // unfolds. Exactly 28 is not enough.
        m_unfoldPull += -delta;
        if (m_unfoldPull > kPullThreshold) {
            m_unfoldPull = 0;
            return CalendarFormat::month;
        }
        return std::nullopt;
    }
    // A list already scrolled this far folds at once, whatever pull was collected.
    if (offset > kPullThreshold) {
        m_foldPull = 0;
        return CalendarFormat::week;
    }
    // A list too short to scroll gains no offset, so pushes past its end are summed instead.
    if (isOverscroll && delta > 0) {
        m_foldPull += delta;
        if (m_foldPull > kPullThreshold) {
            m_foldPull = 0;
            return CalendarFormat::week;
        }
        return std::nullopt;
    }
    if (offset <= 1) {
        m_foldPull = 0;
    }
    return std::nullopt;
}
