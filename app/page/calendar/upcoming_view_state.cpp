/*
 * Holds the item list, the pin and what the last build found running, and starts the dialogs
 * opened from the face. New items or a changed pin raise the revision through bump; build reads
 * the clock, makes the map for QML and stores the running items and the top key. openRunningPicker
 * works from those stored values, so a build has to come before it. The dialogs run as detached
 * coroutines on copies, since the list may be replaced while they are open.
 */
#include "upcoming_view_state.h"

#include "design/modal_kit.h"
#include "mod/task/task_card.h"
#include "page/scholar/course_detail/course_detail_page.h"
#include "page/task/task_detail.h"
#include "upcoming_items.h"
#include "upcoming_view_model.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QCoroTask>
#include <QVariantList>

namespace {

// hasTask and hasPeriod are not passed on; open finds out from the item itself which of the two it
// holds.
QVariantMap headMap(const UpcomingViewModel::Head& h)
{
    return {
        {QStringLiteral("key"), h.key},
        {QStringLiteral("running"), h.running},
        {QStringLiteral("accent"), h.accent},
        {QStringLiteral("countdown"), h.countdown},
        {QStringLiteral("kindLabel"), h.kindLabel},
        {QStringLiteral("title"), h.title},
        {QStringLiteral("timeLine"), h.timeLine},
        {QStringLiteral("location"), h.location},
        {QStringLiteral("detail"), h.detail},
    };
}

QVariantMap layerMap(const UpcomingViewModel::DeckLayer& l)
{
    return {
        {QStringLiteral("height"), l.height},
        {QStringLiteral("inset"), l.inset},
        {QStringLiteral("radius"), l.radius},
        {QStringLiteral("top"), l.top},
        {QStringLiteral("bottom"), l.bottom},
        {QStringLiteral("shadow"), l.shadow},
        {QStringLiteral("shadowColor"), l.shadowColor},
        {QStringLiteral("shadowOffset"), l.shadowOffset},
        {QStringLiteral("shadowBlur"), l.shadowBlur},
    };
}

// The running picker: answers the chosen item's key, or none.
QCoro::Task<std::optional<QString>> runRunningPicker(QList<UpcomingItem> running, QString topKey)
{
    QVariantList rows;
    for (const UpcomingViewModel::PickRow& row : UpcomingViewModel::pickRows(running, topKey)) {
        rows.append(QVariantMap{{QStringLiteral("key"), row.key},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("line"), row.line},
                                {QStringLiteral("current"), row.current}});
    }
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("../page/calendar/UpcomingRunningPicker.qml"),
                                                            {{QStringLiteral("rows"), rows}}, true);
    const QVariant answer = co_await *request;
    // Closing without a choice is kept apart from a key: the empty optional makes pickAndPin leave
    // the pin as it was.
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    co_return answer.toString();
}

// The parameters come by value because the coroutine goes on after its caller returns: its frame
// keeps these copies, while references could dangle after the first suspension. The QPointer does
// not keep the face alive; it turns null when the face is deleted.
QCoro::Task<void> pickAndPin(QPointer<UpcomingViewState> face, QList<UpcomingItem> running, QString topKey)
{
    QCoro::Task<std::optional<QString>> picking = runRunningPicker(std::move(running), std::move(topKey));
    const std::optional<QString> key = co_await std::move(picking);
    // The face may have gone while the picker was open (the user left it): nothing to pin.
    if (key && face) {
        // Choosing the item already on top still sets a pin if there was none, as setPinnedKey
        // compares with the pin and not with the head.
        face->setPinnedKey(*key);
    }
}

// The sheet of a class or an exam; a class's "查看课程详情" closes it, then opens the course page.
QCoro::Task<void> runPeriodSheet(Period period)
{
    const UpcomingViewModel::PeriodSheet sheet = UpcomingViewModel::periodSheet(period);
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("../page/calendar/UpcomingPeriodSheet.qml"),
        {{QStringLiteral("title"), sheet.title},
         {QStringLiteral("time"), sheet.time},
         {QStringLiteral("location"), sheet.location},
         {QStringLiteral("description"), sheet.description},
         {QStringLiteral("showsCourseButton"), sheet.showsCourseButton}},
        true);
    const QVariant answer = co_await *request;
    // Any answer but "course" ends here, and so does "course" from a sheet that did not offer the
    // button.
    if (ModalRequest::isNothing(answer) || answer.toString() != QStringLiteral("course") || !sheet.showsCourseButton) {
        co_return;
    }
    // An empty courseId becomes none, so both lookups are told there is no id instead of being
    // given an empty string to search for.
    const std::optional<QString> id =
        sheet.courseId.isEmpty() ? std::nullopt : std::optional<QString>(sheet.courseId);
    CourseDetailPage::open(CourseDetailPage::_findCourse(id), CourseDetailPage::_findSemester(id));
}

}  // namespace

UpcomingViewState::UpcomingViewState(QObject* parent) : QObject(parent) {}

void UpcomingViewState::setItems(const QVariant& items)
{
    m_itemsValue = items;
    // A value of another type unpacks to an empty list, which also drops the pin.
    setItemList(UpcomingItems::unwrap(items));
    emit itemsChanged();
}

void UpcomingViewState::setItemList(QList<UpcomingItem> items)
{
    m_items = std::move(items);
    // The new list must already be in m_items: checked against the old one, a pin whose item has
    // gone could survive.
    const std::optional<QString> kept = UpcomingViewModel::keptPin(m_pinnedKey, m_items, Clock::now());
    if (kept != m_pinnedKey) {
        m_pinnedKey = kept;
        emit pinnedKeyChanged();
    }
    // Needed even when the pin is unchanged, because the items are new. Until the next build,
    // m_running and m_topKey still describe the old list.
    bump();
}

void UpcomingViewState::setPinnedKey(std::optional<QString> key)
{
    if (key == m_pinnedKey) {
        return;
    }
    // The pin is stored before the signals go out, so a rebuild they set off directly already sees
    // it.
    m_pinnedKey = std::move(key);
    emit pinnedKeyChanged();
    bump();
}

void UpcomingViewState::bump()
{
    ++m_revision;
    emit revisionChanged();
}

QVariantMap UpcomingViewState::build(bool dark)
{
    // One reading of the clock serves the whole face, so the head and the rows agree on what is
    // running.
    const DateTime now = Clock::now();
    const std::optional<UpcomingViewModel::Face> face = UpcomingViewModel::build(m_items, now, m_pinnedKey, dark);
    if (!face) {
        // Without this, openRunningPicker would go on offering the items of the previous build.
        m_running.clear();
        m_topKey.clear();
        return {{QStringLiteral("empty"), true}};
    }
    // Kept so that the picker lists what the face showed, even if an item has ended since.
    m_running = face->running;
    m_topKey = face->head.key;
    QVariantList deck;
    for (const auto& layer : face->deck) {
        deck.append(layerMap(layer));
    }
    QVariantList rows;
    for (const auto& row : face->rows) {
        rows.append(QVariantMap{{QStringLiteral("key"), row.key},
                                {QStringLiteral("accent"), row.accent},
                                {QStringLiteral("title"), row.title},
                                {QStringLiteral("line"), row.line}});
    }
    return {
        {QStringLiteral("empty"), false},
        {QStringLiteral("head"), headMap(face->head)},
        {QStringLiteral("deck"), deck},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("runningCount"), int(face->running.size())},
    };
}

// The first match wins, and null means no item has the key. The pointer leads into m_items and
// holds only until that list is replaced, so open copies the period before it starts a coroutine.
const UpcomingItem* UpcomingViewState::itemOf(const QString& key) const
{
    for (const UpcomingItem& item : m_items) {
        if (item.dedupeKey() == key) {
            return &item;
        }
    }
    return nullptr;
}

void UpcomingViewState::open(const QString& key)
{
    const UpcomingItem* item = itemOf(key);
    if (!item) {
        return;
    }
    if (const Task* copy = item->task()) {
        // The item holds a copy taken when the list was built: open the live task instead.
        const Task* live = TaskCard::liveTask(copy->uid);
        // The task is no longer there, so nothing opens; the copy in the item is not used in its
        // place.
        if (!live) {
            return;
        }
        // The lambda captures this copy and not `live`, whose target this object does not own.
        const Task task = live->copyWith();
        runDetached([task] { return openTaskDetail(task); }, kMiravetTag);
        return;
    }
    if (const Period* period = item->period()) {
        const Period shown = *period;
        runDetached([shown] { return runPeriodSheet(shown); }, kMiravetTag);
    }
}

void UpcomingViewState::openRunningPicker()
{
    // Empty before the first build and after one that found nothing running.
    if (m_running.isEmpty()) {
        return;
    }
    QPointer<UpcomingViewState> face(this);
    // Copies for the coroutine: a rebuild while the picker is open overwrites the members but not
    // the rows on offer.
    const QList<UpcomingItem> running = m_running;
    const QString topKey = m_topKey;
    runDetached([face, running, topKey] { return pickAndPin(face, running, topKey); }, kMiravetTag);
}
