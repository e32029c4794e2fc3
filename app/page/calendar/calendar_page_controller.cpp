/*
 * Turns the calendar controller's state and the live task list into plain variant maps for QML,
 * and carries taps, keys and dialogs back to them. Nothing is shown until tryRegister finds the
 * shared values, obtains both controllers and connects their signals to the rebuild methods. From
 * then on user actions change the controllers or the task list, and their signals bring the page
 * up to date. The C++ models m_grid and m_cards stay beside the maps because QML hands back an
 * index into them. Work that waits for a sheet or dialog runs as a detached coroutine and must
 * expect the page or the task to be gone when it resumes.
 */
#include "page/calendar/calendar_page_controller.h"

#include "database/database_helper.h"
#include "design/kit_alert.h"
#include "design/uid_colors.h"
#include "mod/task/task_card.h"
#include "mod/task/task_controller.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/calendar/calendar_controller.h"
#include "page/calendar/upcoming_items.h"
#include "page/desktop/home_mod_ui.h"
#include "page/scholar/course_detail/course_detail_page.h"
#include "page/task/task_detail.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QColor>

#include <exception>
#include <memory>

namespace {

quint32 uidColor(const QString& uid)
{
    // Packed with its alpha byte, the form in which the grid and card builders receive colours and
    // which argb() unpacks again.
    return UidColors::colorFromUid(uid).rgba();
}

QColor argb(quint32 value)
{
    // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor would drop:
    // 0x80FF0000 stays a half-transparent red. Zero means that no colour was chosen and becomes
    // transparent.
    return value == 0 ? QColor(Qt::transparent) : QColor::fromRgba(value);
}

QVariantMap markerMap(const CalendarMonthGrid::Marker& m)
{
    return {{QStringLiteral("shape"), int(m.shape)},
            {QStringLiteral("size"), m.size},
            {QStringLiteral("color"), argb(m.color)}};
}

// The upkeep pass, the new update time and a refresh of the live list, through the registered
// task controller.
void persist()
{
    TaskCard::persistEdit();
}

QCoro::Task<void> addTaskAtNow(QPointer<CalendarPageController> self)
{
    // The page is held weakly, so one destroyed before this body runs ends it here. After the
    // await nothing touches self, so no second check is needed.
    if (!self) {
        co_return;
    }
    const bool added = co_await self->newDeadline(Clock::now());
    Q_UNUSED(added);
}

QCoro::Task<void> toggleDone(QPointer<CalendarPageController> self, QString uid)
{
    if (!self) {
        co_return;
    }
    const bool changed = co_await self->_toggleTaskDone(uid);
    Q_UNUSED(changed);
}

}  // namespace

CalendarPageController::CalendarPageController(QObject* parent) : QObject(parent)
{
    m_retry.setInterval(250);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // True means that looking again is pointless, either because the page is connected or
        // because starting the controllers threw; both stop the timer.
        if (tryRegister()) {
            m_retry.stop();
        }
    });
}

CalendarPageController::~CalendarPageController() = default;

QObject* CalendarPageController::calendarObject() const
{
    // Null until registration. The conversion to QObject needs the complete CalendarController
    // type, which the header only forward-declares.
    return m_calendar.data();
}

void CalendarPageController::componentComplete()
{
    // The first attempt runs at once, so the timer starts only when a shared value is still
    // absent.
    if (!tryRegister()) {
        m_retry.start();
    }
}

bool CalendarPageController::tryRegister()
{
    // All four entries must exist before either controller is constructed. This is the one path
    // that returns false and so keeps the retry timer going.
    if (!Locator::isRegistered<TaskList>(SharedTags::taskList)
        || !Locator::isRegistered<ScholarHolder>(SharedTags::scholar)
        || !Locator::isRegistered<DateTimeHolder>(SharedTags::taskListLastUpdate)
        || !Locator::isRegistered<DatabaseHelper>(SharedTags::db)) {
        return false;
    }
    try {
        // The page keeps weak pointers and owns neither controller. A fresh candidate is offered
        // each time, but the reference that comes back may belong to a controller registered
        // earlier.
        m_calendar = &CalendarController::registerController(std::make_unique<CalendarController>());
        m_tasks = &TaskController::registerController(std::make_unique<TaskController>());
    } catch (const std::exception& e) {
        devLog(kMiravetTag, QStringLiteral("无法启动日程：%1").arg(QString::fromUtf8(e.what())));
        // True here ends the retries rather than reporting success: no signal is connected and
        // readyChanged is not emitted.
        return true;
    }
    CalendarController* c = m_calendar.data();
    // The page is the receiver in all these connections, so Qt drops them when it is destroyed
    // while the controller lives on. A new selected day rebuilds the grid as well as the cards,
    // since the grid draws the selection disc.
    connect(c, &CalendarController::focusedDayChanged, this, &CalendarPageController::rebuildGrid);
    connect(c, &CalendarController::calendarFormatChanged, this, &CalendarPageController::rebuildGrid);
    connect(c, &CalendarController::eventsChanged, this, &CalendarPageController::rebuildGrid);
    connect(c, &CalendarController::eventsChanged, this, &CalendarPageController::rebuildDay);
    connect(c, &CalendarController::selectedDayChanged, this, &CalendarPageController::rebuildGrid);
    connect(c, &CalendarController::selectedDayChanged, this, &CalendarPageController::rebuildDay);
    connect(c, &CalendarController::upcomingTickChanged, this, &CalendarPageController::rebuildUpcoming);
    connect(c, &CalendarController::viewModeChanged, this, &CalendarPageController::rebuildUpcoming);
    if (ScholarHolder* scholar = c->scholar()) {
        // The controller re-indexes first (it connected earlier); the chip may change too.
        connect(scholar, &HolderBase::changed, this, &CalendarPageController::rebuildDay);
        connect(scholar, &HolderBase::changed, this, &CalendarPageController::rebuildUpcoming);
    }
    if (TaskList* list = c->taskList()) {
        // Tasks feed the grid's markers, the day's cards and the upcoming items, so a change of
        // the list in any of these three forms rebuilds all of them.
        auto rebuildAll = [this] {
            rebuildGrid();
            rebuildDay();
            rebuildUpcoming();
        };
        connect(list, &ListModelBase::changed, this, rebuildAll);
        connect(list, &QAbstractItemModel::dataChanged, this, rebuildAll);
        connect(list, &QAbstractItemModel::modelReset, this, rebuildAll);
    }
    // The first fill comes before readyChanged, so QML bindings that wait for ready find the lists
    // already built.
    rebuildGrid();
    rebuildDay();
    rebuildUpcoming();
    emit readyChanged();
    return true;
}

// ---- what the page shows ----

void CalendarPageController::rebuildGrid()
{
    CalendarController* c = m_calendar.data();
    if (!c) {
        return;
    }
    const QDate focused = c->focusedDay().value().date();
    const QDate selected = c->selectedDay().value().date();
    // Today is read from Clock at each rebuild instead of being stored, and markers are fetched
    // day by day through the callback.
    m_grid = CalendarMonthGrid::build(focused, c->calendarFormat().value(), selected, Clock::now().date(),
                                      [c](QDate day) { return c->getMarkersForDay(day); }, uidColor);
    QVariantList cells;
    cells.reserve(m_grid.cells.size());
    for (const CalendarMonthGrid::Cell& cell : m_grid.cells) {
        QVariantList markers;
        for (const CalendarMonthGrid::Marker& m : cell.markers) {
            markers << markerMap(m);
        }
        // Cells are appended in the order of m_grid.cells, so position 9 in gridCells is
        // m_grid.cells[9]; tapDay relies on this.
        cells << QVariantMap{{QStringLiteral("day"), cell.date.day()},
                             {QStringLiteral("inRange"), cell.inRange},
                             {QStringLiteral("disc"), int(cell.disc)},
                             {QStringLiteral("numberColor"), argb(cell.numberColor)},
                             {QStringLiteral("markers"), markers}};
    }
    m_gridCells = cells;
    emit gridChanged();
}

void CalendarPageController::rebuildDay()
{
    CalendarController* c = m_calendar.data();
    if (!c) {
        return;
    }
    const QDate day = c->selectedDay().value().date();
    static const std::vector<Task> none;
    // The empty static vector stands in for a missing task list, so the builder receives a vector
    // in either case.
    const std::vector<Task>& live = c->taskList() ? c->taskList()->items() : none;
    m_cards = CalendarDayCards::build(c->getEventsForDay(day), c->getDeadlinesForDay(day), live, Clock::now(),
                                      uidColor);
    QVariantList cards;
    cards.reserve(m_cards.size());
    for (const CalendarDayCards::Card& card : m_cards) {
        // The map leaves out the card's sourceUid; openCard gets it from m_cards by index, so both
        // lists must keep the same order and length.
        cards << QVariantMap{{QStringLiteral("kind"), int(card.kind)},
                             {QStringLiteral("periodType"), int(card.periodType)},
                             {QStringLiteral("title"), card.title},
                             {QStringLiteral("timeLine"), card.timeLine},
                             {QStringLiteral("timeLineRed"), card.timeLineRed},
                             {QStringLiteral("placeLine"), card.placeLine},
                             {QStringLiteral("stepsLine"), card.stepsLine},
                             {QStringLiteral("flagColor"), argb(card.flagColor)},
                             {QStringLiteral("markerShape"), int(card.marker.shape)},
                             {QStringLiteral("markerColor"), argb(card.marker.color)},
                             {QStringLiteral("checkUid"), card.checkUid},
                             {QStringLiteral("checked"), card.checked}};
    }
    m_dayCards = cards;
    m_dayTitle = c->dayDescription(day);
    // Special days are keyed by a date-time; the chip belongs to the whole date, whatever time of
    // day the selection carries ("今天" keeps the time, a tap gives midnight).
    m_specialDate.clear();
    if (ScholarHolder* scholar = c->scholar()) {
        const QMap<DateTime, QString>& special = scholar->value().specialDates;
        // The first match in key order wins: with two entries on the selected date, the one with
        // the smaller key supplies the text. Without a match the text stays empty from the clear
        // above.
        for (auto it = special.cbegin(); it != special.cend(); ++it) {
            if (it.key().toLocal().date() == day) {
                m_specialDate = it.value();
                break;
            }
        }
    }
    emit dayChanged();
}

void CalendarPageController::rebuildUpcoming()
{
    CalendarController* c = m_calendar.data();
    // Ticks and list changes are skipped while another face shows. Nothing is lost, because
    // viewModeChanged triggers a rebuild when the upcoming face returns.
    if (!c || c->viewMode().value() != CalendarViewMode::upcoming) {
        return;
    }
    m_upcomingItems = UpcomingItems::wrap(UpcomingItems::current());
    emit upcomingChanged();
}

// ---- the grid and the header ----

void CalendarPageController::tapDay(int index)
{
    CalendarController* c = m_calendar.data();
    if (!c || index < 0 || index >= m_grid.cells.size()) {
        return;
    }
    const QDate tapped = m_grid.cells[index].date;
    const std::optional<QDate> focus =
        CalendarMonthGrid::focusAfterTap(tapped, c->focusedDay().value().date(), c->calendarFormat().value());
    if (!focus) {
        return;
    }
    // The grid reports a day at midnight.
    const DateTime focusedBefore = c->focusedDay().value();
    c->focusedDay().set(DateTime::fromDateAndTime(*focus, QTime(0, 0)));
    c->selectedDay().set(DateTime::fromDateAndTime(tapped, QTime(0, 0)));
    // Tapping the 12th when the focus is already the 12th at 00:00 leaves the value equal, so
    // observers are told through refresh(). If the focus was the 12th at 14:30, midnight is a
    // different value and this step is skipped.
    if (c->focusedDay().value() == focusedBefore) {
        c->focusedDay().refresh();
    }
}

void CalendarPageController::stepSelection(int days, int pages)
{
    CalendarController* c = m_calendar.data();
    if (!c) {
        return;
    }
    const QDate day = CalendarMonthGrid::dayAfterKey(c->selectedDay().value().date(), c->focusedDay().value().date(),
                                                     c->calendarFormat().value(), days, pages);
    const DateTime midnight = DateTime::fromDateAndTime(day, QTime(0, 0));
    // Both days receive the same midnight, focus first as in tapDay, but without the forced
    // refresh when the focus stays equal.
    c->focusedDay().set(midnight);
    c->selectedDay().set(midnight);
}

void CalendarPageController::goToday()
{
    CalendarController* c = m_calendar.data();
    if (!c) {
        return;
    }
    // One reading serves both days; two separate readings around midnight could put the focus and
    // the selection on different dates.
    const DateTime now = Clock::now();
    c->focusedDay().set(now);
    c->selectedDay().set(now);
}

void CalendarPageController::addTask()
{
    runDetached([this] { return _addTask(); }, kMiravetTag);
}

QCoro::Task<void> CalendarPageController::_addTask()
{
    // The page may be destroyed while the sheet is open, so after the await members are reached
    // through this weak pointer and not through this.
    QPointer<CalendarPageController> self(this);
    if (!m_calendar) {
        co_return;
    }
    const QTime clock = Clock::now().time();
    // Seconds are dropped: with 12 May selected and the clock at 14:37:52, the draft starts on 12
    // May at 14:37:00.
    const DateTime at =
        DateTime::fromDateAndTime(m_calendar->selectedDay().value().date(), QTime(clock.hour(), clock.minute()));
    const bool added = co_await newDeadline(at);
    Q_UNUSED(added);
    if (!self || !self->m_tasks) {
        co_return;
    }
    // Runs whether or not a task was added, so a dismissed sheet also ends with an updated list.
    self->m_tasks->updateDeadlineList();
    self->m_tasks->list().refresh();
}

void CalendarPageController::addTaskNow()
{
    QPointer<CalendarPageController> self(this);
    // The lambda is not a coroutine itself; it copies self into the frame of addTaskAtNow, which
    // therefore does not depend on the lambda's captures after suspending.
    runDetached([self] { return addTaskAtNow(self); }, kMiravetTag);
}

QCoro::Task<bool> CalendarPageController::newDeadline(DateTime time)
{
    QPointer<CalendarPageController> self(this);
    Task draft(time, time, time);
    draft.reset();
    // Assigned again after reset(), so the draft carries the requested time whatever reset()
    // leaves in these fields. Start, end and repeat end coincide until the user edits them.
    draft.startTime = time;
    draft.endTime = time;
    draft.repeatEndsTime = time;
    draft.status = TaskStatus::running;
    const QString title = QStringLiteral("新建待办");
    const QString action = QStringLiteral("新建");
    QCoro::Task<std::optional<Task>> shown = HomeModUi::instance().createTask(draft, title, action);
    const std::optional<Task> created = co_await std::move(shown);
    // The optional is tested before its status is read. An empty result, a task marked deleted, a
    // destroyed page or a missing task controller all leave the list untouched.
    if (!created || created->status == TaskStatus::deleted || !self || !self->m_tasks) {
        co_return false;
    }
    TaskController& tasks = *self->m_tasks;
    // The task joins the list first so that the upkeep pass covers it, and the refresh comes last
    // so that its observers see the updated list and time.
    tasks.list().add(*created);
    tasks.updateDeadlineList();
    tasks.updateDeadlineListTime();
    tasks.list().refresh();
    co_return true;
}

// ---- the day list ----

void CalendarPageController::toggleTaskDone(const QString& uid)
{
    QPointer<CalendarPageController> self(this);
    runDetached([self, uid] { return toggleDone(self, uid); }, kMiravetTag);
}

QCoro::Task<bool> CalendarPageController::_toggleTaskDone(QString uid)
{
    // The card's own toggle: it asks about open steps, works on the live task by uid and sets
    // the edit time. When nothing changed (the task has gone, or the answer was no) the list is
    // still brought up to date.
    QPointer<QObject> context(this);
    QCoro::Task<bool> toggling = TaskCard::_toggleDone(context, uid);
    const bool changed = co_await std::move(toggling);
    // Neither this branch nor the return uses a member, so resuming after the page has gone needs
    // no check here.
    if (!changed) {
        persist();
    }
    co_return changed;
}

void CalendarPageController::openCard(int index)
{
    if (index < 0 || index >= m_cards.size()) {
        return;
    }
    // Copied, because persist() refreshes the task list, which can rebuild m_cards while this
    // method is still running.
    const CalendarDayCards::Card card = m_cards[index];
    if (card.kind == CalendarDayCards::Card::Kind::task) {
        const Task* live = TaskCard::liveTask(card.sourceUid);
        if (!live) {
            persist();
            return;
        }
        // The detail page gets its own copy: a pointer into the live list could dangle once the
        // coroutine suspends and the list changes.
        const Task task = live->copyWith();
        runDetached([task] { return openTaskDetail(task); }, kMiravetTag);
        return;
    }
    switch (card.periodType) {
    case PeriodType::classes:
    case PeriodType::test:
        // An empty uid is passed on as no value, not as an empty string.
        CourseDetailPage::open(card.sourceUid.isEmpty() ? std::nullopt : std::optional<QString>(card.sourceUid));
        break;
    case PeriodType::user:
        // The lookup merely decides whether to open the dialog; showCardDialog finds the task
        // again by uid and does not keep this pointer.
        if (TaskCard::liveTask(card.sourceUid)) {
            const QString uid = card.sourceUid;
            runDetached([this, uid] { return showCardDialog(uid); }, kMiravetTag);
        }
        break;
    case PeriodType::virtual_:
    case PeriodType::flow:
        break;
    }
}

QCoro::Task<void> CalendarPageController::showCardDialog(QString uid)
{
    const Task* live = TaskCard::liveTask(uid);
    if (!live) {
        co_return;
    }
    // The dialog's texts and actions come from a copy, since the live pointer must not be used
    // across the await.
    const Task task = live->copyWith();
    const QStringList actions = CalendarDayCards::dialogActions(task);
    const QString title = task.summary;
    const QString message = CalendarDayCards::dialogLines(task).join(QLatin1Char('\n'));
    QCoro::Task<std::optional<int>> asked = showKitAlert(title, message, actions, 0, true);
    const std::optional<int> choice = co_await std::move(asked);
    // No answer, index 0 and an index past the end all leave the task as it is: with three
    // actions, only 1 and 2 go on.
    if (!choice || *choice <= 0 || *choice >= actions.size()) {
        co_return;
    }
    // The choice is matched by its label, not its position. Whatever other label gets this far is
    // handled as deletion, so a further action needs its own branch before that.
    if (actions[*choice] == QLatin1String("编辑")) {
        co_await openTaskDetail(task);
        co_return;
    }
    // "删除": the past copy goes at once; the upkeep takes it out of the list and saves it.
    if (Task* target = TaskCard::liveTask(uid)) {
        target->status = TaskStatus::deleted;
        target->markEdited();
    }
    persist();
}

bool CalendarPageController::relayScroll(const QVariantMap& notice)
{
    // Before registration the answer is false as well, so the scroll notice travels on.
    return m_calendar ? m_calendar->handleDayListScroll(notice) : false;
}
