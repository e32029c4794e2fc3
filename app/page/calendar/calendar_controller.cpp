/*
 * Holds the calendar's state in observable holders and answers what falls on a given day. Each
 * holder's change is passed on as a signal of the controller. Periods from the scholar's semesters
 * are indexed by refreshEvents, while activities and deadlines come from the task list through an
 * index that is dropped when the list changes; the day queries merge these sources.
 * registerController puts the object in the locator and runs onInit, which fills the index and
 * starts the timer that onClose stops. Questions about semesters go to CalendarSemesters with
 * today's date.
 */
#include "page/calendar/calendar_controller.h"

#include "mod/calendar/calendar_paging.h"
#include "mod/calendar/calendar_semesters.h"
#include "utils/locator.h"

#include <algorithm>

using namespace std::chrono_literals;

// The scholar and the task list are looked up here and may be absent; semesters() and tasks() then
// answer empty lists, so the calendar works without them.
CalendarController::CalendarController(QObject* parent)
    : QObject(parent),
      m_selectedDay(Clock::now()),
      m_focusedDay(Clock::now()),
      m_scholar(Locator::tryFind<ScholarHolder>(SharedTags::scholar)),
      m_taskList(Locator::tryFind<TaskList>(SharedTags::taskList))
{
    connect(&m_viewMode, &HolderBase::changed, this, &CalendarController::viewModeChanged);
    connect(&m_faceKey, &HolderBase::changed, this, &CalendarController::faceKeyChanged);
    connect(&m_selectedDay, &HolderBase::changed, this, &CalendarController::selectedDayChanged);
    connect(&m_focusedDay, &HolderBase::changed, this, &CalendarController::focusedDayChanged);
    connect(&m_calendarFormat, &HolderBase::changed, this, &CalendarController::calendarFormatChanged);
    connect(&m_upcomingTick, &HolderBase::changed, this, &CalendarController::upcomingTickChanged);
    connect(&m_events, &HolderBase::changed, this, &CalendarController::eventsChanged);
    if (ScholarHolder* scholar = m_scholar.data()) {
        connect(scholar, &HolderBase::changed, this, &CalendarController::scholarChanged);
    }
    if (TaskList* list = m_taskList.data()) {
        // Any change of the list (in-place edits are followed by a refresh) drops the day index.
        auto drop = [this] { m_taskIndex.invalidate(); };
        connect(list, &ListModelBase::changed, this, drop);
        connect(list, &QAbstractItemModel::dataChanged, this, drop);
        connect(list, &QAbstractItemModel::modelReset, this, drop);
        connect(list, &QAbstractItemModel::layoutChanged, this, drop);
        connect(list, &QAbstractItemModel::rowsInserted, this, drop);
        connect(list, &QAbstractItemModel::rowsRemoved, this, drop);
        // An index built from the list's tasks must not outlive the list.
        connect(list, &QObject::destroyed, this, drop);
    }
}

CalendarController::~CalendarController() = default;

// The first registration wins: when a controller exists already, the candidate is destroyed on
// return and onInit is not run again.
CalendarController& CalendarController::registerController(std::unique_ptr<CalendarController> candidate)
{
    if (CalendarController* existing = Locator::tryFind<CalendarController>()) {
        return *existing;
    }
    std::shared_ptr<CalendarController> shared(std::move(candidate));
    // Shares ownership with the registration below, so both entries name one object and it lives
    // until the last of them lets go.
    Locator::put<CalendarDayMarkers>(std::shared_ptr<CalendarDayMarkers>(shared, shared.get()));
    CalendarController* controller = Locator::put<CalendarController>(std::move(shared));
    controller->onInit();
    return *controller;
}

void CalendarController::onInit()
{
    // A second run would double the connections and replace the timer.
    if (m_started) {
        return;
    }
    m_started = true;
    refreshEvents();
    if (m_scholar) {
        connect(m_scholar.data(), &HolderBase::changed, this, &CalendarController::refreshEvents);
    }
    m_timer = TimerSource::instance().repeating(20s, [this] {
        if (m_viewMode.value() == CalendarViewMode::upcoming) {
            // The count itself means nothing; its change is what tells listeners on the upcoming
            // face that time has moved on. Other faces get no ticks.
            m_upcomingTick.set(m_upcomingTick.value() + 1);
        }
    });
    // The calendar face always opens unfolded.
    connect(&m_viewMode, &HolderBase::changed, this, [this] {
        if (m_viewMode.value() == CalendarViewMode::calendar) {
            setCalendarFormat(CalendarFormat::month);
        }
    });
}

void CalendarController::onClose()
{
    // Calling this again is harmless, as the timer is null after the first time.
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

// ---- days ----

void CalendarController::refreshEvents()
{
    // Scholar::periods() in its order (semester by semester), read from the semesters' own lists
    // rather than through a concatenated copy.
    std::vector<std::shared_ptr<const QList<Period>>> lists;
    std::vector<const Period*> all;
    for (const Semester& s : semesters()) {
        if (auto list = s.periods()) {
            for (const Period& p : *list) {
                all.push_back(&p);
            }
            // `all` points into this list, so the list is kept alive until the rebuild has
            // returned. Moving the shared pointer leaves the periods where they are.
            lists.push_back(std::move(list));
        }
    }
    m_events.rebuild(all);
}

const QList<Semester>& CalendarController::semesters() const
{
    // A static empty list lets the method return a reference even without a scholar.
    static const QList<Semester> none;
    return m_scholar ? m_scholar->value().semesters : none;
}

const std::vector<Task>& CalendarController::tasks() const
{
    static const std::vector<Task> none;
    return m_taskList ? m_taskList->items() : none;
}

namespace {

bool startsBefore(const Period& a, const Period& b)
{
    return a.startTime < b.startTime;
}

// The stored periods of a day (sorted) and its activities' periods, in order of start: what a
// stable sort of the two lists one after the other gives, with each period copied once.
template <typename Out, typename Add>
void mergeByStart(const QList<Period>* stored, QList<Period>& activities, Out& out, Add add)
{
    // The index gives them sorted already.
    if (!std::is_sorted(activities.begin(), activities.end(), startsBefore)) {
        // Stable, so that activities starting at the same time keep their order.
        std::stable_sort(activities.begin(), activities.end(), startsBefore);
    }
    qsizetype i = 0;
    qsizetype j = 0;
    const qsizetype n = stored ? stored->size() : 0;
    while (i < n || j < activities.size()) {
        // On equal starts the stored period goes first. Stored 08:00 and 10:00 with activities
        // 09:00 and 10:00 give stored 08:00, activity 09:00, stored 10:00, activity 10:00. Without
        // stored periods `n` is 0 and the pointer is never followed.
        if (j == activities.size() || (i < n && !startsBefore(activities[j], (*stored)[i]))) {
            add(out, (*stored)[i++]);
        } else {
            // The activities belong to the caller's temporary list and can be moved out; the
            // stored periods stay in the index and are copied.
            add(out, std::move(activities[j++]));
        }
    }
}

}  // namespace

QList<Period> CalendarController::getEventsForDay(QDate day)
{
    // Null when the index has nothing for the day, which both the reserve and the merge allow for.
    const QList<Period>* stored = m_events.on(day);
    QList<Period> activities = m_taskIndex.activityPeriodsOn(tasks(), day);
    QList<Period> result;
    result.reserve((stored ? stored->size() : 0) + activities.size());
    mergeByStart(stored, activities, result, [](QList<Period>& out, auto&& p) { out.append(std::forward<decltype(p)>(p)); });
    return result;
}

QList<Task> CalendarController::getDeadlinesForDay(QDate day)
{
    return m_taskIndex.deadlinesOn(tasks(), day);
}

// Gives the day's periods in order of start, followed by its deadlines, which are not merged in by
// time.
QList<DayEntry> CalendarController::getMarkersForDay(QDate day)
{
    const QList<Period>* stored = m_events.on(day);
    QList<Period> activities = m_taskIndex.activityPeriodsOn(tasks(), day);
    QList<Task> deadlines = getDeadlinesForDay(day);
    QList<DayEntry> markers;
    markers.reserve((stored ? stored->size() : 0) + activities.size() + deadlines.size());
    mergeByStart(stored, activities, markers, [](QList<DayEntry>& out, auto&& p) {
        out.emplaceBack(std::in_place_type<Period>, std::forward<decltype(p)>(p));
    });
    for (Task& t : deadlines) {
        markers.emplaceBack(std::in_place_type<Task>, std::move(t));
    }
    return markers;
}

// Keeps the date and sets the time to midnight: 2026-03-05 08:07 becomes 2026-03-05 00:00.
DateTime CalendarController::chopDate(const DateTime& dt)
{
    return DateTime::fromDateAndTime(dt.date(), QTime(0, 0));
}

DateTime CalendarController::chopDate(const QDateTime& dt)
{
    return DateTime::fromDateAndTime(dt.date(), QTime(0, 0));
}

// ---- grid ----

void CalendarController::setCalendarFormat(int format)
{
    // Numbers outside the enum are ignored and the format stays. The check relies on month being
    // the lowest value and week the highest.
    if (format >= static_cast<int>(CalendarFormat::month) && format <= static_cast<int>(CalendarFormat::week)) {
        setCalendarFormat(static_cast<CalendarFormat>(format));
    }
}

void CalendarController::setCalendarFormat(CalendarFormat format)
{
    m_calendarFormat.set(format);
}

void CalendarController::setFolded(bool folded)
{
    setCalendarFormat(folded ? CalendarFormat::week : CalendarFormat::month);
}

void CalendarController::shiftFocused(int steps)
{
    // The current format goes into the shift, so the same step count can move the day differently
    // when folded. The result is clamped before it is stored, so listeners never see the raw
    // shifted day.
    const DateTime shifted =
        CalendarPaging::shiftedFocusedDay(m_focusedDay.value(), m_calendarFormat.value(), steps);
    m_focusedDay.set(CalendarPaging::clampToRange(shifted));
}

// Feeds the list's scrolling to the fold gesture. A drag's start only resets the gesture; later
// notices may yield a signal, from which the gesture decides on a format or on none. Each path
// answers false, even when the grid was folded.
bool CalendarController::handleDayListScroll(const ScrollNotice& notice)
{
    if (notice.kind == ScrollNotice::Kind::start && notice.byDrag) {
        m_foldGesture.startDrag();
        return false;
    }
    const std::optional<CalendarFoldSignal> signal = CalendarFoldSignal::from(notice);
    if (!signal) {
        return false;
    }
    const std::optional<CalendarFormat> decided =
        m_foldGesture.decide(notice.axis, m_calendarFormat.value(), signal->byDrag, signal->isOverscroll,
                             signal->delta, notice.offset);
    if (decided) {
        setFolded(*decided == CalendarFormat::week);
    }
    return false;
}

// Builds a notice from a map and hands it to the overload above. An unknown kind keeps the
// notice's default, a missing "vertical" counts as true, a missing "byDrag" as false and a missing
// "offset" as 0.
bool CalendarController::handleDayListScroll(const QVariantMap& map)
{
    ScrollNotice notice;
    const QString kind = map.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("start")) {
        notice.kind = ScrollNotice::Kind::start;
    } else if (kind == QLatin1String("update")) {
        notice.kind = ScrollNotice::Kind::update;
    } else if (kind == QLatin1String("overscroll")) {
        notice.kind = ScrollNotice::Kind::overscroll;
    } else if (kind == QLatin1String("end")) {
        notice.kind = ScrollNotice::Kind::end;
    }
    notice.axis = map.value(QStringLiteral("vertical"), true).toBool() ? ScrollNotice::Axis::vertical
                                                                         : ScrollNotice::Axis::horizontal;
    notice.byDrag = map.value(QStringLiteral("byDrag")).toBool();
    const QVariant delta = map.value(QStringLiteral("delta"));
    // A missing or null delta leaves the field at its default instead of turning into a measured
    // 0.
    if (delta.isValid() && !delta.isNull()) {
        notice.delta = delta.toDouble();
    }
    notice.offset = map.value(QStringLiteral("offset")).toDouble();
    return handleDayListScroll(notice);
}

// ---- faces ----

void CalendarController::toggleViewMode()
{
    if (m_viewMode.value() != CalendarViewMode::schedule) {
        // Remembered before the switch, so that the next toggle returns to the same face:
        // upcoming, schedule, then upcoming again.
        m_lastFace = m_viewMode.value();
        m_viewMode.set(CalendarViewMode::schedule);
    } else {
        m_viewMode.set(m_lastFace);
    }
}

// Leaves the upcoming face for the calendar, and goes to upcoming from either of the other faces.
// The mode is set before the face key, so listeners to the mode still see the old key.
void CalendarController::toggleUpcoming()
{
    if (m_viewMode.value() == CalendarViewMode::upcoming) {
        m_viewMode.set(CalendarViewMode::calendar);
        m_faceKey.set(QStringLiteral("calendar"));
    } else {
        m_viewMode.set(CalendarViewMode::upcoming);
        m_faceKey.set(QStringLiteral("upcoming"));
    }
}

// ---- semesters ----

const Semester* CalendarController::getCurrentSemester() const
{
    // Today is read anew on each call, so the answer can change after midnight without any change
    // to the semesters.
    return CalendarSemesters::current(semesters(), Clock::now().date());
}

const Semester* CalendarController::getUpcomingSemester() const
{
    return CalendarSemesters::upcoming(semesters(), Clock::now().date());
}

const Semester* CalendarController::getDisplayedSemester() const
{
    return CalendarSemesters::displayed(semesters(), Clock::now().date());
}

bool CalendarController::isBeforeSemester(const Semester& semester) const
{
    return CalendarSemesters::isBefore(semester, Clock::now().date());
}

bool CalendarController::isFirstHalfSemester(const Semester& semester) const
{
    return CalendarSemesters::isFirstHalf(semester, Clock::now().date());
}

QString CalendarController::getCurrentSemesterDisplayName() const
{
    return CalendarSemesters::displayName(semesters(), Clock::now().date());
}

QString CalendarController::dayDescription(QDate day) const
{
    // Describes the day passed in, unlike the methods above, which ask about today.
    return CalendarSemesters::dayDescription(semesters(), day);
}

void CalendarController::setSelectedDayValue(const QDateTime& day)
{
    // An invalid date is ignored and the earlier selection stays.
    if (day.isValid()) {
        m_selectedDay.set(DateTime::fromQDateTime(day));
    }
}

void CalendarController::setFocusedDayValue(const QDateTime& day)
{
    if (day.isValid()) {
        m_focusedDay.set(DateTime::fromQDateTime(day));
    }
}
