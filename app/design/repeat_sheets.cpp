/*
 * Runs the repeat sheet and the custom repeat sheet as coroutines that open a popup and await its
 * ModalRequest. A preset row answers with its index; the custom row triggers a second sheet over
 * the first, whose rule travels back through a shared slot and the index -1.
 * CustomRepeatSheetState holds the draft that the custom popup edits, and its pickers write back
 * only if it still exists. An empty optional means that no rule was chosen.
 */
#include "design/repeat_sheets.h"

#include "design/date_time_sheet.h"
#include "design/later_deleter.h"
#include "design/modal_kit.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QPointer>

#include <memory>

namespace {

// Takes the state by value: the coroutine keeps its own QPointer across the wait, and that turns
// null when the state is deleted.
QCoro::Task<void> pickUnitFlow(QPointer<CustomRepeatSheetState> state)
{
    QList<BriselSheetOption> options;
    for (RepeatUnit unit : {RepeatUnit::day, RepeatUnit::week, RepeatUnit::month, RepeatUnit::year}) {
        options.append(BriselSheetOption{repeatUnitText(unit), {}, {}, int(unit)});
    }
    const QString title = QStringLiteral("重复单位");
    if (!state) {
        co_return;
    }
    const QVariant current(int(state->draft().unit));
    const QVariant chosen = co_await showBriselSheet(options, title, current);
    // The state may have gone during the wait, so it is tested again; a dismissal leaves the unit
    // as it was.
    if (state && !ModalRequest::isNothing(chosen)) {
        state->setUnit(chosen.toInt());
    }
}

QCoro::Task<void> pickEndsDateFlow(QPointer<CustomRepeatSheetState> state)
{
    if (!state) {
        co_return;
    }
    const QDateTime start = state->draft().endsDateSheetStart(Clock::now()).toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(start, false);
    if (state && chosen) {
        state->setEndsDate(DateTime::fromQDateTime(*chosen));
    }
}

// "自定义重复" of the repeat sheet: the custom sheet over it; a rule chosen there closes the
// repeat sheet with it, unless that sheet has closed meanwhile.
QCoro::Task<void> customFromRepeatSheet(RepeatSetting current, std::optional<DateTime> taskDay,
                                        QPointer<QObject> repeatSheet,
                                        std::shared_ptr<std::optional<RepeatSetting>> chosen)
{
    const std::optional<RepeatSetting> custom = co_await showCustomRepeatSheet(current, taskDay);
    // Cancelling the custom sheet leaves the repeat sheet open, and a repeat sheet that is no
    // longer open must not be finished again.
    if (!custom || !repeatSheet || !repeatSheet->property("opened").toBool()) {
        co_return;
    }
    *chosen = custom;
    // The slot is filled before this call, because the answer -1 makes showRepeatSheet() read it.
    QMetaObject::invokeMethod(repeatSheet, "finish", Q_ARG(QVariant, QVariant(-1)));
}

}  // namespace

CustomRepeatSheetState::CustomRepeatSheetState(const CustomRepeatDraft& draft, QObject* parent)
    : QObject(parent), m_draft(draft)
{
}

void CustomRepeatSheetState::setEndless(bool endless)
{
    if (endless == m_draft.endless) {
        return;
    }
    m_draft.setEndless(endless);
    // One signal serves all the properties, since they are all computed from the draft.
    emit changed();
}

void CustomRepeatSheetState::setInterval(int interval)
{
    if (interval == m_draft.interval) {
        return;
    }
    m_draft.interval = interval;
    emit changed();
}

void CustomRepeatSheetState::setUnit(int unit)
{
    // The unit arrives as a plain int, so values outside the enum are dropped before the cast.
    if (unit < int(RepeatUnit::day) || unit > int(RepeatUnit::year)) {
        return;
    }
    m_draft.setUnit(RepeatUnit(unit));
    emit changed();
}

void CustomRepeatSheetState::setEndsDate(const DateTime& date)
{
    m_draft.endsDate = date;
    emit changed();
}

void CustomRepeatSheetState::pickUnit()
{
    QPointer<CustomRepeatSheetState> self(this);
    runDetached([self] { return pickUnitFlow(self); }, kMiravetTag);
}

void CustomRepeatSheetState::pickEndsDate()
{
    QPointer<CustomRepeatSheetState> self(this);
    runDetached([self] { return pickEndsDateFlow(self); }, kMiravetTag);
}

QCoro::Task<std::optional<RepeatSetting>> showRepeatSheet(RepeatSetting current, std::optional<DateTime> taskDay)
{
    const QList<RepeatSheetRow> rows = repeatSheetRows();
    QVariantList shown;
    for (const RepeatSheetRow& row : rows) {
        shown.append(QVariantMap{
            {QStringLiteral("text"), row.text},
            {QStringLiteral("selected"), row.setting && repeatRowSelected(*row.setting, current)},
            {QStringLiteral("custom"), !row.setting},
        });
    }
    QPointer<QObject> popup;
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("RepeatSheetPopup.qml"), {{QStringLiteral("rows"), shown}}, true, {}, &popup);
    // Shared ownership, because the detached custom flow may still hold the slot after this
    // coroutine has returned.
    auto custom = std::make_shared<std::optional<RepeatSetting>>();
    QPointer<QObject> sheet = popup;
    QObject::connect(request, &ModalRequest::triggered, request, [current, taskDay, sheet, custom](int) {
        runDetached([current, taskDay, sheet, custom] { return customFromRepeatSheet(current, taskDay, sheet, custom); },
                    kMiravetTag);
    });
    const QVariant answer = co_await *request;
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    const int index = answer.toInt();
    if (index < 0) {
        co_return *custom;
    }
    // Index 1, say, returns the setting of rows[1]; a row without a setting or an index past the
    // end yields no rule.
    if (index < rows.size() && rows[index].setting) {
        co_return *rows[index].setting;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<RepeatSetting>> showCustomRepeatSheet(RepeatSetting current, std::optional<DateTime> taskDay)
{
    // Held in the coroutine frame across the wait: the popup gets a bare pointer, and the edited
    // draft is read after the answer.
    SheetStatePtr<CustomRepeatSheetState> state(
        new CustomRepeatSheetState(CustomRepeatDraft::start(current, Clock::now(), taskDay)));
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("CustomRepeatSheetPopup.qml"), {{QStringLiteral("draft"), QVariant::fromValue<QObject*>(state.get())}},
        true);
    const QVariant answer = co_await *request;
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    // The answer only tells confirmation from dismissal; the rule itself comes from the draft.
    co_return state->setting();
}
